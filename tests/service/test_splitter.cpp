// Cutting streamed bodies into lines and into JSON objects, piece by piece, without a network.

#include "service/zo_stream.h"

#include <QTest>

using Pieces = QList<QByteArray>;

// Checks two splitters that keep unfinished input between calls, so each test builds its own.
// LineSplitter takes bytes, appends finished lines to a list and gives the unterminated rest from
// finish. JsonProcessor takes text and calls back once for each complete object. Both accept a
// size bound and return false from the call that passes it.
class TestSplitter : public QObject {
    Q_OBJECT
private slots:
    void lines_data();
    void lines();
    void linesByteByByte();
    void lineBound();
    void objects_data();
    void objects();
    void objectSplitAnywhere();
    void objectBound();
};

// "你" is E4 BD A0, "好" is E5 A5 BD.
static const QByteArray kNi = QByteArray::fromHex("e4bda0");

void TestSplitter::lines_data()
{
    QTest::addColumn<Pieces>("pieces");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("line cut across two pieces") << Pieces{"{\"a\":", "1}\n{\"b\":2}\n"} << QStringList{"{\"a\":1}", "{\"b\":2}"};
    // Each of the three bytes of the character arrives in a different piece, so decoding piece by
    // piece would give replacement characters.
    QTest::newRow("character cut across pieces")
        << Pieces{"{\"t\":\"" + kNi.left(1), kNi.mid(1, 1), kNi.mid(2) + "\"}\n"} << QStringList{QStringLiteral("{\"t\":\"你\"}")};
    QTest::newRow("empty lines hand over nothing") << Pieces{"a\n\n\nb\n", "\n"} << QStringList{"a", "b"};
    QTest::newRow("no final line feed") << Pieces{"a\nb"} << QStringList{"a", "b"};
    QTest::newRow("three lines in one piece") << Pieces{"1\n2\n3\n"} << QStringList{"1", "2", "3"};
    QTest::newRow("carriage return stays") << Pieces{"a\r\nb\r\n"} << QStringList{"a\r", "b\r"};
    QTest::newRow("line feed alone in a piece") << Pieces{"abc", "\n", "def"} << QStringList{"abc", "def"};
    // With no pieces feed is not called, and finish must cope with a fresh splitter.
    QTest::newRow("empty body") << Pieces{} << QStringList{};
    QTest::newRow("only line feeds") << Pieces{"\n\n", "\n"} << QStringList{};
    // A malformed sequence stays inside its own line and never swallows the next byte.
    QTest::newRow("invalid lead byte ends a piece")
        << Pieces{"{\"a\":1}\xDC", "\n{\"b\":2}\n"} << QStringList{QStringLiteral("{\"a\":1}\uFFFD"), "{\"b\":2}"};
    // The literal is in two parts because \xFFb would be read as a single hex escape.
    QTest::newRow("invalid byte inside a line") << Pieces{"a\xFF" "b\nc\n"} << QStringList{QStringLiteral("a\uFFFDb"), "c"};
    // The lone E4 becomes one U+FFFD at the line feed, and no decoder state may leak into the next
    // line.
    QTest::newRow("character cut by a line feed")
        << Pieces{kNi.left(1) + "\n", kNi + "\n"} << QStringList{QStringLiteral("\uFFFD"), QStringLiteral("你")};
    QTest::newRow("character cut by the end of the body") << Pieces{"x\n" + kNi.left(1)} << QStringList{"x", QStringLiteral("\uFFFD")};
}

void TestSplitter::lines()
{
    QFETCH(Pieces, pieces);
    QFETCH(QStringList, expected);
    LineSplitter splitter;
    QStringList got;
    for (const QByteArray& p : pieces)
        QVERIFY(splitter.feed(p, got));
    // Empty when the body ended in a line feed; for "a\nb" it is "b", which no feed call could
    // hand over.
    const QString rest = splitter.finish();
    if (!rest.isEmpty())
        got << rest;
    QCOMPARE(got, expected);
}

void TestSplitter::linesByteByByte()
{
    const QByteArray body = QStringLiteral("{\"content\":\"你好，世界\"}\n\n{\"code\":0}\nlast").toUtf8();
    LineSplitter splitter;
    QStringList got;
    // The view covers just the loop variable, so the splitter has to copy each byte it still needs
    // after the call.
    for (char b : body)
        QVERIFY(splitter.feed(QByteArrayView(&b, 1), got));
    got << splitter.finish();
    QCOMPARE(got, (QStringList{QStringLiteral("{\"content\":\"你好，世界\"}"), "{\"code\":0}", "last"}));
}

