// Parameter helpers and the dictionary input form.

#include "workspace/zo_common_dictinput.h"
#include "workspace/zo_common_params.h"

#include <QLineEdit>
#include <QFloat16>  // QCOMPARE on JSON values weighs the qfloat16 overload: it must be complete
#include <QTest>

namespace {
// Checks the helpers that turn a list of parameter entries into a map, a query string and dotted
// key paths, and then the form that edits such a list. An entry holds a key with its value beside
// the describing keys "description" and "datatype"; an array as value makes it a group of further
// entries. In the form tests the controller owns the list, the form offers a line edit per leaf,
// and typing writes back to the controller by path.
Json list(const char* text)
{
    return Json::parse(text);
}
}  // namespace

class TestParams : public QObject {
    Q_OBJECT
private slots:
    void listToMapAndQuery();
    void queryText_data();
    void queryText();
    void keyPaths_data();
    void keyPaths();
    void itemCount_data();
    void itemCount();
    void typingWritesTheList();
    void replacingTheListThenTyping();
    void samePathSharesText();
};

void TestParams::listToMapAndQuery()
{
    const Json params = list(R"([{"a":"1","datatype":"string","description":"first"},
                                 {"g":[{"b":"2"},7,{"c":"x","description":"d"}],"datatype":"dict"},
                                 {"a":"3"}])");
    const Json map = ParameterListToMap(params);
    // The describing keys are dropped, the 7 inside the group is skipped because it is no entry,
    // and the later "a" wins over the earlier one, giving "3".
    QCOMPARE(map, list(R"({"a":"3","g":{"b":"2","c":"x"}})"));
    QCOMPARE(GetParameterGen(ParameterListToMap(list(R"([{"a":"1","datatype":"string","description":"d"},
                                                       {"g":[{"b":"2"}]}])"))),
             QStringLiteral("&a=1&g.b=2"));
    // An empty list gives an empty object, not null.
    QCOMPARE(ParameterListToMap(Json::array()), Json::object());
}

void TestParams::queryText_data()
{
    QTest::addColumn<QString>("map");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << "{}" << "" << "";
    // Keys are percent-encoded like values, as UTF-8, and a space becomes %20, not a plus sign.
    QTest::newRow("encoded") << R"({"q":"a b&c=d","中":"文"})" << "" << "&q=a%20b%26c%3Dd&%E4%B8%AD=%E6%96%87";
    QTest::newRow("nested") << R"({"a":{"b":{"c":"1"}},"d":"2"})" << "" << "&a.b.c=1&d=2";
    // The prefix is joined to the key with a dot, as a parent key would be.
    QTest::newRow("prefix") << R"({"b":"1"})" << "p" << "&p.b=1";
    // Values that are not strings are written as their JSON text.
    QTest::newRow("numbers") << R"({"n":2,"f":1.5,"t":true})" << "" << "&n=2&f=1.5&t=true";
}

void TestParams::queryText()
{
    QFETCH(QString, map);
    QFETCH(QString, prefix);
    QFETCH(QString, text);
    QCOMPARE(GetParameterGen(Json::parse(map.toStdString()), prefix), text);
}

void TestParams::keyPaths_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QStringList>("paths");
    QTest::newRow("leaf") << R"({"a":"1","datatype":"string"})" << QStringList{"a"};
    QTest::newRow("group") << R"({"g":[{"b":"1"},{"c":"2"}],"description":"x"})" << QStringList{"g.b", "g.c"};
    QTest::newRow("deep") << R"({"g":[{"h":[{"i":""}]},{"j":""}]})" << QStringList{"g.h.i", "g.j"};
    // An array opens a group; an object as value does not, so the path ends at "m".
    QTest::newRow("map value is a leaf") << R"({"m":{"x":1}})" << QStringList{"m"};
    QTest::newRow("only describing keys") << R"({"description":"d","datatype":"string"})" << QStringList{};
}

