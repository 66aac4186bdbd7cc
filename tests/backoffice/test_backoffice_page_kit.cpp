// ctest-label: screen
// The pieces the back office's list and detail pages share: rows read by position, the paged
// table's fetch results, the dealer cards, the replacing of a row of cards and record ids.

#include "backoffice/zo_be_form.h"
#include "backoffice/zo_be_page_kit.h"
#include "kit/zo_common_controls.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFloat16>  // QCOMPARE on JSON values weighs the qfloat16 overload: it must be complete
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPointer>
#include <QTest>
#include <QToolButton>
#include <memory>

class TestBackofficePageKit : public QObject {
    Q_OBJECT
private slots:
    void positionalRows_data();
    void positionalRows();
    void fetchResults();
    void cardShowsTheServiceTextAsItIs();
    void dropWidgetsKeepsTheTrailingItems();
    void recordIds_data();
    void recordIds();
};

// Each cell is JSON text that the test parses. For `missing` this matters: the two quote
// characters parse to an empty JSON string, while a text of no characters would not parse at all.
void TestBackofficePageKit::positionalRows_data()
{
    QTest::addColumn<QString>("records");
    QTest::addColumn<QString>("missing");
    QTest::addColumn<QString>("expected");
    // The columns are a, b, operator, c.
    QTest::newRow("whole row") << R"([["x", 2, "ignored", true]])" << "null" << R"([{"a":"x","b":2,"operator":"","c":true}])";
    // One value for four columns: a takes "x", b and c take the `missing` value, and operator is
    // an empty string even though `missing` is null.
    QTest::newRow("short row, null kept") << R"([["x"]])" << "null" << R"([{"a":"x","b":null,"operator":"","c":null}])";
    QTest::newRow("short row, shown empty") << R"([["x"]])" << R"("")" << R"([{"a":"x","b":"","operator":"","c":""}])";
    // A null in the record is treated like a missing value, but 0 is a value and stays 0. The 1
    // stands at the operator's position and is dropped.
    QTest::newRow("null cell, shown empty") << R"([[null, 0, 1, null]])" << R"("")" << R"([{"a":"","b":0,"operator":"","c":""}])";
    // Each record gives one row even when it cannot be read, so row numbers still match the
    // records. The object's key "a" is not looked up by name.
    QTest::newRow("record not a list") << R"([{"a":"x"}, 7])" << R"("")"
                                       << R"([{"a":"","b":"","operator":"","c":""},{"a":"","b":"","operator":"","c":""}])";
    QTest::newRow("records not a list") << R"({"a":["x"]})" << "null" << "[]";
}

void TestBackofficePageKit::positionalRows()
{
    QFETCH(QString, records);
    QFETCH(QString, missing);
    QFETCH(QString, expected);
    // The operator column gives no data but still uses up a position: c reads the fourth value,
    // not the third.
    const Json columns = Json::array({Json{{"field", "a"}}, Json{{"field", "b"}}, Json{{"field", "operator"}}, Json{{"field", "c"}}});
    const Json rows = zo_be_page_kit::positionalRows(Json::parse(records.toStdString()), columns, Json::parse(missing.toStdString()));
    // The expected text is parsed and dumped as well, so its spacing does not matter while key
    // order and the form of numbers do.
    QCOMPARE(QString::fromStdString(rows.dump()), QString::fromStdString(Json::parse(expected.toStdString()).dump()));
}

