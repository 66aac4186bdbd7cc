// ctest-label: screen
// The study summary page: generation on opening, one request per paragraph, a failed load that
// starts nothing, stream ends that end the run, and translation.

#include "study/zo_study_summary.h"
#include "dialog_helpers.h"
#include "fixture.h"
#include "screen_check.h"
#include "gen_l10n/app_localizations.h"
#include "markdown/zo_markdown_view.h"
#include "kit/zo_common_controls.h"
#include "kit/zo_common_dialogs.h"
#include "kit/zo_theme.h"
#include "state/root_state.h"

#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScopeGuard>
#include <QToolButton>
#include <QTest>

namespace {

const char* const kRecord = "SPT000042/SPT000042/1000000000001.json";

TreeNodePtr recordNode(const QString& sentences)
{
    auto day = std::make_shared<TreeNodeData>();
    day->label = QStringLiteral("2024-09-06");
    auto node = std::make_shared<TreeNodeData>();
    node->label = QStringLiteral("22:13:20 时长0秒");
    node->filePath = QString::fromLatin1(kRecord);
    node->text = QStringLiteral("hello world");
    node->sentences = sentences;
    day->addChild(node);
    node->data = day;  // keeps the day alive with the node
    return node;
}

// Steps from `from` by `step` until `ink` holds; the number of steps, or -1 within `limit`.
int stepsToInk(const QImage& shot, QPoint from, QPoint step, int limit, const std::function<bool(QColor)>& ink)
{
    for (int i = 0; i < limit; ++i, from += step)
        if (shot.rect().contains(from) && ink(shot.pixelColor(from)))
            return i;
    return -1;
}

}  // namespace

class TestStudySummary : public QObject {
    Q_OBJECT
private slots:
    // The program's own style and palette, as the screens are shown in it.
    void initTestCase() { zo_theme::followInApplication(); }

    // No stored summary: a generation starts at once, one request per non-empty paragraph, each
    // paragraph's text ending in a line break.
    void generatesPerParagraph()
    {
        testsupport::ServiceFixture fx;
        fx.signInDemo();
        const QString transcript = QStringLiteral(
            R"([{"text":"A","sentences":[{"begin_time":0,"end_time":1,"text":"A"}]},)"
            R"({"text":"","sentences":[]},)"
            R"({"text":"B","sentences":[{"begin_time":0,"end_time":1,"text":"B"}]}])");
        QWidget window;
        auto* page = new Velnor_Summary(recordNode(transcript), fx.api.get(), {"-1", "生词表", "word_list"}, &window);
        window.show();
        QTRY_VERIFY(page->generating());
        QTRY_VERIFY(!page->generating());
        QCOMPARE(fx.standin.count("/summary"), 2);
        QVERIFY(page->summary().endsWith(QLatin1Char('\n')));
        QVERIFY(page->summary().contains(QStringLiteral("A")) && page->summary().contains(QStringLiteral("B")));

        // Translation in one piece, shown in its own box.
        page->chooseLanguage(QStringLiteral("English"));
        QTRY_VERIFY(!page->translation().isEmpty());
        QTRY_VERIFY(!page->translating());
        QVERIFY(page->translationView()->isVisibleTo(page));
    }

    // The next paragraph's request goes out as soon as "code" 0 ends the previous one, while that
    // stream is still open; "recover" is "true" on the first request actually sent.
    void nextParagraphOnItsEnd()
    {
        testsupport::ServiceFixture fx;
        fx.signInDemo();
        // The first answer ends with "code" 0 and then stays open for a long while.
        std::string body = R"({"code":1,"data":"first "})" "\n" R"({"code":0,"msg":"done"})" "\n";
        for (int i = 0; i < 60; ++i)
            body += R"({"code":2})" "\n";
        fx.standin.withData([&body](standin::Json& d) { d["stream_script"]["/summary"] = {{"body", body}, {"delayMs", 250}}; });
        const QString transcript = QStringLiteral(
            R"([{"text":"","sentences":[]},)"
            R"({"text":"A","sentences":[{"begin_time":0,"end_time":1,"text":"A"}]},)"
            R"({"text":"B","sentences":[{"begin_time":0,"end_time":1,"text":"B"}]}])");
        QWidget window;
        auto* page = new Velnor_Summary(recordNode(transcript), fx.api.get(), {"-1", "生词表", "word_list"}, &window);
        window.show();
        QTRY_COMPARE(fx.standin.count("/summary"), 2);
        QTRY_VERIFY_WITH_TIMEOUT(!page->generating(), 10000);
        QStringList recover, sent;
        for (const auto& r : fx.standin.requests())
            if (r.path == "/summary") {
                const Json b = parseJson(QByteArray::fromStdString(r.body));
                recover << jsonString(b, "recover");
                sent << jsonString(b, "texttosummary");
            }
        QCOMPARE(recover, (QStringList{"true", "false"}));
        QCOMPARE(sent, (QStringList{"A", "B"}));
        QVERIFY(page->summary().startsWith(QStringLiteral("first \n")));
    }

