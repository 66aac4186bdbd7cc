#include "draw_arrow.h"

#include <QHash>
#include <QPaintEvent>
#include <QPainter>

DrawArrow::DrawArrow(LinkLayer& layer, ConnectionPtr entry, FlowElementPtr source, FlowElementPtr target)
    : m_layer(layer),
      m_entry(std::move(entry)),
      m_source(std::move(source)),
      m_target(std::move(target)),
      m_pivots(m_entry),
      m_followedPivots(m_entry->pivots)
{
    m_subscriptions.push_back(m_source->subscribe([this] { refresh(); }));
    if (m_target != m_source)
        m_subscriptions.push_back(m_target->subscribe([this] { refresh(); }));
    m_subscriptions.push_back(m_pivots.subscribe([this] { refresh(); }));
    refreshQuietly();
}

bool DrawArrow::Shape::sameLook(const Shape& other) const
{
    return pivots.size() == other.pivots.size() && thickness == other.thickness && headRadius == other.headRadius &&
           color == other.color && start == other.start && end == other.end && tailLength == other.tailLength &&
           style == other.style && tension == other.tension;
}

DrawArrow::Shape DrawArrow::shapeNow() const
{
    const ArrowParams& params = *m_entry->arrowParams;
    Shape shape;
    shape.from = ArrowPainter::startPoint(*m_source, params);
    shape.to = ArrowPainter::endPoint(*m_target, params);
    if (params.style == ArrowStyle::segmented) {  // the only style that bends at its pivots
        shape.pivots.reserve(m_pivots.value().size());
        for (const auto& pivot : m_pivots.value())
            shape.pivots.push_back(pivot->pivot());
    }
    shape.thickness = params.thickness;
    shape.headRadius = params.headRadius;
    shape.color = params.color;
    shape.start = params.startArrowPosition;
    shape.end = params.endArrowPosition;
    shape.tailLength = params.tailLength;
    shape.style = params.style;
    shape.tension = params.tension;
    return shape;
}

bool DrawArrow::refreshQuietly()
{
    // Most refreshes find the link as it was (a rebuild of the canvas) or moved whole (a pan):
    // the path is kept, or moved, rather than made again.
    Shape shape = shapeNow();
    if (m_painter && shape.sameLook(m_shape)) {
        const QPointF delta = shape.from - m_shape.from;
        bool alike = shape.to - m_shape.to == delta;
        for (std::size_t i = 0; alike && i < shape.pivots.size(); ++i)
            alike = shape.pivots[i] - m_shape.pivots[i] == delta;
        if (alike) {
            if (!delta.isNull()) {
                m_painter->translate(delta);
                m_bounds = m_painter->bounds();
            }
            m_shape = std::move(shape);
            return !delta.isNull();
        }
    }
    const ArrowParams& params = *m_entry->arrowParams;
    m_painter.emplace(shape.from, params, shape.to, m_pivots.value());
    m_bounds = m_painter->bounds();
    m_shape = std::move(shape);
    return true;
}

void DrawArrow::refresh()
{
    // During a pan or pinch every element moves and each one's change lands here, twice per
    // link; the canvas takes all links' places once per frame and repaints the whole layer, so
    // asking for one repaint per link would only pile up a dirty region of a thousand pieces.
    // So it is while the canvas holds its repaints back for a zoom or a rebuild, which takes every
    // link's place once at its end.
    if (m_layer.usesPictures() || !m_layer.updatesEnabled()) {
        m_layer.markStale();
        return;
    }
    const QRectF before = m_bounds;
    refreshQuietly();
    m_layer.invalidate(before.united(m_bounds));
}

void DrawArrow::paint(QPainter& painter) const
{
    m_painter->paint(painter, m_layer.ink());
}