void TestSplitter::lineBound()
{
    LineSplitter splitter(10);
    QStringList got;
    // Ten characters exactly fill the bound, as the line feed is not counted. "abc" stays behind
    // as the first 3 characters of the next line.
    QVERIFY(splitter.feed("0123456789\nabc", got));
    QCOMPARE(got, QStringList{"0123456789"});
    QVERIFY(!splitter.feed("defghijkl", got));  // 12 characters without a line feed
    QVERIFY(!splitter.feed("\n", got));         // spent
    // The overlong line is not handed over, not even in part.
    QCOMPARE(got.size(), 1);

    // The bound holds for a line that arrives in one piece too; the lines before it still count.
    LineSplitter whole(10);
    got.clear();
    QVERIFY(!whole.feed("ok\n0123456789A\nlater\n", got));
    QCOMPARE(got, QStringList{"ok"});
    LineSplitter exact(10);
    got.clear();
    QVERIFY(exact.feed("0123456789\n", got));
    QCOMPARE(got, QStringList{"0123456789"});
}

void TestSplitter::objects_data()
{
    QTest::addColumn<QStringList>("pieces");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("two objects, leading text, split inside the first")
        << QStringList{"data: {\"code\":1,\"da", "ta\":\"a\"}\n{\"code\":0}"}
        << QStringList{"{\"code\":1,\"data\":\"a\"}", "{\"code\":0}"};
    QTest::newRow("brace inside a string")
        << QStringList{"{\"code\":1,\"data\":\"f(x) = {x}\"}\n{\"code\":0}"}
        << QStringList{"{\"code\":1,\"data\":\"f(x) = {x}\"}", "{\"code\":0}"};
    // The escaped quotes leave the string open, so the brace between them is text. The final pair
    // of backslashes is one escaped backslash, so the quote after it does close the string. The
    // second object follows with no separator.
    QTest::newRow("escaped quote before a brace")
        << QStringList{"{\"data\":\"say \\\"}\\\" \\\\\"}{\"code\":0}"}
        << QStringList{"{\"data\":\"say \\\"}\\\" \\\\\"}", "{\"code\":0}"};
    QTest::newRow("nested object") << QStringList{"{\"a\":{\"b\":{}},\"c\":1}"} << QStringList{"{\"a\":{\"b\":{}},\"c\":1}"};
    // Waiting is not a failure: processData still returns true, and nothing is handed over.
    QTest::newRow("unfinished object waits") << QStringList{"{\"code\":1,", "\"data\":\"x"} << QStringList{};
    // A closing brace outside an object must not upset the nesting count, or the object after it
    // would be lost.
    QTest::newRow("stray closing brace dropped") << QStringList{"} x {\"a\":1} }"} << QStringList{"{\"a\":1}"};
    QTest::newRow("objects without braces in text come out as before")
        << QStringList{"{\"code\":1,\"data\":\"plain\"}", "\n", "{\"code\":1,\"data\":\"中文\"}\n{\"code\":0}\n"}
        << QStringList{"{\"code\":1,\"data\":\"plain\"}", QStringLiteral("{\"code\":1,\"data\":\"中文\"}"), "{\"code\":0}"};
}

void TestSplitter::objects()
{
    QFETCH(QStringList, pieces);
    QFETCH(QStringList, expected);
    JsonProcessor p;
    QStringList got;
    for (const QString& piece : pieces)
        QVERIFY(p.processData(piece, [&](const QString& o) { got << o; }));
    QCOMPARE(got, expected);
}

void TestSplitter::objectSplitAnywhere()
{
    // Every split point of a stream whose text holds braces gives the same objects.
    const QString body = QStringLiteral("{\"code\":1,\"data\":\"## 要点 {1}\\n```\\nif (x) { y(); }\\n```\"}\n{\"code\":0}\n");
    // The \\n inside the text is a backslash and an n, so the first real line feed ends the first
    // object and section 0 is exactly that object.
    const QStringList expected{body.section(QLatin1Char('\n'), 0, 0), "{\"code\":0}"};
    // The cuts at 0 and at the full size make one of the pieces empty, which must change nothing.
    for (int cut = 0; cut <= body.size(); ++cut) {
        JsonProcessor p;
        QStringList got;
        p.processData(body.left(cut), [&](const QString& o) { got << o; });
        p.processData(body.mid(cut), [&](const QString& o) { got << o; });
        QCOMPARE(got, expected);
    }
}

void TestSplitter::objectBound()
{
    // The first piece is 10 characters and fits; the second adds 12, and 22 unfinished characters
    // pass the bound of 16.
    JsonProcessor p(16);
    QVERIFY(p.processData("{\"a\":\"0123", [](const QString&) {}));
    QVERIFY(!p.processData("456789abcdef", [](const QString&) {}));
}

QTEST_GUILESS_MAIN(TestSplitter)
#include "test_splitter.moc"
