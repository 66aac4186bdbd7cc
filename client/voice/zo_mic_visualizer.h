#pragma once
// The microphone's level meter: bars spreading from the centre, newest value in the middle.

#include <QList>
#include <QWidget>

class QTimer;

// Paints `levels` (oldest first) into a w by h area.
void VolumeVisualizerPainter(QPainter& painter, const QSize& size, const QList<double>& levels);

class MicInputVisualizer : public QWidget {
    Q_OBJECT
public:
    explicit MicInputVisualizer(QWidget* parent = nullptr);
    void setLevels(const QList<double>& levels);
    const QList<double>& levels() const { return m_levels; }

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    QList<double> m_levels;
    QTimer* m_animation;
};
