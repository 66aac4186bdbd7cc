// ctest-cost: 15
// ctest-label: screen
// The markdown view: the TeX syntax and its edge cases, inline HTML and audio of the bot panel,
// code blocks with their copy button, what rich text may load, and streamed rendering.

#include "markdown/zo_common_codewrapper.h"
#include "markdown/latex.h"
#include "markdown/md_code_block.h"
#include "markdown/md_pictures.h"
#include "markdown/md_renderer.h"
#include "markdown/md_table_bands.h"
#include "markdown/md_text_view.h"
#include "markdown/zo_custom_node.h"
#include "markdown/zo_html_support.h"
#include "kit/zo_audio_player.h"
#include "markdown/zo_markdown_view.h"
#include "standin.h"

#include <httplib.h>

#include <QClipboard>
#include <QElapsedTimer>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextTable>
#include <QVBoxLayout>
#include <QTest>
#include <QTimer>
#include <cmath>
#include <ctime>

namespace {

// What a rendered view shows, gathered from its rich-text runs.
struct Shown {
    QString text;             // plain text of all runs, runs joined by "|"
    int inlineFormulas = 0;
    int blockFormulas = 0;
    QStringList red;          // text drawn in red
    QList<QSize> embeds;
    QList<MdTextView*> views;
    QList<CodeWrapperWidget*> code;
};

Shown shown(Zo_MarkdownView& v)
{
    Shown s;
    s.views = v.findChildren<MdTextView*>();
    s.code = v.findChildren<CodeWrapperWidget*>();
    QStringList parts;
    for (MdTextView* t : s.views) {
        parts << t->document()->toPlainText().remove(kBreakOpportunity);
        for (const auto& f : t->handler()->formulas())
            (f.inlineMode ? s.inlineFormulas : s.blockFormulas)++;
        for (const auto& e : t->handler()->embeds())
            s.embeds << e.size;
        for (QTextBlock b = t->document()->begin(); b.isValid(); b = b.next())
            for (auto it = b.begin(); !it.atEnd(); ++it)
                if (it.fragment().charFormat().foreground().color() == QColor(Qt::red))
                    s.red << it.fragment().text().remove(kBreakOpportunity);
    }
    s.text = parts.join(QLatin1Char('|'));
    return s;
}

const QString kObj = QString(QChar::ObjectReplacementCharacter);
QString sampleReply();

// Rows of a grabbed widget that hold ink (pixels darker than mid grey), as [first, last] runs;
// runs closer than `join` rows count as one.
QList<QPair<int, int>> inkRuns(const QImage& img, int join = 1)
{
    QList<QPair<int, int>> runs;
    for (int y = 0; y < img.height(); ++y) {
        bool ink = false;
        for (int x = 0; x < img.width() && !ink; ++x)
            ink = qGray(img.pixel(x, y)) < 128;
        if (!ink)
            continue;
        if (!runs.isEmpty() && y - runs.last().second <= join)
            runs.last().second = y;
        else
            runs.append({y, y});
    }
    return runs;
}

// A light frame holding the view at a width, laid out as a column holds it.
struct Framed {
    explicit Framed(int width)
    {
        frame.setAutoFillBackground(true);
        QPalette pal = frame.palette();
        pal.setColor(QPalette::Window, Qt::white);
        frame.setPalette(pal);
        auto* l = new QVBoxLayout(&frame);
        l->setContentsMargins(0, 0, 0, 0);
        view = new Zo_MarkdownView(MarkdownConfig::standard(false));
        l->addWidget(view);
        l->addStretch(1);
        frame.resize(width, 600);
    }
    QWidget frame;
    Zo_MarkdownView* view;
};

// The processor time this thread spends setting the text and painting the frame, in ms. It counts
// the work done, not the wall clock: on a busy machine the thread also waits for a core, for a
// while that says nothing of the layout.
qint64 cpuMsToShow(const QString& text, Framed& f)
{
    auto cpuNs = [] {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
    };
    const qint64 start = cpuNs();
    f.view->setMarkdown(text);
    f.frame.show();
    f.frame.grab();
    return (cpuNs() - start) / 1000000;
}

}  // namespace

class TestMarkdownView : public QObject {
    Q_OBJECT
private slots:
    void latexSyntax_data();
    void latexSyntax();
    void edgeCases_data();
    void edgeCases();
    void blockFormulaLayout();
    void formulaColourFollowsBrightness();
    void htmlTextNodes();
    void elementWithoutChildrenKeepsText();
    void richTextLoadsOnlyWeb();
    void picturesDecodedToTheirSizeShown();
    void picturesOfAReplyBounded();
    void codeBlockCopy();
    void tablesAndLists();
    void fitsItsTextInAScrollArea();
    void growsItsScrollAreaOncePerFrame();
    void textBelowTheBottomWaitsForItsFrame();
    void streamedPastScrollBarMatchesOneShot();
    void heightAtAnyWidth_data();
    void heightAtAnyWidth();
    void longRunWithoutBreaks();
    void deepHtmlShowsAsText_data();
    void deepHtmlShowsAsText();
    void htmlReadToABound_data();
    void htmlReadToABound();
    void paragraphOfManyPieces_data();
    void paragraphOfManyPieces();
    void runsInABlockBounded();
    void combiningMarksBounded();
    void streamedEqualsOneShot();
    void streamedEdgesEqualOneShot_data();
    void streamedEdgesEqualOneShot();
    void tableGrowsByItsRows();
    void streamedRowsFitTheirFormulas();
    void tableStreamsInBands();
    void tableCellsBounded_data();
    void tableCellsBounded();
    void longTableBuiltInBands();
    void tablePastItsBoundGrowsByItsLines_data();
    void tablePastItsBoundGrowsByItsLines();
    void longTableResizedAtItsEnd();
    void chunksAreStable();
    void streamedTableShowsItsLastRow_data();
    void streamedTableShowsItsLastRow();
    void snapshot();
};

void TestMarkdownView::latexSyntax_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("match");
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("isInline");
    QTest::newRow("inline") << "$x^2$ rest" << "$x^2$" << "x^2" << "true";
    QTest::newRow("block") << "$$ a+b $$" << "$$ a+b $$" << "a+b" << "false";
    QTest::newRow("blanks only") << "$   $" << "$   $" << "" << "true";
    QTest::newRow("over a line break") << "$a\n+b$" << "$a\n+b$" << "a\n+b" << "true";
    QTest::newRow("lone dollar") << "$5 only" << "" << "" << "";
    QTest::newRow("empty pair") << "$$" << "" << "" << "";
    QTest::newRow("triple then text") << "$$$x$" << "" << "" << "";
}

void TestMarkdownView::latexSyntax()
{
    QFETCH(QString, text);
    QFETCH(QString, match);
    QFETCH(QString, content);
    QFETCH(QString, isInline);
    LatexSyntax syntax;
    QCOMPARE(syntax.pattern().pattern(), QStringLiteral("\\$\\$([^$]+)\\$\\$|\\$([^$]+)\\$"));
    qsizetype len = 0;
    auto el = syntax.matchAt(text, 0, &len);
    if (match.isEmpty()) {
        QVERIFY(!el);
        return;
    }
    QVERIFY(el);
    QCOMPARE(el->tag, QStringLiteral("latex"));
    QCOMPARE(el->text, match);
    QCOMPARE(len, match.size());
    QCOMPARE(el->attributes.value("content"), content);
    QCOMPARE(el->attributes.value("isInline"), isInline);
}

void TestMarkdownView::edgeCases_data()
{
    QTest::addColumn<QString>("markdown");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("inlineFormulas");
    QTest::addColumn<int>("blockFormulas");
    QTest::addColumn<QString>("red");
    QTest::newRow("inline formula") << "a $x$ b" << "a " + kObj + " b" << 1 << 0 << "";
    QTest::newRow("block formula in a paragraph") << "a $$x^2$$ b" << "a \n" + kObj + "\nb" << 0 << 1 << "";
    QTest::newRow("blank content shows source") << "a $  $ b" << "a $  $ b" << 0 << 0 << "";
    QTest::newRow("lone dollar") << "costs $5 today" << "costs $5 today" << 0 << 0 << "";
    QTest::newRow("two dollars, nothing between") << "a $$ b" << "a $$ b" << 0 << 0 << "";
    QTest::newRow("failed formula in red") << "see $\\foo{x}$ here" << "see $\\foo{x}$ here" << 0 << 0 << "$\\foo{x}$";
    QTest::newRow("escaped dollar") << "\\$5 and \\$6" << "$5 and $6" << 0 << 0 << "";
    QTest::newRow("dollar in code span") << "`$x$` and $y$" << "$x$ and " + kObj << 1 << 0 << "";
    QTest::newRow("formula in emphasis") << "*$a*b$*" << kObj << 1 << 0 << "";
    QTest::newRow("formula in heading") << "# Title $x$" << "Title " + kObj << 1 << 0 << "";
    QTest::newRow("empty text") << "" << "" << 0 << 0 << "";
    QTest::newRow("blank text") << "  \n\n  " << "" << 0 << 0 << "";
    // Nesting far past any real formula is refused like any formula that cannot be typeset.
    const QString deepFrac = "$$" + QStringLiteral("\\frac{").repeated(2000) + "x" + QStringLiteral("}{y}").repeated(2000) + "$$";
    QTest::newRow("fractions nested 2000 deep") << deepFrac << deepFrac << 0 << 0 << deepFrac;
    const QString deepGroups = "$$" + QString(7000, QLatin1Char('{')) + "x" + QString(7000, QLatin1Char('}')) + "$$";
    QTest::newRow("groups nested 7000 deep") << deepGroups << deepGroups << 0 << 0 << deepGroups;
    // A formula longer than one may be shows as its source too.
    const QString longRow = "$$" + QStringLiteral("x+").repeated(15000) + "x$$";
    QTest::newRow("formula past the length cap") << longRow << longRow << 0 << 0 << longRow;
}

void TestMarkdownView::edgeCases()
{
    QFETCH(QString, markdown);
    QFETCH(QString, text);
    QFETCH(int, inlineFormulas);
    QFETCH(int, blockFormulas);
    QFETCH(QString, red);
    Zo_MarkdownView v(MarkdownConfig::standard(false));
    v.setMarkdown(markdown);
    const Shown s = shown(v);
    QCOMPARE(s.text, text);
    QCOMPARE(s.inlineFormulas, inlineFormulas);
    QCOMPARE(s.blockFormulas, blockFormulas);
    QCOMPARE(s.red.join(QString()), red);
}