void DrawArrow::paintPicture(QPainter& painter)
{
    // Pixels: copying a picture costs by its area, stroking a line by its length, so only small
    // links (many links in view at a low zoom) are worth a picture; larger ones are stroked.
    constexpr qint64 kLargestPicture = 128 * 128;
    if (m_picture.isNull()) {
        const QRect area = m_bounds.toAlignedRect();
        if (qint64(area.width()) * area.height() > kLargestPicture || area.isEmpty()) {
            paint(painter);
            return;
        }
        m_picture = QImage(area.size(), QImage::Format_ARGB32_Premultiplied);
        m_picture.fill(Qt::transparent);
        QPainter picture(&m_picture);
        picture.translate(-area.topLeft());
        paint(picture);
        m_pictureOrigin = area.topLeft();
        m_pictureBounds = m_bounds;
    }
    const QPointF oldTopLeft = m_pictureBounds.topLeft();
    if (m_bounds.size() == m_pictureBounds.size()) {
        // Moved only (a pan): copied to whole pixels, which keeps the copy a plain blend.
        const QPointF at = QPointF(m_pictureOrigin) + (m_bounds.topLeft() - oldTopLeft);
        painter.drawImage(at.toPoint(), m_picture);
        return;
    }
    const double sx = m_pictureBounds.width() > 0 ? m_bounds.width() / m_pictureBounds.width() : 1;
    const double sy = m_pictureBounds.height() > 0 ? m_bounds.height() / m_pictureBounds.height() : 1;
    const QPointF origin = m_bounds.topLeft() + QPointF((m_pictureOrigin.x() - oldTopLeft.x()) * sx,
                                                        (m_pictureOrigin.y() - oldTopLeft.y()) * sy);
    painter.drawImage(QRectF(origin, QSizeF(m_picture.width() * sx, m_picture.height() * sy)), m_picture);
}

LinkLayer::LinkLayer(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
}

LinkLayer::~LinkLayer() = default;

bool LinkLayer::linksUnchanged(const std::vector<FlowElementPtr>& elements) const
{
    if (elements.size() != m_syncedElements.size())
        return false;
    for (std::size_t i = 0; i < elements.size(); ++i) {
        if (elements[i].get() != m_syncedElements[i])
            return false;
    }
    // The same elements: every link has the view it had, in order, with the same ends and pivots.
    std::size_t k = 0;
    for (const auto& element : elements) {
        for (const auto& entry : element->next) {
            if (k >= m_arrows.size())
                return false;
            const DrawArrow& arrow = *m_arrows[k++];
            if (arrow.entry() != entry || arrow.source() != element || arrow.target()->id != entry->elementId ||
                !arrow.followsPivotsOf(*entry))
                return false;
        }
    }
    return k == m_arrows.size();
}

void LinkLayer::sync(const std::vector<FlowElementPtr>& elements)
{
    // Most syncs find every link as it was (a zoom, a selection): the views only take their
    // elements' places, without looking anything up.
    if (linksUnchanged(elements)) {
        refreshAll();
        return;
    }
    m_syncedElements.clear();
    m_syncedElements.reserve(elements.size());
    for (const auto& element : elements)
        m_syncedElements.push_back(element.get());

    QHash<QString, FlowElementPtr> byId;
    byId.reserve(qsizetype(elements.size()));
    for (auto it = elements.rbegin(); it != elements.rend(); ++it)
        byId.insert((*it)->id, *it);  // the first element with an id wins, as in a lookup by id

    QHash<const ConnectionParams*, DrawArrow*> previous;
    for (auto& arrow : m_arrows) {
        const ConnectionParams* entry = arrow->entry().get();
        previous.insert(entry, arrow.release());
    }
    m_arrows.clear();

    // Repainted where links came, went or changed, in sight (see refreshAll).
    QRect changed;
    const auto mark = [&changed, this](const QRectF& area) {
        const QRect r = area.toAlignedRect();
        if (r.intersects(rect()))
            changed |= r;
    };
    for (const auto& element : elements) {
        for (const auto& entry : element->next) {
            const FlowElementPtr target = byId.value(entry->elementId);
            if (!target)
                continue;
            DrawArrow* kept = previous.take(entry.get());
            if (kept && kept->source() == element && kept->target() == target && kept->followsPivotsOf(*entry)) {
                const QRectF before = kept->bounds();
                if (kept->refreshQuietly())
                    mark(before.united(kept->bounds()));
                m_arrows.emplace_back(kept);
            } else {
                if (kept)
                    mark(kept->bounds());
                delete kept;
                m_arrows.push_back(std::make_unique<DrawArrow>(*this, entry, element, target));
                mark(m_arrows.back()->bounds());
            }
        }
    }
    for (DrawArrow* gone : std::as_const(previous))
        mark(gone->bounds());
    qDeleteAll(previous);
    m_byEntry.clear();
    m_byEntry.reserve(qsizetype(m_arrows.size()));
    for (const auto& arrow : m_arrows)
        m_byEntry.insert(arrow->entry().get(), arrow.get());
    m_stale = false;
    if (m_usePictures)
        update();  // a pan or pinch: everything moves
    else if (!changed.isEmpty())
        update(changed.adjusted(-1, -1, 1, 1));
}