void TestParams::keyPaths()
{
    QFETCH(QString, entry);
    QFETCH(QStringList, paths);
    QCOMPARE(ParameterkeyGen(Json::parse(entry.toStdString())), paths);
}

void TestParams::itemCount_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<int>("count");
    QTest::newRow("empty") << "[]" << 0;
    QTest::newRow("describing only") << R"([{"description":"d","datatype":"string"}])" << 0;
    // Counted are a, b, c and d; the group g adds nothing of its own.
    QTest::newRow("mixed") << R"([{"a":"1","datatype":"string"},{"g":[{"b":""},{"c":""}]},{"d":""}])" << 4;
}

void TestParams::itemCount()
{
    QFETCH(QString, list);
    QFETCH(int, count);
    Velnor_DictInputController c(Json::parse(list.toStdString()));
    QCOMPARE(c.itemCount(), count);
    Velnor_DictInput form(&c);
    QCOMPARE(form.findChildren<QLineEdit*>().size(), count);
}

void TestParams::typingWritesTheList()
{
    Velnor_DictInputController c(list(R"([{"city":"","description":"d"},{"opt":[{"lang":"zh"},{"n":""}]}])"));
    Velnor_DictInput form(&c);
    // value(0) yields a null pointer for an unknown path, which the next line catches.
    QLineEdit* lang = form.fields("opt.lang").value(0);
    QVERIFY(lang);
    QCOMPARE(lang->text(), QStringLiteral("zh"));
    QTest::keyClicks(form.fields("city").value(0), "Hangzhou");
    QCOMPARE(c.value[0]["city"], Json("Hangzhou"));
    lang->clear();
    QTest::keyClicks(lang, "en");
    // The text lands inside the nested entry, at its place in the list.
    QCOMPARE(c.value[1]["opt"][0]["lang"], Json("en"));
    QCOMPARE(c.value[0]["description"], Json("d"));
}

void TestParams::replacingTheListThenTyping()
{
    Velnor_DictInputController c(list(R"([{"q":"old"}])"));
    Velnor_DictInput form(&c);
    QLineEdit* q = form.fields("q").value(0);
    // The owner puts a new list in; the field keeps its text and now writes into the new list.
    c.setValue(list(R"([{"x":""},{"q":"new"}])"));
    // The same widget is kept, so a user's cursor and text would survive the replacement.
    QCOMPARE(form.fields("q").value(0), q);
    QCOMPARE(q->text(), QStringLiteral("old"));
    QTest::keyClicks(q, "!");
    // "q" has moved from index 0 to 1, so the field finds its entry by path. The whole text "old!"
    // is written, over "new".
    QCOMPARE(c.value, list(R"([{"x":""},{"q":"old!"}])"));
    QCOMPARE(form.fields("x").size(), 1);
    // A list without the path: typing changes nothing and breaks nothing.
    c.setValue(list(R"([{"y":""}])"));
    QTest::keyClicks(q, "?");
    QCOMPARE(c.value, list(R"([{"y":""}])"));
    QCOMPARE(form.fields("q").size(), 0);
}

void TestParams::samePathSharesText()
{
    Velnor_DictInputController c(list(R"([{"a":"1"},{"a":"2"}])"));
    Velnor_DictInput form(&c);
    const QList<QLineEdit*> fields = form.fields("a");
    QCOMPARE(fields.size(), 2);
    // Both fields show the first entry's "1", although the second entry holds "2".
    QCOMPARE(fields[1]->text(), QStringLiteral("1"));
    QTest::keyClicks(fields[1], "x");
    QCOMPARE(fields[0]->text(), QStringLiteral("1x"));
    // Typing in the second field writes to the first entry with that path; the second keeps its
    // "2".
    QCOMPARE(c.value, list(R"([{"a":"1x"},{"a":"2"}])"));
}

QTEST_MAIN(TestParams)
#include "test_params.moc"
