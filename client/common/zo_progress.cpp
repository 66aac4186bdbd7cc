/*
 * Paints a spinning three-quarter ring; its timer advances the angle and requests repaints from
 * showEvent until hideEvent, so a hidden ring does no work.
 */
#include "zo_progress.h"

#include "common/zo_globalvar.h"

#include <QGridLayout>
#include <QPainter>
#include <QTimer>

ZoCircularProgress::ZoCircularProgress(QWidget* parent) : QWidget(parent), m_timer(new QTimer(this))
{
    setFixedSize(40, 40);
    m_timer->setInterval(16);
    connect(m_timer, &QTimer::timeout, this, [this] {
        // Sixty ticks of 16 ms make one turn, about 0.96 s.
        m_angle = (m_angle + 6) % 360;
        update();
    });
}

void ZoCircularProgress::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(zo_theme::theme().selected, 4);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    // Qt counts sixteenths of a degree counter-clockwise, so the minus turns the ring clockwise;
    // the inset keeps the wide pen inside the widget.
    p.drawArc(rect().adjusted(4, 4, -4, -4), -m_angle * 16, 270 * 16);
}

void ZoCircularProgress::showEvent(QShowEvent*)
{
    m_timer->start();
}

void ZoCircularProgress::hideEvent(QHideEvent*)
{
    m_timer->stop();
}

QWidget* makeProgressPage(QWidget* parent)
{
    auto* page = new QWidget(parent);
    auto* layout = new QGridLayout(page);
    layout->addWidget(new ZoCircularProgress(page), 0, 0, Qt::AlignCenter);
    return page;
}