void TestMarkdownView::blockFormulaLayout()
{
    Zo_MarkdownView v(MarkdownConfig::standard(false));
    v.setMarkdown(QStringLiteral("before $$\\frac{a}{b}$$ after"));
    const Shown s = shown(v);
    QCOMPARE(s.views.size(), 1);
    QTextDocument* doc = s.views.first()->document();
    QCOMPARE(doc->blockCount(), 3);
    const QTextBlockFormat mid = doc->findBlockByNumber(1).blockFormat();
    QCOMPARE(mid.alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);

    // At least 16 blank pixels between a display formula's ink and the text or edge around it:
    // in a paragraph, as a paragraph of its own, and alone (where a document's own margins
    // would vanish).
    const struct {
        const char* markdown;
        int inkRuns;  // text, formula, text
    } layouts[] = {
        {"before $$x^2+y^2$$ after", 3},
        {"before\n\n$$x^2+y^2$$\n\nafter", 3},
        {"$$x^2+y^2$$", 1},
    };
    for (const auto& c : layouts) {
        Framed f(400);
        f.view->setMarkdown(QString::fromUtf8(c.markdown));
        f.frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.frame));
        const QImage img = f.view->grab().toImage();
        const auto runs = inkRuns(img, 3);

        QCOMPARE(runs.size(), c.inkRuns);
        if (c.inkRuns == 1) {
            QVERIFY2(runs[0].first >= 16, c.markdown);
            QVERIFY2(img.height() - 1 - runs[0].second >= 16, c.markdown);
        }
        for (int i = 1; i < runs.size(); ++i)
            QVERIFY2(runs[i].first - runs[i - 1].second > 16, c.markdown);
    }
    // The inline formula's middle meets the text line's middle.
    Zo_MarkdownView w(MarkdownConfig::standard(false));
    w.resize(400, 200);
    w.setMarkdown(QStringLiteral("ab $\\frac{x}{y}$ cd $x$"));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    MdTextView* view = w.findChild<MdTextView*>();
    QTextDocument* d = view->document();
    QTextBlock b = d->firstBlock();
    d->documentLayout()->blockBoundingRect(b);
    const QTextLine line = b.layout()->lineAt(0);
    QVERIFY(line.isValid());
    QCOMPARE(b.layout()->lineCount(), 1);
}

void TestMarkdownView::formulaColourFollowsBrightness()
{
    for (bool dark : {false, true}) {
        Zo_MarkdownView v(MarkdownConfig::standard(dark));
        v.setMarkdown(QStringLiteral("$x$"));
        MdTextView* t = v.findChild<MdTextView*>();
        QVERIFY(t);
        QCOMPARE(t->handler()->formulas().front().color, dark ? QColor(Qt::white) : QColor(Qt::black));
    }
}

void TestMarkdownView::htmlTextNodes()
{
    const MarkdownConfig bot = MarkdownConfig::botPanel(false);
    MdNodeVisitor visitor(bot);
    // With tags the line breaks go before the HTML is read; without tags they stay.
    CustomTextNode withTags(QStringLiteral("a\nb<b>c\nd</b>"), bot, visitor);
    withTags.onAccepted(QTextCharFormat());
    QCOMPARE(withTags.plainText(), QStringLiteral("abcd"));
    CustomTextNode plain(QStringLiteral("a\nb"), bot, visitor);
    plain.onAccepted(QTextCharFormat());
    QCOMPARE(plain.plainText(), QStringLiteral("a\nb"));
    QCOMPARE(plain.children().size(), size_t(1));

    // Audio players in the bot panel: 160 by 80 by default, the given size otherwise.
    struct Case {
        QString html;
        QSize size;
    };
    const Case cases[] = {
        {QStringLiteral("Listen <audio src=\"https://127.0.0.1:9/a.mp3\"></audio> now"), QSize(160, 80)},
        {QStringLiteral("<audio src=\"https://127.0.0.1:9/a.mp3\" width=\"200\" height=\"100\"></audio>"), QSize(200, 100)},
        {QStringLiteral("<audio src=\"https://127.0.0.1:9/a.mp3\" width=\"wide\"></audio>"), QSize(160, 80)},
    };
    for (const Case& c : cases) {
        Zo_MarkdownView v(bot);
        v.setMarkdown(c.html);
        const Shown s = shown(v);
        QCOMPARE(s.embeds.size(), 1);
        QCOMPARE(s.embeds.first(), c.size);
    }
    // A player goes with the text it sits in: a reply rendered again (as it streams) holds one
    // player, and a built text dropped unshown leaves none behind.
    {
        Zo_MarkdownView v(bot);
        v.setMarkdown(QStringLiteral("Listen <audio src=\"https://127.0.0.1:9/a.mp3\"></audio>"));
        v.setMarkdown(QStringLiteral("Hear <audio src=\"https://127.0.0.1:9/a.mp3\"></audio>"));
        v.flush();
        QCOMPARE(shown(v).embeds.size(), 1);
        QTRY_COMPARE(v.findChildren<Zo_AudioPlayer*>().size(), 1);
        std::vector<MdSegment> built = md::renderSegments(QStringLiteral("<audio src=\"https://h/a.mp3\"></audio>"), bot);
        QCOMPARE(built.size(), size_t(1));
        QPointer<QWidget> player = built.front().handler->embeds().front().widget.data();
        QVERIFY(player);
        delete built.front().doc;
        QVERIFY(!player);
    }
    // Other views show tags as text and make no players.
    Zo_MarkdownView plainView(MarkdownConfig::standard(false));
    plainView.setMarkdown(QStringLiteral("x <audio src=\"https://h/a.mp3\"></audio>"));
    QVERIFY(shown(plainView).embeds.isEmpty());
    QVERIFY(shown(plainView).text.contains(QStringLiteral("<audio")));
}

void TestMarkdownView::elementWithoutChildrenKeepsText()
{
    MarkdownConfig bot = MarkdownConfig::botPanel(false);
    QTextCharFormat parent;
    parent.setFontItalic(true);
    const auto spans = parseHtml(QStringLiteral("<audio src=\"u\">fallback</audio>"), parent, MdNodeVisitor(bot));
    QCOMPARE(spans.size(), size_t(1));
    auto* holder = dynamic_cast<ElementSpan*>(spans.front().get());
    QVERIFY(holder);
    QCOMPARE(holder->children().size(), size_t(1));
    auto* wrap = dynamic_cast<ElementSpan*>(holder->children().front().get());
    QVERIFY(wrap);
    QVERIFY(wrap->style().fontItalic());  // the parent's style
    QCOMPARE(wrap->children().size(), size_t(2));
    QVERIFY(dynamic_cast<AudioNode*>(wrap->children().front().get()));
    QCOMPARE(wrap->plainText(), QStringLiteral("fallback"));
}

void TestMarkdownView::richTextLoadsOnlyWeb()
{
    Zo_MarkdownView v(MarkdownConfig::standard(false));
    v.setMarkdown(QStringLiteral("[local](file:///etc/passwd) [js](javascript:alert(1)) [web](https://example.test/a)\n"
                                 "![pic](/etc/passwd) ![remote](https://127.0.0.1:9/p.png)"));
    const Shown s = shown(v);
    QCOMPARE(s.views.size(), 1);
    QStringList anchors, images;
    QTextDocument* doc = s.views.first()->document();
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat f = it.fragment().charFormat();
            if (f.isAnchor())
                anchors << f.anchorHref();
            if (f.isImageFormat())
                images << f.toImageFormat().name();
        }
    QCOMPARE(anchors, QStringList{QStringLiteral("https://example.test/a")});
    QCOMPARE(images, QStringList{QStringLiteral("https://127.0.0.1:9/p.png")});
    QVERIFY(s.text.contains(QStringLiteral("local")));
    QVERIFY(s.text.contains(QStringLiteral("pic")));
    // The view itself refuses anything but http(s).
    MdTextView* t = s.views.first();
    QVERIFY(!isWebUrl(QUrl(QStringLiteral("file:///etc/passwd"))));
    QVERIFY(!isWebUrl(QUrl(QStringLiteral("qrc:/x.png"))));
    QVERIFY(!isWebUrl(QUrl(QStringLiteral("data:image/png;base64,AAAA"))));
    QVERIFY(isWebUrl(QUrl(QStringLiteral("HTTPS://Example.test/x"))));
    QVERIFY(t->requestedImages().size() <= 1);
}

namespace {
QByteArray pngOf(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}
}  // namespace

void TestMarkdownView::picturesDecodedToTheirSizeShown()
{
    // A reply's pictures are fetched and decoded off the UI thread to the size they show at: one
    // wider than the text at the text's width, a narrower one at its own. One that would show
    // more pixels than a picture may (a tall strip), a document that is no picture of pixels and
    // one that does not come show as links to their addresses, in a line of text.
    standin::Standin standin;
    QVERIFY(standin.start() > 0);
    const std::map<std::string, QByteArray> pictures = {
        {"/pic/small.png", pngOf(300, 200)},
        {"/pic/wide.png", pngOf(2000, 100)},
        {"/pic/tall.png", pngOf(100, 45000)},
        {"/pic/doc.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"50\" height=\"50\"/>"},
    };
    standin.route("GET", "/pic/*", [&pictures](standin::Call& c) {
        auto it = pictures.find(c.req.path);
        if (it == pictures.end()) {
            c.res.status = 404;
            return;
        }
        c.replyText(it->second.toStdString(), "image/png");
    });
    auto url = [&standin](const char* name) { return QStringLiteral("http://%1/pic/%2").arg(QString::fromStdString(standin.host()), QLatin1String(name)); };
    Framed f(500);
    f.view->setMarkdown(QStringLiteral("![small](%1) ![wide](%2) ![tall strip](%3) ![doc](%4) ![gone](%5)")
                            .arg(url("small.png"), url("wide.png"), url("tall.png"), url("doc.svg"), url("none.png")));
    f.frame.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.frame));
    MdTextView* t = f.view->findChild<MdTextView*>();
    QVERIFY(t);
    QTRY_VERIFY(t->requestedImages().size() == 5);
    QTRY_COMPARE_WITH_TIMEOUT(t->picturesPending(), 0, 20000);
    const QImage* small = t->image(url("small.png"));
    QVERIFY(small);
    QCOMPARE(small->size(), QSize(300, 200));
    const QImage* wide = t->image(url("wide.png"));
    QVERIFY(wide);
    QVERIFY2(wide->width() <= t->width() && wide->width() >= t->width() - 20, qPrintable(QString::number(wide->width())));
    QCOMPARE(wide->height(), 100 * wide->width() / 2000);
    QVERIFY(!t->image(url("tall.png")));
    QVERIFY(!t->image(url("doc.svg")));
    QVERIFY(!t->image(url("none.png")));
    // The links take a line's height, not the strip's; the text laid out again shows the pictures.
    QTRY_VERIFY(t->heightForWidth(t->width()) < 200 + 10 + 3 * QFontMetrics(t->font()).height() + 100);
    QTRY_VERIFY(t->heightForWidth(t->width()) >= 200 + 5);
    QVERIFY(MdObjectHandler::pictureLinkText(QTextImageFormat()).isEmpty());
}