    // A load that fails is not "no summary": nothing paid starts.
    void failedLoadStartsNothing()
    {
        testsupport::ServiceFixture fx;
        fx.signInDemo();
        fx.standin.fault("/getsummary", standin::Fault{503, "down"});
        QWidget window;
        auto* page = new Velnor_Summary(recordNode({}), fx.api.get(), {"-1", "生词表", "word_list"}, &window);
        window.show();
        QTRY_VERIFY(!testsupport::toastTexts(&window).isEmpty());
        QVERIFY(!page->generating());
        QVERIFY(!fx.api->summaryRequest);
        QCOMPARE(fx.standin.count("/summary"), 0);
    }

    // The translate control is a blue circle 60 across holding a white icon, in both themes.
    void translateIsABlueCircle_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void translateIsABlueCircle()
    {
        QFETCH(bool, dark);
        const testsupport::ThemeFor theme(dark);
        testsupport::ServiceFixture fx;
        fx.signInDemo();
        QWidget window;
        window.resize(900, 700);
        auto* page = new Velnor_Summary(recordNode({}), fx.api.get(), {"-1", "生词表", "word_list"}, &window);
        page->resize(900, 700);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY(!page->generating());
        QToolButton* button = page->translateButton();
        QCOMPARE(button->size(), QSize(60, 60));
        const QImage shot = window.grab(QRect(button->mapTo(&window, QPoint(0, 0)), button->size())).toImage();
        const QColor blue(0x21, 0x96, 0xF3);
        auto isBlue = [&](QColor c) {
            return qAbs(c.red() - blue.red()) + qAbs(c.green() - blue.green()) + qAbs(c.blue() - blue.blue()) < 40;
        };
        // Blue from the middle of each side; from a corner only some way along the diagonal.
        QCOMPARE(stepsToInk(shot, {30, 0}, {0, 1}, 30, isBlue), 0);
        QCOMPARE(stepsToInk(shot, {0, 30}, {1, 0}, 30, isBlue), 0);
        QCOMPARE(stepsToInk(shot, {59, 30}, {-1, 0}, 30, isBlue), 0);
        const int fromCorner = stepsToInk(shot, {0, 0}, {1, 1}, 30, isBlue);
        QVERIFY2(fromCorner >= 7 && fromCorner <= 10, qPrintable(QString::number(fromCorner)));
        QVERIFY(!isBlue(shot.pixelColor(59, 59)));
        int white = 0;
        for (int y = 16; y < 44; ++y)
            for (int x = 16; x < 44; ++x)
                white += shot.pixelColor(x, y).lightness() > 240;
        QVERIFY2(white > 40, qPrintable(QString::number(white)));
    }

    // While a translation runs the circle holds a progress circle and offers no language: a tap
    // asks "Stop generation?" as the header's circle does, and no second translation starts.
    void translationCircleStops()
    {
        testsupport::ServiceFixture fx;
        fx.signInDemo();
        QWidget window;
        window.resize(900, 700);
        auto* page = new Velnor_Summary(recordNode({}), fx.api.get(), {"-1", "生词表", "word_list"}, &window);
        page->resize(900, 700);
        window.show();
        QTRY_VERIFY(page->generating());
        QTRY_VERIFY(!page->generating());
        QVERIFY(!page->summary().isEmpty());
        auto* circle = page->translateButton()->findChild<QWidget*>(QStringLiteral("busyCircle"));
        QVERIFY(circle && !circle->isVisible());

        fx.standin.hold("/summary");
        page->chooseLanguage(QStringLiteral("English"));
        QTRY_COMPARE(fx.standin.held("/summary"), 1);
        QVERIFY(page->translating());
        QVERIFY(circle->isVisible());
        QVERIFY(page->translateButton()->icon().isNull());
        QTest::mouseClick(page->translateButton(), Qt::LeftButton);
        QTRY_VERIFY(testsupport::topDialog(&window));
        QVERIFY(testsupport::dialogText(testsupport::topDialog(&window))
                    .contains(zhen(QStringLiteral("是否停止生成？"), QStringLiteral("Stop generation?"))));
        QVERIFY(!page->findChild<QMenu*>(QStringLiteral("languageMenu"))->isVisible());
        page->chooseLanguage(QStringLiteral("French"));  // no second translation
        QCOMPARE(fx.standin.count("/summary"), 2);
        QVERIFY(testsupport::pressInDialog(&window, "confirm"));
        QVERIFY(page->stopRequested());
        QVERIFY(page->stopNotice());
        fx.standin.release("/summary");
        QTRY_VERIFY(!page->translating());
        QVERIFY(!page->stopNotice());
        QVERIFY(!circle->isVisible());
        QVERIFY(!page->translateButton()->icon().isNull());
        QCOMPARE(fx.standin.count("/summary"), 2);
        const QList<Json> sent = [&fx] {
            QList<Json> out;
            for (const auto& r : fx.standin.requests())
                if (r.path == "/summary")
                    out << parseJson(QByteArray::fromStdString(r.body));
            return out;
        }();
        QCOMPARE(sent.last()["lang"], Json("English"));

        // Not translating, a tap opens the language menu, its seven rows 48 high.
        QTest::mouseClick(page->translateButton(), Qt::LeftButton);
        auto* menu = page->findChild<QMenu*>(QStringLiteral("languageMenu"));
        QVERIFY(menu);
        QTRY_VERIFY(menu->isVisible());
        QCOMPARE(menu->actions().size(), 7);
        for (QAction* a : menu->actions())
            QCOMPARE(menu->actionGeometry(a).height(), 48);
        menu->close();
    }

