// The back office's home-page summary as the service's reply fills it: figures, trends and
// regional slices, and what a malformed or partial reply leaves alone.

#include "backoffice/zo_be_dashboard_data.h"

#include <QFloat16>
#include <QObject>
#include <QTest>

namespace {

// Handed to apply() as the name of the collecting slice, which is why the expected texts can spell
// it out.
const QString kOther = QStringLiteral("Other");

// A full reply: figures 100+i, the three trends with one point each, the regions as given.
Json fullReply(const std::string& areas = "[]")
{
    Json r = Json::array();
    // Fills every position with a number first; the entries below then replace four of them. The
    // position decides the meaning: entry 14 is "activeuser" and therefore reads 114.
    for (int i = 0; i < Velnor_DashboardSummary::kEntries; ++i)
        r.push_back(100 + i);
    // Trends arrive as JSON text inside the reply, not as nested lists, and so do the regions.
    r[8] = R"([{"date": "2026-12-01", "number": 3}])";
    r[9] = R"([{"date": "2026-12-02", "number": 4}])";
    r[15] = R"([{"date": "2026-12-03", "number": 5}])";
    r[16] = areas;
    return r;
}

// Regions R0, R1 and so on with the numbers 1, 2 and so on, so that each slice can be told apart
// and sums are easy to check.
Json regions(int named)
{
    Json list = Json::array();
    for (int i = 0; i < named; ++i)
        list.push_back(Json{{"area", "R" + std::to_string(i)}, {"number", i + 1}});
    return list;
}

// Turns each slice into "name=number", so one comparison covers order, names and values.
QStringList genres(const QList<DashboardSlice>& slices)
{
    QStringList out;
    for (const DashboardSlice& s : slices)
        out << s.genre + QLatin1Char('=') + QString::number(s.sold);
    return out;
}

}  // namespace

// Feeds replies straight into apply() and reads the result back through figureText(), trend() and
// slices(), with no page and no service involved. Replies are positional, so the tests place a
// value by padding the entries before it with null, which leaves those entries as they were. Each
// test has its own summary, and where something must be kept, a full reply is applied first to
// have something to lose.
class TestDashboardData : public QObject {
    Q_OBJECT
private slots:
    void startsWithNothingShownAsData();
    void fullReplyFillsEveryEntry();
    void nullKeepsAnEntry();
    void slices_data();
    void slices();
    void trendTexts_data();
    void trendTexts();
    void failedRepliesChangeNothing();
};

void TestDashboardData::startsWithNothingShownAsData()
{
    const Velnor_DashboardSummary s;
    QVERIFY(!s.loaded());
    // Every key is asked for both a figure and a trend, whichever kind it is, and neither may fail
    // or invent a value.
    for (const QString& key : Velnor_DashboardSummary::keys()) {
        QCOMPARE(s.figureText(key), QString());
        QVERIFY(s.trend(key).isEmpty());
    }
    QVERIFY(s.slices().isEmpty());
    QCOMPARE(Velnor_DashboardSummary::keys().size(), 17);
    // Fixes one position by name, since a shifted key list would put figures under the wrong
    // titles while the size stayed right.
    QCOMPARE(Velnor_DashboardSummary::keys()[14], QStringLiteral("activeuser"));
}

void TestDashboardData::fullReplyFillsEveryEntry()
{
    Velnor_DashboardSummary s;
    Json reply = fullReply(R"([{"area": "Oslo", "number": 7}])");
    reply[10] = 1290.5;
    // The text is shown as it came: turned into a number and back, it would lose its last zero and
    // read 310.5.
    reply[11] = "310.50";  // amounts may come as text
    reply.push_back(999);  // past the 17th: ignored
    QVERIFY(s.apply(reply, kOther));
    QVERIFY(s.loaded());
    QCOMPARE(s.figureText("alldevices"), QStringLiteral("100"));
    QCOMPARE(s.figureText("activeuser"), QStringLiteral("114"));
    QCOMPARE(s.figureText("allamount"), QStringLiteral("1290.5"));
    QCOMPARE(s.figureText("prevmonthamount"), QStringLiteral("310.50"));
    const QList<TimeSeriesSales> active = s.trend("activeuserdata");
    QCOMPARE(active.size(), 1);
    // The trend is itself parsed from text, so the date and the number of its point are checked
    // separately.
    QCOMPARE(active[0].time.date(), QDate(2026, 12, 3));
    QCOMPARE(active[0].sales, 5);
    QCOMPARE(genres(s.slices()), QStringList{QStringLiteral("Oslo=7")});
}

void TestDashboardData::nullKeepsAnEntry()
{
    Velnor_DashboardSummary s;
    QVERIFY(s.apply(fullReply(), kOther));
    Json second = fullReply();
    // Raises only the numbers, so entry 0 goes from 100 to 1100; trends and regions are text and
    // stay as they are.
    for (size_t i = 0; i < second.size(); ++i)
        if (second[i].is_number())
            second[i] = second[i].get<int>() + 1000;
    second[15] = nullptr;
    second[4] = nullptr;
    second[9] = R"([{"date": "2026-12-09", "number": 40}, {"date": "2026-12-10", "number": 41}])";
    QVERIFY(s.apply(second, kOther));
    QCOMPARE(s.trend("activeuserdata").size(), 1);  // kept
    QCOMPARE(s.trend("activeuserdata")[0].sales, 5);
    QCOMPARE(s.figureText("allusers"), QStringLiteral("104"));  // kept
    QCOMPARE(s.figureText("alldevices"), QStringLiteral("1100"));
    // A new trend replaces the old one; appending would give 1 + 2 = 3 points.
    QCOMPARE(s.trend("usersdata").size(), 2);
    // A short reply changes only what it holds.
    QVERIFY(s.apply(Json::array({7}), kOther));
    QCOMPARE(s.figureText("alldevices"), QStringLiteral("7"));
    // Entry 1 lies past the end of the one-element reply and keeps 101 + 1000 from the reply
    // before.
    QCOMPARE(s.figureText("prevmonthdevices"), QStringLiteral("1101"));
}