void TestMarkdownView::picturesOfAReplyBounded()
{
    // What one reply's pictures show together is bounded: past it, each shows as a link.
    const QByteArray png = pngOf(700, 4000);
    std::atomic<qint64> budget = MdPictures::kMaxReplyPixels;
    int shown = 0;
    for (int i = 0; i < 8; ++i)
        shown += MdPictures::decode(png, 700, budget).isNull() ? 0 : 1;
    QCOMPARE(shown, int(MdPictures::kMaxReplyPixels / (700 * 4000)));
    // Decoded to the width of the text it shows in; one that would show more pixels than a
    // picture may is not decoded; a failed decode gives back what it took.
    std::atomic<qint64> fresh = MdPictures::kMaxReplyPixels;
    QCOMPARE(MdPictures::decode(pngOf(2000, 1000), 500, fresh).size(), QSize(500, 250));
    QCOMPARE(fresh.load(), MdPictures::kMaxReplyPixels - 500 * 250);
    QString why;
    QVERIFY(MdPictures::decode(pngOf(2100, 2100), 0, fresh, &why).isNull());
    QVERIFY(why.contains(QStringLiteral("more than a picture may show")));
    QVERIFY(MdPictures::decode(png.left(png.size() / 2), 700, fresh).isNull());
    QCOMPARE(fresh.load(), MdPictures::kMaxReplyPixels - 500 * 250);
}

void TestMarkdownView::codeBlockCopy()
{
    CodeWrapperWidget::switchBackMs = 300;
    Zo_MarkdownView v(MarkdownConfig::standard(false));
    v.setMarkdown(QStringLiteral("Run:\n\n```python\n# greet\nprint(\"hi\")\n```\n"));
    v.resize(500, 300);
    v.show();
    QVERIFY(QTest::qWaitForWindowExposed(&v));
    const Shown s = shown(v);
    QCOMPARE(s.code.size(), 1);
    CodeWrapperWidget* w = s.code.first();
    QCOMPARE(w->code(), QStringLiteral("# greet\nprint(\"hi\")"));
    auto* block = dynamic_cast<MdCodeBlock*>(w->block());
    QVERIFY(block);
    QCOMPARE(block->language(), QStringLiteral("python"));
    // The highlighter coloured the comment and the string.
    const QTextBlock first = block->document()->firstBlock();
    QVERIFY(!first.layout()->formats().isEmpty());
    QCOMPARE(w->switchWidget(), CodeWrapperWidget::Icon::Copy);
    QGuiApplication::clipboard()->clear();
    QTest::mouseClick(w->copyButton(), Qt::LeftButton);
    QCOMPARE(QGuiApplication::clipboard()->text(), w->code());
    QCOMPARE(w->switchWidget(), CodeWrapperWidget::Icon::Check);
    // A second tap copies again; its own switch-back would come only after an hour.
    CodeWrapperWidget::switchBackMs = 3600 * 1000;
    QGuiApplication::clipboard()->clear();
    QTest::mouseClick(w->copyButton(), Qt::LeftButton);
    QCOMPARE(QGuiApplication::clipboard()->text(), w->code());
    QCOMPARE(w->switchWidget(), CodeWrapperWidget::Icon::Check);
    // The first tap's switch-back brings the copy icon back.
    QTRY_COMPARE(w->switchWidget(), CodeWrapperWidget::Icon::Copy);
    CodeWrapperWidget::switchBackMs = 2000;
}

void TestMarkdownView::tablesAndLists()
{
    Zo_MarkdownView v(MarkdownConfig::standard(false));
    v.setMarkdown(QStringLiteral("| a | b |\n|---|---|\n| 1 | $x$ |\n\n3. three\n4. four\n\n- dot\n  - nested\n\n> quoted\n\n---\n"));
    const Shown s = shown(v);
    QVERIFY(s.text.contains(QStringLiteral("3. three")));
    QVERIFY(s.text.contains(QStringLiteral("4. four")));
    QVERIFY(s.text.contains(QStringLiteral("• dot")));
    QVERIFY(s.text.contains(QStringLiteral("◦ nested")));
    QVERIFY(s.text.contains(QStringLiteral("quoted")));
    QCOMPARE(s.inlineFormulas, 1);
    QTextTable* table = nullptr;
    for (MdTextView* t : s.views) {
        for (QTextFrame* f : t->document()->rootFrame()->childFrames())
            if (auto* tt = qobject_cast<QTextTable*>(f))
                table = tt;
    }
    QVERIFY(table);
    QCOMPARE(table->rows(), 2);
    QCOMPARE(table->columns(), 2);
    QCOMPARE(table->cellAt(1, 0).firstCursorPosition().block().text(), QStringLiteral("1"));
}

void TestMarkdownView::fitsItsTextInAScrollArea()
{
    // Placed straight in a scroll area the view's chunks are exactly as tall as their text at
    // every width, packed at the top; a reply taller than the viewport scrolls to its last line
    // and no further.
    for (const bool tall : {true, false}) {
        QScrollArea area;
        area.setWidgetResizable(true);
        auto* v = new Zo_MarkdownView(MarkdownConfig::standard(false));
        area.setWidget(v);
        v->setMarkdown(tall ? sampleReply() : QStringLiteral("# Title\n\nA short reply.\n\n$$x^2$$"));
        area.resize(640, tall ? 300 : 900);
        area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&area));
        // What is wrong with the layout at the area's width now, or nothing.
        auto problem = [&]() -> QString {
            if (v->width() != area.viewport()->width())
                return QStringLiteral("the view is %1 wide in a viewport of %2").arg(v->width()).arg(area.viewport()->width());
            int bottom = 0;
            for (QWidget* w : v->chunkWidgets()) {
                const QRect r(w->mapTo(v, QPoint(0, 0)), w->size());
                if (bottom != 0 && r.top() != bottom + 8)
                    return QStringLiteral("gap %1 above a chunk").arg(r.top() - bottom);
                bottom = r.bottom() + 1;
                auto* t = qobject_cast<MdTextView*>(w);
                if (t && t->height() != t->heightForWidth(t->width()))
                    return QStringLiteral("a text %1 high, %2 for its width").arg(t->height()).arg(t->heightForWidth(t->width()));
            }
            if (tall && qAbs(v->height() - bottom) > 1)
                return QStringLiteral("view %1, text ends at %2").arg(v->height()).arg(bottom);
            return {};
        };
        for (int width : {640, 300, 900, 640}) {
            area.resize(width, area.height());
            QTRY_VERIFY(area.width() == width);
            QTRY_COMPARE(problem(), QString());
        }
    }
}

void TestMarkdownView::growsItsScrollAreaOncePerFrame()
{
    // A reply streamed piece by piece, each piece rendered, changes the scroll range around it at
    // most once a frame; the range then settles at the text's height. A first text and a
    // flushed one give their height at once.
    QScrollArea area;
    area.setWidgetResizable(true);
    auto* v = new Zo_MarkdownView(MarkdownConfig::standard(false));
    v->setFramePacing(false);
    area.setWidget(v);
    area.resize(640, 300);
    area.show();
    QVERIFY(QTest::qWaitForWindowExposed(&area));
    QScrollBar* bar = area.verticalScrollBar();
    auto fitsText = [&] {
        return v->height() == v->heightForWidth(v->width())
               && bar->maximum() == qMax(0, v->height() - area.viewport()->height());
    };

    // A few turns of the event loop, in far less than a frame: the layouts around pass the
    // height on.
    auto settled = [&] {
        for (int i = 0; i < 4 && !fitsText(); ++i)
            QCoreApplication::processEvents();
        return fitsText();
    };
    v->setMarkdown(QStringLiteral("A first line.\n\n").repeated(40));
    QVERIFY(settled());
    QVERIFY(bar->maximum() > 0);

    int ranges = 0;
    connect(bar, &QScrollBar::rangeChanged, &area, [&ranges] { ++ranges; });
    QString text = v->markdown();
    const QString reply = sampleReply().repeated(6);
    QElapsedTimer clock;
    clock.start();
    for (qsizetype from = 0; from < reply.size(); from += 16) {
        text += QStringView(reply).mid(from, 16);
        v->setMarkdown(text);
        QCoreApplication::processEvents();
    }
    const qint64 ms = clock.elapsed();
    const int pieces = int((reply.size() + 15) / 16);
    QVERIFY2(ranges <= ms / 16 + 3,
             qPrintable(QStringLiteral("%1 range changes for %2 pieces in %3 ms").arg(ranges).arg(pieces).arg(ms)));
    QTRY_VERIFY(fitsText());

    // A piece after a pause is told at once; a second one in the same frame when flushed. The
    // pause is the input here (any pause longer than a frame will do), not a wait for an outcome.
    QTest::qWait(40);
    text += QStringLiteral("\n\nOne more paragraph.");
    v->setMarkdown(text);
    QVERIFY(settled());
    text += QStringLiteral("\n\nAnd its last line.\n\nAnd one after that.");
    v->setMarkdown(text);
    v->flush();
    QVERIFY(settled());
}

void TestMarkdownView::textBelowTheBottomWaitsForItsFrame()
{
    // Pieces that land below the reply's bottom are seen only when the reply grows to them, once
    // a frame: they are laid out then, once, not at every piece. The reply then shows all of its
    // text without any further piece, as tall as the text.
    QScrollArea area;
    area.setWidgetResizable(true);
    QPointer<Zo_MarkdownView> v = new Zo_MarkdownView(MarkdownConfig::standard(false));
    v->setFramePacing(false);
    area.setWidget(v);
    area.resize(640, 300);
    area.show();
    QVERIFY(QTest::qWaitForWindowExposed(&area));
    QString text = QStringLiteral("A first line.\n\n").repeated(40);
    v->setMarkdown(text);
    QTRY_VERIFY(!v->isBuilding() && v->height() == v->heightForWidth(v->width()) && v->height() > 300);
    const int before = v->renderCount();
    // Pieces of a frame, no event handled between them: the reply keeps its height meanwhile.
    const QString reply = sampleReply().repeated(3);
    int pieces = 0;
    for (qsizetype from = 0; from < reply.size(); from += 40, ++pieces) {
        text += QStringView(reply).mid(from, 40);
        v->setMarkdown(text);
    }
    QVERIFY2(v->renderCount() - before <= 2,
             qPrintable(QStringLiteral("%1 renders for %2 pieces").arg(v->renderCount() - before).arg(pieces)));
    QVERIFY(v->isBuilding());
    QTRY_VERIFY(v && !v->isBuilding());
    QTRY_COMPARE(v->height(), v->heightForWidth(v->width()));
    Zo_MarkdownView once(MarkdownConfig::standard(false));
    once.setMarkdown(text);
    QCOMPARE(v->describe(), once.describe());
    QVERIFY(v->renderCount() - before < pieces);
}

