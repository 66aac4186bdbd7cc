// Long replies: a paragraph that runs on past a part's room is built in parts, a reply on screen
// is built a slice a turn, and what shows in the end is what the same text shows when built at
// once: the last words, every formula and code block, in order.

#include "markdown/md_renderer.h"
#include "markdown/md_text_view.h"
#include "markdown/zo_common_codewrapper.h"
#include "markdown/zo_markdown_view.h"

#include <QAbstractTextDocumentLayout>
#include <QClipboard>
#include <QMimeData>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTextBoundaryFinder>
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

// `phrase` over and over, to `chars` characters.
QString repeatedTo(const QString& phrase, int chars)
{
    QString out;
    while (out.size() < chars)
        out += phrase;
    return out;
}

// Chinese prose without a blank.
QString chinese(int chars)
{
    return repeatedTo(QStringLiteral("长文本没有空格也要分段显示，每一段都按字符的边界切开。"), chars);
}

// Base64 of bytes that do not repeat soon: letters, digits, "+" and "/" without a blank.
QString base64(int chars)
{
    QByteArray bytes;
    for (int i = 0; bytes.size() * 4 / 3 < chars; ++i)
        bytes += char((i * 7919 + i / 251) & 0xff);
    return QString::fromLatin1(bytes.toBase64()).left(chars);
}

// The marks of inline markup from `from` to `to`, a run of one mark counted once.
int marksIn(const QString& text, int from, int to)
{
    int marks = 0;
    for (int i = from; i < to; ++i)
        if (QStringView(u"*_~`$<[&").contains(text.at(i)) && (i == from || text.at(i - 1) != text.at(i)))
            ++marks;
    return marks;
}

// Whether a part of a paragraph may begin at `at`: with the text of a paragraph, never with a
// blank, a mark of a block, or a character that belongs to the one before it.
bool beginsText(const QString& text, int at)
{
    const QChar c = text.at(at);
    if (c.isSpace() || c.isMark() || c.isLowSurrogate() || c == QChar(0x200D) || c == QLatin1Char('>') || c == QLatin1Char('|'))
        return false;
    // A list item's mark is followed by a blank.
    return !QStringView(u"*-+").contains(c) || !text.at(at + 1).isSpace();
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
    void paragraphWithoutBlanks_data();
    void paragraphWithoutBlanks();
    void replyOnScreen();
    void botReplyOfTags();
};

