// Long replies: a paragraph that runs on past a part's room is built in parts, a reply on screen
// is built a slice a turn, and what shows in the end is what the same text shows when built at
// once: the last words, every formula and code block, in order.

#include "markdown/md_renderer.h"
#include "markdown/md_text_view.h"
#include "markdown/zo_common_codewrapper.h"
#include "markdown/zo_markdown_view.h"

#include <QScrollArea>
#include <QTextBlock>
#include <QTextDocument>
#include <QTest>

namespace {

// Words of plain prose, `chars` long, with a formula every `formulaEvery` words (0: none).
QString prose(int chars, int formulaEvery = 0)
{
    static const char* const words[] = {"alpha", "beta", "gamma", "delta", "words", "run", "on", "and", "on"};
    QString out;
    for (int i = 0; out.size() < chars; ++i) {
        out += QLatin1String(words[i % 9]) + QLatin1Char(' ');
        if (formulaEvery > 0 && i % formulaEvery == formulaEvery - 1)
            out += QStringLiteral("$x_{%1}$ ").arg(i);
    }
    return out;
}

// Sections of a long answer: a heading, prose with formulas, a display formula and code.
QString course(int sections)
{
    QString text;
    for (int i = 1; i <= sections; ++i) {
        text += QStringLiteral("## Lesson %1\n\n").arg(i);
        for (int k = 0; k < 4; ++k)
            text += prose(900) + QStringLiteral("with $f_{%1}(x)$ here.\n\n").arg(i * 10 + k);
        text += QStringLiteral("$$\\int_0^{%1} x\\,dx$$\n\n```cpp\nint step%1() { return %1; }\n```\n\n").arg(i);
    }
    return text + QStringLiteral("The last words of the course.");
}

struct Seen {
    QString text;  // the text of every rich-text run, runs joined by "|"
    int formulas = 0;
    int codeBlocks = 0;
    int blocks = 0;  // of the rich-text runs' documents
};

// What the view shows now, read from its widgets without building what waits.
Seen seenIn(Zo_MarkdownView& v)
{
    Seen s;
    QStringList parts;
    for (MdTextView* t : v.findChildren<MdTextView*>()) {
        if (!t->isVisibleTo(&v))
            continue;
        parts << t->document()->toPlainText().remove(kBreakOpportunity);
        s.formulas += int(t->handler()->formulas().size());
        s.blocks += t->document()->blockCount();
    }
    for (CodeWrapperWidget* c : v.findChildren<CodeWrapperWidget*>())
        s.codeBlocks += c->isVisibleTo(&v) ? 1 : 0;
    s.text = parts.join(QLatin1Char('|'));
    return s;
}

// A view in a chat-wide scroll area, on screen.
struct OnScreen {
    explicit OnScreen(const MarkdownConfig& config)
    {
        frame.setWidgetResizable(true);
        view = new Zo_MarkdownView(config);
        frame.setWidget(view);
        frame.resize(700, 800);
        frame.show();
    }
    QScrollArea frame;
    Zo_MarkdownView* view;
};

QString describedAtOnce(const QString& text, const MarkdownConfig& config)
{
    Zo_MarkdownView once(config);
    once.setMarkdown(text);
    return once.describe();
}

}  // namespace

class TestLongReply : public QObject {
    Q_OBJECT
private slots:
    void paragraphCuts_data();
    void paragraphCuts();
    void paragraphInParts();
    void replyOnScreen();
    void botReplyOfTags();
};

void TestLongReply::paragraphCuts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("cut");
    QTest::newRow("words") << prose(40000) << true;
    QTest::newRow("words and formulas") << prose(40000, 7) << true;
    QTest::newRow("lines of words") << prose(30).append(QLatin1Char('\n')).repeated(1500) << true;
    QTest::newRow("tags") << QStringLiteral("<b>x</b> ").repeated(5000) << true;
    QTest::newRow("tags without blanks") << QStringLiteral("<span><div>").repeated(4000) << true;
    QTest::newRow("numbered words") << QStringLiteral("a 12. ").repeated(8000) << true;
    // Blocks of other kinds, and runs with no place to cut.
    QTest::newRow("a list") << QStringLiteral("- item words\n").repeated(4000) << false;
    QTest::newRow("a table") << QStringLiteral("| a | b |\n|---|---|\n") + QStringLiteral("| 1 | two |\n").repeated(4000) << false;
    QTest::newRow("a list after a line") << QStringLiteral("first line\n- item\n") + prose(40000) << false;
    QTest::newRow("indented") << QStringLiteral("    ") + prose(40000) << false;
    QTest::newRow("a run without blanks") << QString(40000, QLatin1Char('a')) << false;
    QTest::newRow("one formula throughout") << QStringLiteral("a $") + prose(40000) + QStringLiteral("$") << false;
    QTest::newRow("one code span throughout") << QStringLiteral("a `") + prose(40000) + QStringLiteral("`") << false;
}

