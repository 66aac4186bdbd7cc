// ctest-label: screen
// The Summary tab against the stand-in: windows over the transcript's segments, a run stopped
// in its second window, a re-run that replaces its record in place, the endings that clear the
// generating state, deleting, and the export address.

#include "records/zo_kavo_summary.h"
#include "records/zo_translate_widget.h"
#include "kit/zo_bottom_sheet.h"
#include "dialog_helpers.h"
#include "fixture.h"
#include "gen_l10n/app_localizations.h"
#include "markdown/zo_markdown_view.h"

#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

using namespace testsupport;

namespace {

const char* const kMeeting = "ZO02A0001/727401600/727367400.mp3";
const char* const kCall = "ZO02A0001/727488000/727433688.mp3";

// `count` segments "s<i>a" + "s<i>b"; the segments listed in `empty` have no sentences.
QString segmentsText(int count, QList<int> empty = {})
{
    Json segs = Json::array();
    for (int i = 0; i < count; ++i) {
        Json sentences = Json::array();
        if (!empty.contains(i))
            for (const char* part : {"a", "b"})
                sentences.push_back(Json{{"begin_time", 0}, {"end_time", 1000}, {"text", "s" + std::to_string(i) + part}});
        segs.push_back(Json{{"text", "x"}, {"sentences", sentences}});
    }
    return toQString(segs.dump());
}

TreeNodePtr recording(const char* path, const QString& sentences, const QString& text = QStringLiteral("whole text"))
{
    auto node = std::make_shared<TreeNodeData>();
    node->label = QStringLiteral("09:30:00 | 00:01:59");
    node->filePath = QString::fromLatin1(path);
    node->text = text;
    node->sentences = sentences;
    return node;
}

QList<Json> summaryBodies(ServiceFixture& fx)
{
    QList<Json> out;
    for (const auto& r : fx.standin.requests())
        if (r.path == "/summary")
            out << parseJson(QByteArray::fromStdString(r.body));
    return out;
}

void press(QWidget* window, const char* name)
{
    QTRY_VERIFY(topDialog(window));
    auto* b = topDialog(window)->findChild<QPushButton*>(QString::fromLatin1(name));
    QVERIFY(b);
    b->click();
}

struct Tab {
    ServiceFixture fx;
    QWidget window;
    Velnor_Kavo_Summary* tab = nullptr;
    int picks = 0;
    int refreshes = 0;
    Json next;  // what the picker answers
    explicit Tab(TreeNodePtr node)
    {
        fx.signInDemo();
        window.resize(800, 600);
        tab = new Velnor_Kavo_Summary(std::move(node), fx.api.get(), [this](int) { ++refreshes; }, &window);
        tab->resize(800, 600);
        tab->pickTemplate = [this]() -> QCoro::Task<Json> {
            ++picks;
            co_return Json(next);  // a copy: the task takes its value by moving it
        };
        window.show();
    }
};

Json meetingTemplate(int minutes)
{
    return Json{{"flow", "meeting_minutes"}, {"title", "会议纪要"}, {"format_text", "## 议题"}, {"summary_time", minutes}};
}

}  // namespace

class TestKavoSummary : public QObject {
    Q_OBJECT
private slots:
    void windows_data()
    {
        QTest::addColumn<int>("segments");
        QTest::addColumn<int>("minutes");
        QTest::addColumn<QString>("expected");
        QTest::newRow("30 min over 14") << 14 << 30 << "0+6 6+6 12+2";
        QTest::newRow("5 min") << 3 << 5 << "0+1 1+1 2+1";
        QTest::newRow("under 5 min: still one segment") << 2 << 3 << "0+1 1+1";
        QTest::newRow("no segments") << 0 << 30 << "";
    }
    void windows()
    {
        QFETCH(int, segments);
        QFETCH(int, minutes);
        QStringList got;
        for (const auto& [start, count] : kavo::summaryWindows(segments, minutes))
            got << QStringLiteral("%1+%2").arg(start).arg(count);
        QTEST(got.join(QLatin1Char(' ')), "expected");
    }

