#pragma once
// A pen's battery as a small picture: a grey battery 28 by 16 with its terminal nub, the charge
// in green from the left and the percentage over it.

#include <QWidget>

class QPainter;

// Paints the battery on a 28 by 16 area at the painter's origin. The charge is `level` (1.0 is
// full), held to 0 and above when painted; a level above 1 shows as it is.
class BatteryPainter {
public:
    explicit BatteryPainter(double level) : m_level(level) {}

    static constexpr int kWidth = 28;
    static constexpr int kHeight = 16;

    double level() const { return m_level; }
    // The level held to 0 and above.
    double shownLevel() const;
    // The width of the green charge.
    double chargeWidth() const { return 0.9 * kWidth * shownLevel(); }
    // The percentage over the battery, e.g. "85%".
    QString label() const;
    // White over a charge above half, else red.
    QColor labelColor() const;
    void paint(QPainter& painter) const;

private:
    double m_level;
};

class Velnor_BatteryIcon : public QWidget {
public:
    explicit Velnor_BatteryIcon(double level, QWidget* parent = nullptr);
    double level() const { return m_level; }
    QSize sizeHint() const override;

    // The charge of a pen's "battery" text: 0 for "unknown", else the whole number of percent
    // divided by 100 (0 for a text that is no whole number, or below 0).
    static double levelOf(const QString& battery);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_level;
};