void TestLongReply::paragraphCuts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("cut");
    QTest::addColumn<bool>("soft");   // every cut at a blank, a line break or between two tags
    QTest::addColumn<int>("room");    // the most characters between two cuts
    QTest::addColumn<QString>("whole");  // a pattern whose matches are never cut
    const int part = md::kPartChars;
    const QString formula = QStringLiteral("\\$[^$]+\\$");
    QTest::newRow("words") << prose(40000) << true << true << part << QString();
    QTest::newRow("words and formulas") << prose(40000, 7) << true << true << part << formula;
    QTest::newRow("lines of words") << prose(30).append(QLatin1Char('\n')).repeated(1500) << true << true << part << QString();
    QTest::newRow("tags") << QStringLiteral("<b>x</b> ").repeated(5000) << true << true << part << QString();
    QTest::newRow("tags without blanks") << QStringLiteral("<span><div>").repeated(4000) << true << true << part << QString();
    QTest::newRow("dense emphasis") << QStringLiteral("*a* ").repeated(4000) << true << true << part << QString();
    QTest::newRow("numbered words") << QStringLiteral("a 12. ").repeated(8000) << true << true << part << QString();
    // Blocks of other kinds.
    QTest::newRow("a list") << QStringLiteral("- item words\n").repeated(4000) << false << false << part << QString();
    QTest::newRow("a table") << QStringLiteral("| a | b |\n|---|---|\n") + QStringLiteral("| 1 | two |\n").repeated(4000) << false
                             << false << part << QString();
    QTest::newRow("a list after a line") << QStringLiteral("first line\n- item\n") + prose(40000) << false << false << part
                                         << QString();
    QTest::newRow("indented") << QStringLiteral("    ") + prose(40000) << false << false << part << QString();
    QTest::newRow("a list item") << QStringLiteral("* ") + chinese(40000) << false << false << part << QString();
    QTest::newRow("a heading") << QStringLiteral("# ") + prose(40000) << false << false << part << QString();
    QTest::newRow("beginning with emphasis") << QStringLiteral("**注意**：") + chinese(40000) << true << false << part
                                             << QString();
    // Text without blanks is cut at the boundary of a character, outside markup.
    QTest::newRow("a run without blanks") << QString(40000, QLatin1Char('a')) << true << false << part << QString();
    QTest::newRow("Chinese") << chinese(40000) << true << false << part << QString();
    QTest::newRow("Chinese with markup")
        << repeatedTo(QStringLiteral("见**") + QString(60, QChar(0x91CD)) + QStringLiteral("**和https://example.com/")
                          + QString(60, QLatin1Char('a')) + QStringLiteral("与[") + QString(30, QChar(0x94FE))
                          + QStringLiteral("](https://example.com/") + QString(30, QLatin1Char('b')) + QStringLiteral(")和`")
                          + QString(30, QChar(0x7801)) + QStringLiteral("`以及$") + QStringLiteral("x^2+").repeated(8)
                          + QStringLiteral("y$还有&amp;符号。"),
                      40000)
        << true << false << part
        << QStringLiteral("\\*\\*[^*]+\\*\\*|https://example.com/a+|\\[[^\\]]*\\]\\([^)]*\\)|`[^`]*`|\\$[^$]+\\$|&amp;");
    QTest::newRow("base64") << base64(40000) << true << false << part << QString();
    QTest::newRow("digits") << QStringLiteral("1234567890").repeated(4000) << true << false << part << QString();
    QTest::newRow("an address without end") << QStringLiteral("https://example.com/") + QString(40000, QLatin1Char('a'))
                                            << true << false << part << QString();
    // Letters whose clusters hold several (a consonant, a virama and the next consonant) and no
    // place a line may break: the cut is placed by the clusters alone.
    QTest::newRow("Devanagari without blanks") << repeatedTo(QStringLiteral("क्षिति"), 40000) << true << false << part
                                               << QString();
    QTest::newRow("emoji, flags and marks")
        << repeatedTo(QStringLiteral("👩‍👩‍👧‍👦🇨🇳👍🏽e\u0301क्षि\u1100\u1161\u11A8"), 40000) << true << false << part
        << QString();
    // Markup open for longer than a part's room holds the cut back, up to a bound.
    QTest::newRow("a formula longer than a room") << QStringLiteral("a $") + QString(12000, QLatin1Char('x')) + QStringLiteral("$ ")
                                                         + prose(40000)
                                                  << true << true << md::kMaxPartChars << formula;
    QTest::newRow("one formula throughout") << QStringLiteral("a $") + prose(40000) + QStringLiteral("$") << true << false
                                            << md::kMaxPartChars << QString();
    QTest::newRow("one formula of Devanagari throughout")
        << QStringLiteral("a $xy") + repeatedTo(QStringLiteral("क्षिति"), 40000) + QStringLiteral("$") << true << false
        << md::kMaxPartChars << QString();
    QTest::newRow("one code span throughout") << QStringLiteral("a `") + prose(40000) + QStringLiteral("`") << true << false
                                              << md::kMaxPartChars << QString();
}