    void exportAddress()
    {
        Velnor_API api(QStringLiteral("svc.test:8443"));
        api.accessToken = QStringLiteral("t+k/=");
        QCOMPARE(kavo::summaryExportUrl(&api, true, QStringLiteral("APP/7 2/a&b.mp3"), QStringLiteral("会议+1"), false),
                 QStringLiteral("https://svc.test:8443/getdocx?audiofilename=APP%2F7%202%2Fa%26b.mp3"
                                "&flowname=%E4%BC%9A%E8%AE%AE%2B1&translate=false&access_token=t%2Bk%2F%3D"));
        QVERIFY(kavo::summaryExportUrl(&api, false, QStringLiteral("x"), QStringLiteral("translate"), true)
                    .startsWith(QStringLiteral("https://svc.test:8443/getsummarypdf?audiofilename=x&flowname=translate&translate=true&")));
    }

    // A recording without summaries opens the picker at once; closing it leaves the tab empty.
    void noSummariesOpensPicker()
    {
        Tab t(recording(kCall, {}));
        t.next = Json::object();
        QTRY_COMPARE(t.picks, 1);
        QVERIFY(!t.tab->isLoading());
        QVERIFY(t.tab->summaryList().empty());
        QVERIFY(t.tab->flow().empty());
        QCOMPARE(t.fx.standin.count("/summary"), 0);
    }