    // A summary and a translation run together and the user confirms one stop. The run whose last
    // request ends first leaves the stop to the other, which takes it before its next request:
    // the notice stays open until then, and nothing more is asked for.
    void twoRunsOneStop_data()
    {
        QTest::addColumn<int>("paragraphs");
        QTest::addColumn<int>("summaryPiece");     // characters of the summary's first piece
        QTest::addColumn<QString>("stoppedFrom");  // the circle the user taps
        QTest::addColumn<QString>("endsFirst");    // the run whose stream goes on first
        QTest::newRow("stop for the summary, the translation's last piece ends first") << 3 << 5 << "summary" << "translate";
        QTest::newRow("stop for the translation, the summary's last paragraph ends first") << 1 << 1500 << "translate" << "summary";
    }
    void twoRunsOneStop()
    {
        QFETCH(int, paragraphs);
        QFETCH(int, summaryPiece);
        QFETCH(QString, stoppedFrom);
        QFETCH(QString, endsFirst);
        testsupport::ServiceFixture fx;
        fx.signInDemo();
        // Each run's stream sends its first piece, then waits at a gate of its own.
        auto script = [&fx](const std::string& text, const std::string& gate) {
            const std::string body = standin::Json{{"code", 1}, {"data", text}}.dump() + "\n" + R"({"code":0,"msg":"done"})" "\n";
            fx.standin.withData([&](standin::Json& d) {
                d["stream_script"]["/summary"] = {{"body", body}, {"holdAfter", 1}, {"gate", gate}};
            });
        };
        QString transcript = QStringLiteral("[");
        for (int i = 0; i < paragraphs; ++i)
            transcript += QStringLiteral(R"(%1{"text":"P%2","sentences":[{"begin_time":0,"end_time":1,"text":"P%2"}]})")
                              .arg(i ? QStringLiteral(",") : QString())
                              .arg(i);
        transcript += QLatin1Char(']');
        script(std::string(size_t(summaryPiece), 's'), "summary");
        QWidget window;
        window.resize(900, 700);
        auto* page = new Velnor_Summary(recordNode(transcript), fx.api.get(), {"-1", "生词表", "word_list"}, &window);
        page->resize(900, 700);
        window.show();
        QTRY_COMPARE(fx.standin.held("summary"), 1);
        QTRY_COMPARE(int(page->summary().size()), summaryPiece);
        script("T", "translate");
        page->chooseLanguage(QStringLiteral("English"));
        QTRY_COMPARE(fx.standin.held("translate"), 1);
        QTRY_COMPARE(page->translation(), QStringLiteral("T"));
        QVERIFY(page->generating() && page->translating());

        QTest::mouseClick(stoppedFrom == "summary" ? static_cast<QWidget*>(page->stopButton()) : page->translateButton(),
                          Qt::LeftButton);
        ZoDialog* question = nullptr;
        QTRY_VERIFY((question = testsupport::topDialog(&window)));
        auto* confirm = question->findChild<QPushButton*>(QStringLiteral("confirm"));
        QVERIFY(confirm);
        confirm->click();
        QVERIFY(page->stopRequested());
        QVERIFY(page->stopNotice());

        const QString other = endsFirst == "summary" ? QStringLiteral("translate") : QStringLiteral("summary");
        auto running = [page](const QString& run) { return run == "summary" ? page->generating() : page->translating(); };
        fx.standin.release(endsFirst.toStdString());
        QTRY_VERIFY(!running(endsFirst));
        QVERIFY(running(other));
        QVERIFY(page->stopRequested());
        QVERIFY(page->stopNotice());
        QCOMPARE(fx.standin.count("/summary"), 2);

        fx.standin.release(other.toStdString());
        QTRY_VERIFY(!running(other));
        QVERIFY(!page->stopRequested());
        QTRY_VERIFY(!page->stopNotice());
        QCOMPARE(fx.standin.count("/summary"), 2);  // no further paragraph or piece was paid for
    }

