#include "zo_bottom_follow.h"

#include <QAbstractScrollArea>
#include <QScrollBar>

namespace {
// Rows this close to the end still count as being at it.
constexpr int kSlack = 4;
}  // namespace

ZoBottomFollow::ZoBottomFollow(QAbstractScrollArea* area) : QObject(area), m_bar(area->verticalScrollBar())
{
    connect(m_bar, &QScrollBar::rangeChanged, this, [this](int, int max) {
        if (m_pinned && m_following)
            m_bar->setValue(max);
    });
    connect(m_bar, &QScrollBar::valueChanged, this, [this](int v) { m_pinned = v >= m_bar->maximum() - kSlack; });
}

void ZoBottomFollow::pin()
{
    m_pinned = true;
    m_bar->setValue(m_bar->maximum());
}