// Up to nine named regions keep a slice of their own, in the order given, and the rest are summed.
// With twelve regions the last three add up to 10 + 11 + 12 = 33.
void TestDashboardData::slices_data()
{
    QTest::addColumn<QString>("areas");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("nine regions: no Other") << QString::fromStdString(regions(9).dump())
                                            << QStringList{"R0=1", "R1=2", "R2=3", "R3=4", "R4=5", "R5=6", "R6=7", "R7=8", "R8=9"};
    QTest::newRow("twelve: Other sums the last three")
        << QString::fromStdString(regions(12).dump())
        << QStringList{"R0=1", "R1=2", "R2=3", "R3=4", "R4=5", "R5=6", "R6=7", "R7=8", "R8=9", "Other=33"};
    // The unnamed region's 4 moves to the end, although it came second in the list.
    QTest::newRow("an unnamed second region goes to Other")
        << R"([{"area":"A","number":5},{"area":"","number":4},{"area":"C","number":3},{"area":"D","number":2},{"area":"E","number":1}])"
        << QStringList{"A=5", "C=3", "D=2", "E=1", "Other=4"};
    QTest::newRow("empty list") << "[]" << QStringList{};
    // Only two elements count: B, whose 2.6 is rounded to 3, and the region without a name, whose
    // 3 goes to Other. A number given as text is passed over here, unlike an amount among the
    // figures.
    QTest::newRow("odd elements are passed over")
        << R"([7, {"area":"A","number":"x"}, {"area":"B","number":2.6}, {"number":3}, null])" << QStringList{"B=3", "Other=3"};
}

void TestDashboardData::slices()
{
    QFETCH(QString, areas);
    QFETCH(QStringList, expected);
    Velnor_DashboardSummary s;
    Json reply = Json::array();
    // Sixteen nulls move the regions to entry 16 and touch nothing else.
    for (int i = 0; i < 16; ++i)
        reply.push_back(nullptr);
    reply.push_back(toStd(areas));
    QVERIFY(s.apply(reply, kOther));
    QCOMPARE(genres(s.slices()), expected);
}

// An empty list is a valid answer and clears the trend, whereas text that cannot be read as a list
// leaves the old one alone.
void TestDashboardData::trendTexts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("points");  // -1: the trend before stays
    QTest::newRow("[] empties") << "[]" << 0;
    QTest::newRow("not JSON") << "[{\"date\": " << -1;
    QTest::newRow("not a list") << R"({"date": "2026-12-01", "number": 3})" << -1;
    QTest::newRow("a number text") << "12" << -1;
    // Six elements, two of them good. Dropped are the impossible date, the number given as text,
    // the point without a date and the bare 5.
    QTest::newRow("bad points skipped")
        << R"([{"date": "2026-13-40", "number": 1}, {"date": "2026-12-05", "number": "7"}, {"number": 2}, 5,
              {"date": "2026-12-06", "number": 6}, {"date": "2026-12-07 08:30:00", "number": 1.0}])"
        << 2;
}

void TestDashboardData::trendTexts()
{
    QFETCH(QString, text);
    QFETCH(int, points);
    Velnor_DashboardSummary s;
    // Gives the trend one point with the number 3, so that "kept" can be told from "emptied"
    // below.
    QVERIFY(s.apply(fullReply(), kOther));
    Json reply = Json::array();
    // Eight nulls put the text at entry 8, which is the trend "activatedevicedata".
    for (int i = 0; i < 8; ++i)
        reply.push_back(nullptr);
    reply.push_back(toStd(text));
    QVERIFY(s.apply(reply, kOther));
    const QList<TimeSeriesSales> trend = s.trend("activatedevicedata");
    if (points < 0) {
        QCOMPARE(trend.size(), 1);
        QCOMPARE(trend[0].sales, 3);
    } else {
        QCOMPARE(trend.size(), points);
    }
    if (points == 2) {
        QCOMPARE(trend[0].time.date(), QDate(2026, 12, 6));
        // A time of day in the text is kept, and the 1.0 beside it becomes the whole number 1.
        QCOMPARE(trend[1].time, QDateTime(QDate(2026, 12, 7), QTime(8, 30)));
        QCOMPARE(trend[1].sales, 1);
    }
}

void TestDashboardData::failedRepliesChangeNothing()
{
    Velnor_DashboardSummary s;
    // An empty list and an object are both refused, and a refusal must not mark the summary as
    // loaded.
    QVERIFY(!s.apply(Json::array(), kOther));
    QVERIFY(!s.apply(Json::object(), kOther));
    QVERIFY(!s.loaded());
    QVERIFY(s.apply(fullReply(), kOther));
    // The same refusal after a good reply: entry 7 still reads 107.
    QVERIFY(!s.apply(Json::array(), kOther));
    QCOMPARE(s.figureText("todayusers"), QStringLiteral("107"));
    // Objects and lists are no figures: the figure stays.
    QVERIFY(s.apply(Json::array({Json::object(), Json::array({1})}), kOther));
    QCOMPARE(s.figureText("alldevices"), QStringLiteral("100"));
    QCOMPARE(s.figureText("prevmonthdevices"), QStringLiteral("101"));
}

// Nothing here needs a window, so the program runs with a core application and without a display.
QTEST_GUILESS_MAIN(TestDashboardData)
#include "test_dashboard_data.moc"
