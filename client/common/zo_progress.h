#pragma once
// A circular, indeterminate progress indicator.

#include <QWidget>

class QTimer;

class ZoCircularProgress : public QWidget {
public:
    explicit ZoCircularProgress(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {40, 40}; }

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    QTimer* m_timer;
    int m_angle = 0;
};

// A page that holds one centred progress indicator and nothing else.
QWidget* makeProgressPage(QWidget* parent);
