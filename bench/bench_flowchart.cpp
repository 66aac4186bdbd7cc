// The flow-chart canvas at scale: 500 elements with 600 links, panned by dragging the empty
// canvas and zoomed by a touchpad pinch, one frame per pointer event (the event handled, then
// the canvas painted). Measured with the whole diagram in view (zoom 0.25) and at zoom 1. The
// worst frame of a gesture is its first, which takes the pictures that stand in for the views.
//
// Then a stored flow of 5,000 nodes opened in the flow designer: the UI thread's longest turn
// from the page's creation to every node's view on the canvas and a frame drawn; then a pan over
// it, the zoom buttons, and a tap that selects a node, each with its longest turn.

#include "bench_goal.h"
#include "bench_turns.h"
#include "service/zo_api.h"
#include "service/zo_paths.h"
#include "workspace/af_flow_design.h"
#include "workspace/diagram/elements/dashboard.h"
#include "workspace/diagram/ui/draw_arrow.h"
#include "workspace/diagram/ui/element_widget.h"
#include "workspace/diagram/ui/flow_chart.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QPointer>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

constexpr int kColumns = 25;
constexpr int kRows = 20;
constexpr double kFrameBudgetMs = 1000.0 / 60;

// A node card as the flow designer might show it: a framed box with a title and a line of text.
QWidget* buildCard(QWidget*, FlowElement& element, QWidget* current)
{
    if (current)
        return current;
    auto* card = new QFrame;
    card->setFrameShape(QFrame::Box);
    card->setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(6, 4, 6, 4);
    layout->addWidget(new QLabel(element.text, card));
    layout->addWidget(new QLabel(QStringLiteral("input → output"), card));
    return card;
}

void fill(Dashboard& dashboard)
{
    std::vector<FlowElementPtr> grid;
    for (int r = 0; r < kRows; ++r) {
        for (int c = 0; c < kColumns; ++c) {
            FlowElementOptions o;
            o.size = QSizeF(180, 80);
            o.text = QStringLiteral("node %1").arg(r * kColumns + c);
            o.handlers = {Handler::leftCenter, Handler::rightCenter};
            o.backgroundColor = Qt::white;
            o.position = QPointF(120 + c * 260, 60 + r * 160);
            auto e = FlowElement::create(std::move(o));
            dashboard.addElement(e);
            grid.push_back(e);
        }
    }
    int links = 0;
    const auto link = [&](const FlowElementPtr& a, const FlowElementPtr& b) {
        ArrowParamsOptions look;
        look.style = ArrowStyle::curve;
        look.startArrowPosition = {1.0, 0.75};
        look.endArrowPosition = {-1.0, -0.55};
        dashboard.addNextById(*a, b->id, ArrowParams::create(look));
        ++links;
    };
    for (int r = 0; r < kRows; ++r) {  // along each row: 480 links
        for (int c = 0; c + 1 < kColumns; ++c)
            link(grid[std::size_t(r * kColumns + c)], grid[std::size_t(r * kColumns + c + 1)]);
    }
    for (int r = 0; r + 1 < kRows && links < 600; ++r) {  // and down the rows: 120 more
        for (int c = 0; c < kColumns && links < 600; c += 4)
            link(grid[std::size_t(r * kColumns + c)], grid[std::size_t((r + 1) * kColumns + c)]);
    }
}

struct Frames {
    std::vector<double> ms;
    double paintMs = 0;  // of all frames together
    double mean() const
    {
        double sum = 0;
        for (double v : ms)
            sum += v;
        return ms.empty() ? 0 : sum / double(ms.size());
    }
    double percentile(double p) const
    {
        if (ms.empty())
            return 0;
        auto sorted = ms;
        std::sort(sorted.begin(), sorted.end());
        return sorted[std::min(sorted.size() - 1, std::size_t(p * double(sorted.size())))];
    }
};

