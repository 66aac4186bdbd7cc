#pragma once
// Velnor_CapacityWidget: how much of a quota is used, as two lines of text and a grid of cells
// (one cell per 14 pixels of width, five rows), the used share filled in blue.

#include <QWidget>

class QLabel;

class Velnor_CapacityWidget : public QWidget {
    Q_OBJECT
public:
    Velnor_CapacityWidget(double total, double used, double monthTotal, double monthUsed, QString unit,
                          QWidget* parent = nullptr);

    static constexpr int gridHeight = 70;
    // Cells a row for a width: one per 14 pixels.
    static int columnsFor(int width) { return width > 0 ? width / 14 : 0; }
    // Filled cells of `cells`: the used share rounded up; none without a total, all when over it.
    static int filledCells(double total, double used, int cells);

    int columns() const { return columnsFor(width()); }
    int cells() const { return columns() * 5; }
    int filled() const { return filledCells(m_total, m_used, cells()); }
    QLabel* totalLine() const { return m_totalLine; }
    QLabel* monthLine() const { return m_monthLine; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_total;
    double m_used;
    QLabel* m_totalLine;
    QLabel* m_monthLine = nullptr;
};
