/*
 * Draws a widget's box from an event filter on that widget. zoSetBoxLook() keeps one painter
 * object per widget, as its child, and replaces the look when called again. On a paint event the
 * filter draws the fill, the outline and the bottom line, in that order, then lets the event go on
 * to the widget.
 */
#include "zo_box_look.h"

#include <QEvent>
#include <QPainter>
#include <QSplitterHandle>
#include <QWidget>

namespace {

const QString& painterName()
{
    static const QString name = QStringLiteral("zoBoxLookPainter");
    return name;
}

// Paints the look when the widget paints, before the widget's own drawing.
class BoxLookPainter : public QObject {
public:
    BoxLookPainter(QWidget* widget, ZoBoxLook look) : QObject(widget), m_look(std::move(look))
    {
        setObjectName(painterName());
        widget->installEventFilter(this);
    }

    void setLook(ZoBoxLook look) { m_look = std::move(look); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && watched == parent())
            paint(static_cast<QWidget*>(watched));
        return false;
    }

private:
    void paint(QWidget* widget) const
    {
        QColor fill = m_look.fill ? m_look.fill() : QColor();
        // The hover colour replaces the fill instead of blending with it; a disabled widget keeps
        // its plain fill.
        if (m_look.hoverFill && widget->isEnabled() && widget->underMouse())
            fill = m_look.hoverFill();
        const QColor outline = m_look.outline ? m_look.outline() : QColor();
        const QRectF whole(widget->rect());
        QPainter p(widget);
        p.setRenderHint(QPainter::Antialiasing);
        if (fill.isValid() && fill.alpha() > 0) {
            p.setPen(Qt::NoPen);
            p.setBrush(fill);
            p.drawRoundedRect(whole, m_look.radius, m_look.radius);
        }
        if (outline.isValid() && outline.alpha() > 0) {
            p.setPen(QPen(outline, 1));
            p.setBrush(Qt::NoBrush);
            // The pen is centred on its path, so a half-pixel inset puts the 1 px outline inside
            // the widget. The radius shrinks with it to keep the corners parallel: 8 becomes 7.5,
            // and 0 stays 0.
            const qreal r = std::max<qreal>(0, m_look.radius - 0.5);
            p.drawRoundedRect(whole.adjusted(0.5, 0.5, -0.5, -0.5), r, r);
        }
        if (m_look.bottomLine) {
            p.setRenderHint(QPainter::Antialiasing, false);
            p.fillRect(QRect(0, widget->height() - 1, widget->width(), 1), m_look.bottomLine());
        }
    }

    ZoBoxLook m_look;
};

}  // namespace

void zoSetBoxLook(QWidget* widget, ZoBoxLook look)
{
    if (!widget)
        return;
    // With this attribute Qt repaints the widget when the pointer enters or leaves; otherwise the
    // hover fill would wait for some other repaint.
    if (look.hoverFill)
        widget->setAttribute(Qt::WA_Hover);
    // The cast relies on the object name, which the painter gives itself. Searching direct
    // children keeps a nested widget's painter from being taken for this one's.
    auto* painter = static_cast<BoxLookPainter*>(widget->findChild<QObject*>(painterName(), Qt::FindDirectChildrenOnly));
    if (painter)
        painter->setLook(std::move(look));
    else
        new BoxLookPainter(widget, std::move(look));
    widget->setProperty(kZoBoxLookProperty, true);
    // A handle is drawn in the name of its splitter.
    if (auto* handle = qobject_cast<QSplitterHandle*>(widget); handle && handle->splitter())
        handle->splitter()->setProperty(kZoBoxLookProperty, true);
    widget->update();
}
