#include "zo_lazy_list.h"

#include <QCoreApplication>
#include <QEvent>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>
#include <utility>

namespace {
// A list this close to its end counts as being at it (as for ZoBottomFollow).
constexpr int kEndSlack = 4;
// Rows one placing makes at most (a screen of the shortest rows, and more).
constexpr int kMostPerPlacing = 200;
}  // namespace

ZoLazyList::ZoLazyList(Rows rows, QWidget* parent) : QScrollArea(parent), m_make(std::move(rows))
{
    setWidgetResizable(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_canvas = new QWidget(this);
    m_canvas->setObjectName(QStringLiteral("lazyListCanvas"));
    m_canvas->resize(0, 0);
    setWidget(m_canvas);
    // A row that changes its height asks the canvas, which has no layout, to lay out again.
    m_canvas->installEventFilter(this);
    viewport()->installEventFilter(this);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { place(); });
    m_offsets.assign(1, 0);
    // The rows a hidden list dropped wait for it to show again (a chat opened in place of another
    // hides the list while the records load), but not for long: a page left lets them go.
    m_dropTimer = new QTimer(this);
    m_dropTimer->setSingleShot(true);
    m_dropTimer->setInterval(1000);
    connect(m_dropTimer, &QTimer::timeout, this, &ZoLazyList::deleteDropped);
}

QEvent::Type ZoLazyList::marginsEvent()
{
    static const auto type = QEvent::Type(QEvent::registerEventType());
    return type;
}

QEvent::Type ZoLazyList::droppedEvent()
{
    static const auto type = QEvent::Type(QEvent::registerEventType());
    return type;
}

bool ZoLazyList::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_canvas && event->type() == QEvent::LayoutRequest) {
        m_scheduled = false;
        place();
    } else if (watched == m_canvas && event->type() == marginsEvent()) {
        m_marginsPosted = false;
        m_withMargins = true;
        place();
        m_withMargins = false;
        return true;
    } else if (watched == viewport() && (event->type() == QEvent::Resize || event->type() == QEvent::Show)) {
        if (event->type() == QEvent::Show)
            m_hidden = false;
        place();
    } else if (watched == m_canvas && event->type() == droppedEvent()) {
        m_droppedPosted = false;
        deleteDropped();
        return true;
    } else if (watched == viewport() && event->type() == QEvent::Hide && !event->spontaneous()) {
        // The page was left (not the window minimised): the rows' widgets, their laid-out texts
        // and pictures go; the measured heights stay, so the list shows again as it was left.
        m_hidden = true;
        for (int i = 0; i < int(m_rows.size()); ++i)
            drop(i);
    } else if ((watched == m_canvas || watched == viewport()) && event->type() == QEvent::Paint) {
        // The frame of the rows in sight is being painted: the rows around them come after it,
        // and the widgets of rows dropped before it go.
        if (m_marginsWanted) {
            m_marginsWanted = false;
            m_marginsPosted = true;
            QCoreApplication::postEvent(m_canvas, new QEvent(marginsEvent()), Qt::LowEventPriority);
        }
        if (!m_dropped.empty() && !m_droppedPosted) {
            m_droppedPosted = true;
            QCoreApplication::postEvent(m_canvas, new QEvent(droppedEvent()), Qt::LowEventPriority);
        }
    }
    return QScrollArea::eventFilter(watched, event);
}

void ZoLazyList::schedule()
{
    if (m_scheduled)
        return;
    m_scheduled = true;
    QCoreApplication::postEvent(m_canvas, new QEvent(QEvent::LayoutRequest));
}

void ZoLazyList::resetFrom(int first, int count, bool toEnd)
{
    count = std::max(count, 0);
    const int keep = std::clamp(std::min(first, count), 0, int(m_rows.size()));
    for (int i = keep; i < int(m_rows.size()); ++i)
        drop(i);
    m_rows.resize(size_t(keep));
    m_rows.resize(size_t(count));
    recomputeOffsets();
    m_toEnd = m_toEnd || toEnd;
    place();
}

