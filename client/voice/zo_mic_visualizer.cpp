/*
 * Draws a row of level bars and repaints it on a timer. New levels replace the stored list and
 * request a repaint, and each paint works from that list alone. The timer runs from the show event
 * to the hide event.
 */
#include "zo_mic_visualizer.h"

#include <QPainter>
#include <QTimer>
#include <algorithm>
#include <cmath>

void VolumeVisualizerPainter(QPainter& painter, const QSize& size, const QList<double>& levels)
{
    const int w = size.width();
    const double h = size.height();
    const int count = w / 3;
    const int b = count / 2;
    const QColor fill(0xFF2196F3);
    for (int i = 0; i < count; ++i) {
        const bool even = i % 2 == 0;
        // Slots alternate right and left of centre b, and both sides at one distance show the same
        // level. With w = 30, b is 5: i = 1 and i = 2 fill slots 4 and 6 with the second newest.
        const int p = even ? b + i / 2 : b - (i + 1) / 2;
        const int k = even ? i / 2 : (i + 1) / 2;
        if (k >= levels.size())
            continue;
        const double value = levels[levels.size() - 1 - k];
        const int d = i / 2;
        const double shrink = b > 0 ? 1.0 - std::sin((double(d) / b) * M_PI / 2.0) : 1.0;
        double c = (h / 2.0) * (value / 80.0) * shrink;
        const double sign = c < 0 ? -1.0 : 1.0;
        // At h = 60 a centre level of 40 gives c = 15, a bar 30 high; the lower bound keeps silent
        // slots visible at 6.
        c = sign * std::clamp(std::abs(c), 3.0, 30.0);
        painter.fillRect(QRectF(QPointF(3.0 * p, h / 2 - c), QPointF(3.0 * p + 2, h / 2 + c)).normalized(), fill);
    }
}

MicInputVisualizer::MicInputVisualizer(QWidget* parent) : QWidget(parent), m_animation(new QTimer(this))
{
    setObjectName(QStringLiteral("micLevels"));
    setFixedHeight(60);
    m_animation->setInterval(100);
    connect(m_animation, &QTimer::timeout, this, qOverload<>(&QWidget::update));
}

void MicInputVisualizer::setLevels(const QList<double>& levels)
{
    m_levels = levels;
    update();
}

void MicInputVisualizer::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    VolumeVisualizerPainter(p, size(), m_levels);
}

void MicInputVisualizer::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    m_animation->start();
}

void MicInputVisualizer::hideEvent(QHideEvent* e)
{
    QWidget::hideEvent(e);
    m_animation->stop();
}
