/*
 * Shows the back office figures page: boxes of numbers, line charts and a pie, laid over a
 * background picture. boxes() describes the boxes as JSON, and the page constructor turns that
 * into widgets registered by field name in m_figures and m_charts. init() fetches a summary at
 * creation and on odmChanged, and refresh() copies m_summary into the registered widgets. Colours
 * are set by the applyTheme() methods and by setSlices(), while relayout() places everything by
 * absolute geometry on a scrolled canvas. Until a reply arrives the widgets show their empty
 * state.
 */
#include "zo_be_dashboard.h"

#include "service/zo_api.h"
#include "kit/zo_plain_text.h"
#include "kit/zo_common_toast.h"
#include "service/zo_globalvar.h"
#include "kit/zo_theme.h"
#include "kit/zo_icons.h"
#include "service/zo_log.h"
#include "kit/zo_pictures.h"
#include "gen_l10n/app_localizations.h"
#include "state/root_state.h"

#include <QChart>
#include <QChartView>
#include <QDateTimeAxis>
#include <QEvent>
#include <QGraphicsLayout>
#include <QGraphicsLineItem>
#include <QGraphicsRectItem>
#include <QGraphicsSimpleTextItem>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineSeries>
#include <QMouseEvent>
#include <QPainter>
#include <QPieSeries>
#include <QPieSlice>
#include <QResizeEvent>
#include <QScrollArea>
#include <QValueAxis>
#include <QVBoxLayout>
#include <QtMath>
#include <algorithm>
#include <cmath>
#include <functional>

using velnor::print;

namespace {

bool dashboardDark()
{
    return rootStore().state().theme.brightness == Brightness::Dark;
}

QString dashboardNoDataText()
{
    return zhen(QStringLiteral("暂无数据"), QStringLiteral("No data"));
}

// The label is later stretched over the whole chart and raised, so it must let mouse events
// through to the view below. Its object name matters too: the page's applyTheme() uses "noData" to
// leave these labels to the chart that owns them.
QLabel* dashboardNoDataLabel(QWidget* parent)
{
    auto* label = new QLabel(dashboardNoDataText(), parent);
    label->setObjectName(QStringLiteral("noData"));
    label->setAlignment(Qt::AlignCenter);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

// The chart's own background is switched off so that the half-transparent panel painted by the box
// shows through.
void dashboardStyleChart(QChart* chart)
{
    chart->setBackgroundVisible(false);
    chart->setPlotAreaBackgroundVisible(false);
    chart->legend()->hide();
    chart->setMargins(QMargins(2, 2, 2, 2));
    chart->layout()->setContentsMargins(0, 0, 0, 0);
    chart->setBackgroundRoundness(0);
}

// The view is a scrollable graphics view, so its frame, background and scroll bars all have to be
// turned off separately from the chart's for the drawing to fill the widget.
void dashboardStyleView(QChartView* view)
{
    view->setRenderHint(QPainter::Antialiasing);
    view->setFrameShape(QFrame::NoFrame);
    view->setStyleSheet(QStringLiteral("background: transparent;"));
    view->setBackgroundBrush(Qt::NoBrush);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

QFont dashboardFont(int pixelSize, bool bold = false)
{
    QFont f;
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    return f;
}

// One cell of a figure grid; draws its share of the grid's cross.
class DashboardGridCell : public QWidget {
public:
    DashboardGridCell(int index, QWidget* parent) : QWidget(parent), m_borders(Velnor_Backend_Dashboard::getBorder(index)) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setPen(QPen(zo_theme::theme().border, 1));
        // Half a pixel inwards, so that a pen 1 wide covers one row of pixels at the edge instead
        // of straddling two. value() below yields false for a missing entry, so a short list
        // simply draws fewer lines.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        if (m_borders.value(0))
            p.drawLine(r.topLeft(), r.bottomLeft());
        if (m_borders.value(1))
            p.drawLine(r.topLeft(), r.topRight());
        if (m_borders.value(2))
            p.drawLine(r.topRight(), r.bottomRight());
        if (m_borders.value(3))
            p.drawLine(r.bottomLeft(), r.bottomRight());
    }

private:
    // Sides in the order left, top, right, bottom, as getBorder() returns them and paintEvent()
    // reads them.
    QList<bool> m_borders;
};

// Ten colours for the regions, distinct on light and dark pictures, and deep enough that the
// white labels drawn on them read at least 4.5:1.
const QColor kDashboardPieColors[10] = {
    QColor(0x3C, 0x5A, 0xB5), QColor(0x3D, 0x6A, 0x27), QColor(0x80, 0x59, 0x04), QColor(0xBB, 0x15, 0x15),
    QColor(0x1F, 0x66, 0x82), QColor(0x27, 0x6C, 0x4C), QColor(0xAD, 0x35, 0x03), QColor(0x81, 0x49, 0x9B),
    QColor(0xAC, 0x1C, 0x85), QColor(0x4C, 0x63, 0x72),
};

// The palette slot a region's name picks.
int dashboardColorSlot(const QString& name)
{
    quint32 h = 2166136261u;
    for (QChar ch : name) {
        h ^= ch.unicode();
        h *= 16777619u;
    }
    return int(h % 10);
}

}  // namespace

// ------------------------------------------------------------------------------------------------
// Corner marks

void CornerOverlay::paint(QPainter& painter, const QRectF& rect) const
{
    const QPointF c = rect.center();
    const qreal halfW = m_size.width() / 2;
    const qreal halfH = m_size.height() / 2;
    const qreal l = c.x() - halfW + kWidth / 2;
    const qreal r = c.x() + halfW - kWidth / 2;
    const qreal t = c.y() - halfH + kWidth / 2;
    const qreal b = c.y() + halfH - kWidth / 2;
    QPen pen(QColor(0x21, 0x96, 0xF3), kWidth);
    // A square cap runs half a pen width past the end of a line, so the two strokes that start at
    // one corner point fill the corner without a notch.
    pen.setCapStyle(Qt::SquareCap);
    painter.save();
    painter.setPen(pen);
    // An arm is at most half the side it lies on: on a box 10 wide it is no longer than 5, so left
    // and right arms do not run past the opposite corner. The inner maximum turns a negative size
    // into no arm at all.
    const qreal armX = std::min(kArm, std::max<qreal>(0, m_size.width() / 2));
    const qreal armY = std::min(kArm, std::max<qreal>(0, m_size.height() / 2));
    painter.drawLine(QPointF(l, t), QPointF(l + armX, t));
    painter.drawLine(QPointF(l, t), QPointF(l, t + armY));
    painter.drawLine(QPointF(r, t), QPointF(r - armX, t));
    painter.drawLine(QPointF(r, t), QPointF(r, t + armY));
    painter.drawLine(QPointF(l, b), QPointF(l + armX, b));
    painter.drawLine(QPointF(l, b), QPointF(l, b - armY));
    painter.drawLine(QPointF(r, b), QPointF(r - armX, b));
    painter.drawLine(QPointF(r, b), QPointF(r, b - armY));
    painter.restore();
}

// ------------------------------------------------------------------------------------------------
// Line chart

namespace {

// The chart's view: presses and drags with the button held go to the chart widget.
class DashboardChartSurface : public QChartView {
public:
    DashboardChartSurface(QChart* chart, std::function<void(const QPointF&)> onTouch, QWidget* parent)
        : QChartView(chart, parent), m_onTouch(std::move(onTouch))
    {
    }

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        // button() names the button that caused the press. A move event has no such button, which
        // is why mouseMoveEvent() tests the held buttons() instead.
        if (event->button() == Qt::LeftButton && m_onTouch)
            m_onTouch(event->position());
        // Neither handler calls the base class, so the chart view's own mouse handling does not
        // run, and accepting the event stops it from passing on to the parent widgets.
        event->accept();
    }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        if ((event->buttons() & Qt::LeftButton) && m_onTouch)
            m_onTouch(event->position());
        event->accept();
    }

private:
    std::function<void(const QPointF&)> m_onTouch;
};

}  // namespace

