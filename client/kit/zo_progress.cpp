/*
 * Draws a 40 by 40 ring in one of two modes, picked by the sign of the value: negative turns a
 * three-quarter arc, zero or more shows a still track with the part done over it. A timer moves
 * the angle and asks for a repaint. It runs only while the widget is visible and the value is
 * negative, so setValue and the show and hide handlers each start or stop it.
 */
#include "zo_progress.h"

#include "service/zo_globalvar.h"
#include "zo_theme.h"

#include <QGridLayout>
#include <QPainter>
#include <QTimer>
#include <algorithm>
#include <cmath>

ZoCircularProgress::ZoCircularProgress(QWidget* parent) : QWidget(parent), m_timer(new QTimer(this))
{
    setFixedSize(40, 40);
    m_timer->setInterval(16);
    connect(m_timer, &QTimer::timeout, this, [this] {
        // 6 degrees every 16 ms: 60 ticks, about a second, make one turn.
        m_angle = (m_angle + 6) % 360;
        update();
    });
}

void ZoCircularProgress::setColor(const QColor& color)
{
    m_color = color;
    update();
}

void ZoCircularProgress::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRect ring = rect().adjusted(4, 4, -4, -4);
    if (m_value >= 0) {
        // The track in the border colour, the part done over it from the top, clockwise.
        QPen track(zo_theme::theme().border, 4);
        p.setPen(track);
        p.drawEllipse(ring);
        QPen done(m_color.isValid() ? m_color : zo_theme::theme().selected, 4);
        done.setCapStyle(Qt::FlatCap);
        p.setPen(done);
        // Angles are in sixteenths of a degree and a negative span runs clockwise: 0.25 gives
        // -1440, a quarter turn from the top.
        p.drawArc(ring, 90 * 16, -int(std::lround(std::clamp(m_value, 0.0, 1.0) * 360 * 16)));
        return;
    }
    QPen pen(m_color.isValid() ? m_color : zo_theme::theme().selected, 4);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    p.drawArc(ring, -m_angle * 16, 270 * 16);
}

void ZoCircularProgress::setValue(double value)
{
    m_value = value;
    if (m_value >= 0)
        m_timer->stop();
    else if (isVisible())
        m_timer->start();
    update();
}

void ZoCircularProgress::showEvent(QShowEvent*)
{
    if (m_value < 0)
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