void sendMouse(QWidget* target, QEvent::Type type, const QPointF& local, Qt::MouseButton button,
               Qt::MouseButtons buttons)
{
    const QPointF scene = target->mapTo(target->window(), local);
    QMouseEvent event(type, local, scene, target->mapToGlobal(local), button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &event);
}

// A pan of 120 frames back and forth over the empty canvas at its bottom-left corner.
Frames pan(FlowChart& chart)
{
    QWidget* grid = chart.grid();
    const QPointF start(8, chart.height() - 8);
    sendMouse(grid, QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
    Frames frames;
    QPointF p = start;
    for (int i = 0; i < 120; ++i) {
        p += QPointF(i < 60 ? 4 : -4, i < 60 ? -3 : 3);
        QElapsedTimer t;
        t.start();
        sendMouse(grid, QEvent::MouseMove, p, Qt::NoButton, Qt::LeftButton);
        const qint64 handled = t.nsecsElapsed();
        chart.repaint();
        frames.ms.push_back(double(t.nsecsElapsed()) / 1e6);
        frames.paintMs += double(t.nsecsElapsed() - handled) / 1e6;
    }
    sendMouse(grid, QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton);
    return frames;
}

// A pinch of 60 frames that doubles its scale (the zoom grows by 1) and 60 that bring it back.
Frames pinch(FlowChart& chart)
{
    QWidget* grid = chart.grid();
    const QPointF at(chart.width() / 2.0, chart.height() / 2.0);
    const auto send = [&](Qt::NativeGestureType type, double value) {
        QNativeGestureEvent event(type, QPointingDevice::primaryPointingDevice(), 2, at, grid->mapTo(grid->window(), at),
                                  grid->mapToGlobal(at), value, QPointF());
        QCoreApplication::sendEvent(grid, &event);
    };
    send(Qt::BeginNativeGesture, 0);
    Frames frames;
    const double step = std::pow(2.0, 1.0 / 60);
    for (int i = 0; i < 120; ++i) {
        QElapsedTimer t;
        t.start();
        send(Qt::ZoomNativeGesture, i < 60 ? step - 1 : 1 / step - 1);
        const qint64 handled = t.nsecsElapsed();
        chart.repaint();
        frames.ms.push_back(double(t.nsecsElapsed()) / 1e6);
        frames.paintMs += double(t.nsecsElapsed() - handled) / 1e6;
    }
    send(Qt::EndNativeGesture, 0);
    return frames;
}

void print(const char* what, const Frames& f)
{
    std::printf("flowchart: %s: mean %.2f ms (%.2f ms of it painting), 95th percentile %.2f ms, worst %.2f ms per "
                "frame\n",
                what, f.mean(), f.ms.empty() ? 0 : f.paintMs / double(f.ms.size()), f.percentile(0.95),
                f.percentile(1.0));
}

bool smooth(const Frames& f) { return f.percentile(0.95) <= kFrameBudgetMs; }

// ---- a 5,000-node flow in the designer ----

constexpr int kBigNodes = 5000;
constexpr int kBigColumns = 50;
constexpr double kTurnGoalMs = 100;

// One node as the designer stores it: a language-model node with a choice, a number and a prompt.
Json bigNode(int i)
{
    const auto id = [](int n) { return "node-" + std::to_string(n); };
    Json next = Json::array();
    const auto link = [&](int to) {
        next.push_back(Json{{"ElementId", id(to)},
                            {"arrowParams",
                             {{"thickness", 1.7}, {"headRadius", 6.0}, {"tailLength", 25.0}, {"color", 4278190080LL},
                              {"style", 0}, {"tension", 1.0}, {"startArrowPositionX", 1.0}, {"startArrowPositionY", 0.75},
                              {"endArrowPositionX", -1.0}, {"endArrowPositionY", -0.55}}},
                            {"index", 0},
                            {"pivots", Json::array()}});
    };
    if ((i + 1) % kBigColumns != 0 && i + 1 < kBigNodes)
        link(i + 1);  // along the row
    if (i % 7 == 0 && i + kBigColumns < kBigNodes)
        link(i + kBigColumns);  // and now and then down a row
    const Json properties{
        {"model", {{"title", "模型"}, {"type", "string"}, {"dict", {"qwen-max", "gpt-4o-mini"}}, {"value", "qwen-max"}}},
        {"temperature", {{"title", "温度"}, {"type", "number"}, {"minimum", 0}, {"maximum", 2}, {"value", 0.7}}},
        {"prompt", {{"title", "提示词"}, {"type", "string"}, {"maxLength", 2000}, {"value", "Answer: {{question}} " + std::to_string(i)}}},
        {"note", {{"title", "备注"}, {"type", "string"}, {"value", "node " + std::to_string(i)}}}};
    const Json data{{"type", "LLM"}, {"title", "大语言模型"}, {"name", "LLM" + std::to_string(i + 1)},
                    {"properties", properties}, {"MapInput", "question,context"}, {"MapOutput", "answer"},
                    {"multiinput", true}, {"multioutput", true}, {"OutputMapValue", Json::array()},
                    {"InputPorts", {"ALL"}}, {"OutputPorts", {"ALL"}}};
    return Json{{"positionDx", 40.0 + (i % kBigColumns) * 330.0}, {"positionDy", 40.0 + (i / kBigColumns) * 430.0},
                {"size.width", 250.0}, {"size.height", 350.0}, {"text", "LLM"}, {"textColor", 4278190080LL},
                {"fontFamily", nullptr}, {"textSize", 24.0}, {"textIsBold", false}, {"id", id(i)}, {"kind", 0},
                {"handlers", Json::array({3, 2})}, {"handlerSize", 15.0}, {"backgroundColor", 4294967295LL},
                {"borderColor", 4280391411LL}, {"borderThickness", 1.0}, {"elevation", 4.0}, {"next", next},
                {"prev", Json::array()}, {"data", data.dump()}};
}

std::string bigFlow()
{
    Json elements = Json::array();
    for (int i = 0; i < kBigNodes; ++i)
        elements.push_back(bigNode(i));
    return Json{{"elements", elements}, {"arrowStyle", 0}}.dump(2);
}

std::size_t linksOf(const Dashboard& dashboard)
{
    std::size_t links = 0;
    for (const auto& e : dashboard.elements)
        links += e->next.size();
    return links;
}

bool allShown(AIFlowDesignHomepage* page)
{
    if (!page || !page->chart())
        return false;
    FlowChart* chart = page->chart();
    const Dashboard& d = page->dashboard();
    return d.elements.size() == std::size_t(kBigNodes) && chart->elementViews().size() == d.elements.size() &&
           chart->linkLayer()->arrows().size() == linksOf(d);
}

// The longest turn of an action started from the event loop, up to a frame drawn after it.
double actionTurn(QWidget& window, const std::function<void()>& action)
{
    TurnWatch watch;
    watch.start();
    QTimer::singleShot(0, &window, action);
    runFor(50);
    QTimer::singleShot(0, &window, [&window] { window.grab(); });
    runFor(50);
    return watch.stop();
}

bool printTurn(const char* what, double ms)
{
    if (ms < 0)
        std::printf("flowchart: %s: did not finish\n", what);
    else
        std::printf("flowchart: %s: longest UI turn %.1f ms\n", what, ms);
    return ms >= 0 && ms <= kTurnGoalMs;
}

// Opens the flow, then pans, zooms and selects on it; answers whether every turn met the goal.
bool bigFlowInDesigner()
{
    QTemporaryDir documents;
    velnor::setDocumentsDir(documents.path());
    Velnor_API api(QStringLiteral("127.0.0.1:1"));  // nothing answers: the page has no palette
    api.protocol = QStringLiteral("http");
    const std::string content = bigFlow();
    const Json route{{"isnew", false}, {"name", "big"}, {"callid", "f-big"}, {"content", content},
                     {"flowtype", ""}, {"flowalias", ""}, {"description", ""}};
    QWidget window;
    window.resize(1920, 1080);
    window.show();
    QCoreApplication::processEvents();

    QPointer<AIFlowDesignHomepage> page;
    TurnWatch watch;
    QElapsedTimer clock;
    watch.start();
    clock.start();
    QTimer::singleShot(0, &window, [&] {
        page = new AIFlowDesignHomepage(&api, true, route, &window);
        page->setGeometry(window.rect());
        page->show();
    });
    const bool shown = runUntil([&] { return allShown(page); }, 120000);
    const double openMs = double(clock.nsecsElapsed()) / 1e6;
    QTimer::singleShot(0, &window, [&window] { window.grab(); });
    runFor(50);
    const double openTurn = shown ? watch.stop() : -1;
    if (shown)
        std::printf("flowchart: designer: %d nodes, %zu links opened and shown in %.0f ms\n", kBigNodes,
                    linksOf(page->dashboard()), openMs);
    bool met = printTurn("designer opens a flow of 5,000 nodes", openTurn);
    if (!shown)
        return false;

    FlowChart& chart = *page->chart();
    const Frames panned = pan(chart);
    print("designer: pan over 5,000 nodes at zoom 1", panned);
    met = smooth(panned) && met;
    met = printTurn("designer: zoom out", actionTurn(window, [&] { page->zoomOut(); })) && met;
    met = printTurn("designer: zoom in", actionTurn(window, [&] { page->zoomIn(); })) && met;
    for (int i = 0; i < 6; ++i)
        page->zoomOut();  // to the smallest zoom: hundreds of nodes in view
    runFor(50);
    met = printTurn("designer: zoom in from the smallest zoom", actionTurn(window, [&] { page->zoomIn(); })) && met;
    const Frames pannedAll = pan(chart);
    print("designer: pan at zoom 0.29", pannedAll);
    met = printTurn("designer: select a node", actionTurn(window, [&] {
                        if (page && !page->dashboard().elements.empty())
                            page->updateElementSelected(*page->dashboard().elements[1]);
                    })) && met;
    delete page;
    return met;
}

}  // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM") && !qEnvironmentVariableIsSet("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    Dashboard dashboard;
    QElapsedTimer built;
    built.start();
    fill(dashboard);
    QWidget window;
    window.resize(1920, 1080);
    FlowChartCallbacks callbacks;
    callbacks.buildElementBody = buildCard;
    auto* chart = new FlowChart(dashboard, callbacks, &window);
    chart->setGeometry(280, 115, 1640, 965);
    window.show();
    chart->repaint();
    QCoreApplication::processEvents();
    std::size_t links = 0;
    for (const auto& e : dashboard.elements)
        links += e->next.size();
    std::printf("flowchart: %zu elements, %zu links built and shown in %.0f ms\n", dashboard.elements.size(), links,
                double(built.nsecsElapsed()) / 1e6);

    pan(*chart);  // warm-up
    const Frames panNear = pan(*chart);
    print("pan at zoom 1", panNear);
    dashboard.setZoomFactor(0.25, QPointF(0, 0));
    QCoreApplication::processEvents();
    const Frames panAll = pan(*chart);
    print("pan with all 500 elements in view (zoom 0.25)", panAll);
    const Frames zoomAll = pinch(*chart);
    print("pinch zoom from 0.25 to 1.25 and back", zoomAll);

    reportGoal("flowchart", "a pan frame at zoom 1 within 16.7 ms (95th percentile)", smooth(panNear));
    reportGoal("flowchart", "a pan frame with 500 elements and 600 links in view within 16.7 ms (95th percentile)",
               smooth(panAll));
    reportGoal("flowchart", "a pinch-zoom frame over the whole diagram within 16.7 ms (95th percentile)",
               smooth(zoomAll));

    reportGoal("flowchart",
               "a stored flow of 5,000 nodes opens, pans, zooms and selects with no UI turn over 100 ms",
               bigFlowInDesigner());
    return 0;
}
