// A table that streams in reads each piece from its last line on: what it learned of the earlier
// lines (formulas and code spans opened there and not closed) gives the same answers as reading
// the whole text again, and the view shows the same as the text rendered at once.

#include "markdown/md_renderer.h"
#include "markdown/md_table_scan.h"
#include "markdown/md_text_view.h"
#include "markdown/zo_markdown_view.h"

#include <QRandomGenerator>
#include <QTest>

class TestTableScan : public QObject {
    Q_OBJECT
private slots:
    void spansLinesAsTheWholeText();
    void streamedAsAtOnce_data();
    void streamedAsAtOnce();
};

void TestTableScan::spansLinesAsTheWholeText()
{
    // Tables of random cells of backticks, dollar signs and escapes, read a piece at a time: at
    // every piece the scan says what cutting the whole text says.
    const QStringList pieces{QStringLiteral(" a "), QStringLiteral("`"),   QStringLiteral("``"), QStringLiteral("$"),
                             QStringLiteral("$$"),  QStringLiteral("\\$"), QStringLiteral("\\`"), QStringLiteral(" | "),
                             QStringLiteral("x")};
    QRandomGenerator random(78);
    int spanning = 0;
    for (int round = 0; round < 300; ++round) {
        QString text;
        const int lines = 2 + int(random.bounded(6));
        for (int l = 0; l < lines; ++l) {
            text += QLatin1Char('|');
            for (int p = int(random.bounded(5)); p > 0; --p)
                text += pieces[qsizetype(random.bounded(int(pieces.size())))];
            text += QLatin1Char('\n');
        }
        MdTableScan scan;
        for (qsizetype cut = 1; cut <= text.size(); cut += 1 + qsizetype(random.bounded(4))) {
            const QString part = text.left(cut);
            qsizetype end = 0;
            const std::vector<qsizetype> tail = scan.linesFrom(part, end);
            if (tail.empty())
                continue;
            const bool whole = md::cutLatex(part.left(end)).spansLines;
            QVERIFY2(scan.spansLines(part, end) == whole, qPrintable(part));
            if (whole) {
                ++spanning;
                break;  // the view renders such a text whole
            }
            scan.readTo(part, tail.back(), scan.linesBefore() + int(tail.size()) - 1);
        }
    }
    QVERIFY(spanning > 20);  // the cases that matter were met
}

void TestTableScan::streamedAsAtOnce_data()
{
    QTest::addColumn<QString>("text");
    const QString head = QStringLiteral("| a | b |\n|---|---|\n");
    QTest::newRow("formula over two rows") << head + "| 1 | $x |\n| 2 | y$ |\n| 3 | z |\n";
    QTest::newRow("code span over two rows") << head + "| 1 | `x |\n| 2 | y` |\n| 3 | z |\n";
    QTest::newRow("lone dollar, closed much later") << head + "| 1 | $5 |\n| 2 | b |\n| 3 | c |\n| 4 | $6 |\n";
    QTest::newRow("lone dollar, never closed") << head + "| 1 | $5 |\n| 2 | `c` |\n| 3 | $x$ |\n| 4 | d |\n";
    QTest::newRow("double backticks open, single closed") << head + "| 1 | ``a |\n| 2 | `b` |\n| 3 | c`` |\n";
    QTest::newRow("escaped openers") << head + "| 1 | \\$a \\` |\n| 2 | b$ ` |\n| 3 | c |\n";
}

void TestTableScan::streamedAsAtOnce()
{
    QFETCH(QString, text);
    Zo_MarkdownView streamed(MarkdownConfig::standard(false));
    streamed.setFramePacing(false);
    streamed.resize(700, 400);
    for (qsizetype cut = 1; cut <= text.size(); ++cut) {
        const QString part = text.left(cut);
        streamed.setMarkdown(part);
        Zo_MarkdownView once(MarkdownConfig::standard(false));
        once.resize(700, 400);
        once.setMarkdown(part);
        QVERIFY2(streamed.describe() == once.describe(), qPrintable(part));
    }
}

QTEST_MAIN(TestTableScan)
#include "test_table_scan.moc"