void TestLongReply::paragraphCuts()
{
    // A paragraph is cut where its parts read alone as they read in it, a part's room at most
    // apart; a cut, once made, stays where it is as the text grows.
    QFETCH(QString, text);
    QFETCH(bool, cut);
    const std::vector<int> cuts = md::paragraphCuts(text);
    QCOMPARE(!cuts.empty(), cut);
    int before = 0;
    for (int c : cuts) {
        QVERIFY2(c - before >= md::kPartChars / 2 && c - before <= md::kPartChars, qPrintable(QString::number(c - before)));
        const QChar prev = text.at(c - 1);
        const QChar next = text.at(c);
        QVERIFY(next.isLetter() || next == QLatin1Char('<'));
        QVERIFY(prev == QLatin1Char(' ') || prev == QLatin1Char('\n') || prev == QLatin1Char('>'));
        QCOMPARE(QStringView(text).mid(before, c - before).count(QLatin1Char('$')) % 2, 0);
        before = c;
    }
    for (qsizetype n : {text.size() - 1, text.size() * 2 / 3, text.size() / 3}) {
        const std::vector<int> early = md::paragraphCuts(QStringView(text).left(n));
        QVERIFY(early.size() <= cuts.size());
        QVERIFY(std::equal(early.begin(), early.end(), cuts.begin()));
        // Cutting on from a cut made before gives the cuts that follow it.
        if (!early.empty()) {
            const std::vector<int> after = md::paragraphCuts(text, early.back());
            QVERIFY(std::equal(after.begin(), after.end(), cuts.begin() + qsizetype(early.size())));
        }
    }
}

void TestLongReply::paragraphInParts()
{
    // A 60 KB paragraph with 400 formulas is built in parts, blocks of one document: every word
    // and formula shows, the last words last; streamed, it shows the same in the end and on the
    // way reads again only its last part.
    const QString text = prose(60000, 20) + QStringLiteral("and the last words.");
    const int formulas = int(text.count(QStringLiteral("$x_")));
    Zo_MarkdownView once(MarkdownConfig::standard(false));
    once.setMarkdown(text);
    const QString expected = once.describe();
    const Seen seen = seenIn(once);
    QCOMPARE(seen.formulas, formulas);
    QVERIFY2(seen.blocks > 60000 / md::kPartChars, qPrintable(QString::number(seen.blocks)));
    QVERIFY(seen.text.endsWith(QStringLiteral("and the last words.")));
    QCOMPARE(seen.text.count(QStringLiteral("gamma")), text.count(QStringLiteral("gamma")));
    QCOMPARE(once.chunkCount(), 1);

    Zo_MarkdownView streamed(MarkdownConfig::standard(false));
    streamed.setFramePacing(false);
    const int step = 997;
    for (int i = step; i < text.size() + step; i += step)
        streamed.setMarkdown(text.left(qMin<int>(i, int(text.size()))));
    QCOMPARE(streamed.describe(), expected);
    // Each piece read again the part it grew, not the paragraph.
    QVERIFY2(streamed.renderCount() < 2 * (int(text.size()) / step + 1) + 2 * (int(text.size()) / (md::kPartChars / 2)),
             qPrintable(QString::number(streamed.renderCount())));

    // The text goes on with a list: the paragraph keeps its parts and the list follows it.
    const QString more = text + QStringLiteral("\n- first item\n- second item");
    streamed.setMarkdown(more);
    QCOMPARE(streamed.describe(), describedAtOnce(more, MarkdownConfig::standard(false)));
    QVERIFY(seenIn(streamed).text.endsWith(QStringLiteral("• second item")));
}