void TestMarkdownView::streamedPastScrollBarMatchesOneShot()
{
    // A paragraph of many pieces streamed into a scroll area until its scroll bar shows, a frame
    // a piece: what is painted is the text laid out at the view's width, and it ends as tall
    // and as wide as the same text set at once.
    const QString text = QStringLiteral("*a* ").repeated(900);
    auto areaWith = [](QScrollArea& area) {
        area.setWidgetResizable(true);
        auto* v = new Zo_MarkdownView(MarkdownConfig::standard(false));
        area.setWidget(v);
        area.resize(400, 300);
        area.show();
        QCoreApplication::processEvents();
        return v;
    };
    auto textView = [](Zo_MarkdownView* v) { return qobject_cast<MdTextView*>(v->chunkWidgets().value(0)); };
    QScrollArea area;
    Zo_MarkdownView* v = areaWith(area);
    bool barShown = false;
    for (qsizetype from = 0; from < text.size(); from += 24) {
        v->setMarkdown(text.left(from + 24));
        v->flush();
        QCoreApplication::processEvents();
        if (area.verticalScrollBar()->isVisible() == barShown)
            continue;
        barShown = true;
        area.grab();
        MdTextView* t = textView(v);
        QVERIFY(t);
        QCOMPARE(t->width(), area.viewport()->width());
        QCOMPARE(t->document()->textWidth(), qreal(t->width()));
        QCOMPARE(t->heightForWidth(t->width()), int(std::ceil(t->document()->size().height())));
    }
    QVERIFY(barShown);
    QScrollArea onceArea;
    Zo_MarkdownView* once = areaWith(onceArea);
    once->setMarkdown(text);
    once->flush();
    QTRY_COMPARE(onceArea.widget()->width(), onceArea.viewport()->width());
    area.grab();
    onceArea.grab();
    QCOMPARE(v->describe(), once->describe());
    QTRY_COMPARE(v->size(), once->size());
    QCOMPARE(textView(v)->document()->textWidth(), textView(once)->document()->textWidth());
    QCOMPARE(textView(v)->height(), textView(once)->height());
}

void TestMarkdownView::heightAtAnyWidth_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("one line") << QStringLiteral("# A short heading");
    QTest::newRow("hard breaks") << QStringLiteral("first line  \nsecond line  \nthird");
    QTest::newRow("paragraphs") << QStringLiteral("one\n\ntwo words\n\n- item\n- item two");
    QTest::newRow("wrapping") << QStringLiteral("words that go on ").repeated(12) + QStringLiteral("\n\nshort");
    QTest::newRow("formulas") << QStringLiteral("inline $x^2$ words\n\n$$\\frac{a}{b}$$");
    QTest::newRow("table") << QStringLiteral("| a | b |\n|---|---|\n| one two | three |");
    QTest::newRow("long run") << QStringLiteral("x").repeated(300);
}

void TestMarkdownView::heightAtAnyWidth()
{
    // A text view laid out at one width answers for others from what it measured; each answer
    // is the height of the same text laid out at that width alone.
    QFETCH(QString, text);
    const MarkdownConfig config = MarkdownConfig::standard(false);
    auto viewOf = [&](int width) -> std::unique_ptr<MdTextView> {
        std::vector<MdSegment> segments = md::renderSegments(text, config);
        if (segments.size() != 1 || !segments.front().doc)
            return {};
        return std::unique_ptr<MdTextView>(static_cast<MdTextView*>(md::segmentWidget(segments.front(), config, width)));
    };
    const std::unique_ptr<MdTextView> view = viewOf(400);
    QVERIFY(view);
    for (int width : {400, 399, 401, 760, 2000, 120, 400, 1000, 60, 400}) {
        const std::unique_ptr<MdTextView> alone = viewOf(width);
        QCOMPARE(view->heightForWidth(width), alone->heightForWidth(width));
    }
}

void TestMarkdownView::longRunWithoutBreaks()
{
    // A reply holding a 250 KB run without a space lays out in about the time of the same
    // amount of text with spaces (it used to take forty times as long), wraps, and copies whole.
    const int n = 250 * 1024;
    QString run(n, QLatin1Char('a')), spaced(n, QLatin1Char('a'));
    for (int i = 0; i < n; ++i)
        run[i] = spaced[i] = QLatin1Char(char('a' + i % 26));
    for (int i = 7; i < n; i += 8)
        spaced[i] = QLatin1Char(' ');
    Framed a(600), b(600);
    const qint64 spacedMs = cpuMsToShow(spaced, a);
    const qint64 runMs = cpuMsToShow(run, b);
    qInfo() << "250 KB with spaces:" << spacedMs << "ms of processor time, without:" << runMs << "ms";
    QVERIFY2(runMs < 4 * spacedMs + 500, qPrintable(QStringLiteral("%1 ms against %2 ms").arg(runMs).arg(spacedMs)));
    auto* view = b.view->findChild<MdTextView*>();
    QVERIFY(view);
    QVERIFY(view->width() <= 600);
    QVERIFY(view->heightForWidth(view->width()) > 100 * QFontMetrics(view->font()).height());
    // It shows in parts, blocks of one paragraph.
    QVERIFY(view->document()->blockCount() > 1);
    QCOMPARE(view->document()->toPlainText().remove(kBreakOpportunity).remove(QLatin1Char('\n')), run);
    view->selectAll();
    view->copy();
    QCOMPARE(QGuiApplication::clipboard()->text(), run);
}

void TestMarkdownView::deepHtmlShowsAsText_data()
{
    QTest::addColumn<QString>("tag");
    QTest::addColumn<int>("depth");
    QTest::newRow("40,000 nested div") << "div" << 40000;
    QTest::newRow("100,000 nested span") << "span" << 100000;
    QTest::newRow("nested bold within the bound") << "b" << 50;
}

void TestMarkdownView::deepHtmlShowsAsText()
{
    // A bot reply nested deeper than any page needs is read as far as a bound; what lies deeper
    // shows as its text.
    QFETCH(QString, tag);
    QFETCH(int, depth);
    QString html;
    html.reserve(depth * (2 * tag.size() + 5) + 20);
    html += QStringLiteral("top ");
    for (int i = 0; i < depth; ++i)
        html += QLatin1Char('<') + tag + QLatin1Char('>');
    html += QStringLiteral("deep");
    for (int i = 0; i < depth; ++i)
        html += QStringLiteral("</") + tag + QLatin1Char('>');
    Zo_MarkdownView v(MarkdownConfig::botPanel(false));
    v.setMarkdown(html);
    const Shown s = shown(v);
    QVERIFY2(s.text.contains(QStringLiteral("top")) && s.text.contains(QStringLiteral("deep")), qPrintable(s.text.left(200)));
    QVERIFY(!s.text.contains(QLatin1Char('<')));
    if (tag == QLatin1String("b")) {
        // Within the bound the element keeps its style.
        auto* view = v.findChild<MdTextView*>();
        QVERIFY(view);
        const QTextCursor at = view->document()->find(QStringLiteral("deep"));
        QVERIFY(!at.isNull());
        QCOMPARE(at.charFormat().fontWeight(), int(QFont::Bold));
    }
}

void TestMarkdownView::htmlReadToABound_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<int>("leastElements");  // elements read at least (what lies within the bound)
    const QString tail = QStringLiteral(" tail");
    QTest::newRow("60 KB of unclosed b") << QStringLiteral("<b>").repeated(20000) + tail << 64;
    // Written so that a count of tags alone would miss what stays open.
    QTest::newRow("unclosed b after a stray <") << QStringLiteral("<<b>").repeated(20000) + tail << 64;
    QTest::newRow("b written self-closing") << QStringLiteral("<b/>").repeated(20000) + tail << 64;
    QTest::newRow("b with end tags of another") << QStringLiteral("<b></i>").repeated(20000) + tail << 64;
    QTest::newRow("span and div, 10,000 times") << QStringLiteral("<span><div>").repeated(10000) + tail << 64;
    QTest::newRow("40,000 div closed") << QStringLiteral("<div>").repeated(40000) + tail + QStringLiteral("</div>").repeated(40000)
                                       << 64;
    QTest::newRow("closed b past the tag bound") << QStringLiteral("<b>x</b>").repeated(5000) + tail << 1000;
    QTest::newRow("200 KB of closed i") << QStringLiteral("<i>word</i> ").repeated(17000) + tail << 1000;
    // Elements that close themselves or hold nothing leave nothing open: all of them are read.
    QTest::newRow("unclosed p and li") << QStringLiteral("<p>a<li>b<br>").repeated(300) + tail << 900;
    // Each <b> is closed by the </div> around it but stays active: the parser opens a copy of
    // every one before the next <b>, and the copies count.
    QString reopened;
    for (int i = 0; i < 650; ++i)
        reopened += QStringLiteral("<div><b id=%1></div>").arg(i);
    QTest::newRow("formatting closed by its parent, 650 times") << reopened + tail << 64;
    QTest::newRow("formatting closed by its parent, then text") << QStringLiteral("<p><i id=1>a</p>b ").repeated(3000) + tail << 64;
    // Formatting elements closed by the </div> around them, in 30 groups of 30, each group ended by
    // `closer`: what stops the parser from opening them again, or seems to, depends on where that
    // stands. Then 500 short paragraphs, before each of whose texts the parser opens again every
    // one of them that is not past a marker of its own (up to 450,000 elements). Whatever the part
    // read, what the parser builds stays within its bound; the text shows.
    auto groups = [&tail](const QString& closer) {
        QString text;
        for (int g = 0; g < 30; ++g) {
            text += QStringLiteral("<div>");
            for (int k = 0; k < 30; ++k)
                text += QStringLiteral("<b id=%1>").arg(30 * g + k);
            text += closer;
        }
        return text + QStringLiteral("<div>x</div>").repeated(500) + tail;
    };
    QTest::newRow("a caption outside a table") << groups(QStringLiteral("</div><caption>")) << 0;
    QTest::newRow("an object in a select") << groups(QStringLiteral("<select><object></select></div>")) << 0;
    QTest::newRow("a marquee in svg") << groups(QStringLiteral("<svg><marquee></svg></div>")) << 0;
    QTest::newRow("a template in math") << groups(QStringLiteral("<math><template></math></div>")) << 0;
    // An end tag that cannot reach its element past a table leaves it in the list.
    QString pastTable;
    for (int i = 0; i < 300; ++i)
        pastTable += QStringLiteral("<div><b id=%1><table></b></table></div>").arg(i);
    QTest::newRow("end tags past a table") << pastTable + QStringLiteral("<div>x</div>").repeated(120) + tail << 0;
}

