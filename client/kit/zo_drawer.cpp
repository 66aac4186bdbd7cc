/*
 * Lays a dimmed sheet over a host widget, with a panel at its left edge, and moves the keyboard in
 * and out. The widget itself is the scrim, and its panel holds the content. Opening records who
 * had the keyboard, and closing uses that record before it is cleared.
 */
#include "zo_drawer.h"

#include "service/zo_globalvar.h"
#include "zo_theme.h"
#include "zo_layers.h"

#include <QApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

ZoDrawer::ZoDrawer(QWidget* host, int panelWidth) : QWidget(host), m_host(host), m_panelWidth(panelWidth)
{
    setObjectName(QStringLiteral("zo_drawer"));
    setFocusPolicy(Qt::StrongFocus);
    m_panel = new QWidget(this);
    m_panel->setObjectName(QStringLiteral("zo_drawer_panel"));
    m_panel->setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(m_panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // No layout manages the drawer, so it has to watch the host's resizes to keep covering it.
    host->installEventFilter(this);
    zoAddLayer(this, [this] { close(); });
    hide();
}

QWidget* ZoDrawer::setContent(QWidget* content)
{
    // This closes an open drawer, so new content put in while it is open stays hidden until the
    // next open().
    QWidget* old = takeContent();
    m_content = content;
    if (content) {
        m_panel->layout()->addWidget(content);
        content->show();
    }
    return old;
}

QWidget* ZoDrawer::takeContent()
{
    QWidget* old = m_content;
    if (old) {
        m_panel->layout()->removeWidget(old);
        // Removing a widget from a layout leaves its parent unchanged; without this the panel
        // would still delete it.
        old->setParent(nullptr);
    }
    m_content = nullptr;
    if (isOpen())
        close();
    return old;
}

void ZoDrawer::open()
{
    // Read at each opening, so a theme changed since the last one is picked up.
    QPalette pal = m_panel->palette();
    pal.setColor(QPalette::Window, zo_theme::theme().background);
    m_panel->setPalette(pal);
    QWidget* focused = QApplication::focusWidget();
    // Recorded only when coming from hidden: a repeated open() would find the keyboard in the
    // drawer itself and wipe the record.
    if (!isVisible())
        m_focusBefore = focused && focused != this && !isAncestorOf(focused) ? focused : nullptr;
    fitHost();
    show();
    raise();
    setFocus();
}

void ZoDrawer::close()
{
    if (!isVisible())
        return;
    // Asked before hide(), which itself moves the keyboard away.
    const bool hadKeyboard = hasFocus() || isAncestorOf(QApplication::focusWidget());
    // Back to the field that was being typed in (or, when none was, to the fallback, else the
    // host), rather than the next widget in the window's focus chain: a button there, such as
    // the one that opens the drawer, would be pressed by a typed space.
    if (hadKeyboard) {
        auto usable = [](QWidget* w) { return w && w->isVisible() && w->isEnabled(); };
        QWidget* back = usable(m_focusBefore) ? m_focusBefore.data()
                        : usable(m_fallbackFocus) ? m_fallbackFocus.data()
                                                  : m_host.data();
        if (back)
            back->setFocus(Qt::OtherFocusReason);
    }
    hide();
    m_focusBefore = nullptr;
    emit closed();
}

void ZoDrawer::setTopInset(int pixels)
{
    if (pixels == m_top)
        return;
    m_top = qMax(0, pixels);
    fitHost();
}

void ZoDrawer::fitHost()
{
    if (!m_host)
        return;
    // With an inset of 48, a host 600 high gets a drawer 552 high; a host only 30 high gets one of
    // height 0, never negative. The panel likewise shrinks to a narrower host.
    setGeometry(m_host->rect().adjusted(0, qMin(m_top, m_host->height()), 0, 0));
    m_panel->setGeometry(0, 0, qMin(m_panelWidth, width()), height());
}

bool ZoDrawer::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_host && event->type() == QEvent::Resize)
        fitHost();
    return QWidget::eventFilter(watched, event);
}

void ZoDrawer::mousePressEvent(QMouseEvent* event)
{
    // Presses the content leaves unhandled also arrive here, so those inside the panel are
    // ignored.
    if (!m_panel->geometry().contains(event->position().toPoint()))
        close();
}

void ZoDrawer::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(0, 0, 0, 90));
}