// Builds the axes, the view, the cross lines and the tip once; later data only changes their
// values. The order at the end matters, because applyTheme() and setPoints() use the overlay items
// and m_noData, which must exist by then.
Velnor_DashboardLineChart::Velnor_DashboardLineChart(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("lineChart"));
    auto* chart = new QChart();
    dashboardStyleChart(chart);
    m_series = new QLineSeries(chart);
    chart->addSeries(m_series);
    auto* x = new QDateTimeAxis(chart);
    x->setFormat(QStringLiteral("MM-dd"));
    x->setTitleText(zhen(QStringLiteral("时间"), QStringLiteral("Time")));
    auto* y = new QValueAxis(chart);
    y->setLabelFormat(QStringLiteral("%d"));
    y->setTitleText(zhen(QStringLiteral("数量"), QStringLiteral("Quantity")));
    for (QAbstractAxis* axis : {static_cast<QAbstractAxis*>(x), static_cast<QAbstractAxis*>(y)}) {
        axis->setLabelsFont(dashboardFont(10));
        axis->setTitleFont(dashboardFont(10));
    }
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);
    m_series->attachAxis(x);
    m_series->attachAxis(y);
    // The event position is relative to the viewport, while selectAt() expects coordinates of this
    // widget, hence the mapping. The lambda reads m_view when it runs, so it may be written before
    // the assignment to m_view has finished.
    m_view = new DashboardChartSurface(chart, [this](const QPointF& at) { selectAt(m_view->viewport()->mapTo(this, at.toPoint())); }, this);
    m_view->setObjectName(QStringLiteral("chartSurface"));
    dashboardStyleView(m_view);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);

    // As children of the chart these items use chart coordinates, the same ones mapToPosition()
    // and plotArea() give, and they are deleted along with it. The text is a child of the box, so
    // moving or hiding the box takes the text with it.
    m_vLine = new QGraphicsLineItem(chart);
    m_hLine = new QGraphicsLineItem(chart);
    m_tipBox = new QGraphicsRectItem(chart);
    m_tipText = new QGraphicsSimpleTextItem(m_tipBox);
    m_tipText->setFont(dashboardFont(11));
    for (QGraphicsItem* item : {static_cast<QGraphicsItem*>(m_vLine), static_cast<QGraphicsItem*>(m_hLine),
                                static_cast<QGraphicsItem*>(m_tipBox)}) {
        item->setZValue(20);
        item->hide();
    }
    m_noData = dashboardNoDataLabel(this);
    applyTheme();
    // An empty list puts the new chart into its no-data state: axes and series hidden, label
    // shown, nothing selected.
    setPoints({});
}

QWidget* Velnor_DashboardLineChart::surface() const
{
    return m_view->viewport();
}

// Recolours existing parts without touching data or selection, so it can run at any time after
// construction. The series line keeps a fixed blue, while the axes, cross, tip and no-data label
// follow the theme.
void Velnor_DashboardLineChart::applyTheme()
{
    const zo_theme_color& c = zo_theme::theme();
    QChart* ch = m_view->chart();
    for (QAbstractAxis* axis : ch->axes()) {
        axis->setLabelsColor(c.text);
        axis->setTitleBrush(c.text);
        QColor grid = c.border;
        grid.setAlpha(120);
        axis->setGridLineColor(grid);
        axis->setLinePenColor(c.border);
    }
    m_series->setPen(QPen(QColor(0x21, 0x96, 0xF3), 2));
    QPen cross(c.text, 1, Qt::DashLine);
    m_vLine->setPen(cross);
    m_hLine->setPen(cross);
    m_tipBox->setBrush(c.panel);
    m_tipBox->setPen(QPen(c.border));
    m_tipText->setBrush(c.text);
    m_noData->setStyleSheet(QStringLiteral("color:%1;").arg(c.text.name()));
}