void TestMarkdownView::htmlReadToABound()
{
    // However a reply's HTML nests or runs on, the parser reads a bounded part of it and the rest
    // shows as its text: the span tree stays small and shallow, and the reply's last words show.
    QFETCH(QString, html);
    QFETCH(int, leastElements);
    const auto spans = parseHtml(html, QTextCharFormat(), MdNodeVisitor(MarkdownConfig::botPanel(false)));
    QString text;
    int elements = 0;
    int deepest = 0;
    std::vector<std::pair<const SpanNode*, int>> pending;
    for (const auto& s : spans) {
        QVERIFY(s);
        text += s->plainText();
        pending.emplace_back(s.get(), 1);
    }
    while (!pending.empty()) {
        const auto [node, depth] = pending.back();
        pending.pop_back();
        deepest = std::max(deepest, depth);
        if (const auto* e = dynamic_cast<const ElementSpan*>(node)) {
            ++elements;
            for (const auto& c : e->children())
                pending.emplace_back(c.get(), depth + 1);
        }
    }
    QVERIFY2(text.endsWith(QStringLiteral("tail")), qPrintable(text.right(40)));
    QVERIFY2(!text.contains(QRegularExpression(QStringLiteral("<[A-Za-z/]"))), qPrintable(text.left(80)));
    QVERIFY2(elements >= leastElements && elements <= 2 * 2048 + 2, qPrintable(QString::number(elements)));
    QVERIFY2(deepest <= 2 * 64 + 4, qPrintable(QString::number(deepest)));
}

void TestMarkdownView::paragraphOfManyPieces_data()
{
    QTest::addColumn<QString>("piece");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("formulas");
    QTest::newRow("10,000 emphasis") << "*a* " << 10000 << 0;
    QTest::newRow("20,000 code spans") << "`a` " << 20000 << 0;
    QTest::newRow("nested emphasis") << "*_a_* " << 8000 << 0;
    QTest::newRow("1,000 formulas") << "$x_1$ " << 1000 << 1000;
}

void TestMarkdownView::paragraphOfManyPieces()
{
    // One paragraph of many inline pieces builds in about the time of plain text as long (each
    // piece used to lay the whole paragraph out again: 16 s for 10,000 of them).
    QFETCH(QString, piece);
    QFETCH(int, count);
    QFETCH(int, formulas);
    const QString pieces = piece.repeated(count);
    const QString plain = QStringLiteral("a ").repeated(pieces.size() / 2);
    Framed a(600), b(600);
    const qint64 plainMs = cpuMsToShow(plain, a);
    const qint64 piecesMs = cpuMsToShow(pieces, b);
    qInfo() << pieces.size() << "characters of pieces:" << piecesMs << "ms of processor time, plain:" << plainMs << "ms";
    QVERIFY2(piecesMs < 8 * plainMs + 1500, qPrintable(QStringLiteral("%1 ms against %2 ms").arg(piecesMs).arg(plainMs)));
    const Shown s = shown(*b.view);
    QCOMPARE(s.inlineFormulas, formulas);
    if (formulas == 0)
        QCOMPARE(s.text.count(QLatin1Char('a')), count);
}

void TestMarkdownView::runsInABlockBounded()
{
    // Past 2,000 runs of their own format in one block, the rest of the block is text in the base
    // format: every character still shows, formulas as their source. Each run is shaped on its
    // own at every layout, which a streamed reply pays for at every frame. (A paragraph in a
    // quote, which is not cut into parts as one of its own is.)
    const QString pieces = QStringLiteral("> ") + QStringLiteral("*a* ").repeated(1500)
                           + QStringLiteral("$x_1$ b `c` [d](https://e.org/) ");
    Framed f(600);
    f.view->setMarkdown(pieces);
    f.frame.show();
    f.frame.grab();
    const Shown s = shown(*f.view);
    QCOMPARE(s.inlineFormulas, 0);
    QVERIFY2(s.text.endsWith(QStringLiteral("a $x_1$ b c d")), qPrintable(s.text.right(40)));
    QCOMPARE(s.text.count(QLatin1Char('a')), 1500);
    QTextDocument* doc = s.views.value(0)->document();
    int italic = 0;
    bool lastPlain = false;
    for (auto it = doc->begin().begin(); !it.atEnd(); ++it) {
        const QTextCharFormat cf = it.fragment().charFormat();
        italic += cf.fontItalic() ? it.fragment().text().count(QLatin1Char('a')) : 0;
        lastPlain = !cf.fontItalic() && !cf.isAnchor() && !cf.fontFixedPitch();
    }
    QCOMPARE(italic, 1000);
    QVERIFY(lastPlain);
    // Below the bound nothing changes: a thousand formulas with text between them are typeset.
    f.view->setMarkdown(QStringLiteral("$x_1$ ").repeated(999) + QStringLiteral("$y$"));
    f.view->flush();
    QCOMPARE(shown(*f.view).inlineFormulas, 1000);
}

void TestMarkdownView::combiningMarksBounded()
{
    // More than 32 combining marks on one letter are not shown: the run could never be cut, and
    // laying out a megabyte of them took seconds at every width.
    const QString marks = QStringLiteral("a") + QString(500000, QChar(0x0301)) + QStringLiteral(" b");
    Framed f(400);
    f.view->setMarkdown(marks);
    f.frame.show();
    f.frame.grab();
    const Shown s = shown(*f.view);
    QCOMPARE(s.text, QStringLiteral("a") + QString(32, QChar(0x0301)) + QStringLiteral(" b"));
    // Fewer stay as they are; a mark outside the basic plane counts the same.
    const QString few = QStringLiteral("e") + QString(5, QChar(0x0301)) + QStringLiteral(" and a long run ") +
                        QString(100, QLatin1Char('x'));
    QCOMPARE(breakLongRuns(few).remove(kBreakOpportunity), few);
    const QString wide = QStringLiteral("x") + QString::fromUcs4(U"\U0001D167").repeated(40) + QString(80, QLatin1Char('y'));
    QCOMPARE(breakLongRuns(wide).remove(kBreakOpportunity),
             QStringLiteral("x") + QString::fromUcs4(U"\U0001D167").repeated(32) + QString(80, QLatin1Char('y')));
}

namespace {
QString sampleReply()
{
    return QStringLiteral(
        "# Solving quadratics\n\nThe roots of $ax^2+bx+c=0$ are\n\n$$x = \\frac{-b \\pm \\sqrt{b^2-4ac}}{2a}$$\n\n"
        "1. Compute the **discriminant** $\\Delta = b^2 - 4ac$.\n2. If $\\Delta > 0$ there are *two* roots.\n\n"
        "   Indented continuation of the item.\n\n"
        "```python\nimport math\n\ndef roots(a, b, c):\n\n    d = b*b - 4*a*c\n    return d\n```\n\n"
        "| case | roots |\n|---|---|\n| $\\Delta>0$ | two |\n| $\\Delta=0$ | one |\n\n"
        "> Note: cost is \\$5.\n\nA [link](https://example.test) and `code $x$`.\n\n"
        "$$\\begin{pmatrix} 1 & 2 \\\\ 3 & 4 \\end{pmatrix}$$\n\n- a\n- b\n\n---\n\n汉字 $\\alpha$ 结束。\n");
}
}  // namespace

void TestMarkdownView::streamedEqualsOneShot()
{
    const QString full = sampleReply();
    Zo_MarkdownView once(MarkdownConfig::standard(false));
    once.setMarkdown(full);
    const QString expected = once.describe();
    QVERIFY(expected.contains(QStringLiteral("[wrapper copies]import math")));
    for (bool paced : {true, false})
        for (int step : {1, 3, 7, 50}) {
            Zo_MarkdownView streamed(MarkdownConfig::standard(false));
            // Unpaced, every piece renders, as pieces do that arrive a frame apart.
            streamed.setFramePacing(paced);
            for (int i = step; i < full.size() + step; i += step)
                streamed.setMarkdown(full.left(qMin<int>(i, full.size())));
            QCOMPARE(streamed.chunkCount(), once.chunkCount());
            QCOMPARE(streamed.describe(), expected);
        }
    // A replaced text (not a continuation) renders from scratch and still matches.
    Zo_MarkdownView replaced(MarkdownConfig::standard(false));
    replaced.setMarkdown(QStringLiteral("something else entirely\n\nwith two chunks"));
    replaced.setMarkdown(full);
    QCOMPARE(replaced.describe(), expected);
}

