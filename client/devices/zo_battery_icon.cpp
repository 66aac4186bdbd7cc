/*
 * Draws a pen's charge as a small battery with its percentage. levelOf turns the pen's text into a
 * level, the widget keeps that level unchanged, and BatteryPainter bounds it only on the way to
 * the screen: width, label and colour are all worked out from shownLevel().
 */
#include "zo_battery_icon.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

double BatteryPainter::shownLevel() const
{
    // NaN and infinity count as empty; label() could not convert them to an int.
    if (!std::isfinite(m_level))
        return 0;
    return std::max(m_level, 0.0);  // no upper bound: a pen may report more than 100
}

QString BatteryPainter::label() const
{
    // Cut off, not rounded: a level of 0.859 reads "85%".
    return QString::number(int(std::trunc(shownLevel() * 100))) + QLatin1Char('%');
}

QColor BatteryPainter::labelColor() const
{
    return shownLevel() > 0.5 ? QColor(Qt::white) : QColor(Qt::red);
}

void BatteryPainter::paint(QPainter& p) const
{
    const QColor grey(0x9E, 0x9E, 0x9E);
    const QRectF area(0, 0, kWidth, kHeight);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(grey, 2));
    p.setBrush(Qt::NoBrush);
    p.drawRect(area);
    p.drawRect(QRectF(kWidth, kHeight * 0.25, kWidth * 0.1, kHeight * 0.5));
    p.fillRect(area, grey);
    // A level of 0.5 fills 12.6 of the 28 pixels; a full one fills 25.2 and leaves a grey edge.
    p.fillRect(QRectF(0, 0, chargeWidth(), kHeight), QColor(0x4C, 0xAF, 0x50));
    QFont f = p.font();
    f.setPointSize(8);
    f.setBold(true);
    p.setFont(f);
    p.setPen(labelColor());
    p.drawText(area, Qt::AlignCenter, label());
    p.restore();
}

Velnor_BatteryIcon::Velnor_BatteryIcon(double level, QWidget* parent) : QWidget(parent), m_level(level)
{
    setObjectName(QStringLiteral("batteryIcon"));
    setFixedSize(sizeHint());
}

QSize Velnor_BatteryIcon::sizeHint() const
{
    // The nub stands out a tenth of the width at the right.
    return {BatteryPainter::kWidth + 4, BatteryPainter::kHeight};
}

double Velnor_BatteryIcon::levelOf(const QString& battery)
{
    if (battery == QLatin1String("unknown"))
        return 0;
    bool ok = false;
    const int percent = battery.trimmed().toInt(&ok);
    if (!ok)
        return 0;
    // "85" gives 0.85, "-5" gives 0.
    return std::max(0.0, percent / 100.0);
}

void Velnor_BatteryIcon::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    BatteryPainter(m_level).paint(p);
}