// Replaces all data and works out both axis ranges in one pass. The points need not be sorted for
// the ranges, but the line joins them in the order given.
void Velnor_DashboardLineChart::setPoints(const QList<TimeSeriesSales>& points)
{
    m_points = points;
    // The selection is an index into the old list, so it must be dropped before placeSelection()
    // runs at the end, which then hides the cross and the tip.
    m_selected = -1;
    QList<QPointF> xy;
    qint64 lo = 0;
    qint64 hi = 0;
    // Starting both at 0 keeps zero on the quantity axis: counts of 40 to 60 give a range from 0
    // to 60 before rounding.
    int minCount = 0;
    int maxCount = 0;
    for (const TimeSeriesSales& p : points) {
        const qint64 ms = p.time.toMSecsSinceEpoch();
        xy.append(QPointF(qreal(ms), p.sales));
        // The first point sets both ends. Without this the initial 0 would win as the minimum and
        // stretch the time axis back to 1970.
        lo = xy.size() == 1 ? ms : std::min(lo, ms);
        hi = xy.size() == 1 ? ms : std::max(hi, ms);
        minCount = std::min(minCount, p.sales);
        maxCount = std::max(maxCount, p.sales);
    }
    m_series->replace(xy);
    const bool empty = points.isEmpty();
    QChart* chart = m_view->chart();
    for (QAbstractAxis* axis : chart->axes())
        axis->setVisible(!empty);
    m_series->setVisible(!empty);
    if (!empty) {
        // One day alone still gets an axis a day wide on each side.
        if (hi - lo < 86400000LL) {
            // Any span under a day is widened, not only a single point: two points 6 hours apart
            // end up on an axis 54 hours long.
            lo -= 86400000LL;
            hi += 86400000LL;
        }
        auto* x = qobject_cast<QDateTimeAxis*>(chart->axes(Qt::Horizontal).value(0));
        auto* y = qobject_cast<QValueAxis*>(chart->axes(Qt::Vertical).value(0));
        if (x) {
            x->setRange(QDateTime::fromMSecsSinceEpoch(lo), QDateTime::fromMSecsSinceEpoch(hi));
            // One point still gets 2 ticks, 3 points get 3, and 30 points get 5, so the date
            // labels do not crowd each other.
            x->setTickCount(std::clamp(int(points.size()), 2, 5));
        }
        if (y) {
            // The upper end is at least one above the lower, so a list of zero counts gives 0 to 1
            // and not an empty range. applyNiceNumbers() then widens the range to round tick
            // values.
            y->setRange(minCount, std::max(maxCount, minCount + 1));
            y->applyNiceNumbers();
        }
    }
    m_noData->setVisible(empty);
    placeSelection();
}

// Scans the whole list, so the points may come in any order. The strict comparison keeps the
// earlier entry on a tie: with times 0, 100 and 200, the value 150 picks index 1. An empty list
// gives -1.
int Velnor_DashboardLineChart::nearestIndex(const QList<TimeSeriesSales>& points, qint64 msecs)
{
    int best = -1;
    qint64 bestDistance = 0;
    for (int i = 0; i < points.size(); ++i) {
        const qint64 d = std::abs(points[i].time.toMSecsSinceEpoch() - msecs);
        if (best < 0 || d < bestDistance) {
            best = i;
            bestDistance = d;
        }
    }
    return best;
}

// Takes a position in this widget's coordinates and maps it through viewport, scene and chart to
// axis values. Only the time is used afterwards, so a press at any height selects the point
// nearest in time, and dragging moves the selection from point to point.
void Velnor_DashboardLineChart::selectAt(const QPointF& pos)
{
    if (m_points.isEmpty())
        return;
    const QPoint inView = m_view->viewport()->mapFrom(this, pos.toPoint());
    QChart* chart = m_view->chart();
    const QPointF value = chart->mapToValue(chart->mapFromScene(m_view->mapToScene(inView)), m_series);
    m_selected = nearestIndex(m_points, qint64(value.x()));
    placeSelection();
}

// The inverse of the mapping in selectAt(): from axis values to chart, scene, viewport and finally
// this widget. The result follows the current size and axis ranges, so it should be asked for
// again after either changes. An index out of range gives (0, 0).
QPointF Velnor_DashboardLineChart::positionOf(int index) const
{
    if (index < 0 || index >= m_points.size())
        return {};
    const TimeSeriesSales& p = m_points[index];
    QChart* chart = m_view->chart();
    const QPointF inChart = chart->mapToPosition(QPointF(qreal(p.time.toMSecsSinceEpoch()), p.sales), m_series);
    return m_view->viewport()->mapTo(this, m_view->mapFromScene(chart->mapToScene(inChart)));
}

// For a point on 5 March with 42 sales the text is "03-05: 42". Without a valid selection it is
// empty.
QString Velnor_DashboardLineChart::tooltipText() const
{
    if (m_selected < 0 || m_selected >= m_points.size())
        return QString();
    const TimeSeriesSales& p = m_points[m_selected];
    return p.time.toString(QStringLiteral("MM-dd")) + QStringLiteral(": ") + QString::number(p.sales);
}

// isHidden() tells whether the label itself was hidden, so the answer is right even while the page
// is not on screen. isVisible() would be false then in either case.
bool Velnor_DashboardLineChart::showsNoData() const
{
    return !m_noData->isHidden();
}