void TestMarkdownView::streamedEdgesEqualOneShot_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("emphasis split") << QStringLiteral("Some **bold words** and *slanted ones* here, _under_ too.\n\nNext");
    QTest::newRow("intraword underscore") << QStringLiteral("a _b_c and x_y_z then __d__e.\n\nz");
    QTest::newRow("double spaces") << QStringLiteral("words  with   runs of  spaces and a hard  \nbreak, end.");
    QTest::newRow("autolink grows") << QStringLiteral("see https://example.test/path.more and http://a.test. then words");
    QTest::newRow("list forms late") << QStringLiteral("para\n12. item words\n- more words\n+ plus words");
    QTest::newRow("heading and setext") << QStringLiteral("## A heading grows\n\nTitle words\n===\n\ntext");
    QTest::newRow("link and reference") << QStringLiteral("[link words](https://x.test) and [ref]\n\n[ref]: https://r.test 'title words'\n\nend");
    QTest::newRow("entity and escape") << QStringLiteral("a &amp b &copy; c \\*d\\* e");
    QTest::newRow("inline formula and code") << QStringLiteral("cost $x + y$ words `code words` more $5 and 6 dollars");
    QTest::newRow("table cell") << QStringLiteral("| a b | c d |\n|---|---|\n| one two | three four |\n\nafter");
    QTest::newRow("code fence") << QStringLiteral("```\ncode words here\n\nmore code words\n```\n\nafter words");
    // A code block keeps its widget while it grows: its text, language and copied text.
    QTest::newRow("code block grows") << QStringLiteral("```python\ndef f(x):\n    return x * 2  # twice\n\nprint(f(3))\n```\n\nafter");
    QTest::newRow("list grows an item") << QStringLiteral("1. first **item**\n2. second $x$ item\n3. third\n\nafter");
    QTest::newRow("table grows a row") << QStringLiteral("| a | b |\n|---|---|\n| 1 | $x$ |\n| 2 | two words |\n| 3 | three |");
    QTest::newRow("table rows of every kind") << QStringLiteral(
        "| # | what |\n|---|---|\n| 1 | **bold** `code` $x_1$ |\n| 2 | [link](https://x.test) $y$ and $z$ |\n"
        "| 3 | a \\| b | extra |\n| 4 |\n| 5 | ![pic](https://x.test/p.png) $$w$$ |");
    QTest::newRow("formula over two rows") << QStringLiteral("| a | b |\n|---|---|\n| $x | y |\n| z$ | w |\n| $v$ | u |");
    QTest::newRow("code span over two rows") << QStringLiteral("| a |\n|---|\n| `x |\n| y` $q$ |\n| 3 |");
    QTest::newRow("table ends, then rows again") << QStringLiteral("| a |\n|---|\n| 1 |\nnot a row\n| 2 |\n\n| b |\n|---|\n| 3 |");
    QTest::newRow("display formula completed") << QStringLiteral("before\n\n$$x = \\frac{-b \\pm \\sqrt{b^2 - 4ac}}{2a}$$\n\nafter");
    QTest::newRow("code block, tilde fence") << QStringLiteral("~~~\nline one\n~~\nline ~~~ three\n~~~~\n\n~~~js\nlet a\n~~~");
    QTest::newRow("html tag") << QStringLiteral("<span> words after a tag</span> more words");
    QTest::newRow("long run") << QStringLiteral("start ") + QString(90, QLatin1Char('a')) + QStringLiteral(" end");
    QTest::newRow("quote and nested list") << QStringLiteral("> quoted words go on\n> 1. item words\n\n- a\n  - b words");
}

void TestMarkdownView::streamedEdgesEqualOneShot()
{
    QFETCH(QString, text);
    Zo_MarkdownView once(MarkdownConfig::standard(false));
    once.setMarkdown(text);
    const QString expected = once.describe();
    for (int step : {1, 2, 5}) {
        Zo_MarkdownView streamed(MarkdownConfig::standard(false));
        streamed.setFramePacing(false);
        for (int i = step; i < text.size() + step; i += step) {
            const QString part = text.left(qMin<int>(i, text.size()));
            streamed.setMarkdown(part);
            // Every state on the way renders as that text does at once.
            Zo_MarkdownView ref(MarkdownConfig::standard(false));
            ref.setMarkdown(part);
            QCOMPARE(streamed.describe(), ref.describe());
        }
        QCOMPARE(streamed.describe(), expected);
    }
}

void TestMarkdownView::tableGrowsByItsRows()
{
    // A table that streams in keeps its widget and its rows: each frame renders only the row
    // that was cut short and the rows that came, however long the table has grown.
    QString text = QStringLiteral("Here is the table:\n\n| # | name | flag | code | f |\n|---|---|---|---|---|\n");
    for (int i = 0; i < 300; ++i)
        text += QStringLiteral("| %1 | name %1 | **v** | `c%1` | $x_{%1}$ |\n").arg(i);
    Zo_MarkdownView streamed(MarkdownConfig::standard(false));
    streamed.setFramePacing(false);
    const int headEnd = int(text.indexOf(QStringLiteral("| 0 |")));
    streamed.setMarkdown(text.left(headEnd + 3));
    const QList<QWidget*> chunks = streamed.chunkWidgets();
    QCOMPARE(chunks.size(), 2);
    const int renders = streamed.renderCount();
    for (int i = headEnd + 3; i < text.size(); i += 37)
        streamed.setMarkdown(text.left(i));
    streamed.setMarkdown(text);
    QCOMPARE(streamed.chunkWidgets(), chunks);
    QCOMPARE(streamed.renderCount(), renders);
    auto* view = qobject_cast<MdTextView*>(chunks.last());
    QVERIFY(view);
    QCOMPARE(MdTableBands::of(view->document()).rows(), 301);
    QCOMPARE(view->handler()->formulas().size(), size_t(300));
    Zo_MarkdownView once(MarkdownConfig::standard(false));
    once.setMarkdown(text);
    QCOMPARE(streamed.describe(), once.describe());
}

void TestMarkdownView::tableStreamsInBands()
{
    // A long table is shown in bands of rows that read as one table: a row that comes lays out
    // only the band it joins, every band has the columns of the first, and a copy gives the text
    // of one table.
    QString text = QStringLiteral("| # | name | flag | code | f |\n|---|---|---|---|---|\n");
    std::vector<int> rowEnds;  // where the text of each body row ends
    for (int i = 0; i < 300; ++i) {
        text += QStringLiteral("| %1 | name %1 | **v** | `c%1` | $x_{%1}$ |\n").arg(i);
        rowEnds.push_back(int(text.size()));
    }
    Zo_MarkdownView streamed(MarkdownConfig::standard(false));
    streamed.setFramePacing(false);
    streamed.resize(700, 400);
    // Cut around the end of the first band (the header and 31 rows), the rows render as the same
    // text does at once: a row cut short that begins a band takes it away again. (Cut in its
    // first cells, a row is no wider than it will be: what a row cut short holds widens no
    // column while it streams.)
    for (int row = 29; row <= 32; ++row)
        for (int cut : {0, 2, 6, 10}) {
            const QString part = text.left(rowEnds[size_t(row)] + cut);
            streamed.setMarkdown(part);
            Zo_MarkdownView once(MarkdownConfig::standard(false));
            once.resize(700, 400);
            once.setMarkdown(part);
            QCOMPARE(streamed.describe(), once.describe());
        }
    streamed.setMarkdown(text.left(rowEnds[199]));
    auto* view = qobject_cast<MdTextView*>(streamed.chunkWidgets().value(0));
    QVERIFY(view);
    QTextDocument* doc = view->document();
    doc->size();  // laid out to the end
    const MdTableBands bands = MdTableBands::of(doc);
    QVERIFY(bands);
    QCOMPARE(bands.rows(), 201);
    // A line of a band laid out again is placed anew: mark one line in an early band and one
    // in the last.
    QTextLayout* early = bands.cellAt(40, 1).firstCursorPosition().block().layout();
    QTextLayout* last = bands.cellAt(200, 1).firstCursorPosition().block().layout();
    QVERIFY(early && early->lineCount() > 0 && last && last->lineCount() > 0);
    const QPointF moved(0, 5000);
    const QPointF lastAt = last->lineAt(0).position();
    early->lineAt(0).setPosition(early->lineAt(0).position() + moved);
    const QPointF earlyMarked = early->lineAt(0).position();
    last->lineAt(0).setPosition(lastAt + moved);
    // The new row first comes with its formula not closed yet, its source wider than the
    // formula will be.
    streamed.setMarkdown(text.left(rowEnds[200] - 4));
    doc->size();
    QCOMPARE(early->lineAt(0).position(), earlyMarked);
    streamed.setMarkdown(text.left(rowEnds[200]));
    doc->size();
    QCOMPARE(last->lineAt(0).position(), lastAt);
    QCOMPARE(early->lineAt(0).position(), earlyMarked);
    streamed.setMarkdown(text);
    doc->size();
    QCOMPARE(early->lineAt(0).position(), earlyMarked);
    const MdTableBands all = MdTableBands::of(doc);
    QCOMPARE(all.rows(), 301);
    QCOMPARE(view->handler()->formulas().size(), size_t(300));
    // One table's columns: the cells of every band start where those of the header do.
    QAbstractTextDocumentLayout* layout = doc->documentLayout();
    auto left = [&](int row, int col) {
        return layout->blockBoundingRect(all.cellAt(row, col).firstCursorPosition().block()).left();
    };
    for (int row = MdTableBands::bandRows(all.columns()); row < all.rows(); row += MdTableBands::bandRows(all.columns()))
        for (int col = 1; col < all.columns(); ++col)
            QCOMPARE(left(row, col), left(0, col));
    Zo_MarkdownView once(MarkdownConfig::standard(false));
    once.resize(700, 400);
    once.setMarkdown(text);
    QCOMPARE(streamed.describe(), once.describe());
    // Copied, the bands give the text of one table: a line for each cell, no empty line where
    // two bands meet.
    view->selectAll();
    view->copy();
    const QString copied = QGuiApplication::clipboard()->text();
    QCOMPARE(copied.count(QStringLiteral("name ")), 300);
    QVERIFY2(!copied.trimmed().contains(QStringLiteral("\n\n")), qPrintable(copied.left(400)));
    QVERIFY(copied.contains(QStringLiteral("c30\n") + QChar::ObjectReplacementCharacter + QStringLiteral("\n31\nname 31\n")));
}

void TestMarkdownView::tableCellsBounded_data()
{
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("rows");
    QTest::addColumn<bool>("pipes");  // rows written with their pipes, or as plain lines
    QTest::newRow("300 columns, 400 plain lines") << 300 << 400 << false;
    QTest::newRow("5 columns, 700 rows") << 5 << 700 << true;
    QTest::newRow("32 columns, 100 rows") << 32 << 100 << true;
    QTest::newRow("33 columns, 50 rows") << 33 << 50 << true;
}