void ZoLazyList::updateRow(int row)
{
    if (row < 0 || row >= int(m_rows.size()))
        return;
    Row& r = m_rows[size_t(row)];
    if (r.widget) {
        m_make.update(row, r.widget);  // a height it changes comes as a layout request
        return;
    }
    r.height = -1;
    r.measured = false;
    schedule();
}

void ZoLazyList::scrollToEnd()
{
    m_toEnd = true;
    place();
}

QWidget* ZoLazyList::rowWidget(int row) const
{
    return row >= 0 && row < int(m_rows.size()) ? m_rows[size_t(row)].widget : nullptr;
}

int ZoLazyList::builtCount() const
{
    return int(std::count_if(m_rows.begin(), m_rows.end(), [](const Row& r) { return r.widget != nullptr; }));
}

void ZoLazyList::setMaxColumnWidth(int width)
{
    m_maxWidth = std::max(1, width);
    place();
}

int ZoLazyList::heightOf(QWidget* w, int width)
{
    const int h = w->hasHeightForWidth() ? w->heightForWidth(width) : -1;
    return std::max(1, h >= 0 ? h : w->sizeHint().height());
}

void ZoLazyList::recomputeOffsets()
{
    m_offsets.resize(m_rows.size() + 1);
    int y = 0;
    for (size_t i = 0; i < m_rows.size(); ++i) {
        m_offsets[i] = y;
        y += std::max(0, m_rows[i].height);
    }
    m_offsets[m_rows.size()] = y;
}

int ZoLazyList::rowAt(int y) const
{
    // The last row whose top is at or above y.
    if (m_rows.empty())
        return -1;
    auto it = std::upper_bound(m_offsets.begin(), m_offsets.end() - 1, y);
    return std::max(0, int(it - m_offsets.begin()) - 1);
}

void ZoLazyList::build(int row, int x, int width)
{
    Row& r = m_rows[size_t(row)];
    QWidget* w = m_make.make(row, m_canvas);
    m_make.update(row, w);
    w->setGeometry(x, m_offsets[size_t(row)], width, std::max(1, r.height));
    // Shown before it is measured: its size reaches it, and what it sizes by its width follows.
    w->show();
    r.widget = w;
    r.height = heightOf(w, width);
    r.measured = true;
}

void ZoLazyList::drop(int row)
{
    Row& r = m_rows[size_t(row)];
    if (!r.widget)
        return;
    // Later: the row may be the sender of what made the list change. While the list shows, after
    // the frame that shows what comes in its place: a chat opened in place of another shows its
    // records first, and the other's go after.
    r.widget->hide();
    m_dropped.push_back(r.widget);
    r.widget = nullptr;
    if (viewport()->isVisible() && !m_hidden)
        viewport()->update();
    else if (!m_dropTimer->isActive())
        m_dropTimer->start();
}

void ZoLazyList::deleteDropped()
{
    m_dropTimer->stop();
    // Later still: a row's own handler may be running the event loop this event came through.
    for (const QPointer<QWidget>& w : std::exchange(m_dropped, {}))
        if (w)
            w->deleteLater();
}

void ZoLazyList::place()
{
    // A hidden list makes no rows; it places them when it shows.
    if (m_hidden)
        return;
    if (m_placing) {
        m_again = true;
        return;
    }
    m_placing = true;
    for (int round = 0; round < 4; ++round) {
        m_again = false;
        placeOnce();
        if (!m_again)
            break;
    }
    m_placing = false;
}