void TestBackofficePageKit::fetchResults()
{
    const struct {
        int total;
        // Pages are rounded up from fifty a page: 120 rows are 50, 50 and 20, so three pages, and
        // a total of 0 gives no page.
        int pages;
    } cases[] = {{0, 0}, {1, 1}, {50, 1}, {51, 2}, {120, 3}};
    for (const auto& c : cases) {
        // The page count comes from the total passed in, not from the rows at hand: the same two
        // rows go with totals from 0 to 120 and are handed on untouched.
        const Json page = zo_be_page_kit::pageOf(Json::array({1, 2}), c.total);
        QCOMPARE(page["totalpage"].get<int>(), c.pages);
        QCOMPARE(page["total"].get<int>(), c.total);
        QCOMPARE(page["data"].size(), size_t(2));
    }
    // A list that comes whole shows every row on one page, 75 orders included.
    Json rows = Json::array();
    for (int i = 0; i < 75; ++i)
        rows.push_back(Json{{"order_number", i}});
    // By pageOf() a total of 75 would make two pages, and the pager would offer a second one that
    // a list fetched whole does not have.
    const Json whole = zo_be_page_kit::wholeList(rows);
    QCOMPARE(whole["totalpage"].get<int>(), 1);
    QCOMPARE(whole["total"].get<int>(), 75);
    QCOMPARE(whole["data"], rows);
    const Json empty = zo_be_page_kit::emptyPage();
    QCOMPARE(empty["totalpage"].get<int>(), 0);
    // The data is an empty array and not null, so it can be read as a list of rows like any other
    // result.
    QVERIFY(empty["data"].is_array() && empty["data"].empty());
}

// The first card takes a short text with markup in it, the second a title and text too long to
// fit. The three names passed in become the object names of the frame, its title and its text,
// which is how the labels are found again here.
void TestBackofficePageKit::cardShowsTheServiceTextAsItIs()
{
    QHBoxLayout* icons = nullptr;
    const QString markup = QStringLiteral("<b>Wang</b> & Sons\n021-<5550101>");
    // The card has no parent here, so the unique_ptr is what deletes it, along with its labels and
    // the icon layout that `icons` points to.
    std::unique_ptr<QFrame> card(zo_be_page_kit::card({QStringLiteral("dealerCard"), QStringLiteral("dealerName"),
                                                       QStringLiteral("dealerContact")},
                                                      QStringLiteral("North Dealer"), markup, &icons));
    QCOMPARE(card->objectName(), QStringLiteral("dealerCard"));
    QCOMPARE(card->size(), QSize(zo_be_page_kit::kCardWidth, zo_be_page_kit::kCardHeight));
    auto* text = card->findChild<QLabel*>(QStringLiteral("dealerContact"));
    QVERIFY(text);
    // Markup from the service shows as the characters it is made of.
    QCOMPARE(text->textFormat(), Qt::PlainText);
    QCOMPARE(text->text(), markup);
    QCOMPARE(card->findChild<QLabel*>(QStringLiteral("dealerName"))->text(), QStringLiteral("North Dealer"));

    // A long text is cut to five lines, the last one ending in an ellipsis; the whole is its tooltip.
    const QString longText = QStringLiteral("line\n").repeated(8).trimmed();
    std::unique_ptr<QFrame> full(zo_be_page_kit::card({QStringLiteral("accountCard"), QStringLiteral("cardTitle"), QStringLiteral("cardText")},
                                                      QString(QStringLiteral("W")).repeated(200), longText, &icons));
    auto* cut = full->findChild<QLabel*>(QStringLiteral("cardText"));
    QCOMPARE(cut->text().split(QLatin1Char('\n')).size(), zo_be_page_kit::kCardLines);
    QVERIFY(cut->text().endsWith(QChar(0x2026)));
    QCOMPARE(cut->toolTip(), longText);
    auto* title = full->findChild<QLabel*>(QStringLiteral("cardTitle"));
    // The title is one line of 200 letters without a break, so it is shortened by width and not by
    // line count.
    QVERIFY(title->text().endsWith(QChar(0x2026)));
    QCOMPARE(title->toolTip(), QString(QStringLiteral("W")).repeated(200));

    bool tapped = false;
    // `icons` was set again by the second call to card(), so the button lands in the second card,
    // and that is where the next line looks for it.
    QToolButton* button = zo_be_page_kit::cardButton(icons, QIcon(), QStringLiteral("editAccount"), QStringLiteral("Edit"),
                                                     [&tapped] { tapped = true; }, full.get());
    QCOMPARE(full->findChild<QToolButton*>(QStringLiteral("editAccount")), button);
    QCOMPARE(button->toolTip(), QStringLiteral("Edit"));
    button->click();
    QVERIFY(tapped);
}