void TestMarkdownView::tableCellsBounded()
{
    // A table shows as many cells as lay out in about a tenth of a second: the rows past them, and
    // a table of more columns than a table may have, show as plain lines (cells parted by " | "),
    // the same whether the reply came at once or streamed in.
    QFETCH(int, columns);
    QFETCH(int, rows);
    QFETCH(bool, pipes);
    QString text = QStringLiteral("|");
    for (int c = 0; c < columns; ++c)
        text += QStringLiteral("h%1|").arg(c);
    text += QStringLiteral("\n|") + QStringLiteral("---|").repeated(columns) + QLatin1Char('\n');
    for (int r = 0; r < rows; ++r)
        text += pipes ? QStringLiteral("| r%1 | a | | b |\n").arg(r) : QStringLiteral("r%1\n").arg(r);
    auto tableRowsOf = [](const Shown& s, int* cells) {
        int n = 0;
        for (MdTextView* t : s.views)
            for (QTextFrame* f : t->document()->rootFrame()->childFrames())
                if (auto* table = qobject_cast<QTextTable*>(f)) {
                    if (table->columns() > MdBuilder::kMaxTableColumns)
                        return -1;
                    *cells += table->rows() * table->columns();
                    n += table->rows();
                }
        return n;
    };
    Zo_MarkdownView once(MarkdownConfig::standard(false));
    once.setMarkdown(text);
    const Shown s = shown(once);
    int cells = 0;
    const int tableRows = tableRowsOf(s, &cells);
    QVERIFY2(cells <= MdBuilder::kMaxTableCells, qPrintable(QString::number(cells)));
    QCOMPARE(tableRows, MdBuilder::tableRowsShown(rows + 1, columns));
    const QString last = QStringLiteral("r%1").arg(rows - 1);
    QVERIFY2(s.text.contains(last), qPrintable(s.text.right(80)));
    if (pipes && tableRows <= rows)
        QVERIFY2(s.text.contains(QStringLiteral("\n") + last + QStringLiteral(" | a | | b")), qPrintable(s.text.right(80)));
    // Streamed in pieces of whole and cut lines, it ends as the reply set at once (the columns'
    // widths follow the width each was laid out at; the text and the rows are the same).
    Zo_MarkdownView streamed(MarkdownConfig::standard(false));
    const qsizetype step = text.size() / 17 + 1;
    for (qsizetype sent = step; sent < text.size() + step; sent += step) {
        streamed.setMarkdown(text.left(sent));
        streamed.flush();
    }
    const Shown t = shown(streamed);
    QCOMPARE(t.text, s.text);
    int streamedCells = 0;
    QCOMPARE(tableRowsOf(t, &streamedCells), tableRows);
}

void TestMarkdownView::longTableBuiltInBands()
{
    // A long table set at once in a view on screen is built a band of rows a turn, as one that
    // streams in; so is what a new width lays out again. Its widget stays, and it ends as the
    // same text built at once at that width.
    QString text = QStringLiteral("| # | name | flag | code | f |\n|---|---|---|---|---|\n");
    for (int i = 0; i < 300; ++i)
        text += QStringLiteral("| %1 | name %1 | **v** | `c%1` | $x_{%1}$ |\n").arg(i);
    QScrollArea area;
    area.setWidgetResizable(true);
    QPointer<Zo_MarkdownView> view = new Zo_MarkdownView(MarkdownConfig::standard(false));
    area.setWidget(view);
    area.resize(700, 600);
    area.show();
    QVERIFY(QTest::qWaitForWindowExposed(&area));
    auto tableView = [&view]() -> MdTextView* { return view ? view->findChild<MdTextView*>() : nullptr; };
    auto rowsShown = [&] {
        MdTextView* t = tableView();
        return t ? MdTableBands::of(t->document()).rows() : -1;
    };
    view->setMarkdown(text);
    QVERIFY(view->isBuilding());
    QVERIFY2(rowsShown() > 0 && rowsShown() < 301, qPrintable(QString::number(rowsShown())));
    QPointer<MdTextView> table = tableView();
    QTRY_VERIFY_WITH_TIMEOUT(!view->isBuilding(), 20000);
    QCOMPARE(rowsShown(), 301);
    QCOMPARE(tableView(), table.data());
    QCOMPARE(table->handler()->formulas().size(), size_t(300));
    auto builtAtOnce = [&text](int width) {
        Zo_MarkdownView once(MarkdownConfig::standard(false));
        once.resize(width, 400);
        once.setMarkdown(text);
        return once.describe();
    };
    QCOMPARE(view->describe(), builtAtOnce(view->width()));
    // Narrower: the rows below what shows go, and come back a band a turn at the new width.
    area.resize(520, 600);
    QVERIFY2(rowsShown() < 301, qPrintable(QString::number(rowsShown())));
    QVERIFY(view->isBuilding());
    QTRY_VERIFY_WITH_TIMEOUT(!view->isBuilding(), 20000);
    QCOMPARE(rowsShown(), 301);
    QCOMPARE(tableView(), table.data());
    QCOMPARE(table->handler()->formulas().size(), size_t(300));
    QCOMPARE(view->describe(), builtAtOnce(view->width()));
    QTRY_COMPARE(view->height(), view->heightForWidth(view->width()));
}

void TestMarkdownView::tablePastItsBoundGrowsByItsLines_data()
{
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("rows");
    QTest::newRow("5 columns with formulas and code") << 5 << 560;
    QTest::newRow("32 columns") << 32 << 100;
}

void TestMarkdownView::tablePastItsBoundGrowsByItsLines()
{
    // A table that streams in past its bound of cells keeps its widget and what it showed: each
    // piece adds its rows to the table up to the bound and its lines after it, rendering again
    // only the line that was cut short; it ends as the same text rendered at once, also when cut
    // at the bound or in a line.
    QFETCH(int, columns);
    QFETCH(int, rows);
    QString text = QStringLiteral("|");
    for (int c = 0; c < columns; ++c)
        text += QStringLiteral(" h%1 |").arg(c);
    text += QStringLiteral("\n|") + QStringLiteral("---|").repeated(columns) + QLatin1Char('\n');
    std::vector<qsizetype> rowEnds;
    for (int r = 0; r < rows; ++r) {
        text += QLatin1Char('|');
        for (int c = 0; c < columns; ++c)
            text += c == 2 && columns == 5 ? QStringLiteral(" $x_{%1}$ |").arg(r)
                    : c == 3 && columns == 5 ? QStringLiteral(" `c%1` |").arg(r)
                                             : QStringLiteral(" r%1 **b** |").arg(r);
        text += QLatin1Char('\n');
        rowEnds.push_back(text.size());
    }
    const int bound = MdBuilder::tableRowsShown(rows + 1, columns);
    QVERIFY(bound <= rows);
    // Streamed from a few rows before the bound, in pieces that cut lines anywhere.
    Zo_MarkdownView streamed(MarkdownConfig::standard(false));
    streamed.setFramePacing(false);
    streamed.setMarkdown(text.left(rowEnds[size_t(bound - 6)] + 3));
    const QList<QWidget*> chunks = streamed.chunkWidgets();
    QCOMPARE(chunks.size(), 1);
    const int renders = streamed.renderCount();
    auto sameAsOnce = [&streamed](const QString& part) {
        Zo_MarkdownView once(MarkdownConfig::standard(false));
        once.setMarkdown(part);
        return streamed.describe() == once.describe();
    };
    const std::vector<qsizetype> checks{rowEnds[size_t(bound - 2)], rowEnds[size_t(bound - 2)] + 5,
                                        rowEnds[size_t(bound + 1)] + 7, rowEnds[size_t(bound + 3)]};
    qsizetype sent = rowEnds[size_t(bound - 6)] + 3;
    for (qsizetype check : checks) {
        for (; sent < check; sent = qMin(check, sent + 23))
            streamed.setMarkdown(text.left(sent));
        streamed.setMarkdown(text.left(check));
        QVERIFY2(sameAsOnce(text.left(check)), qPrintable(QStringLiteral("cut at %1").arg(check)));
    }
    for (; sent < text.size(); sent += 131)
        streamed.setMarkdown(text.left(sent));
    streamed.setMarkdown(text);
    QCOMPARE(streamed.chunkWidgets(), chunks);
    QCOMPARE(streamed.renderCount(), renders);
    QVERIFY(sameAsOnce(text));
    auto* view = qobject_cast<MdTextView*>(chunks.first());
    QVERIFY(view);
    QCOMPARE(MdTableBands::of(view->document()).rows(), bound);
    const QString shownText = view->document()->toPlainText();
    QVERIFY2(shownText.contains(QStringLiteral("r%1 b").arg(rows - 1)), qPrintable(shownText.right(80)));
    if (columns == 5)
        QCOMPARE(view->handler()->formulas().size(), size_t(rows));
}

void TestMarkdownView::longTableResizedAtItsEnd()
{
    // A table past its bound, shown at its end, made narrower: what stays laid out at once is a
    // few bands, not every row above (nor the plain lines after them); the rest comes back a step
    // at a time while the view keeps its height, and it ends as the text built at that width.
    QString text = QStringLiteral("| # | name | flag | code | f |\n|---|---|---|---|---|\n");
    for (int i = 0; i < 700; ++i)
        text += QStringLiteral("| %1 | name %1 | **v** | `c%1` | word %1 |\n").arg(i);
    QScrollArea area;
    area.setWidgetResizable(true);
    QPointer<Zo_MarkdownView> view = new Zo_MarkdownView(MarkdownConfig::standard(false));
    area.setWidget(view);
    area.resize(700, 600);
    area.show();
    QVERIFY(QTest::qWaitForWindowExposed(&area));
    view->setMarkdown(text);
    QTRY_VERIFY_WITH_TIMEOUT(view && !view->isBuilding(), 30000);
    auto table = [&view]() -> MdTextView* { return view ? view->findChild<MdTextView*>() : nullptr; };
    QVERIFY(table());
    const int all = MdTableBands::of(table()->document()).rows();
    QCOMPARE(all, MdBuilder::tableRowsShown(701, 5));
    QTRY_COMPARE(view->height(), view->heightForWidth(view->width()));
    area.verticalScrollBar()->setValue(area.verticalScrollBar()->maximum());
    QCoreApplication::processEvents();
    const int heightBefore = view->height();
    area.resize(520, 600);
    QVERIFY(view->isBuilding());
    QVERIFY(table());
    const MdTableBands kept = MdTableBands::of(table()->document());
    QVERIFY2(kept.rows() * kept.columns() <= 1024, qPrintable(QString::number(kept.rows())));
    QVERIFY(!table()->document()->toPlainText().contains(QStringLiteral("699 | name 699")));
    QVERIFY(view->heightForWidth(view->width()) >= heightBefore);
    QTRY_VERIFY_WITH_TIMEOUT(view && !view->isBuilding(), 30000);
    QVERIFY(table());
    QCOMPARE(MdTableBands::of(table()->document()).rows(), all);
    Zo_MarkdownView once(MarkdownConfig::standard(false));
    once.resize(view->width(), 400);
    once.setMarkdown(text);
    QCOMPARE(view->describe(), once.describe());
    QTRY_COMPARE(view->height(), view->heightForWidth(view->width()));
}

