#pragma once
// A side drawer: a panel that slides over the left edge of a host widget above a dimmed scrim.
// A press on the scrim (or the system back: a layer, zo_layers.h) closes it, and the keyboard
// goes back to the widget that had it before the drawer opened. The drawer owns its content while it holds it.

#include <QPointer>
#include <QWidget>

class ZoDrawer : public QWidget {
    Q_OBJECT
public:
    explicit ZoDrawer(QWidget* host, int panelWidth = 260);

    // Puts `content` in the panel (replacing and returning any earlier content, unparented).
    QWidget* setContent(QWidget* content);
    // Gives the content back to the caller, unparented; the drawer closes.
    QWidget* takeContent();
    QWidget* content() const { return m_content; }

    // The drawer (panel and scrim) leaves the top `pixels` of the host uncovered: a title row
    // there stays usable while it is open.
    void setTopInset(int pixels);

    // Takes the keyboard when the drawer closes and no widget outside it had the keyboard before.
    void setFallbackFocus(QWidget* widget) { m_fallbackFocus = widget; }

    void open();
    void close();
    bool isOpen() const { return isVisible(); }
    int panelWidth() const { return m_panelWidth; }

signals:
    void closed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void fitHost();
    QPointer<QWidget> m_host;
    QWidget* m_panel;
    QPointer<QWidget> m_content;
    QPointer<QWidget> m_focusBefore;
    QPointer<QWidget> m_fallbackFocus;
    int m_panelWidth;
    int m_top = 0;
};