void ZoLazyList::placeOnce()
{
    QScrollBar* bar = verticalScrollBar();
    const int viewWidth = viewport()->width();
    const int viewHeight = std::max(1, viewport()->height());
    const int width = std::max(1, std::min(viewWidth, m_maxWidth));
    const int x = std::max(0, (viewWidth - width) / 2);

    // Where the view is before heights change: at the end, or at a row that shows on screen (the
    // first in sight that has a widget; rows without one are only estimated).
    const int value = bar->value();
    const bool atEnd = m_toEnd || value >= bar->maximum() - kEndSlack;
    m_toEnd = false;
    int anchor = -1;
    if (m_offsets.size() == m_rows.size() + 1) {
        anchor = rowAt(value);
        for (int i = anchor; i >= 0 && i < int(m_rows.size()) && m_offsets[size_t(i)] < value + viewHeight; ++i) {
            if (m_rows[size_t(i)].widget) {
                anchor = i;
                break;
            }
        }
    }
    const int shift = anchor >= 0 ? value - m_offsets[size_t(anchor)] : 0;

    // Heights: measured for the rows with widgets, estimated for the others not measured.
    if (width != m_width) {
        m_width = width;
        for (Row& r : m_rows)
            if (!r.widget && !r.measured)
                r.height = -1;
    }
    for (size_t i = 0; i < m_rows.size(); ++i) {
        Row& r = m_rows[i];
        if (r.widget)
            r.height = heightOf(r.widget, width);
        else if (r.height < 0)
            r.height = std::max(1, m_make.estimate(int(i), width));
    }
    recomputeOffsets();
    auto target = [&] {
        const int most = std::max(0, m_offsets.back() - viewHeight);
        if (atEnd || anchor < 0 || size_t(anchor) >= m_rows.size())
            return atEnd ? most : std::clamp(value, 0, most);
        return std::clamp(m_offsets[size_t(anchor)] + shift, 0, most);
    };
    int top = target();

    // The rows in sight get widgets now; a screen above and below them after the frame, so that
    // they are there when the list scrolls. One at a time, from the row the view holds to (or
    // from the end): each measured row moves the others, and may take the room estimated for
    // the next.
    auto makeBetween = [&](int from, int to) {
        for (int made = 0; made < kMostPerPlacing; ++made) {
            int pick = -1;
            const int first = std::max(0, rowAt(std::max(0, top + from)));
            for (int i = first; i < int(m_rows.size()) && m_offsets[size_t(i)] < top + to; ++i) {
                if (m_rows[size_t(i)].widget)
                    continue;
                if (atEnd || anchor < 0) {
                    pick = i;  // the last one, nearest the end
                } else if (i >= anchor) {
                    if (pick < anchor)
                        pick = i;  // the first one from the held row on
                    break;
                } else {
                    pick = i;  // the last one above the held row, while none comes after it
                }
            }
            if (pick < 0)
                return;
            build(pick, x, width);
            recomputeOffsets();
            top = target();
        }
    };
    makeBetween(0, viewHeight);
    if (m_withMargins) {
        makeBetween(-viewHeight, 2 * viewHeight);
    } else if (!m_marginsPosted && !m_marginsWanted) {
        const int from = std::max(0, rowAt(std::max(0, top - viewHeight)));
        for (int i = from; i < int(m_rows.size()) && m_offsets[size_t(i)] < top + 2 * viewHeight; ++i) {
            if (!m_rows[size_t(i)].widget) {
                // Asked for when the next frame is painted, so that they are made after it.
                m_marginsWanted = true;
                viewport()->update();
                break;
            }
        }
    }
    // Rows that went well out of sight give their widgets up.
    const int keepFrom = top - 3 * viewHeight, keepTo = top + 4 * viewHeight;
    for (size_t i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].widget && (m_offsets[i + 1] < keepFrom || m_offsets[i] > keepTo))
            drop(int(i));

    const QSize canvas(viewWidth, m_offsets.back());
    if (m_canvas->size() != canvas)
        m_canvas->resize(canvas);
    for (size_t i = 0; i < m_rows.size(); ++i) {
        if (QWidget* w = m_rows[i].widget) {
            const QRect g(x, m_offsets[i], width, m_rows[i].height);
            if (w->geometry() != g)
                w->setGeometry(g);
        }
    }
    if (bar->value() != top)
        bar->setValue(top);
    // A hidden list learns its range when it shows: the end is sought again then.
    if (atEnd && bar->value() != top)
        m_toEnd = true;
}