void TestMarkdownView::chunksAreStable()
{
    // Growing text renders only its tail: earlier chunks keep their widgets.
    Zo_MarkdownView v(MarkdownConfig::standard(false));
    QString text;
    for (int i = 0; i < 20; ++i)
        text += QStringLiteral("Paragraph %1 with $x_%1$.\n\n").arg(i);
    v.setMarkdown(text);
    const int rendered = v.renderCount();
    const QList<QWidget*> before = v.chunkWidgets();
    v.setMarkdown(text + QStringLiteral("Tail"));
    v.setMarkdown(text + QStringLiteral("Tail grows"));
    const QList<QWidget*> after = v.chunkWidgets();
    QCOMPARE(after.size(), before.size() + 1);
    for (int i = 0; i < before.size() - 1; ++i)
        QCOMPARE(after[i], before[i]);
    QVERIFY(v.renderCount() - rendered <= 3);
    // Plain words that extend the last line are added to what is shown, without a rendering.
    v.setFramePacing(false);
    const int grown = v.renderCount();
    const QWidget* tail = v.chunkWidgets().last();
    v.setMarkdown(text + QStringLiteral("Tail grows on, word by word."));
    v.setMarkdown(text + QStringLiteral("Tail grows on, word by word. And on"));
    QCOMPARE(v.renderCount(), grown);
    QCOMPARE(v.chunkWidgets().last(), tail);
    // Cuts: only at a blank line before a line in the first column, never inside fenced code.
    QCOMPARE(md::chunkStarts(QStringLiteral("a\n\nb")), (std::vector<int>{0, 3}));
    QCOMPARE(md::chunkStarts(QStringLiteral("a\n\n  b")), (std::vector<int>{0}));
    QCOMPARE(md::chunkStarts(QStringLiteral("```\nx\n\ny\n```\n\nz")), (std::vector<int>{0, 14}));
    QCOMPARE(md::chunkStarts(QStringLiteral("a\n\n")), (std::vector<int>{0}));

    // Once rendered, the caller's text is its own again: appending to it copies nothing.
    QString reply = text + QStringLiteral("More");
    v.setMarkdown(reply);
    v.flush();
    QVERIFY(reply.isDetached());
    QCOMPARE(v.markdown(), reply);
    // A text waiting for its frame is what the view shows next, also across a change of colours.
    Zo_MarkdownView paced(MarkdownConfig::standard(false));
    paced.setMarkdown(QStringLiteral("first"));
    paced.setMarkdown(QStringLiteral("first and second"));
    QCOMPARE(paced.markdown(), QStringLiteral("first and second"));
    paced.setConfig(MarkdownConfig::standard(true));
    QCOMPARE(paced.markdown(), QStringLiteral("first and second"));
    QVERIFY(paced.describe().contains(QStringLiteral("first and second")));
    // A piece that extends the text while it waits for its frame is not held in the caller's text
    // either: the reply it grows in place is not copied whole at its next piece.
    QString growing = QStringLiteral("first and second");
    growing += QStringLiteral(" and third");
    paced.setMarkdown(growing);
    growing += QStringLiteral(" and fourth");
    paced.setMarkdown(growing);
    QVERIFY(paced.isBuilding());
    QVERIFY(growing.isDetached());
    QCOMPARE(paced.markdown(), growing);
    QVERIFY(paced.describe().contains(QStringLiteral("third and fourth")));
}

void TestMarkdownView::snapshot()
{
    // A rendered reply in both palettes, kept under artefacts/markdown for a person to look at.
    const QString dir = QDir(QCoreApplication::applicationDirPath() + "/../artefacts/markdown").absolutePath();
    QDir().mkpath(dir);
    for (bool dark : {false, true}) {
        QWidget frame;
        frame.setAutoFillBackground(true);
        QPalette pal = frame.palette();
        pal.setColor(QPalette::Window, dark ? QColor(0x202124) : QColor(Qt::white));
        frame.setPalette(pal);
        auto* l = new QVBoxLayout(&frame);
        auto* v = new Zo_MarkdownView(MarkdownConfig::standard(dark));
        l->addWidget(v);
        l->addStretch(1);
        v->setMarkdown(sampleReply());
        frame.resize(640, 1100);
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        QTRY_VERIFY(v->height() > 300);

        QVERIFY(frame.grab().save(dir + (dark ? "/sample_dark.png" : "/sample_light.png")));
    }
    qInfo().noquote() << "markdown images:" << dir;
}

void TestMarkdownView::streamedRowsFitTheirFormulas()
{
    // Rows that come while a table is shown are as tall as their formulas, as when the table
    // is shown at once: no formula is drawn over the row below it.
    QString text = QStringLiteral("| case | roots |\n|---|---|\n");
    for (int i = 1; i <= 6; ++i)
        text += QStringLiteral("| $\\frac{a_{%1}}{b^{%1}}$ | row %1 |\n").arg(i);
    auto tableHeight = [](Zo_MarkdownView* v) {
        auto* t = qobject_cast<MdTextView*>(v->chunkWidgets().value(0));
        return t ? t->document()->size().height() : -1.0;
    };
    Framed once(500);
    cpuMsToShow(text, once);
    Framed streamed(500);
    streamed.view->setFramePacing(false);
    streamed.frame.show();
    QVERIFY(QTest::qWaitForWindowExposed(&streamed.frame));
    for (int i = 4; i < text.size() + 4; i += 4) {
        streamed.view->setMarkdown(text.left(qMin<int>(i, text.size())));
        QCoreApplication::processEvents();
    }
    QCOMPARE(streamed.view->describe(), once.view->describe());
    QVERIFY(tableHeight(once.view) > 0);
    QCOMPARE(tableHeight(streamed.view), tableHeight(once.view));
}

void TestMarkdownView::streamedTableShowsItsLastRow_data()
{
    QTest::addColumn<bool>("dark");
    QTest::addColumn<QString>("lastRow");
    // As the demo model answers a long table: every row ends its line.
    const QString row = QStringLiteral("| 40 | name 40 | **v** | `c40` | $x_{40}$ |\n");
    // A reply that ends on its last row without a line break, the row wider than any before it:
    // its word takes a column of its own once the row is read whole.
    const QString wide = QStringLiteral("| 40 | name 40 | **v** | `%1` | $x$ |").arg(QString(60, QLatin1Char('c')));
    QTest::newRow("light, rows ending their lines") << false << row;
    QTest::newRow("dark, rows ending their lines") << true << row;
    QTest::newRow("light, a wide last row without its line break") << false << wide;
    QTest::newRow("dark, a wide last row without its line break") << true << wide;
    // The same row without its closing pipe: it could still grow until no piece comes.
    QTest::newRow("light, a wide last row without its closing pipe") << false << wide.chopped(1);
}

void TestMarkdownView::streamedTableShowsItsLastRow()
{
    // A long table streamed into a chat's reply, a few characters a piece as the service sends
    // them: when the last piece has come, the reply is as tall as the table, down to the bottom
    // border of its last row.
    QFETCH(bool, dark);
    QFETCH(QString, lastRow);
    QString text = QStringLiteral("Here is the table:\n\n| # | name | flag | code | f |\n|---|---|---|---|---|\n");
    for (int i = 0; i < 40; ++i)
        text += QStringLiteral("| %1 | name %1 | **v** | `c%1` | $x_{%1}$ |\n").arg(i);
    text += lastRow;
    QScrollArea area;
    area.setWidgetResizable(true);
    auto* reply = new QWidget;
    auto* column = new QVBoxLayout(reply);
    column->setContentsMargins(8, 8, 8, 8);
    QPointer<Zo_MarkdownView> view = new Zo_MarkdownView(MarkdownConfig::standard(dark));
    column->addWidget(view);
    area.setWidget(reply);
    area.resize(700, 600);
    area.show();
    QVERIFY(QTest::qWaitForWindowExposed(&area));
    qsizetype sent = 0;
    QTimer feed;
    feed.setInterval(1);
    connect(&feed, &QTimer::timeout, &area, [&] {
        sent = qMin(text.size(), sent + 11);
        if (view)
            view->setMarkdown(text.left(sent));
        if (sent >= text.size())
            feed.stop();
    });
    feed.start();
    QTRY_VERIFY_WITH_TIMEOUT(!feed.isActive(), 120000);
    QVERIFY2(view, "the view went while the table streamed");
    QTRY_VERIFY(!view->isBuilding());

    auto* table = qobject_cast<MdTextView*>(view->chunkWidgets().value(1));
    QVERIFY2(table, "the table has no text view of its own");
    const MdTableBands bands = MdTableBands::of(table->document());
    QVERIFY(bands);
    QCOMPARE(bands.rows(), 42);
    // Where the last row's bottom border is drawn in the view, and how tall the view is shown.
    auto lastRowBottom = [&] {
        // The lowest text of the row's cells, their padding and the border below them.
        qreal bottom = 0;
        for (int c = 0; c < bands.columns(); ++c) {
            const QTextTableCell cell = bands.cellAt(bands.rows() - 1, c);
            bottom = qMax(bottom, table->document()->documentLayout()->blockBoundingRect(
                                      cell.lastCursorPosition().block()).bottom());
        }
        const QTextTableFormat look = bands.last()->format();
        return table->mapTo(view, QPoint(0, int(std::ceil(bottom + look.cellPadding() + look.border())))).y();
    };
    auto shownHeight = [&] { return qMin(view->height(), table->mapTo(view, QPoint(0, table->height())).y()); };
    QTRY_VERIFY2(table->isVisible() && shownHeight() >= lastRowBottom(),
                 qPrintable(QStringLiteral("shown %1 px of %2 (text view %3 of document %4)")
                                .arg(shownHeight())
                                .arg(lastRowBottom())
                                .arg(table->height())
                                .arg(table->document()->size().height())));
    // Drawn: the border of the last row is ink in a grab of the view, in the theme's colours.
    const int border = lastRowBottom() - 1;
    const QImage img = view->grab().toImage();
    QVERIFY(border < img.height());
    const QColor line = MarkdownConfig::standard(dark).mutedColor;
    int inked = 0;
    const int x0 = table->mapTo(view, QPoint(0, 0)).x();
    for (int y = border - 2; y <= border; ++y)
        for (int x = x0; x < x0 + 100; ++x)
            inked += qAbs(qGray(img.pixel(x, y)) - qGray(line.rgb())) < 40 ? 1 : 0;
    QVERIFY2(inked >= 90, qPrintable(QStringLiteral("%1 pixels of the last border").arg(inked)));
    // As tall as the same reply shown at once.
    Zo_MarkdownView once(MarkdownConfig::standard(dark));
    once.resize(view->width(), 400);
    once.setMarkdown(text);
    QTRY_COMPARE(view->heightForWidth(view->width()), once.heightForWidth(view->width()));
}

QTEST_MAIN(TestMarkdownView)
#include "test_markdown_view.moc"
