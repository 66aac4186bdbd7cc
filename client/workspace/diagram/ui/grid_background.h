#pragma once
// The dotted background of the flow-chart canvas; it follows the zoom and the pan phase kept in
// GridBackgroundParams.

#include <QWidget>
#include <vector>

#include "workspace/diagram/elements/grid_background_params.h"

class GridBackgroundPainter {
public:
    static constexpr double kDotStrokeWidth = 2.1;

    // Takes the parameters as they are now; later changes do not move this painter's dots.
    explicit GridBackgroundPainter(const GridBackgroundParams& params);

    void paint(QPainter& painter, const QSizeF& size) const;

    // Whether this painter's dots lie elsewhere or look otherwise than the previous one's: a
    // new offset, a new zoom (also one that leaves the offset as it was) or a new pattern.
    bool shouldRepaint(const GridBackgroundPainter& previous) const;

    // Where the dot columns and rows of a canvas of this size lie.
    std::vector<double> columns(double width) const;
    std::vector<double> rows(double height) const;

    double offsetX() const { return m_offsetX; }
    double offsetY() const { return m_offsetY; }

private:
    double step() const;
    std::vector<double> positions(double phase, double limit) const;

    double m_cellSize;
    int m_majorStep;
    QColor m_fillColor;
    QColor m_dotColor;
    double m_scale;
    double m_offsetX;
    double m_offsetY;
};

class GridBackground : public QWidget {
public:
    explicit GridBackground(GridBackgroundParams& params, QWidget* parent = nullptr);

    const GridBackgroundPainter& painter() const { return m_painter; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuild();

    GridBackgroundParams& m_params;
    GridBackgroundPainter m_painter;
    Observable::Subscription m_subscription;
};