void TestLongReply::paragraphCuts()
{
    // A paragraph is cut where its parts read alone as they read in it, a part's room at most
    // apart (fewer characters where markup is dense), at the boundary of a character; a cut, once
    // made, stays where it is as the text grows.
    QFETCH(QString, text);
    QFETCH(bool, cut);
    QFETCH(bool, soft);
    QFETCH(int, room);
    QFETCH(QString, whole);
    const std::vector<int> cuts = md::paragraphCuts(text);
    QCOMPARE(!cuts.empty(), cut);
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    std::vector<std::pair<qsizetype, qsizetype>> kept;
    if (!whole.isEmpty())
        for (const QRegularExpressionMatch& m : QRegularExpression(whole).globalMatch(text))
            kept.emplace_back(m.capturedStart(), m.capturedEnd());
    int before = 0;
    for (int c : cuts) {
        // At least half of a part's room: of its characters, or of its marks of markup.
        QVERIFY2((c - before >= md::kPartChars / 2 || marksIn(text, before, c) >= md::kMaxPartPieces / 2) && c - before <= room,
                 qPrintable(QString::number(c - before)));
        graphemes.setPosition(c);
        QVERIFY2(graphemes.isAtBoundary(), qPrintable(QString::number(c)));
        QVERIFY2(beginsText(text, c), qPrintable(text.mid(c, 8)));
        const QChar prev = text.at(c - 1);
        if (soft)
            QVERIFY(prev == QLatin1Char(' ') || prev == QLatin1Char('\n') || prev == QLatin1Char('>'));
        for (const auto& [from, to] : kept)
            QVERIFY2(c <= from || c >= to, qPrintable(text.mid(from, to - from)));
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

void TestLongReply::paragraphWithoutBlanks_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("bot");
    QTest::addColumn<QString>("copied");  // what copying all of it gives
    const QString cjk = chinese(60000);
    const QString code = base64(60000);
    const QString run = QString(60000, QLatin1Char('a'));
    QTest::newRow("Chinese") << cjk << false << cjk;
    QTest::newRow("base64") << code << false << code;
    QTest::newRow("words") << prose(60000) << false << prose(60000).trimmed();
    QTest::newRow("bot reply of a tag and a run") << QStringLiteral("<b>") + run << true << run;
}

void TestLongReply::paragraphWithoutBlanks()
{
    // A long paragraph with no blank shows in parts that read as one paragraph: no space between
    // them, and selecting all of it and copying gives its text whole; streamed, it ends the same.
    QFETCH(QString, text);
    QFETCH(bool, bot);
    QFETCH(QString, copied);
    const MarkdownConfig config = bot ? MarkdownConfig::botPanel(false) : MarkdownConfig::standard(false);
    OnScreen atOnce(config);
    QVERIFY(QTest::qWaitForWindowExposed(&atOnce.frame));
    atOnce.view->setMarkdown(text);
    QTRY_VERIFY_WITH_TIMEOUT(!atOnce.view->isBuilding(), 120000);
    QCoreApplication::processEvents();
    QCOMPARE(atOnce.view->chunkCount(), 1);
    auto* view = atOnce.view->findChild<MdTextView*>();
    QVERIFY(view);
    QTextDocument* doc = view->document();
    QVERIFY2(doc->blockCount() >= text.size() / md::kPartChars, qPrintable(QString::number(doc->blockCount())));
    QAbstractTextDocumentLayout* layout = doc->documentLayout();
    for (QTextBlock b = doc->firstBlock().next(); b.isValid(); b = b.next()) {
        QVERIFY(b.blockFormat().hasProperty(md::JoinsPrevious));
        QCOMPARE(layout->blockBoundingRect(b).top(), layout->blockBoundingRect(b.previous()).bottom());
    }

    QGuiApplication::clipboard()->clear();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(4, 4));
    QTest::keyClick(view->viewport(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(view->viewport(), Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), copied);
    // Pasted where rich text goes, it is one paragraph too.
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    QVERIFY(mime && mime->hasHtml());
    QTextDocument pasted;
    pasted.setHtml(mime->html());
    QCOMPARE(pasted.blockCount(), 1);
    QCOMPARE(pasted.toPlainText().trimmed(), copied);

    OnScreen streamed(config);
    QVERIFY(QTest::qWaitForWindowExposed(&streamed.frame));
    const int step = int(text.size()) / 40;
    for (int i = step; i < text.size() + step; i += step) {
        streamed.view->setMarkdown(text.left(qMin<int>(i, int(text.size()))));
        QCoreApplication::processEvents();
    }
    QTRY_VERIFY_WITH_TIMEOUT(!streamed.view->isBuilding(), 120000);
    QCOMPARE(streamed.view->describe(), atOnce.view->describe());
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