    // 14 segments and a 30-minute template: windows 0-5, 6-11, 12-13, the sentence texts joined
    // directly (an empty segment adds nothing), each window's summary followed by "\n".
    void windowedRun()
    {
        Tab t(recording(kCall, segmentsText(14, {7})));
        t.tab->resize(800, 260);  // the summary outgrows its box
        t.next = meetingTemplate(30);
        QTRY_COMPARE(t.picks, 1);
        QTRY_VERIFY(!t.tab->isGenerating() && t.fx.standin.count("/summary") == 3);
        // The newest text stayed in sight to the last piece.
        QScrollBar* bar = t.tab->findChild<QScrollArea*>("summaryBox")->verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > 0 && bar->value() == bar->maximum());
        const QList<Json> bodies = summaryBodies(t.fx);
        QStringList recover;
        for (const Json& b : bodies) {
            recover << jsonString(b, "recover");
            QCOMPARE(b["flowname"], Json("meeting_minutes"));
            QVERIFY(!b.contains("lang") && !b.contains("summaryname"));
        }
        QCOMPARE(recover, (QStringList{"true", "false", "false"}));
        QCOMPARE(bodies[0]["texttosummary"], Json("s0as0bs1as1bs2as2bs3as3bs4as4bs5as5b"));
        QCOMPARE(bodies[1]["texttosummary"], Json("s6as6bs8as8bs9as9bs10as10bs11as11b"));
        QCOMPARE(bodies[2]["texttosummary"], Json("s12as12bs13as13b"));
        const QString s = t.tab->summary();
        QCOMPARE(s.count(QStringLiteral("## 会议纪要")), 3);
        QVERIFY(s.endsWith(QLatin1Char('\n')));
        QVERIFY(s.contains(QStringLiteral("要点 {1}: s12a")));  // a "}" inside "data" arrives whole
        QCOMPARE(int(t.tab->summaryList().size()), 1);
        QCOMPARE(t.tab->summaryList()[0]["summary"], Json(toStd(s)));
        QCOMPARE(t.tab->view()->markdown(), s);
        QCOMPARE(t.tab->chips().size(), 1);
    }

    // No segmented transcript: one request with the node's text, no "\n" at the end.
    void singleRequestRun()
    {
        Tab t(recording(kCall, QString(), QStringLiteral("the whole transcript")));
        t.next = meetingTemplate(5);
        QTRY_VERIFY(t.fx.standin.count("/summary") == 1 && !t.tab->isGenerating());
        QCOMPARE(summaryBodies(t.fx)[0]["texttosummary"], Json("the whole transcript"));
        QVERIFY(!t.tab->summary().endsWith(QLatin1Char('\n')));
        QCOMPARE(int(t.tab->summaryList().size()), 1);
    }

    // A template name with "&" shows on its chip as it is, not as a shortcut marker.
    void chipShowsTheTemplateName()
    {
        Tab t(recording(kCall, QString(), QStringLiteral("the whole transcript")));
        Json named = meetingTemplate(5);
        named["title"] = "待办 & 行动";
        t.next = named;
        QTRY_VERIFY(t.fx.standin.count("/summary") == 1 && !t.tab->isGenerating());
        QTRY_COMPARE(t.tab->chips().size(), 1);
        QCOMPARE(shownLabel(t.tab->chips()[0]->text()), QStringLiteral("#待办 & 行动"));
    }

    // Stopped in its second window: "User canceled", and the record holds the first window, its
    // "\n" and what the second had delivered.
    void stopInSecondWindow()
    {
        Tab t(recording(kCall, segmentsText(3)));
        t.fx.standin.hold("/summary");  // each window waits to be let in
        t.next = meetingTemplate(5);
        QTRY_COMPARE(t.fx.standin.held("/summary"), 1);
        t.fx.standin.releaseOne("/summary");  // the first window streams whole
        QTRY_VERIFY(t.fx.standin.count("/summary") == 2 && t.fx.standin.held("/summary") == 1);
        // The second streams its first two pieces (the title whole), then waits.
        t.fx.standin.withData([](standin::Json& d) { d["stream_script"]["/summary"] = {{"holdAfter", 2}}; });
        t.fx.standin.releaseOne("/summary");
        QTRY_VERIFY(t.tab->summary().count(QStringLiteral("会议纪要")) == 2);
        t.tab->stopControl()->click();
        press(&t.window, "confirm");
        QTRY_VERIFY(!t.tab->isGenerating());
        QTRY_VERIFY(dialogText(topDialog(&t.window)).contains(QStringLiteral("User canceled")) ||
                    dialogText(topDialog(&t.window)).contains(QStringLiteral("用户已经取消")));
        t.fx.standin.release("/summary");
        QCOMPARE(t.fx.standin.count("/summary"), 2);
        const QString s = t.tab->summary();
        QVERIFY(s.contains(QStringLiteral("s0as0b\n```\nif (x) { y(); }\n```\n## 会议纪要")));
        QVERIFY(!s.contains(QStringLiteral("s2a")));
        QCOMPARE(t.tab->summaryList()[0]["summary"], Json(toStd(s)));
    }

    // Re-running a template that has a record: asked first (the English question joins its pieces
    // as they stand); the record keeps its place and its stored translation, while the tab offers
    // no translation of the new summary.
    void rerunReplacesInPlace()
    {
        Tab t(recording(kMeeting, QString()));
        QTRY_VERIFY(!t.tab->summaryList().empty());
        QCOMPARE(t.picks, 0);
        const Json before = t.tab->summaryList()[0];
        QVERIFY(t.tab->haveTranslate());
        t.next = meetingTemplate(5);
        t.tab->CallSelectSummary();
        QTRY_VERIFY(topDialog(&t.window));
        QVERIFY(dialogText(topDialog(&t.window))
                    .endsWith(zhen(QStringLiteral("重新会议纪要将会再次消耗AI豆,并且删除以前的分析好的内容，是否继续"),
                                   QStringLiteral("Restart会议纪要will consume AI Coins again and delete the previously analyzed "
                                                  "content, continue?"))));
        press(&t.window, "cancel");
        QVERIFY(!t.tab->isGenerating());
        QVERIFY(!t.fx.api->summaryRequest);
        QCOMPARE(t.fx.standin.count("/summary"), 0);
        t.tab->CallSelectSummary();
        press(&t.window, "confirm");
        QTRY_VERIFY(t.fx.standin.count("/summary") == 1 && !t.tab->isGenerating());
        QCOMPARE(int(t.tab->summaryList().size()), 1);
        QCOMPARE(t.tab->currentIndex(), 0);
        QVERIFY(t.tab->summaryList()[0]["summary"] != before["summary"]);
        QCOMPARE(t.tab->summaryList()[0]["translate"], before["translate"]);
        QVERIFY(!t.tab->haveTranslate());
        QVERIFY(t.tab->translate().isEmpty());
    }

    // A translation whose sheet is closed mid-way goes on, and the record stores it whole.
    void translationOutlivesSheet()
    {
        Tab t(recording(kMeeting, QString()));
        QTRY_VERIFY(!t.tab->summaryList().empty());
        t.fx.standin.withData([](standin::Json& d) { d["records"]["stream_delay_ms"] = 15; });
        const QString text = QString(1000, QLatin1Char('a')) + QString(600, QLatin1Char('b'));
        t.tab->CallTranslate(QStringLiteral("English"), t.tab->CurrentFlowName(), text);
        press(&t.window, "confirm");  // a translation is stored already: asked first
        QTRY_VERIFY(currentTranslateWidget() && !currentTranslateWidget()->translated().isEmpty());
        QVERIFY(currentTranslateWidget()->isTranslating());
        auto* sheet = t.window.findChild<ZoBottomSheet*>(QStringLiteral("translateSheet"));
        QVERIFY(sheet);
        sheet->finish();
        QTRY_VERIFY(!currentTranslateWidget());
        const QString whole = QStringLiteral("Translation (English): ") + QString(1000, QLatin1Char('a')) +
                              QStringLiteral("Translation (English): ") + QString(600, QLatin1Char('b'));
        QTRY_COMPARE_WITH_TIMEOUT(t.tab->summaryList()[0]["translate"], Json(toStd(whole)), 20000);
        QCOMPARE(t.tab->translate(), whole);
        QCOMPARE(t.fx.standin.count("/summary"), 2);
    }

    // A re-translation whose stream breaks off mid-way: the sheet says so, and the record keeps
    // its stored translation; the tab shows that one, not the part received.
    void brokenTranslationIsNotStored()
    {
        Tab t(recording(kMeeting, QString()));
        QTRY_VERIFY(!t.tab->summaryList().empty());
        const Json stored = t.tab->summaryList()[0]["translate"];
        QVERIFY(!jsonString(t.tab->summaryList()[0], "translate").isEmpty());
        // The stream drops after its first piece.
        t.fx.standin.withData([](standin::Json& d) { d["stream_script"]["/summary"] = {{"dropAfter", 60}}; });
        const QString text = QString(1000, QLatin1Char('a')) + QString(600, QLatin1Char('b'));
        t.tab->CallTranslate(QStringLiteral("English"), t.tab->CurrentFlowName(), text);
        press(&t.window, "confirm");  // a translation is stored already: asked first
        QTRY_VERIFY(topDialog(&t.window) && dialogText(topDialog(&t.window))
                                                .contains(zhen(QStringLiteral("翻译中断"), QStringLiteral("The translation broke off"))));
        QVERIFY(currentTranslateWidget() && !currentTranslateWidget()->isTranslating());
        QCOMPARE(t.tab->summaryList()[0]["translate"], stored);
        QCOMPARE(t.tab->translate(), jsonString(t.tab->summaryList()[0], "translate"));
        QVERIFY(t.tab->haveTranslate());
        QCOMPARE(t.fx.standin.count("/summary"), 1);  // the second piece is not sent
        press(&t.window, "confirm");
    }

    // "Stop generation?" belongs to the run: none is asked without one, and a question still open
    // when the run ends by itself goes with it.
    void stopQuestionOnlyWhileRunning()
    {
        Tab t(recording(kCall, QString()));
        t.fx.standin.withData([](standin::Json& d) { d["records"]["stream_delay_ms"] = 30; });
        t.next = meetingTemplate(5);
        QTRY_VERIFY(t.tab->isGenerating());
        t.tab->stopControl()->click();
        QTRY_VERIFY(topDialog(&t.window));
        QVERIFY(t.tab->stopQuestion());
        QTRY_VERIFY_WITH_TIMEOUT(!t.tab->isGenerating(), 20000);
        QTRY_VERIFY(!topDialog(&t.window));
        QVERIFY(!t.tab->stopQuestion());
        QCOMPARE(int(t.tab->summaryList().size()), 1);
        t.tab->requestStop();
        QVERIFY(!topDialog(&t.window));
    }

    // A refusal (-1) shows the service's message, ends the run and stores nothing; a broken
    // stream (-5) ends it too.
    void refusalAndBrokenStream()
    {
        Tab t(recording(kMeeting, segmentsText(2)));
        QTRY_VERIFY(!t.tab->summaryList().empty());
        t.fx.standin.fault("/summary", standin::Fault{0, "{\"code\":-1,\"msg\":\"not enough coins\"}\n"});
        t.next = Json{{"flow", "lecture_notes"}, {"title", "课堂笔记"}, {"summary_time", 10}};
        t.tab->CallSelectSummary();
        QTRY_VERIFY(topDialog(&t.window));
        QVERIFY(dialogText(topDialog(&t.window)).contains(QStringLiteral("not enough coins")));
        QVERIFY(!t.tab->isGenerating());
        QCOMPARE(int(t.tab->summaryList().size()), 1);
        press(&t.window, "confirm");

        t.fx.standin.fault("/summary", standin::Fault{500, "broken"});
        t.tab->CallSelectSummary();
        QTRY_VERIFY(t.fx.standin.count("/summary") == 2);
        QTRY_VERIFY(!t.tab->isGenerating());
        QCOMPARE(t.tab->chips().size(), 1);
    }

    // Deleting the shown record among several shows record 0; deleting the last empties the view.
    void deleting()
    {
        Tab t(recording(kCall, QString()));
        t.next = meetingTemplate(5);
        QTRY_VERIFY(t.tab->summaryList().size() == 1 && !t.tab->isGenerating());
        t.next = Json{{"flow", "lecture_notes"}, {"title", "课堂笔记"}, {"summary_time", 10}};
        t.tab->CallSelectSummary();
        QTRY_VERIFY(t.tab->summaryList().size() == 2 && !t.tab->isGenerating());
        QCOMPARE(t.tab->currentIndex(), 1);
        t.tab->deleteSummary(1);
        QTRY_VERIFY(topDialog(&t.window));
        QVERIFY(dialogText(topDialog(&t.window)).contains(QStringLiteral("《课堂笔记》")));
        press(&t.window, "confirm");
        QTRY_COMPARE(int(t.tab->summaryList().size()), 1);
        QCOMPARE(t.tab->currentIndex(), 0);
        QCOMPARE(t.tab->CurrentFlowName(), QStringLiteral("meeting_minutes"));
        t.tab->deleteSummary(0);
        press(&t.window, "confirm");
        QTRY_VERIFY(t.tab->summaryList().empty());
        QVERIFY(t.tab->summary().isEmpty());
        QVERIFY(t.tab->view()->markdown().isEmpty());
    }

    // A run that outlives the tab touches nothing.
    void runOutlivesTab()
    {
        auto* t = new Tab(recording(kCall, segmentsText(3)));
        // The first window sends a piece, then waits until the tab is gone.
        t->fx.standin.withData([](standin::Json& d) { d["stream_script"]["/summary"] = {{"holdAfter", 1}}; });
        t->next = meetingTemplate(5);
        QTRY_VERIFY(!t->tab->summary().isEmpty());
        delete t->tab;
        t->fx.standin.release("/summary");
        // The window under way streams to its end and its connection goes.
        QTRY_VERIFY(!t->fx.api->summaryClient);
        delete t;
    }
};

QTEST_MAIN(TestKavoSummary)
#include "test_kavo_summary.moc"