// Puts the cross and the tip on the selected point, or hides them when m_selected is not a valid
// index. The geometry is stored in chart pixels, so this has to run again after a change of data,
// selection or size.
void Velnor_DashboardLineChart::placeSelection()
{
    const bool on = m_selected >= 0 && m_selected < m_points.size();
    m_vLine->setVisible(on);
    m_hLine->setVisible(on);
    m_tipBox->setVisible(on);
    if (!on)
        return;
    QChart* chart = m_view->chart();
    const TimeSeriesSales& p = m_points[m_selected];
    const QPointF at = chart->mapToPosition(QPointF(qreal(p.time.toMSecsSinceEpoch()), p.sales), m_series);
    const QRectF plot = chart->plotArea();
    m_vLine->setLine(QLineF(at.x(), plot.top(), at.x(), plot.bottom()));
    m_hLine->setLine(QLineF(plot.left(), at.y(), plot.right(), at.y()));
    m_tipText->setText(tooltipText());
    const QRectF textRect = m_tipText->boundingRect();
    // The 12 and 6 are twice the text offset of (6, 3) set below, which leaves equal padding on
    // opposite sides.
    const QSizeF box(textRect.width() + 12, textRect.height() + 6);
    m_tipBox->setRect(QRectF(QPointF(0, 0), box));
    m_tipText->setPos(6, 3);
    // Anchored at its top left, 20 left of and 20 above the point, and kept inside the chart.
    QPointF topLeft = at + QPointF(-20, -20) - QPointF(0, box.height());
    const QRectF all = chart->rect();
    // With a box 60 by 20 and a point at (100, 100), the corner starts at (80, 60), so the bottom
    // edge is 20 above the point. The inner maximum covers a box larger than the chart: std::clamp
    // needs its lower limit not to exceed the upper one, and the box then starts at the left or
    // top edge.
    topLeft.setX(std::clamp(topLeft.x(), all.left(), std::max(all.left(), all.right() - box.width())));
    topLeft.setY(std::clamp(topLeft.y(), all.top(), std::max(all.top(), all.bottom() - box.height())));
    m_tipBox->setPos(topLeft);
}

// The no-data label is not in the layout, so it is stretched by hand here and raised above the
// view.
void Velnor_DashboardLineChart::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_noData->setGeometry(rect());
    m_noData->raise();
    placeSelection();
}

// ------------------------------------------------------------------------------------------------
// Pie

namespace {

// The chart draws a slice's label on one line; this view draws the labels itself, so a label's
// line break shows: the name, and under it the count. A label sits halfway out along the middle
// of its slice, or, placed outside, beside the pie at the same angle.
class DashboardPieView : public QChartView {
public:
    DashboardPieView(QChart* chart, QPieSeries* series, QWidget* parent) : QChartView(chart, parent), m_series(series) {}
    const QList<QRect>& drawnLabels() const { return m_drawn; }

protected:
    // Runs on each repaint of the view, after the slices are drawn. It repeats the pie's geometry
    // from the plot area and the series' relative position and size, so the labels follow the pie
    // when the view is resized.
    void drawForeground(QPainter* painter, const QRectF& rect) override
    {
        QChartView::drawForeground(painter, rect);
        m_drawn.clear();
        const QRectF plot = chart()->mapRectToScene(chart()->plotArea());
        const QPointF centre(plot.left() + plot.width() * m_series->horizontalPosition(),
                             plot.top() + plot.height() * m_series->verticalPosition());
        // pieSize() is the diameter as a share of the shorter side of the plot area, hence the
        // division by 2.
        const qreal radius = std::min(plot.width(), plot.height()) * m_series->pieSize() / 2;
        painter->save();
        for (QPieSlice* slice : m_series->slices()) {
            const bool outside = slice->labelPosition() == QPieSlice::LabelOutside;
            // Slice angles start at the top and run clockwise, so x takes the sine and y the
            // negated cosine: a middle angle of 90 degrees points straight right, and 180 straight
            // down.
            const qreal angle = qDegreesToRadians(slice->startAngle() + slice->angleSpan() / 2);
            // With a radius of 100, an inside label is centred 50 from the middle. An outside one
            // with the arm factor 0.08 is placed 112 away.
            const qreal distance = outside ? radius * (1 + slice->labelArmLengthFactor()) + 4 : radius / 2;
            const QPointF at(centre.x() + distance * std::sin(angle), centre.y() - distance * std::cos(angle));
            painter->setFont(slice->labelFont());
            // The font must be set on the painter first, because these metrics measure with the
            // current font. The text is measured with its line break, so the box is two lines
            // high.
            QRectF box = painter->fontMetrics().boundingRect(QRect(), Qt::AlignCenter, slice->label());
            box.moveCenter(at);
            // An outside label begins at the anchor on the right half of the pie and ends there on
            // the left half, so it grows away from the pie and does not cover it.
            if (outside)
                box.moveLeft(std::sin(angle) >= 0 ? at.x() : at.x() - box.width());
            painter->setPen(slice->labelColor());
            painter->drawText(box, Qt::AlignCenter, slice->label());
            m_drawn << mapFromScene(box).boundingRect();
        }
        painter->restore();
    }

private:
    QPieSeries* m_series;
    // Label rectangles in view coordinates as of the last paint, in slice order. The list is empty
    // until the view has been painted once and lags behind new slices until the next paint.
    QList<QRect> m_drawn;
};

}  // namespace

Velnor_DashboardPie::Velnor_DashboardPie(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("regionPie"));
    auto* chart = new QChart();
    dashboardStyleChart(chart);
    m_series = new QPieSeries(chart);
    chart->addSeries(m_series);
    m_view = new DashboardPieView(chart, m_series, this);
    dashboardStyleView(m_view);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
    m_noData = dashboardNoDataLabel(this);
    setSlices({});
}

// Gives the colour the name itself picks. In a drawn pie a slice can have a later palette colour,
// if an earlier slice had already taken this one.
QColor Velnor_DashboardPie::colorFor(const QString& name)
{
    return kDashboardPieColors[dashboardColorSlot(name)];
}