    // The page title keeps to one line, cut with an ellipsis to the page width less 280.
    void titleCutToWidth()
    {
        testsupport::ServiceFixture fx;
        fx.signInDemo();
        fx.standin.hold("/summary");
        QWidget window;
        auto* page = new Velnor_Summary(recordNode({}), fx.api.get(), {"-1", "生词表", "word_list"}, &window);
        auto* title = dynamic_cast<ZoElidedLabel*>(page->findChild<QLabel*>(QStringLiteral("summaryTitle")));
        QVERIFY(title);
        window.show();
        for (int width : {500, 1400}) {
            window.resize(width, 700);
            page->resize(width, 700);
            QTRY_COMPARE(title->maximumWidth(), width - 280);
            QTRY_COMPARE(title->width(), qMin(title->sizeHint().width(), width - 280));
            const bool fits = title->fontMetrics().horizontalAdvance(title->text()) <= title->contentsRect().width();
            QCOMPARE(title->shownText() == title->text(), fits);
            QCOMPARE(fits, width == 1400);
            QVERIFY(title->height() < 2 * title->fontMetrics().lineSpacing());
        }
        fx.standin.release("/summary");
    }

    // While a summary is written the header shows a progress circle 30 across; a refusal (-1) in
    // a run over paragraphs ends the run at once, while its message is still open.
    void headerCircleAndRefusal()
    {
        testsupport::ServiceFixture fx;
        fx.signInDemo();
        const QString transcript = QStringLiteral(
            R"([{"text":"A","sentences":[{"begin_time":0,"end_time":1,"text":"A"}]},)"
            R"({"text":"B","sentences":[{"begin_time":0,"end_time":1,"text":"B"}]}])");
        fx.standin.hold("/summary");
        QWidget window;
        window.resize(900, 700);
        auto* page = new Velnor_Summary(recordNode(transcript), fx.api.get(), {"-1", "生词表", "word_list"}, &window);
        window.show();
        QTRY_VERIFY(page->generating());
        QVERIFY(page->stopButton()->isVisible());
        QCOMPARE(page->stopButton()->size(), QSize(30, 30));
        auto* circle = page->stopButton()->findChild<QWidget*>(QStringLiteral("busyCircle"));
        QVERIFY(circle && circle->isVisible());
        QVERIFY(!page->restartButton()->isVisible());
        fx.standin.release("/summary");
        QTRY_VERIFY(!page->generating());
        QVERIFY(!page->stopButton()->isVisible());

        fx.standin.fault("/summary", standin::Fault{0, "{\"code\":-1,\"msg\":\"not enough coins\"}\n"});
        auto* again = new Velnor_Summary(recordNode(transcript), fx.api.get(), {"-1", "课堂笔记", "lecture_notes"}, &window);
        again->show();
        QTRY_VERIFY(testsupport::topDialog(&window));
        QVERIFY(testsupport::dialogText(testsupport::topDialog(&window)).contains(QStringLiteral("not enough coins")));
        QTRY_VERIFY(!again->generating());
        QVERIFY(testsupport::topDialog(&window));  // the message is still open
        QVERIFY(again->restartButton()->isVisible());
        QCOMPARE(fx.standin.count("/summary"), 3);  // the second paragraph is not sent
    }

    // A stream that breaks off (-5) ends the run.
    void brokenStreamEndsRun()
    {
        testsupport::ServiceFixture fx;
        fx.signInDemo();
        fx.standin.fault("/summary", standin::Fault{500, "broken", 0, false, -1});
        QWidget window;
        auto* page = new Velnor_Summary(recordNode({}), fx.api.get(), {"-1", "生词表", "word_list"}, &window);
        window.show();
        QTRY_VERIFY(fx.standin.count("/summary") >= 1);
        QTRY_VERIFY(!page->generating());
        QVERIFY(page->restartButton()->isVisible());
        QVERIFY(page->restartButton()->isEnabled());
    }
};

QTEST_MAIN(TestStudySummary)
#include "test_study_summary.moc"
