#include "zo_popupwindow.h"

#include "service/zo_globalvar.h"
#include "zo_theme.h"
#include "zo_layers.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QVariantAnimation>
#include <QVBoxLayout>

namespace {

constexpr int kAnimationMs = 300;
constexpr int kArrowHeight = 10;

// The current panel, and whether it is shown (false while it fades out).
QPointer<ZoPopupLayer> g_current;

// The panel: the outline filled in the palette's background, the content inside its box.
class PopupPanel : public QWidget {
public:
    PopupPanel(QWidget* content, int width, int arrow, QWidget* parent) : QWidget(parent), m_arrow(arrow)
    {
        setObjectName(QStringLiteral("popupPanel"));
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, kArrowHeight, 0, 0);
        layout->setSpacing(0);
        content->setParent(this);
        layout->addWidget(content);
        setFixedWidth(width);
        adjustSize();
        setFixedHeight(std::max(content->sizeHint().height(), 20) + kArrowHeight);
    }

protected:
    void resizeEvent(QResizeEvent*) override
    {
        // The content is clipped to the outline too.
        setMask(QRegion(PopupClipper(width(), height(), m_arrow).toFillPolygon().toPolygon()));
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(PopupClipper(width(), height(), m_arrow), zo_theme::theme().background);
    }

private:
    int m_arrow;
};

}  // namespace

PopupPlacement placePopup(const QRect& anchor, int screenWidth, int windowWidth)
{
    PopupPlacement out;
    const double centre = anchor.x() + anchor.width() / 2.0;
    double left = centre - (windowWidth / 2);
    if (left < 10)
        left = 10;
    if (left + windowWidth > screenWidth - 10)
        left = screenWidth - (windowWidth + 10);
    out.left = int(left);
    out.arrow = int(centre - out.left);
    out.top = anchor.y() + anchor.height();
    return out;
}

QPainterPath PopupClipper(qreal w, qreal h, qreal a)
{
    QPainterPath path;
    path.moveTo(a - 10, 10);
    path.lineTo(a, 0);
    path.lineTo(a + 10, 10);
    path.lineTo(w - 10, 10);
    path.quadTo(w, 10, w, 20);
    path.lineTo(w, h - 10);
    path.quadTo(w, h, w - 10, h);
    path.lineTo(10, h);
    path.quadTo(0, h, 0, h - 10);
    path.lineTo(0, 20);
    path.quadTo(0, 10, 10, 10);
    path.closeSubpath();
    return path;
}

ZoPopupLayer::ZoPopupLayer(QWidget* window, QWidget* content, const PopupPlacement& placement, int width)
    : QWidget(window), m_arrow(placement.arrow)
{
    setObjectName(QStringLiteral("popupLayer"));
    setFocusPolicy(Qt::StrongFocus);
    setGeometry(window->rect());
    window->installEventFilter(this);
    // Once it fades out, the system back goes to what lies beneath.
    zoAddLayer(this, [this] {
        if (g_current == this)
            hidePopupMenu();
    }, [this] { return m_shown; });
    m_panel = new PopupPanel(content, width, placement.arrow, this);
    m_panel->move(placement.left, placement.top);
    m_anim = new QVariantAnimation(this);
    m_anim->setDuration(kAnimationMs);
    connect(m_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_value = v.toReal();
        const bool settled = m_shown && m_value >= 1.0;
        m_panel->setVisible(settled);
        update();
    });
}

void ZoPopupLayer::animateTo(bool shown)
{
    m_shown = shown;
    // While it fades and scales, the layer paints a picture of the panel.
    m_snapshot = m_panel->grab();
    m_panel->hide();
    m_anim->stop();
    m_anim->setStartValue(m_value);
    m_anim->setEndValue(shown ? 1.0 : 0.0);
    m_anim->start();
    update();
}

bool ZoPopupLayer::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

void ZoPopupLayer::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    if (!m_panel->geometry().contains(event->position().toPoint()))
        hidePopupMenu();
}

void ZoPopupLayer::paintEvent(QPaintEvent*)
{
    if (m_value <= 0)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = m_panel->geometry();
    // Opacity and scale about the panel's centre follow the animation.
    p.translate(box.center());
    p.scale(m_value, m_value);
    p.translate(-box.center());
    p.setOpacity(m_value);
    // The shadow: black at half opacity, 5 down, softened over a radius of 10.
    const QPainterPath outline = PopupClipper(box.width(), box.height(), m_arrow).translated(box.topLeft() + QPointF(0, 5));
    p.setPen(Qt::NoPen);
    for (int r = 10; r > 0; r -= 2) {
        QPainterPathStroker stroker;
        stroker.setWidth(r);
        stroker.setJoinStyle(Qt::RoundJoin);
        p.fillPath(stroker.createStroke(outline), QColor(0, 0, 0, 128 / 10));
    }
    p.fillPath(outline, QColor(0, 0, 0, 128));
    if (!m_panel->isVisible() && !m_snapshot.isNull())
        p.drawPixmap(box.topLeft(), m_snapshot);
}

void showPopupMenu(QWidget* context, QWidget* anchor, QWidget* content, int windowwidth)
{
    // One panel at a time: one that is still up, or fading out, goes now from the screen, and
    // from memory once the event loop is back (the call may come from a handler inside it).
    if (ZoPopupLayer* old = g_current) {
        g_current = nullptr;
        old->hide();
        old->deleteLater();
    }
    QWidget* window = (anchor ? anchor : context)->window();
    const QRect anchorRect = anchor ? QRect(anchor->mapTo(window, QPoint(0, 0)), anchor->size()) : QRect();
    const PopupPlacement placement = placePopup(anchorRect, window->width(), windowwidth);
    // The keyboard comes to the panel (Escape closes it) and goes back when it closes.
    QWidget* focused = window->focusWidget();
    auto* layer = new ZoPopupLayer(window, content, placement, windowwidth);
    g_current = layer;
    layer->show();
    layer->raise();
    if (focused && !layer->isAncestorOf(focused))
        layer->setFocusBefore(focused);
    layer->setFocus(Qt::PopupFocusReason);
    layer->animateTo(true);
}

void hidePopupMenu()
{
    ZoPopupLayer* layer = g_current;
    if (!layer || !layer->isShown())
        return;
    layer->animateTo(false);
    QWidget* focused = layer->window()->focusWidget();
    if ((!focused || focused == layer || layer->isAncestorOf(focused)) && layer->focusBefore() && layer->focusBefore()->isVisible())
        layer->focusBefore()->setFocus(Qt::PopupFocusReason);
    QPointer<ZoPopupLayer> guard(layer);
    QTimer::singleShot(kAnimationMs, [guard] {
        if (!guard)
            return;
        if (g_current == guard)
            g_current = nullptr;
        guard->deleteLater();
    });
}

ZoPopupLayer* currentPopupMenu()
{
    return g_current;
}