// Rebuilds the series from scratch, including the label and no-data colours. The page therefore
// calls it again with the same slices when the theme changes.
void Velnor_DashboardPie::setSlices(const QList<DashboardSlice>& slices)
{
    m_series->clear();
    // Negative counts add nothing, matching the loop below, which leaves them out; the shares are
    // then of the drawn slices only.
    qint64 total = 0;
    for (const DashboardSlice& s : slices)
        total += std::max<qint64>(0, s.sold);
    // Each region takes the colour of its name; a colour already taken in this pie passes on to
    // the next free one, so neighbours never look alike.
    bool taken[10] = {};
    const QColor text = zo_theme::theme().text;
    for (const DashboardSlice& s : slices) {
        if (s.sold <= 0)
            continue;  // a pie cannot show nothing or less
        int slot = dashboardColorSlot(s.genre);
        // Steps on from the name's slot and wraps after 9: if 8 and 9 are taken, a name picking 8
        // gets 0. Earlier slices have first choice, so the order of the list affects the colours.
        // Once all ten are taken, ten steps lead back to the start and the slice reuses its name's
        // own colour.
        for (int i = 0; i < 10 && taken[slot]; ++i)
            slot = (slot + 1) % 10;
        taken[slot] = true;
        auto* slice = m_series->append(s.genre + QLatin1Char('\n') + QString::number(s.sold), qreal(s.sold));
        slice->setColor(kDashboardPieColors[slot]);
        slice->setBorderColor(QColor(255, 255, 255, 0x60));
        slice->setLabelVisible(false);  // drawn by the view, on two lines
        slice->setLabelFont(dashboardFont(10));
        // A slice too thin for its label shows it outside, in the page's text colour.
        if (total > 0 && double(s.sold) / double(total) < 0.05) {
            slice->setLabelColor(text);
            slice->setLabelPosition(QPieSlice::LabelOutside);
            slice->setLabelArmLengthFactor(0.08);
        } else {
            slice->setLabelColor(QColor(255, 255, 255, 0xE6));
            slice->setLabelPosition(QPieSlice::LabelInsideHorizontal);
        }
    }
    // Counts the slices actually added, so a list holding only zero counts shows the no-data label
    // as well.
    m_noData->setVisible(m_series->count() == 0);
    m_view->viewport()->update();
    m_noData->setStyleSheet(QStringLiteral("color:%1;").arg(text.name()));
}

QStringList Velnor_DashboardPie::labels() const
{
    QStringList out;
    for (QPieSlice* s : m_series->slices())
        out << s->label();
    return out;
}

// The cast relies on the constructor, which makes m_view a DashboardPieView.
QList<QRect> Velnor_DashboardPie::drawnLabels() const
{
    return static_cast<DashboardPieView*>(m_view)->drawnLabels();
}

// An index outside the series gives an invalid colour. Indexes count drawn slices, so entries
// skipped for having no sales are not included.
QColor Velnor_DashboardPie::labelColor(int index) const
{
    return index >= 0 && index < m_series->count() ? m_series->slices().at(index)->labelColor() : QColor();
}

bool Velnor_DashboardPie::showsNoData() const
{
    return !m_noData->isHidden();
}

void Velnor_DashboardPie::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_noData->setGeometry(rect());
    m_noData->raise();
}

// ------------------------------------------------------------------------------------------------
// Box frame

Velnor_DashboardBox::Velnor_DashboardBox(const QString& title, QWidget* content, QWidget* parent)
    : QFrame(parent), m_content(content)
{
    // The content widget is reparented to this box, which then owns and deletes it; callers can
    // create it without a parent.
    setObjectName(QStringLiteral("dashboardBox"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 6, 8, 8);
    column->setSpacing(4);
    m_title = zoPlain(new QLabel(title, this));
    m_title->setObjectName(QStringLiteral("boxTitle"));
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setFont(dashboardFont(18));
    // Ignoring the title's preferred width lets the box be narrower than a long title, so the text
    // cannot force a minimum width on it.
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    column->addWidget(m_title);
    content->setParent(this);
    column->addWidget(content, 1);
    applyTheme();
}

// Colours only the title and repaints the frame. Labels inside the content are coloured by the
// page's applyTheme().
void Velnor_DashboardBox::applyTheme()
{
    m_title->setStyleSheet(QStringLiteral("color:%1;").arg(zo_theme::theme().text.name()));
    update();
}

// Paints the half-transparent panel first, then the border, and the corner marks last so they lie
// on top of the border.
void Velnor_DashboardBox::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, false);
    const QColor panel = dashboardDark() ? QColor(0, 0, 0, 0x88) : QColor(255, 255, 255, 0x88);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.fillRect(rect(), panel);
    p.setPen(QPen(zo_theme::theme().border, 1));
    p.drawRect(r);
    CornerOverlay(size()).paint(p, rect());
}

// ------------------------------------------------------------------------------------------------
// Page

Json Velnor_Backend_Dashboard::boxes()
{
    auto item = [](const char* zh, const char* en, const char* field) {
        return Json{{"name", toStd(zhen(QString::fromUtf8(zh), QString::fromUtf8(en)))}, {"field", field}};
    };
    auto box = [](const char* zh, const char* en, const char* type, Json content) {
        return Json{{"name", toStd(zhen(QString::fromUtf8(zh), QString::fromUtf8(en)))}, {"type", type}, {"content", std::move(content)}};
    };
    Json list = Json::array();
    list.push_back(box("设备数据统计", "Device Data Statistics", "grid",
                       Json::array({item("总设备数", "Total Devices", "alldevices"),
                                    item("上月激活设备数", "Activated Devices Last Month", "prevmonthdevices"),
                                    item("本月激活设备数", "Activated Devices This Month", "currentmonthdevices"),
                                    item("当前在线设备数", "Currently Online Devices", "currentonlinedevices")})));
    list.push_back(box("用户统计", "User Statistics", "grid",
                       Json::array({item("总用户数", "Total Users", "allusers"),
                                    item("上月增加用户数", "New Users Last Month", "prevmonthusers"),
                                    item("本月增加用户数", "New Users This Month", "currentmonthusers"),
                                    item("今天增加用户数", "New Users Today", "todayusers")})));
    list.push_back(box("设备激活趋势", "Device Activation Trend", "line",
                       Json::array({Json{{"name", "lines"}, {"field", "activatedevicedata"}}})));
    list.push_back(box("用户增长趋势", "User Growth Trend", "line",
                       Json::array({Json{{"name", "lines"}, {"field", "usersdata"}}})));
    list.push_back(box("订单统计", "Order Statistics", "grid",
                       Json::array({item("订单总额", "Total Order Amount", "allamount"),
                                    item("上月订单总额", "Total Order Amount Last Month", "prevmonthamount"),
                                    item("本月订单总额", "Total Order Amount This Month", "currentmonthamount"),
                                    item("今日订单总额", "Total Order Amount Today", "todayamount")})));
    list.push_back(box("活跃用户", "Active Users", "updown",
                       Json::array({item("今天活跃用户数", "Active Users Today", "activeuser"),
                                    item("活跃用户增长趋势", "Active User Growth Trend", "activeuserdata")})));
    return list;
}

