#pragma once
// A circular progress indicator: a turning arc, or, once given a value, the part done.

#include <QWidget>

class QTimer;

class ZoCircularProgress : public QWidget {
public:
    explicit ZoCircularProgress(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {40, 40}; }
    // The part done, from 0 to 1: the ring stops turning and shows it. Negative: turning again.
    void setValue(double value);
    double value() const { return m_value; }
    // The ring's colour (none: the theme's, at paint time), for a ring on a coloured button.
    void setColor(const QColor& color);

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    QTimer* m_timer;
    int m_angle = 0;
    double m_value = -1;
    QColor m_color;
};

// A page that holds one centred progress indicator and nothing else.
QWidget* makeProgressPage(QWidget* parent);
