/*
 * A ring that draws the fraction held by a shared notifier and is connected to it only while
 * shown. Each show reads the value afresh before connecting, so changes made while hidden are not
 * missed; each hide disconnects.
 */
#include "zo_progress_ring.h"

#include "service/zo_globalvar.h"
#include "zo_theme.h"

#include <QPainter>
#include <QPen>
#include <algorithm>

void ZoValueNotifier::setValue(double value)
{
    // An equal value is not announced, so listeners are spared a repaint.
    if (value == m_value)
        return;
    m_value = value;
    emit changed(value);
}

ProgressIndicatorWidget::ProgressIndicatorWidget(std::shared_ptr<ZoValueNotifier> notifier, QWidget* parent)
    : QWidget(parent), m_notifier(std::move(notifier))
{
    setObjectName(QStringLiteral("uploadRing"));
    setFixedSize(kDiameter, kDiameter);
    if (m_notifier)
        m_shown = m_notifier->value();
}

void ProgressIndicatorWidget::listen(bool on)
{
    // The old connection goes first, or a second show in a row would leave two.
    if (m_connection)
        QObject::disconnect(m_connection);
    if (on && m_notifier) {
        m_shown = m_notifier->value();
        m_connection = connect(m_notifier.get(), &ZoValueNotifier::changed, this, [this](double v) {
            m_shown = v;
            update();
        });
    }
}

void ProgressIndicatorWidget::showEvent(QShowEvent* e)
{
    listen(true);
    QWidget::showEvent(e);
}

void ProgressIndicatorWidget::hideEvent(QHideEvent* e)
{
    listen(false);
    QWidget::hideEvent(e);
}

void ProgressIndicatorWidget::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal half = kStrokeWidth / 2.0;
    // The pen is centred on its path: inset by 5, the 10 wide stroke stays inside the 36 square.
    const QRectF box = QRectF(rect()).adjusted(half, half, -half, -half);
    const zo_theme_color& pal = zo_theme::theme();
    QColor track = pal.border;
    track.setAlpha(90);
    p.setPen(QPen(track, kStrokeWidth, Qt::SolidLine, Qt::FlatCap));
    p.drawEllipse(box);
    const double v = std::clamp(m_shown, 0.0, 1.0);
    if (v <= 0.0)
        return;
    p.setPen(QPen(pal.accent, kStrokeWidth, Qt::SolidLine, Qt::FlatCap));
    p.drawArc(box, 90 * 16, -int(v * 360 * 16));
}