// Builds the whole list anew for each call and returns the content part of one box. An index out
// of range gives an empty array.
Json Velnor_Backend_Dashboard::getPlotData(int index)
{
    const Json list = boxes();
    if (index < 0 || size_t(index) >= list.size())
        return Json::array();
    return list[size_t(index)]["content"];
}

// Cells are numbered row by row, so 0 is the top left. Each inner edge is drawn by one of the two
// cells that share it: the upright line by cells 0 and 2, the level one by cells 0 and 1.
QList<bool> Velnor_Backend_Dashboard::getBorder(int index)
{
    // A cross between the four cells: 0 right and bottom, 1 bottom, 2 right, 3 none.
    switch (index) {
    case 0: return {false, false, true, true};
    case 1: return {false, false, false, true};
    case 2: return {false, false, true, false};
    default: return {false, false, false, false};
    }
}

Velnor_Backend_Dashboard::Velnor_Backend_Dashboard(Velnor_API* api, QWidget* parent) : QWidget(parent), m_api(api)
{
    setObjectName(QStringLiteral("Velnor_Backend_Dashboard"));
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("dashboardScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The canvas must keep the size relayout() gives it. With a resizable widget the scroll area
    // would set that size itself.
    m_scroll->setWidgetResizable(false);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    // The picture behind the page shows through the scroll area.
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea{background:transparent;border:none;}"
                                           "QWidget#qt_scrollarea_viewport{background:transparent;}"
                                           "QWidget#dashboardCanvas{background:transparent;}"));
    m_canvas = new QWidget();
    m_canvas->setObjectName(QStringLiteral("dashboardCanvas"));
    m_canvas->setAutoFillBackground(false);
    m_scroll->setWidget(m_canvas);
    // The viewport can change size while the page does not, so its resize events are watched in
    // eventFilter().
    m_scroll->viewport()->installEventFilter(this);

    m_heading = new QLabel(zhen(QStringLiteral("后台运营数据展示"), QStringLiteral("Backstage Operation Data Display")), m_canvas);
    m_heading->setObjectName(QStringLiteral("dashboardTitle"));
    m_heading->setAlignment(Qt::AlignCenter);
    m_heading->setFont(dashboardFont(24, true));

    const Json defs = boxes();
    // The cast holds because GetPlotBox() returns a Velnor_DashboardBox for any type.
    for (size_t i = 0; i < defs.size(); ++i)
        m_boxes << static_cast<Velnor_DashboardBox*>(GetPlotBox(defs[i], int(i)));
    m_pie = new Velnor_DashboardPie();
    m_regionBox = new Velnor_DashboardBox(zhen(QStringLiteral("区域分布"), QStringLiteral("Regional Distribution")), m_pie, m_canvas);
    m_regionBox->setObjectName(QStringLiteral("regionBox"));

    // Every dealer change loads the figures again while this page lives.
    connect(m_api, &Velnor_API::odmChanged, this, &Velnor_Backend_Dashboard::onODMChange);
    connect(&rootStore(), &RootStore::themeChanged, this, &Velnor_Backend_Dashboard::applyTheme);
    applyTheme();
    // Fills the figures with their placeholder at once, since init() only returns with data after
    // the request has been answered.
    refresh();
    init();
}

// A type other than "grid" or "line" is treated as the combined figure and chart. The index goes
// only into the object name.
QWidget* Velnor_Backend_Dashboard::GetPlotBox(const Json& box, int index)
{
    const QString type = jsonString(box, "type");
    const Json& content = box["content"];
    QWidget* inner = nullptr;
    if (type == QLatin1String("grid"))
        inner = gridContent(content);
    else if (type == QLatin1String("line"))
        inner = lineContent(content, 180);
    else
        inner = updownContent(content);
    auto* frame = new Velnor_DashboardBox(jsonString(box, "name"), inner, m_canvas);
    frame->setObjectName(QStringLiteral("dashboardBox%1").arg(index));
    return frame;
}

// Lays out at most four items, two to a row, so index 3 lands in row 1, column 1. Further items
// are ignored, because the row and column stretches and getBorder() are made for a 2 by 2 grid.
QWidget* Velnor_Backend_Dashboard::gridContent(const Json& content)
{
    auto* grid = new QWidget();
    grid->setObjectName(QStringLiteral("figureGrid"));
    auto* layout = new QGridLayout(grid);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (size_t i = 0; i < content.size() && i < 4; ++i) {
        const QString field = jsonString(content[i], "field");
        auto* cell = new DashboardGridCell(int(i), grid);
        cell->setObjectName(QStringLiteral("cell_") + field);
        auto* column = new QVBoxLayout(cell);
        column->setContentsMargins(6, 4, 6, 4);
        column->setSpacing(2);
        column->addStretch();
        QLabel* value = nullptr;
        QHBoxLayout* top = figureRow(field, 20, cell, &value);
        auto* icon = new QLabel(cell);
        icon->setPixmap(zoIcon(ZoIcon::TrendingUp, QColor(0xE5, 0x39, 0x35)).pixmap(30, 30));
        icon->setFixedSize(30, 30);
        // figureRow() returns stretch, value, stretch; inserting at 1 puts the icon directly
        // before the figure and keeps the pair centred.
        top->insertWidget(1, icon);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        column->addLayout(top);
        auto* label = zoPlain(new QLabel(jsonString(content[i], "name"), cell));
        label->setObjectName(QStringLiteral("label_") + field);
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        label->setFont(dashboardFont(13));
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        column->addWidget(label);
        column->addStretch();
        layout->addWidget(cell, int(i) / 2, int(i) % 2);
    }
    layout->setRowStretch(0, 1);
    layout->setRowStretch(1, 1);
    layout->setColumnStretch(0, 1);
    layout->setColumnStretch(1, 1);
    return grid;
}