void LinkLayer::refreshAll()
{
    // Only where links changed is painted again: the layer lies over the whole canvas, and a
    // repaint of it repaints every node under it too. A rebuild that moved nothing (a selection)
    // repaints no link; a pan or pinch, which moves them all, the whole layer.
    m_stale = false;
    if (m_usePictures) {
        for (const auto& arrow : m_arrows)
            arrow->refreshQuietly();
        update();
        return;
    }
    QRect changed;
    for (const auto& arrow : m_arrows) {
        const QRectF before = arrow->bounds();
        if (arrow->refreshQuietly())
            changed |= before.united(arrow->bounds()).toAlignedRect();
    }
    if (!changed.isEmpty())
        update(changed.adjusted(-1, -1, 1, 1));
}

void LinkLayer::markStale()
{
    if (m_stale)
        return;
    m_stale = true;
    update();
}

DrawArrow* LinkLayer::arrowFor(const ConnectionParams& entry) const
{
    return m_byEntry.value(&entry, nullptr);
}

void LinkLayer::setUsePictures(bool use)
{
    if (m_usePictures == use)
        return;
    m_usePictures = use;
    if (!use) {
        for (const auto& arrow : m_arrows)
            arrow->dropPicture();
    }
    update();
}

void LinkLayer::invalidate(const QRectF& area)
{
    update(area.toAlignedRect().adjusted(-1, -1, 1, 1));
}

QColor LinkLayer::ink() const
{
    return palette().color(QPalette::WindowText);
}

void LinkLayer::changeEvent(QEvent* event)
{
    // A change of theme: pictures taken in the old ink are taken again.
    if (event->type() == QEvent::PaletteChange) {
        for (const auto& arrow : m_arrows)
            arrow->dropPicture();
        update();
    }
    QWidget::changeEvent(event);
}

void LinkLayer::paintEvent(QPaintEvent* event)
{
    // Pictures are scaled without smoothing: they show only while the pointer moves, and
    // smoothing would cost most of a frame.
    if (m_stale)
        refreshAll();  // a change that came without a frame of the canvas to follow it
    QPainter painter(this);
    const QRectF dirty(event->rect());
    for (const auto& arrow : m_arrows) {
        if (!arrow->bounds().intersects(dirty))
            continue;
        if (m_usePictures)
            arrow->paintPicture(painter);
        else
            arrow->paint(painter);
    }
}

DrawingArrowWidget::DrawingArrowWidget(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    m_subscription = DrawingArrow::instance().subscribe([this] { rebuild(); });
    rebuild();
}

void DrawingArrowWidget::rebuild()
{
    const QRectF before = m_painter ? m_painter->bounds() : QRectF();
    const DrawingArrow& arrow = DrawingArrow::instance();
    if (arrow.isZero())
        m_painter.reset();
    else
        m_painter.emplace(arrow.from, *arrow.params, arrow.to);
    const QRectF after = m_painter ? m_painter->bounds() : QRectF();
    const QRectF dirty = before.isNull() ? after : (after.isNull() ? before : before.united(after));
    if (!dirty.isNull())
        update(dirty.toAlignedRect().adjusted(-1, -1, 1, 1));
}

void DrawingArrowWidget::paintEvent(QPaintEvent*)
{
    if (!m_painter)
        return;
    QPainter painter(this);
    m_painter->paint(painter, palette().color(QPalette::WindowText));
}
