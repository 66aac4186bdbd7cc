// The back office's paged table: a page of records from the owner's reply to the first painted
// frame, with the action column's buttons, against a plain QTableView over a QStandardItemModel
// of the same cells in the same run. Sizes: a page of 50, 1,000 and 10,000 rows on one page. Each
// figure is the median of five runs after a warm-up of the same size.

#include "bench_goal.h"
#include "kit/zo_be_table.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QStandardItemModel>
#include <QTableView>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

const char* const kFields[] = {"devid", "name", "phone", "dealer", "state", "created"};

Json columns()
{
    Json out = Json::array();
    for (const char* f : kFields)
        out.push_back({{"title", f}, {"field", f}, {"width", 150}});
    out.push_back({{"title", "Actions"}, {"field", "operator"}, {"width", 300}});
    return out;
}

Json rowsOf(int n)
{
    Json rows = Json::array();
    for (int i = 0; i < n; ++i) {
        Json row = Json::object();
        for (const char* f : kFields)
            row[f] = std::string(f) + " " + std::to_string(i);
        rows.push_back(std::move(row));
    }
    return rows;
}

double measureTable(const Json& rows)
{
    const Json page{{"totalpage", 1}, {"data", rows}, {"total", rows.size()}};
    QElapsedTimer t;
    t.start();
    auto fetch = [&page](int, Velnor_table_display*) -> QCoro::Task<Json> { co_return page; };
    Velnor_table_display table({"Edit", "Details", "Delete"}, [](const QString&, int) {}, columns(), fetch, 1,
                               0, 0, 0);
    table.resize(1280, 800);
    table.show();
    while (table.model()->rowCount() != int(rows.size()) || table.isLoading())
        QCoreApplication::processEvents();
    table.grab();
    return double(t.nsecsElapsed()) / 1e6;
}

double measureBaseline(const Json& rows)
{
    QElapsedTimer t;
    t.start();
    const int columnCount = int(std::size(kFields)) + 1;
    QStandardItemModel model(int(rows.size()), columnCount);
    for (int r = 0; r < int(rows.size()); ++r)
        for (int c = 0; c < int(std::size(kFields)); ++c)
            model.setItem(r, c, new QStandardItem(toQString(rows[size_t(r)][kFields[c]].get<std::string>())));
    QTableView view;
    view.setModel(&model);
    view.verticalHeader()->setDefaultSectionSize(Velnor_table_display::rowHeight);
    for (int c = 0; c < columnCount; ++c)
        view.setColumnWidth(c, c + 1 == columnCount ? 300 : 150);
    view.resize(1280, 800);
    view.show();
    QCoreApplication::processEvents();
    view.grab();
    return double(t.nsecsElapsed()) / 1e6;
}

template <class Measure>
double medianOf(Measure measure, const Json& rows)
{
    measure(rows);
    std::vector<double> runs;
    for (int i = 0; i < 5; ++i)
        runs.push_back(measure(rows));
    std::sort(runs.begin(), runs.end());
    return runs[2];
}

}  // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM") && !qEnvironmentVariableIsSet("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    struct Case {
        int rows;
        double goal;  // at most this many times the plain view; 0: shown only
        const char* text;
    };
    const Case cases[] = {{50, 1.5, "a page of 50 rows at most 1.5x a plain QTableView"},
                          {1000, 0, nullptr},
                          {10000, 3.0, "10,000 rows on one page at most 3x a plain QTableView"}};
    for (const Case& c : cases) {
        const Json rows = rowsOf(c.rows);
        const double table = medianOf(measureTable, rows);
        const double base = medianOf(measureBaseline, rows);
        std::printf("be_table: %d rows shown in %.1f ms, plain QTableView %.1f ms, ratio %.2f\n", c.rows, table, base,
                    table / base);
        if (c.goal > 0)
            reportGoal("be_table", c.text, table <= c.goal * base);
    }
    return 0;
}
