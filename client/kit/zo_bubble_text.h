#pragma once
// The chat bubble: the content on a filled outline with a tail at the bottom corner on the
// speaker's side; the sender's bubble stands at the top right, the other's at the top left.

#include <QColor>
#include <QPainterPath>
#include <QWidget>

// The bubble's outline for a w by h box (corner radius 10).
class SpecialChatBubbleThree {
public:
    SpecialChatBubbleThree(QColor color, Qt::Alignment alignment, bool tail = true)
        : color(color), alignment(alignment), tail(tail) {}
    QPainterPath outline(qreal w, qreal h) const;
    // Clips to the outline and fills the box.
    void paint(QPainter& painter, const QSizeF& size) const;

    QColor color;
    Qt::Alignment alignment;
    bool tail;
    static constexpr qreal r = 10;
};

class Zo_Text_Bubble : public QWidget {
    Q_OBJECT
public:
    Zo_Text_Bubble(bool isSender, QWidget* child, QColor color, bool tail = true, QWidget* parent = nullptr);
    bool isSender() const { return m_isSender; }
    QWidget* child() const { return m_child; }
    // The painted part (content and inner margins).
    QWidget* body() const { return m_body; }
    // The bubble's fill, painted from now on.
    void setColor(const QColor& color);

protected:
    void resizeEvent(QResizeEvent* e) override;
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void fitToWindow();
    bool m_isSender;
    QWidget* m_child;
    QWidget* m_body;
    QWidget* m_window = nullptr;
};