void TestLongReply::replyOnScreen()
{
    // On screen, a long answer is built over several turns of the event loop and ends as it
    // shows when built at once: every lesson, formula and code block, in order, the last words
    // last; set at once, streamed, or switched to the dark theme while it is built.
    const QString text = course(24);
    const int sections = 24;
    const MarkdownConfig light = MarkdownConfig::standard(false);
    const QString expected = describedAtOnce(text, light);

    OnScreen atOnce(light);
    QVERIFY(QTest::qWaitForWindowExposed(&atOnce.frame));
    atOnce.view->setMarkdown(text);
    QVERIFY(atOnce.view->isBuilding());
    QCOMPARE(atOnce.view->markdown(), text);
    QTRY_VERIFY_WITH_TIMEOUT(!atOnce.view->isBuilding(), 120000);
    // Widgets added to a layout on screen show on the next turn.
    QCoreApplication::processEvents();
    const Seen seen = seenIn(*atOnce.view);
    QCOMPARE(seen.codeBlocks, sections);
    QCOMPARE(seen.formulas, sections * 5);
    QVERIFY(seen.text.endsWith(QStringLiteral("The last words of the course.")));
    int last = -1;
    for (int i = 1; i <= sections; ++i) {
        const int at = int(seen.text.indexOf(QStringLiteral("Lesson %1|").arg(i)));
        QVERIFY2(at > last, qPrintable(QStringLiteral("lesson %1").arg(i)));
        last = at;
    }
    QCOMPARE(atOnce.view->describe(), expected);

    OnScreen streamed(light);
    QVERIFY(QTest::qWaitForWindowExposed(&streamed.frame));
    for (int i = 2000; i < text.size() + 2000; i += 2000) {
        streamed.view->setMarkdown(text.left(qMin<int>(i, int(text.size()))));
        QCoreApplication::processEvents();
    }
    QTRY_VERIFY_WITH_TIMEOUT(!streamed.view->isBuilding(), 120000);
    QCoreApplication::processEvents();
    QVERIFY(seenIn(*streamed.view).text.endsWith(QStringLiteral("The last words of the course.")));
    QCOMPARE(streamed.view->describe(), expected);

    OnScreen switched(light);
    QVERIFY(QTest::qWaitForWindowExposed(&switched.frame));
    switched.view->setMarkdown(text);
    QCoreApplication::processEvents();
    switched.view->setConfig(MarkdownConfig::standard(true));
    QTRY_VERIFY_WITH_TIMEOUT(!switched.view->isBuilding(), 120000);
    QCOMPARE(switched.view->describe(), describedAtOnce(text, MarkdownConfig::standard(true)));
}

void TestLongReply::botReplyOfTags()
{
    // A bot reply of 300 KB of tags and a few words, on screen: the words show, and the parts
    // that hold tags alone leave no empty lines behind; streamed, it ends the same.
    const QString text = QStringLiteral("<b>").repeated(100000) + QStringLiteral(" the words at the end");
    const MarkdownConfig bot = MarkdownConfig::botPanel(false);
    OnScreen atOnce(bot);
    QVERIFY(QTest::qWaitForWindowExposed(&atOnce.frame));
    atOnce.view->setMarkdown(text);
    QTRY_VERIFY_WITH_TIMEOUT(!atOnce.view->isBuilding(), 120000);
    QCoreApplication::processEvents();
    const Seen seen = seenIn(*atOnce.view);
    QCOMPARE(seen.text.trimmed(), QStringLiteral("the words at the end"));
    QVERIFY2(seen.blocks <= 2, qPrintable(QString::number(seen.blocks)));

    OnScreen streamed(bot);
    QVERIFY(QTest::qWaitForWindowExposed(&streamed.frame));
    for (int i = 6000; i < text.size() + 6000; i += 6000) {
        streamed.view->setMarkdown(text.left(qMin<int>(i, int(text.size()))));
        QCoreApplication::processEvents();
    }
    QTRY_VERIFY_WITH_TIMEOUT(!streamed.view->isBuilding(), 120000);
    QCOMPARE(streamed.view->describe(), atOnce.view->describe());
}

QTEST_MAIN(TestLongReply)
#include "test_long_reply.moc"
