#pragma once
// Velnor_Backend_Dashboard: the back office's home page. The selected dealer's figures in three
// grids, three trend lines and the devices by region as a pie, over a full-page picture; every
// dealer change loads them again. Until the service has answered (or when it cannot), figures
// read "-" and charts say that there is no data: nothing made up is shown as data.

#include "backoffice/zo_be_dashboard_data.h"
#include "service/zo_json.h"

#include <QCoro/QCoroTask>
#include <QFrame>
#include <QPointer>
#include <QWidget>

class QChartView;
class QGraphicsLineItem;
class QGraphicsRectItem;
class QGraphicsSimpleTextItem;
class QHBoxLayout;
class QLabel;
class QLineSeries;
class QPieSeries;
class QScrollArea;
class QVBoxLayout;
class Velnor_API;

// Draws L-shaped marks at the four corners of an area of `size` centred on a rectangle's centre.
class CornerOverlay {
public:
    explicit CornerOverlay(QSizeF size) : m_size(size) {}
    static constexpr qreal kArm = 20;
    static constexpr qreal kWidth = 2;
    void paint(QPainter& painter, const QRectF& rect) const;

private:
    QSizeF m_size;
};

// A trend as a line chart of day and count. Pressing or dragging over it selects the point
// nearest along the time axis: a crosshair and a tooltip show it.
class Velnor_DashboardLineChart : public QWidget {
    Q_OBJECT
public:
    explicit Velnor_DashboardLineChart(QWidget* parent = nullptr);
    void setPoints(const QList<TimeSeriesSales>& points);
    QList<TimeSeriesSales> points() const { return m_points; }
    // The index of the point nearest to `msecs` along x, or -1 without points.
    static int nearestIndex(const QList<TimeSeriesSales>& points, qint64 msecs);
    // Selects the point nearest to a position in this widget (nothing without points).
    void selectAt(const QPointF& pos);
    // Where point `index` is drawn, in this widget's coordinates.
    QPointF positionOf(int index) const;
    // The widget that takes the presses and drags.
    QWidget* surface() const;
    int selected() const { return m_selected; }
    QString tooltipText() const;
    bool showsNoData() const;
    void applyTheme();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeSelection();

    QList<TimeSeriesSales> m_points;
    int m_selected = -1;
    QChartView* m_view;
    QLineSeries* m_series;
    QGraphicsLineItem* m_vLine;
    QGraphicsLineItem* m_hLine;
    QGraphicsRectItem* m_tipBox;
    QGraphicsSimpleTextItem* m_tipText;
    QLabel* m_noData;
};

// The devices by region as a pie.
class Velnor_DashboardPie : public QWidget {
    Q_OBJECT
public:
    explicit Velnor_DashboardPie(QWidget* parent = nullptr);
    void setSlices(const QList<DashboardSlice>& slices);
    // The labels of the slices drawn, in order ("name\ncount").
    QStringList labels() const;
    // Where the labels were drawn last, in the order of labels(), in the chart view's coordinates
    // (the view fills the pie widget), and the colour of label `index`.
    QList<QRect> drawnLabels() const;
    QColor labelColor(int index) const;
    bool showsNoData() const;
    // The palette colour a slice of this name takes.
    static QColor colorFor(const QString& name);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QChartView* m_view;
    QPieSeries* m_series;
    QLabel* m_noData;
};

// A framed box: title above the content, a translucent panel, blue corner marks.
class Velnor_DashboardBox : public QFrame {
    Q_OBJECT
public:
    Velnor_DashboardBox(const QString& title, QWidget* content, QWidget* parent = nullptr);
    QWidget* content() const { return m_content; }
    QLabel* titleLabel() const { return m_title; }
    void applyTheme();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* m_title;
    QWidget* m_content;
};

class Velnor_Backend_Dashboard : public QWidget {
    Q_OBJECT
public:
    explicit Velnor_Backend_Dashboard(Velnor_API* api, QWidget* parent = nullptr);

    static constexpr int kBoxWidth = 400;
    static constexpr int kBoxHeight = 240;
    static constexpr int kEdge = 50;     // between a box and its page edge
    static constexpr int kBoxGap = 16;   // above each box
    static constexpr int kMinRegion = 320;  // the regional box never gets narrower than this

    // The six box definitions in the interface language: {"name", "type", "content": [{"name", "field"}]}.
    static Json boxes();
    // `getPlotData`: the content of box `index` (an empty list for any other index).
    static Json getPlotData(int index);
    // `getBorder`: which sides of grid cell `index` carry a border (left, top, right, bottom).
    static QList<bool> getBorder(int index);

    // Loads the summary for the selected dealer and shows it; run at start and on dealer changes.
    QCoro::Task<> init();
    void onODMChange();

    const Velnor_DashboardSummary& summary() const { return m_summary; }
    // The boxes in definition order, then the regional box.
    QList<Velnor_DashboardBox*> boxWidgets() const { return m_boxes; }
    Velnor_DashboardBox* regionBox() const { return m_regionBox; }
    Velnor_DashboardLineChart* lineChart(const QString& field) const;
    Velnor_DashboardPie* pie() const { return m_pie; }
    // The text of the figure of `field` as shown ("-" while there is none).
    QString shownFigure(const QString& field) const;
    QWidget* canvas() const { return m_canvas; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* GetPlotBox(const Json& box, int index);
    QWidget* gridContent(const Json& content);
    QWidget* lineContent(const Json& content, int height);
    QWidget* updownContent(const Json& content);
    // A centred row for `field`'s figure, its value label (bold, `pixelSize`) known to refresh().
    QHBoxLayout* figureRow(const QString& field, int pixelSize, QWidget* parent, QLabel** value);
    void refresh();
    void relayout();
    void applyTheme();

    Velnor_API* m_api;
    Velnor_DashboardSummary m_summary;
    quint64 m_run = 0;
    bool m_layingOut = false;
    QScrollArea* m_scroll;
    QWidget* m_canvas;
    QLabel* m_heading;
    QList<Velnor_DashboardBox*> m_boxes;
    Velnor_DashboardBox* m_regionBox;
    Velnor_DashboardPie* m_pie;
    QMap<QString, QLabel*> m_figures;
    QMap<QString, Velnor_DashboardLineChart*> m_charts;
    QList<QLabel*> m_icons;
};