// Creates the chart and registers it under its field, which is how refresh() finds it. The height
// is only an upper limit: the chart may shrink in a low box but does not grow past it.
QWidget* Velnor_Backend_Dashboard::lineContent(const Json& content, int height)
{
    const QString field = content.empty() ? QString() : jsonString(content[0], "field");
    auto* chart = new Velnor_DashboardLineChart();
    chart->setObjectName(QStringLiteral("chart_") + field);
    chart->setMinimumHeight(0);
    chart->setMaximumHeight(height);
    m_charts.insert(field, chart);
    return chart;
}

QWidget* Velnor_Backend_Dashboard::updownContent(const Json& content)
{
    auto* holder = new QWidget();
    holder->setObjectName(QStringLiteral("activeUsers"));
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    const QString first = content.size() > 0 ? jsonString(content[0], "name") : QString();
    const QString field = content.size() > 0 ? jsonString(content[0], "field") : QString();
    QLabel* value = nullptr;
    QHBoxLayout* row = figureRow(field, 18, holder, &value);
    auto* person = new QLabel(holder);
    person->setObjectName(QStringLiteral("personIcon"));
    person->setFixedSize(24, 24);
    // Only the empty label is made here. Its picture is set by the page's applyTheme(), which goes
    // through m_icons, so it is renewed with each theme.
    m_icons << person;
    row->insertWidget(1, person);
    auto* label = zoPlain(new QLabel(first + QStringLiteral(":"), holder));
    label->setObjectName(QStringLiteral("label_") + field);
    label->setFont(dashboardFont(15));
    // After both inserts the row reads stretch, icon, label, value, stretch.
    row->insertWidget(2, label);
    column->addLayout(row);
    column->addSpacing(8);
    auto* second = zoPlain(new QLabel(content.size() > 1 ? jsonString(content[1], "name") : QString(), holder));
    second->setObjectName(QStringLiteral("trendLabel"));
    second->setAlignment(Qt::AlignCenter);
    second->setFont(dashboardFont(13));
    column->addWidget(second);
    // lineContent() reads the first entry of an array, so the second item is wrapped in an array
    // of its own.
    column->addWidget(lineContent(content.size() > 1 ? Json::array({content[1]}) : Json::array(), 140), 1);
    return holder;
}

// Hands the label back through value, which must not be null, so the caller can adjust it. The
// label is registered under its field for refresh(); a second label with the same field would
// replace the first in the map and leave it without updates.
QHBoxLayout* Velnor_Backend_Dashboard::figureRow(const QString& field, int pixelSize, QWidget* parent, QLabel** value)
{
    auto* row = new QHBoxLayout();
    row->setSpacing(6);
    row->addStretch();
    *value = new QLabel(parent);
    (*value)->setObjectName(QStringLiteral("figure_") + field);
    (*value)->setFont(dashboardFont(pixelSize, true));
    row->addWidget(*value);
    row->addStretch();
    m_figures.insert(field, *value);
    return row;
}

Velnor_DashboardLineChart* Velnor_Backend_Dashboard::lineChart(const QString& field) const
{
    return m_charts.value(field);
}

// Returns the text on screen, so a figure without data gives "-", while an unknown field gives an
// empty string.
QString Velnor_Backend_Dashboard::shownFigure(const QString& field) const
{
    QLabel* label = m_figures.value(field);
    return label ? label->text() : QString();
}

// Loads the summary in the background. The page can be destroyed, or another load started, while
// the reply is awaited, so after the wait the members are reached only through the guarded
// pointer.
QCoro::Task<> Velnor_Backend_Dashboard::init()
{
    QPointer<Velnor_Backend_Dashboard> self(this);
    Velnor_API* api = m_api;
    // Each load takes the next number. If load 1 is still waiting when a dealer change starts load
    // 2, the late reply finds m_run at 2 and is dropped, so it cannot overwrite newer figures.
    const quint64 run = ++m_run;
    const Json reply = co_await api->getallsummary();
    // A reply for a dealer chosen before the last change changes nothing.
    if (!self || run != self->m_run)
        co_return;
    if (!self->m_summary.apply(reply, zhen(QStringLiteral("其他"), QStringLiteral("Other")))) {
        // On a failed load refresh() is skipped, so the figures already on screen stay there
        // beneath the message.
        ShowToast(zhen(QStringLiteral("加载运营数据失败"), QStringLiteral("Failed to load the operation data")), self);
        co_return;
    }
    self->refresh();
}

void Velnor_Backend_Dashboard::onODMChange()
{
    // The returned task is dropped on purpose: the coroutine starts at once and carries on by
    // itself after its first wait.
    init();
}

// Pushes m_summary into the registered widgets, looking up each one by its field. It is the one
// place that writes figures and trends, so it can be repeated freely. Because setPoints() is used,
// a selected point in a chart is lost.
void Velnor_Backend_Dashboard::refresh()
{
    for (auto it = m_figures.cbegin(); it != m_figures.cend(); ++it) {
        const QString text = m_summary.figureText(it.key());
        it.value()->setText(text.isEmpty() ? QStringLiteral("-") : text);
        it.value()->setToolTip(text.isEmpty() ? dashboardNoDataText() : QString());
    }
    for (auto it = m_charts.cbegin(); it != m_charts.cend(); ++it)
        it.value()->setPoints(m_summary.trend(it.key()));
    m_pie->setSlices(m_summary.slices());
}

