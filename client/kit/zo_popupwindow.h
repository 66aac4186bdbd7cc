#pragma once
// A small panel with an upward arrow that opens directly under a control, above everything else
// in its window. One panel exists at a time; a press outside it, or the system back (a layer:
// zo_layers.h), closes it.

#include <QPainterPath>
#include <QPointer>
#include <QRect>
#include <QWidget>

class QVariantAnimation;

// Where a panel of `windowWidth` goes under an anchor (in window coordinates) in a window
// `screenWidth` wide: its left edge, its top edge and the arrow's x within the panel.
struct PopupPlacement {
    int left = 0;
    int top = 0;
    int arrow = 0;
};
PopupPlacement placePopup(const QRect& anchor, int screenWidth, int windowWidth);

// The panel's outline for a size and an arrow position: an arrow 20 wide and 10 high on the top
// edge, then a box with corners of radius 10 starting 10 below the top.
QPainterPath PopupClipper(qreal w, qreal h, qreal arrow);

// The layer over the whole window that holds the panel; a press on it outside the panel closes
// the panel.
class ZoPopupLayer : public QWidget {
    Q_OBJECT
public:
    ZoPopupLayer(QWidget* window, QWidget* content, const PopupPlacement& placement, int width);
    QWidget* panel() const { return m_panel; }
    bool isShown() const { return m_shown; }
    // Fades in (shown) or out (hidden) over 300 ms.
    void animateTo(bool shown);
    qreal appearance() const { return m_value; }
    // The widget that had the keyboard before the panel took it; it gets it back on closing.
    void setFocusBefore(QWidget* widget) { m_focusBefore = widget; }
    QWidget* focusBefore() const { return m_focusBefore; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<QWidget> m_focusBefore;
    QWidget* m_panel;
    QVariantAnimation* m_anim;
    QPixmap m_snapshot;
    qreal m_value = 0;
    bool m_shown = false;
    int m_arrow;
};

// Opens `content` (built `windowwidth` wide) under `anchor`; a panel still up, or still fading
// out, is removed first.
void showPopupMenu(QWidget* context, QWidget* anchor, QWidget* content, int windowwidth = 250);
// Fades the current panel out and removes it 300 ms later; nothing when there is none.
void hidePopupMenu();
// The current panel's layer, or null.
ZoPopupLayer* currentPopupMenu();
