// The recordings tree: 10,000 and 100,000 recordings in days of 100 build and show, then scroll
// page by page. Each size is the median of three runs after a warm-up of the same size. Baseline:
// a plain QListView over a string model of the same rows, in the same run.

#include "bench_goal.h"
#include "kit/zo_treeview.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QListView>
#include <QScrollBar>
#include <QStringListModel>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kPerDay = 100;

struct Result {
    double showMs;
    double scrollMsPerPage;
};

// Jumps page by page through the view, painting each page; milliseconds per page.
double scrollMsPerPage(QAbstractScrollArea& view)
{
    QScrollBar* bar = view.verticalScrollBar();
    QElapsedTimer t;
    t.start();
    int pages = 0;
    for (int v = 0; v < bar->maximum() && pages < 300; v += bar->pageStep(), ++pages) {
        bar->setValue(v);
        view.grab();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return double(t.nsecsElapsed()) / 1e6 / qMax(1, pages);
}

Result measureTree(int days)
{
    QElapsedTimer t;
    t.start();
    std::vector<TreeNodePtr> roots;
    int id = 0;
    for (int d = 0; d < days; ++d) {
        auto day = std::make_shared<TreeNodeData>();
        day->id = ++id;
        day->label = QStringLiteral("2026-%1").arg(d);
        day->expanded = true;
        for (int r = 0; r < kPerDay; ++r) {
            auto rec = std::make_shared<TreeNodeData>();
            rec->id = ++id;
            rec->label = QStringLiteral("recording %1").arg(r);
            rec->data = Json{{"name", r}};
            day->addChild(rec);
        }
        roots.push_back(day);
    }
    ZoTreeViewController controller;
    ZoTreeView view([](QWidget* p, const TreeNodePtr& n) { return new QLabel(n->label, p); }, &controller);
    view.resize(400, 800);
    controller.setRoots(std::move(roots));
    view.show();
    view.grab();
    const double show = double(t.nsecsElapsed()) / 1e6;

    return {show, scrollMsPerPage(view)};
}

Result measureBaseline(int days)
{
    QElapsedTimer t;
    t.start();
    QStringList rows;
    for (int d = 0; d < days; ++d) {
        rows << QStringLiteral("2026-%1").arg(d);
        for (int r = 0; r < kPerDay; ++r)
            rows << QStringLiteral("recording %1").arg(r);
    }
    QStringListModel model(rows);
    QListView view;
    view.setUniformItemSizes(true);
    view.setModel(&model);
    view.resize(400, 800);
    view.show();
    view.grab();
    const double show = double(t.nsecsElapsed()) / 1e6;
    return {show, scrollMsPerPage(view)};
}

// The median of three runs of `size` days after a warm-up run of the same size, so that every size
// is measured with the allocator and the caches in the same state (a 100,000-row tree measured cold
// against a 10,000-row one measured warm mostly times the first touch of fresh memory).
template <class Measure>
Result medianOf(Measure measure, int days)
{
    measure(days);
    std::vector<Result> runs{measure(days), measure(days), measure(days)};
    std::sort(runs.begin(), runs.end(), [](const Result& a, const Result& b) { return a.showMs < b.showMs; });
    Result mid = runs[1];
    std::sort(runs.begin(), runs.end(), [](const Result& a, const Result& b) { return a.scrollMsPerPage < b.scrollMsPerPage; });
    mid.scrollMsPerPage = runs[1].scrollMsPerPage;
    return mid;
}

}  // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM") && !qEnvironmentVariableIsSet("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const Result tree = medianOf(measureTree, 100);
    const Result base = medianOf(measureBaseline, 100);
    const Result big = medianOf(measureTree, 1000);
    std::printf("treeview: 10,000 recordings shown in %.1f ms, list view %.1f ms, ratio %.2f\n", tree.showMs,
                base.showMs, tree.showMs / base.showMs);
    std::printf("treeview: 100,000 recordings shown in %.1f ms, %.1fx the time of 10,000\n", big.showMs,
                big.showMs / tree.showMs);
    std::printf("treeview: scrolling %.2f ms per page, list view %.2f ms, ratio %.2f\n", tree.scrollMsPerPage,
                base.scrollMsPerPage, tree.scrollMsPerPage / base.scrollMsPerPage);
    reportGoal("treeview", "10,000 rows build and show in under 100 ms", tree.showMs < 100);
    reportGoal("treeview", "100,000 rows build and show in under 1 s", big.showMs < 1000);
    // Linear: ten times the rows may cost up to twelve times as long (fixed costs shrink the ratio).
    reportGoal("treeview", "cost grows linearly (100,000 rows at most 12x 10,000)", big.showMs <= 12 * tree.showMs);
    return 0;
}