void Velnor_Backend_Dashboard::applyTheme()
{
    const zo_theme_color& c = zo_theme::theme();
    m_heading->setStyleSheet(QStringLiteral("color:%1;").arg(c.text.name()));
    for (Velnor_DashboardBox* box : m_boxes) {
        box->applyTheme();
        // The search goes down through all nested widgets, so it also reaches the labels inside
        // charts. The title was coloured just above by the box, and a no-data label is left to its
        // chart's own applyTheme().
        for (QLabel* l : box->findChildren<QLabel*>())
            if (l != box->titleLabel() && l->objectName() != QLatin1String("noData"))
                l->setStyleSheet(QStringLiteral("color:%1;").arg(c.text.name()));
    }
    m_regionBox->applyTheme();
    for (QLabel* icon : m_icons)
        zoShowIcon(icon, ZoIcon::Person, 24);
    for (Velnor_DashboardLineChart* chart : m_charts)
        chart->applyTheme();
    // The label colours are set while the slices are built, so the pie is rebuilt from the same
    // summary to take up the new theme.
    m_pie->setSlices(m_summary.slices());
    update();
}

void Velnor_Backend_Dashboard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const bool dark = dashboardDark();
    // The fill covers whatever the picture leaves free at the sides when the page is wider than
    // it.
    p.fillRect(rect(), dark ? Qt::black : Qt::white);
    const QString asset = dark ? QStringLiteral("assets/images/dashboard_dark.jpg") : QStringLiteral("assets/images/dashboard.jpg");
    const QPixmap picture = zoPictureToHeight(asset, height());
    // Centres the picture, using its size in logical pixels so that high density screens come out
    // right. A picture 1600 wide on a page 1000 wide starts at -300, which cuts 300 from both
    // sides.
    p.drawPixmap(QPointF((width() - picture.deviceIndependentSize().width()) / 2, 0), picture);
}

void Velnor_Backend_Dashboard::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    relayout();
}

bool Velnor_Backend_Dashboard::eventFilter(QObject* watched, QEvent* event)
{
    // A scroll bar coming or going changes the room the boxes have.
    if (watched == m_scroll->viewport() && event->type() == QEvent::Resize && !m_layingOut)
        relayout();
    return QWidget::eventFilter(watched, event);
}

// Chooses one of three arrangements by the width of the viewport and sets the geometry of every
// box by hand, then sizes the canvas, which decides whether the page scrolls.
void Velnor_Backend_Dashboard::relayout()
{
    m_layingOut = true;
    // This must come before the viewport is measured, since the viewport's size follows from the
    // scroll area's.
    m_scroll->setGeometry(rect());
    const int W = std::max(0, m_scroll->viewport()->width());
    const int viewH = std::max(0, m_scroll->viewport()->height());
    const int headingH = m_heading->sizeHint().height() + 16;
    const int rowH = kBoxGap + kBoxHeight;
    const int rowsTop = headingH + 30;
    int canvasH = viewH;
    m_heading->setWordWrap(W < 2 * kEdge + 2 * kBoxWidth);
    // heightForWidth() is negative for a label without word wrap. The height then falls back to
    // the size hint, which is headingH less the 16 above the heading.
    m_heading->setGeometry(0, 16, W, m_heading->heightForWidth(W) > 0 ? m_heading->heightForWidth(W) : headingH - 16);

    if (W - 1000 >= kMinRegion) {
        // Boxes at the page edges, the regional box centred between them.
        canvasH = std::max(viewH, rowsTop + 3 * rowH + kBoxGap);
        for (int i = 0; i < m_boxes.size(); ++i) {
            const int x = i % 2 == 0 ? kEdge : W - kEdge - kBoxWidth;
            m_boxes[i]->setGeometry(x, rowsTop + (i / 2) * rowH + kBoxGap, kBoxWidth, kBoxHeight);
        }
        // For W = 1800 the box is 800 wide and 640 high, with its left edge at 500; the height is
        // cut back if the canvas has less room.
        const int rw = W - 1000;
        const int rh = std::max(0, std::min(int(0.8 * rw), canvasH - 2 * kBoxGap));
        m_regionBox->setGeometry((W - rw) / 2, (canvasH - rh) / 2, rw, rh);
    } else if (W >= 2 * kEdge + 2 * kBoxWidth) {
        // Too narrow for the box between the columns: it goes below them.
        for (int i = 0; i < m_boxes.size(); ++i) {
            const int x = i % 2 == 0 ? kEdge : W - kEdge - kBoxWidth;
            m_boxes[i]->setGeometry(x, rowsTop + (i / 2) * rowH + kBoxGap, kBoxWidth, kBoxHeight);
        }
        // The width is capped at 800, so the box is at most 640 high here. Its top follows the
        // third row of boxes.
        const int rw = std::min(W - 2 * kEdge, 800);
        const int rh = int(0.8 * rw);
        const int top = rowsTop + 3 * rowH + kBoxGap;
        m_regionBox->setGeometry((W - rw) / 2, top, rw, rh);
        canvasH = std::max(viewH, top + rh + kBoxGap);
    } else {
        // One column, every box as wide as the page allows.
        const int top = m_heading->geometry().bottom() + 30;
        // At W = 320 there is room for 300, or kBoxWidth if that is less. The box is then centred,
        // leaving at least 10 on each side.
        const int bw = std::max(0, std::min(kBoxWidth, W - 20));
        const int x = std::max(0, (W - bw) / 2);
        int y = top;
        for (Velnor_DashboardBox* box : m_boxes) {
            box->setGeometry(x, y + kBoxGap, bw, kBoxHeight);
            y += rowH;
        }
        // The lower limit of 200 takes effect for boxes narrower than 250.
        const int rh = std::max(200, int(0.8 * bw));
        m_regionBox->setGeometry(x, y + kBoxGap, bw, rh);
        canvasH = std::max(viewH, y + kBoxGap + rh + kBoxGap);
    }
    m_canvas->resize(W, canvasH);
    // The pie is as wide as its box and 50 less high.
    m_pie->setFixedHeight(std::max(0, m_regionBox->height() - 50));
    m_layingOut = false;
}