void TestBackofficePageKit::dropWidgetsKeepsTheTrailingItems()
{
    // The row is never shown, so isVisible() is false for all three cards. Asking layoutWidgets()
    // for visible ones must still return cards 0 and 2: what counts is whether a card was hidden
    // itself.
    QWidget row;
    auto* layout = new QHBoxLayout(&row);
    // A QPointer turns null when its widget is deleted, which lets the test tell a card that is
    // hidden from one that is gone.
    QList<QPointer<QLabel>> cards;
    for (int i = 0; i < 3; ++i) {
        cards << new QLabel(QString::number(i), &row);
        layout->addWidget(cards.last());
    }
    layout->addStretch(1);
    cards[1]->hide();
    QCOMPARE(zo_be_page_kit::layoutWidgets(layout, true), (QList<QWidget*>{cards[0], cards[2]}));
    QCOMPARE(zo_be_page_kit::layoutWidgets(layout, false), (QList<QWidget*>{cards[0], cards[1], cards[2]}));

    // The second argument is how many items at the end stay. Of three cards and a stretch, the
    // stretch remains, and the hidden card is dropped with the others.
    zo_be_page_kit::dropWidgets(layout, 1);
    QCOMPARE(layout->count(), 1);
    QVERIFY(layout->itemAt(0)->spacerItem());
    QVERIFY(zo_be_page_kit::layoutWidgets(layout, false).isEmpty());
    // The old cards are hidden now and deleted later: a press on one of them may be what led here.
    for (const auto& card : cards) {
        QVERIFY(card);
        QVERIFY(card->isHidden());
    }
    // Deferred deletes wait for the event loop, which does not run in this test, so they are
    // delivered by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (const auto& card : cards)
        QVERIFY(!card);

    // Without anything to keep, the stretch goes too.
    zo_be_page_kit::dropWidgets(layout);
    QCOMPARE(layout->count(), 0);
}

// -1 can stand for "no id" in this table because a negative number is itself refused, so it cannot
// be mistaken for an id that was read.
void TestBackofficePageKit::recordIds_data()
{
    QTest::addColumn<QString>("value");  // JSON
    QTest::addColumn<int>("id");         // -1: cannot be read
    QTest::newRow("integer") << "7" << 7;
    // 0 is a real id. Callers must ask whether the optional holds a value, not whether the number
    // is non-zero.
    QTest::newRow("zero") << "0" << 0;
    QTest::newRow("whole real") << "7.0" << 7;
    QTest::newRow("numeric text") << R"("12")" << 12;
    QTest::newRow("fraction") << "7.5" << -1;
    QTest::newRow("negative") << "-1" << -1;
    // This is 2 to the power of 32. Cut down to 32 bits it would become 0, which is a valid id, so
    // the range has to be checked before converting.
    QTest::newRow("too large") << "4294967296" << -1;
    QTest::newRow("text") << R"("abc")" << -1;
    QTest::newRow("empty text") << R"("")" << -1;
    QTest::newRow("null") << "null" << -1;
    // A boolean is not read as 1, nor is a one-element list read as its element.
    QTest::newRow("true") << "true" << -1;
    QTest::newRow("list") << "[1]" << -1;
}

void TestBackofficePageKit::recordIds()
{
    QFETCH(QString, value);
    QFETCH(int, id);
    const Json v = Json::parse(value.toStdString());
    QCOMPARE(zo_be_form::recordId(v).value_or(-1), id);
    // The form with a key must judge the value exactly as the direct one does; a record without
    // the key gives no id.
    QCOMPARE(zo_be_form::recordId(Json{{"id", v}}, "id").value_or(-1), id);
    QVERIFY(!zo_be_form::recordId(Json::object(), "id"));
}

QTEST_MAIN(TestBackofficePageKit)
#include "test_backoffice_page_kit.moc"
