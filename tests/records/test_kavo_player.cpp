// ctest-label: screen
// The recording player against the stand-in and a fake audio player: a demo recording plays
// beside its transcript, transcription is gated by the pen, a transcript returned at once shows
// at once, an accepted re-transcription closes the page, and the share, translate and retitle
// failures are told.

#include "records/zo_kavo_player.h"
#include "records/zo_transcript_view.h"
#include "kit/zo_common_controls.h"
#include "kit/zo_common_page.h"
#include "kit/zo_tour.h"
#include "dialog_helpers.h"
#include "gen_l10n/app_localizations.h"
#include "fixture.h"
#include "velnor/plugin_registry.h"
#include "kit/zo_player_widget.h"

#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using namespace testsupport;

namespace {

// A player without sound: it keeps what the page asked of it, and it moves only when a test says
// so. Its state stays Stopped even after resume(), so these tests check the source, the seeks and
// the reaction to positions, not the play and pause buttons.
class KavoFakePlayer : public velnor::AudioPlayerHandle {
public:
    using AudioPlayerHandle::AudioPlayerHandle;
    QString source;
    // Every seek in order of arrival, in milliseconds; a test reads the last one after a tap.
    QList<qint64> seeks;
    qint64 pos = 0;
    void setSource(const QString& s) override { source = s; }
    void resume() override {}
    void pause() override {}
    void stop() override {}
    // A seek is written down but neither moves pos nor emits positionChanged, so the highlighted
    // paragraph does not change until a test calls report().
    void seek(qint64 ms) override { seeks << ms; }
    void setPlaybackRate(qreal) override {}
    // A fixed two minutes, whatever the recording. report() does not check against it, so the long
    // transcript's test can report a position far beyond it.
    qint64 duration() const override { return 120000; }
    qint64 position() const override { return pos; }
    velnor::PlayerState state() const override { return velnor::PlayerState::Stopped; }
    void release() override {}
    // Plays the part of the audio clock. The position is stored before the signal goes out, so a
    // slot that asks position() gets the same value as the signal's argument.
    void report(qint64 p)
    {
        pos = p;
        emit positionChanged(p);
    }
};

// The factory the page gets its player from, by way of the plugin registry. It keeps the newest
// player so that a test can drive it from outside.
class KavoFakePlayback : public velnor::AudioPlayback {
public:
    // Guarded, since the player belongs to the parent handed to createPlayer() and is deleted with
    // it; the pointer is then null rather than dangling. It is null as well until the page has
    // asked for a player.
    QPointer<KavoFakePlayer> last;
    velnor::AudioPlayerHandle* createPlayer(QObject* parent) override { return last = new KavoFakePlayer(parent); }
};

// Two segments with three sentences, the speaker changing at each one, which makes three
// paragraphs. Times start again at 0 in each segment: the second begins where the first ends, at
// 5200 ms, so its sentence runs from 5200 to 7300 ms of the recording.
const QString kMeetingTranscript = QStringLiteral(
    R"([{"text":"大家好。","sentences":[{"begin_time":0,"end_time":2600,"text":"大家好。","spk":0},)"
    R"({"begin_time":2600,"end_time":5200,"text":"开始吧。","spk":1}]},)"
    R"({"text":"下周发布。","sentences":[{"begin_time":0,"end_time":2100,"text":"下周发布。","spk":0}]}])");

// Builds a recording row as the tree holds it, below a day row. Without sentences the row counts
// as not transcribed; with them it also has a preview text. Tests change single fields of the
// result before they open it.
TreeNodePtr kavoNode(ServiceFixture& fx, const QString& path, const QString& sentences = {}, const QString& textUrl = {})
{
    auto day = std::make_shared<TreeNodeData>();
    day->label = QStringLiteral("2026-12-14");
    auto node = std::make_shared<TreeNodeData>();
    node->label = QStringLiteral("09:30:00 | 00:01:59");
    node->filePath = path;
    node->audioUrl = QStringLiteral("https://") + fx.host() + QStringLiteral("/records/") + path;
    node->size = 0;
    node->textUrl = textUrl;
    node->sentences = sentences;
    // The preview holds the first sentence alone, so a test that finds all three sentences on the
    // page knows they came from the sentences field.
    node->text = sentences.isEmpty() ? QString() : QStringLiteral("大家好。");
    day->addChild(node);
    // An empty object carries no "localimport" mark, so the row is taken for a recording of the
    // service; shares() sets the mark to get a local one.
    node->data = Json::object();
    // Only the recording row is returned, so the day row would lose its last reference held here.
    // The list keeps one day row per call until the program ends.
    static std::vector<TreeNodePtr> keep;
    keep.push_back(day);
    return node;
}

// One signed-in service, one window and at most one page opened through open(). The order of the
// members matters: they are destroyed in reverse, so the window takes the page with it while
// fx.api, which the page uses, still exists.
struct Page {
    ServiceFixture fx;
    KavoFakePlayback* playback = new KavoFakePlayback;
    QWidget window;
    Velnor_Kavo_AudioPlayer* page = nullptr;
    // The fake has to be in the registry before a page is built, and the sign-in has to come
    // before the page sends its first requests; doing both here lets a test call open() straight
    // away.
    Page() { velnor::PluginRegistry::instance().add(velnor::plugin_keys::AudioPlayback, playback); fx.signInDemo(); }
    ~Page() { delete playback; }
    // Shows the page and waits until its first loading is over. The row can be changed up to this
    // call. A timeout inside marks the test as failed but by default returns from open() alone, so
    // the test's next lines still run.
    void open(TreeNodePtr node)
    {
        window.resize(1000, 800);
        page = new Velnor_Kavo_AudioPlayer(fx.api.get(), QStringLiteral("APP"), std::move(node), &window);
        page->resize(1000, 800);
        window.show();
        QTRY_VERIFY(page->initDone());  // several requests; slow on a loaded machine
    }
    QString dialog() { return dialogText(topDialog(&window)); }
    // Waits for a dialog and clicks the button with this object name, such as "confirm" or
    // "cancel". Dialogs open some time after the click that causes them, hence the wait.
    void press(const char* name)
    {
        QTRY_VERIFY(topDialog(&window));
        topDialog(&window)->findChild<QPushButton*>(QString::fromLatin1(name))->click();
    }
};

}  // namespace

class TestKavoPlayer : public QObject {
    Q_OBJECT
private slots:
    // A newcomer's road: the recording loads, its transcript shows and follows playback, a tap
    // on a sentence seeks there.
    void playsBesideTranscript()
    {
        Page p;
        p.open(kavoNode(p.fx, QStringLiteral("ZO02A0001/727401600/727367400.mp3"), kMeetingTranscript,
                        QStringLiteral("https://x/t.json")));
        // The source is set after the player is created, so both are waited for; reading the
        // source straight after open() could find it empty.
        QTRY_VERIFY(p.playback->last && !p.playback->last->source.isEmpty());
        QVERIFY(!p.page->loadFailed());
        QCOMPARE(p.page->transcriptView()->paragraphCount(), 3);
        QVERIFY(p.page->transcriptView()->isVisible());
        // Each paragraph is preceded by a line break, the first one too, hence the leading "\n".
        QCOMPARE(p.page->plainText(), QStringLiteral("\n大家好。\n开始吧。\n下周发布。"));
        QVERIFY(p.page->translationChip()->isVisible());  // the service has a translation
        // 6000 ms lies 800 ms into the second segment, which starts at 5200, so the third
        // paragraph, index 2, becomes the current one. Had the offset been ignored, 6000 would lie
        // past the end of every sentence.
        p.playback->last->report(6000);
        QTRY_COMPARE(p.page->transcriptView()->currentParagraph(), 2);
        p.page->transcriptView()->tapSentence(1, 0);
        // The second sentence begins at 2600 ms and the seek goes 10 ms further, to 2610, which is
        // inside that sentence and not on the boundary it shares with the first.
        QCOMPARE(p.playback->last->seeks.last(), qint64(2610));
    }

    // A long recording's transcript is decoded on a worker: the tab shows the preview text, then
    // the paragraphs, which follow playback as a short one does.
    void longTranscriptBuiltOnWorker()
    {
        Json segments = Json::array();
        // The speakers alternate, so neighbouring sentences do not merge and 6000 segments give
        // 6000 paragraphs.
        for (int i = 0; i < 6000; ++i)
            segments.push_back(Json{{"text", "x"},
                                    {"sentences", Json::array({Json{{"begin_time", 0}, {"end_time", 1000},
                                                                    {"text", "A sentence of a long meeting."},
                                                                    {"spk", i % 2}}})}});
        const QString text = toQString(segments.dump());
        // A segment takes about 107 characters as JSON, about 640,000 in all. The check keeps the
        // sample from being shortened below the size this test is about without anyone noticing.
        QVERIFY(text.size() > 256 * 1024);
        Page p;
        p.open(kavoNode(p.fx, QStringLiteral("ZO02A0001/727401600/727367400.mp3"), text, QStringLiteral("https://x/t.json")));
        // The default wait of five seconds may be too short for this many paragraphs on a slow
        // machine. The view may still be hidden when the count is right, so its visibility is
        // waited for separately.
        QTRY_COMPARE_WITH_TIMEOUT(p.page->transcriptView()->paragraphCount(), 6000, 20000);
        QTRY_VERIFY(p.page->transcriptView()->isVisible());
        QCOMPARE(p.page->plainText().count(QLatin1Char('\n')), 6000);
        QTRY_VERIFY(p.playback->last);
        // 4000 segments of 1000 ms lie before this position and 500 ms of the next one have
        // passed, so paragraph 4000, counted from 0, is the current one.
        p.playback->last->report(4000 * 1000 + 500);
        QTRY_COMPARE(p.page->transcriptView()->currentParagraph(), 4000);
    }

    // The Transcribe tab's tour runs at the first opening only; the help button runs the shown
    // tab's tour again (the Summary tab's has its own four steps).
    void tours()
    {
        Page p;
        // Without the flag the account counts as one that has not seen this tour. It has to go
        // before open(), as the tour starts with the page.
        p.fx.api->beginnerTips.erase("audioplaytips");
        p.open(kavoNode(p.fx, QStringLiteral("ZO02A0001/727401600/727367400.mp3"), kMeetingTranscript,
                        QStringLiteral("https://x/t.json")));
        QTRY_VERIFY(currentShowCase(&p.window));
        ZoTour* tour = currentShowCase(&p.window);
        QCOMPARE(tour->stepCount(), 6);
        QCOMPARE(tour->step(0).title, zhen(QStringLiteral("编辑标题"), QStringLiteral("Edit title")));
        QCOMPARE(tour->step(5).target.data(), p.page->transcriptView()->progressAnchor());
        // Showing the tour is enough to set the flag; nobody has stepped through to its end here.
        QVERIFY(p.fx.api->beginnerTips.value("audioplaytips", false));
        delete tour;

        Page again;  // the flag is kept: no tour at the second opening
        // This Page has its own api, which knows nothing of what the first page stored, so the
        // state after a first opening is set by hand.
        again.fx.api->beginnerTips["audioplaytips"] = true;
        again.open(kavoNode(again.fx, QStringLiteral("ZO02A0001/727401600/727367400.mp3")));
        QVERIFY(!currentShowCase(&again.window));
        again.page->setTab(1);
        again.page->findChild<QToolButton*>(QStringLiteral("playerHelp"))->click();
        QVERIFY(currentShowCase(&again.window));
        QCOMPARE(currentShowCase(&again.window)->stepCount(), 4);
        // The cast gives both sides the same pointer type, which QCOMPARE needs.
        QCOMPARE(currentShowCase(&again.window)->step(3).target.data(),
                 static_cast<QWidget*>(again.page->findChild<QToolButton*>(QStringLiteral("playerTranslate"))));
    }

    // The recordings tree opens the player for every recording row: a transcript listed without
    // its audio shows its transcript (its audio is unavailable), a stream list opens too; a row
    // without an address opens nothing.
    void opensFromTree()
    {
        Page p;
        p.window.resize(1000, 800);
        p.window.show();
        // Despite the variable's name this is a recording row; it loses its address on the next
        // line to become the row that opens nothing.
        TreeNodePtr day = kavoNode(p.fx, QStringLiteral("ZO02A0001/727401600/727360000.mp3"));
        day->audioUrl.clear();
        QVERIFY(!openRecordingPlayer(p.fx.api.get(), day, &p.window));
        for (const QString& path : {QStringLiteral("ZO02A0001/727401600/727360000.json"), QStringLiteral("APP/727401600/727360001.m3u8")}) {
            const bool transcript = path.endsWith(QLatin1String(".json"));
            TreeNodePtr node = kavoNode(p.fx, path, transcript ? kMeetingTranscript : QString(), transcript ? QStringLiteral("https://x/t.json") : QString());
            QVERIFY2(openRecordingPlayer(p.fx.api.get(), node, &p.window), qPrintable(path));
            Velnor_Kavo_AudioPlayer* page = nullptr;
            // Comparing the node makes sure that the page found belongs to this round and is not
            // the one closed in the round before.
            QTRY_VERIFY((page = p.window.findChild<Velnor_Kavo_AudioPlayer*>()) && page->node() == node);
            QTRY_VERIFY_WITH_TIMEOUT(page->initDone(), 15000);
            QCOMPARE(page->transcriptView()->paragraphCount(), transcript ? 3 : 0);
            if (!transcript)
                QTRY_VERIFY(page->loadFailed());  // nothing behind the address: the expired-file picture
            page->window()->findChild<ZoFullPage*>()->close();
            // Closing deletes the page a little later. The next round looks the page up by type in
            // the same window, so it has to be gone first.
            QTRY_VERIFY(!p.window.findChild<Velnor_Kavo_AudioPlayer*>());
        }
        TreeNodePtr meeting = kavoNode(p.fx, QStringLiteral("ZO02A0001/727401600/727367400.mp3"), kMeetingTranscript,
                                       QStringLiteral("https://x/t.json"));
        int closed = 0;
        // The last argument is called when the player closes. A counter rather than a flag shows
        // that it is called once.
        QVERIFY(openRecordingPlayer(p.fx.api.get(), meeting, &p.window, [&closed] { ++closed; }));
        auto* page = p.window.findChild<Velnor_Kavo_AudioPlayer*>();
        QVERIFY(page);
        QCOMPARE(page->node(), meeting);
        QTRY_VERIFY(page->initDone());  // several requests; slow on a loaded machine
        QVERIFY(page->actionButton()->isVisible());
        page->window()->findChild<ZoFullPage*>()->close();
        QTRY_COMPARE(closed, 1);
    }

    // A toast over the player stays clear of the buttons at the top right of its bar, in a wide
    // and in a narrow window.
    void toastsClearOfTheBar()
    {
        Page p;
        p.window.show();
        // The window is resized before the player opens, so page and toast are laid out at this
        // width from the start.
        for (int width : {1920, 700}) {
            p.window.resize(width, 900);
            TreeNodePtr meeting = kavoNode(p.fx, QStringLiteral("ZO02A0001/727401600/727367400.mp3"), kMeetingTranscript,
                                           QStringLiteral("https://x/t.json"));
            QVERIFY(openRecordingPlayer(p.fx.api.get(), meeting, &p.window));
            Velnor_Kavo_AudioPlayer* page = nullptr;
            QTRY_VERIFY((page = p.window.findChild<Velnor_Kavo_AudioPlayer*>()) && page->initDone());
            QTRY_VERIFY(page->appBar()->isVisible());
            // Copying the transcript is a quick way to get a toast from the player itself.
            page->appBar()->findChild<QToolButton*>("playerCopy")->click();
            QPointer<ZoToast> toast;
            QTRY_VERIFY((toast = p.window.findChild<ZoToast*>()) && toast->isVisible());
            // Where it comes to rest, once it has slid in.
            auto sliding = [&toast] {
                // The toast counts as moving as long as it has a child animation of its "pos"
                // property. The test depends on that animation being removed at the end of the
                // slide.
                for (auto* a : toast->findChildren<QPropertyAnimation*>())
                    if (a->propertyName() == "pos")
                        return true;
                return false;
            };
            // The toast can vanish while this waits, so the guarded pointer is tested before it is
            // used.
            QTRY_VERIFY(toast && !sliding());
            // Toast and buttons have different parents, so both rectangles are converted to window
            // coordinates before they are compared.
            const QRect rest(toast->mapTo(&p.window, QPoint()), toast->size());
            for (QAbstractButton* b : page->window()->findChild<ZoFullPage*>()->findChildren<QAbstractButton*>()) {
                if (!b->isVisible())
                    continue;
                const QRect r(b->mapTo(&p.window, QPoint()), b->size());
                QVERIFY2(!r.intersects(rest), qPrintable(QStringLiteral("%1 at %2 px under the toast").arg(b->objectName()).arg(width)));
            }
            page->window()->findChild<ZoFullPage*>()->close();
            QTRY_VERIFY(!p.window.findChild<Velnor_Kavo_AudioPlayer*>());
            // A toast left from this width would be the first one found at the next width and
            // would be measured in the wrong place.
            for (ZoToast* t : p.window.findChildren<ZoToast*>())
                delete t;
        }
    }

    void titles_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("stored title") << "周会" << "anything" << "周会";
        // The text has 24 characters and its comma is the 11th, so the title is the 10 characters
        // before it.
        QTest::newRow("comma at 11 of 25") << "" << "0123456789,abcdefghijklm" << "0123456789";
        QTest::newRow("no comma") << "" << "0123456789abcdefghijklmn" << "0123456789abcdefghijklmn";
        // Ten digits, a comma and nine digits make 20 characters, and the text stays whole despite
        // the comma: at this length nothing is cut.
        QTest::newRow("exactly 20") << "" << "0123456789,123456789" << "0123456789,123456789";
    }
    void titles()
    {
        QFETCH(QString, title);
        QFETCH(QString, text);
        TreeNodeData n;
        n.title = title;
        n.text = text;
        QTEST(Velnor_Kavo_AudioPlayer::shownTitle(n), "shown");
    }

    // The title is as wide as its text up to the page width less 40, cut there with an ellipsis,
    // the edit button right after it; a wider page shows more of it.
    void titleCutToWidth()
    {
        Page p;
        TreeNodePtr node = kavoNode(p.fx, QStringLiteral("ZO02A0001/727401600/727367400.mp3"), kMeetingTranscript);
        // Three repeats give well over 200 characters, meant to be too long even for the widest
        // page below; a title that fitted would have no ellipsis to check.
        node->title = QStringLiteral("Quarterly planning of the hardware team with the suppliers from three regions, ").repeated(3);
        p.open(node);
        auto* title = dynamic_cast<ZoElidedLabel*>(p.page->titleLabel());
        QVERIFY(title);
        // text() keeps the full title whatever the width; only shownText() is cut.
        QCOMPARE(title->text(), node->title);
        // Narrower first and then wider than at the start, so a label that cuts its already
        // shortened text again would fail at 1400.
        for (int width : {1000, 600, 1400}) {
            p.window.resize(width, 800);
            p.page->resize(width, 800);
            // On a page 1000 wide the limit is 960 and the label must be wider than 880. The
            // margin of 80 is there because a cut falls between characters and seldom fills the
            // limit exactly.
            QTRY_VERIFY(title->maximumWidth() == p.page->width() - 40 && title->width() > p.page->width() - 120);
            QVERIFY(title->width() <= p.page->width() - 40);
            const QString shown = title->shownText();
            QVERIFY2(shown.endsWith(QChar(0x2026)), qPrintable(shown));
            QVERIFY(title->fontMetrics().horizontalAdvance(shown) <= title->contentsRect().width());
            auto* edit = p.page->findChild<QToolButton*>(QStringLiteral("playerEditTitle"));
            QVERIFY(edit);
            QVERIFY(edit->geometry().left() >= title->geometry().right());
        }
    }

    void transcriptionGating_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("otherPen");
        QTest::addColumn<QString>("message");  // what the dialog says (English, Chinese), or empty
        QTest::addColumn<QString>("messageZh");
        // How many transcription requests may reach the service once the dialog, if there is one,
        // has been answered.
        QTest::addColumn<int>("requests");
        QTest::newRow("ZO-02 without quota") << "ZO02A0001/727488000/727433688.mp3" << false << "quota has been used up"
                                             << "音频转写权益已经用完" << 0;
        QTest::newRow("APP cancelled") << "APP/727488000/727458440.mp3" << false << "Do you want to continue?"
                                       << "是否继续" << 0;
        QTest::newRow("deleted pen") << "ZZ0000001/727488000/727433688.mp3" << false << "device has been deleted"
                                     << "设备已经被删除" << 0;
        // The only row that adds a pen to the account: this pen is known and its model needs no
        // quota check, so the request goes out without a dialog.
        QTest::newRow("ZO-01 unchecked") << "ZO01B0002/727488000/727433688.mp3" << true << "" << "" << 1;
    }
    void transcriptionGating()
    {
        QFETCH(QString, path);
        QFETCH(bool, otherPen);
        QFETCH(QString, message);
        QFETCH(QString, messageZh);
        QFETCH(int, requests);
        Page p;
        // The quota of one pen is emptied for every row, before the page opens; the rows with
        // other paths do not depend on it.
        p.fx.standin.withData([](standin::Json& d) { d["devices"]["transcribeSeconds"]["ZO02A0001"] = 0; });
        p.open(kavoNode(p.fx, path));
        QVERIFY(p.page->transcriptView()->isHidden());
        if (otherPen) {
            QVERIFY(wait(p.fx.api->getdevices()));
            p.fx.api->userDevices.push_back(Json{{"id", "ZO01B0002"}, {"model", "ZO-01"}});
        }
        p.page->actionButton()->click();
        if (!message.isEmpty()) {
            QTRY_VERIFY(topDialog(&p.window));
            QVERIFY2(p.dialog().contains(message) || p.dialog().contains(messageZh), qPrintable(p.dialog()));
            // A question has a "cancel" button and is declined; a plain notice has just "confirm".
            // Neither answer may start a transcription.
            p.press(topDialog(&p.window)->findChild<QPushButton*>(QStringLiteral("cancel")) ? "cancel" : "confirm");
        }
        // A count of 0 means something only when no request is still on its way, so the counts are
        // read after the api has gone quiet.
        QTRY_COMPARE(requestsUnderWay(p.fx.api.get()), 0);
        QCOMPARE(p.fx.standin.count("/recognitionaudiofile"), requests);
        // The quota is asked for once when the path begins with ZO02 and not at all for the app,
        // the deleted pen or the other model.
        QCOMPARE(p.fx.standin.count("/checkdevtranscribetime"), path.startsWith(QStringLiteral("ZO02")) ? 1 : 0);
    }

    // The service answers with the transcript at once: it shows without reopening; an accepted
    // re-transcription closes the page and clears the transcript.
    void transcriptAtOnceAndRetranscription()
    {
        Page p;
        p.open(kavoNode(p.fx, QStringLiteral("APP/727488000/727458440.mp3")));
        p.page->actionButton()->click();
        p.press("confirm");
        QTRY_VERIFY(p.page->transcriptView()->isVisible());
        QCOMPARE(p.page->transcriptView()->paragraphCount(), 1);
        QCOMPARE(p.page->node()->text, QStringLiteral("Remember to buy milk."));

        Page q;
        TreeNodePtr node = kavoNode(q.fx, QStringLiteral("ZO02A0001/727401600/727367400.mp3"), kMeetingTranscript,
                                    QStringLiteral("https://x/t.json"));
        q.open(node);
        // The spy is connected before the click, so a close that follows quickly is not missed.
        QSignalSpy closing(q.page, &Velnor_Kavo_AudioPlayer::closeRequested);
        q.page->actionButton()->click();
        q.press("confirm");
        QTRY_COMPARE(closing.count(), 1);
        // The page works on the same node object as the test, so the list's row loses its
        // transcript as well, not just a copy inside the page.
        QVERIFY(node->text.isEmpty() && node->sentences.isEmpty());
        // The "recover" parameter tells the service that an existing transcript is to be made
        // anew.
        QCOMPARE(q.fx.standin.lastRequest("/recognitionaudiofile")->param("recover").value_or(""), std::string("true"));

        // A re-transcription answered with a transcript at once changes nothing on the screen.
        Page r;
        TreeNodePtr again = kavoNode(r.fx, QStringLiteral("ZO02A0001/727401600/727367400.mp3"), kMeetingTranscript,
                                     QStringLiteral("https://x/t.json"));
        r.open(again);
        standin::Fault atOnce;
        const Json segments = Json::array(
            {{{"text", "new"}, {"sentences", Json::array({{{"begin_time", 0}, {"end_time", 900}, {"text", "new"}}})}}});
        // The segments travel as a string inside "msg", JSON within JSON, which is why dump() is
        // called twice.
        atOnce.body = Json{{"code", 1}, {"msg", segments.dump()}}.dump();
        r.fx.standin.fault("/recognitionaudiofile", atOnce);
        QSignalSpy closed(r.page, &Velnor_Kavo_AudioPlayer::closeRequested);
        r.page->actionButton()->click();
        r.press("confirm");
        QTRY_VERIFY(r.fx.standin.count("/recognitionaudiofile") == 1 && !r.page->isTranscribing());
        QCOMPARE(closed.count(), 0);
        QCOMPARE(again->sentences, kMeetingTranscript);
        QCOMPARE(r.page->transcriptView()->paragraphCount(), 3);
        QVERIFY(toastTexts(&r.window).isEmpty());
    }

    // Audio that cannot be played: the bar shows the expired-file picture instead of its controls
    // and the page says so, once; the transcript stays.
    void unplayableSaysSo()
    {
        Page p;
        p.open(kavoNode(p.fx, QStringLiteral("ZO02A0001/727401600/727367400.mp3"), kMeetingTranscript,
                        QStringLiteral("https://x/t.json")));
        QTRY_VERIFY(p.playback->last && !p.playback->last->source.isEmpty());
        // The error is raised twice, as a player may repeat it, to show that the page tells the
        // user a single time.
        emit p.playback->last->errorOccurred(QStringLiteral("Could not open the file"));
        emit p.playback->last->errorOccurred(QStringLiteral("Could not open the file"));
        QVERIFY(p.page->loadFailed());
        const QString said = zhen(QStringLiteral("无法播放此录音"), QStringLiteral("This recording cannot be played"));
        QCOMPARE(toastTexts(&p.window).count(said), 1);
        QVERIFY(!p.page->playerBar()->findChild<QFrame*>(QStringLiteral("player_controls"))->isVisible());
        QVERIFY(p.page->transcriptView()->isVisible());
    }

    // A re-translation of the transcript that breaks off: the sheet says so, and the chip goes on
    // showing the translation from before.
    void brokenTranslationKeepsTheFormer()
    {
        Page p;
        p.open(kavoNode(p.fx, QStringLiteral("ZO02A0001/727401600/727367400.mp3"), kMeetingTranscript,
                        QStringLiteral("https://x/t.json")));
        const QString former = p.page->translationText();
        QVERIFY(!former.isEmpty() && p.page->translationChip()->isVisible());
        // Answers the language question at once, in place of the sheet the user would choose from.
        p.page->pickLanguage = []() -> QCoro::Task<QString> { co_return QStringLiteral("English"); };
        // Translations run through the /summary stream, so breaking that one off breaks the
        // translation.
        p.fx.standin.withData([](standin::Json& d) { d["stream_script"]["/summary"] = {{"dropAfter", 60}}; });
        p.page->findChild<QToolButton*>(QStringLiteral("playerTranslate"))->click();
        p.press("confirm");  // re-translating asks first
        QTRY_VERIFY(p.dialog().contains(zhen(QStringLiteral("翻译中断"), QStringLiteral("The translation broke off"))));
        // The part that did arrive is dropped and does not replace the stored text.
        QCOMPARE(p.page->translationText(), former);
        QVERIFY(p.page->translationChip()->isVisible());
        p.press("confirm");
    }

    // Without a transcript, share and translate say there is nothing; a refused retitle says why.
    void nothingToShareOrTranslate()
    {
        Page p;
        p.open(kavoNode(p.fx, QStringLiteral("ZO02A0001/727488000/727433688.mp3")));
        // The call comes back with false while the notice is still open; it does not wait for the
        // notice to be confirmed.
        QVERIFY(!wait(p.page->shareTranscript(2)));
        QTRY_VERIFY(p.dialog().contains(QStringLiteral("No content to share")) || p.dialog().contains(QStringLiteral("没有内容可以分享")));
        p.press("confirm");
        wait(p.page->translateWith(QStringLiteral("English")));
        QTRY_VERIFY(p.dialog().contains(QStringLiteral("No content to translate")) ||
                    p.dialog().contains(QStringLiteral("没有内容可以翻译")));
        p.press("confirm");
        // The missing text is noticed on the page's side, before anything is sent.
        QCOMPARE(p.fx.standin.count("/summary"), 0);

        // The refusal lies in the answer's body. Here code 1 with a message means failure, unlike
        // the transcription answer above, where code 1 carries the transcript.
        p.fx.standin.fault("/setaudiofiletitle", standin::Fault{0, R"({"code":1,"msg":"title too long"})"});
        p.page->editTitle();
        QTRY_VERIFY(topDialog(&p.window));
        p.press("confirm");
        QTRY_VERIFY(toastTexts(&p.window).contains(QStringLiteral("Failed to change the title")) ||
                    toastTexts(&p.window).contains(QStringLiteral("修改标题失败")));
    }

    // Shares write through a temporary file to the chosen path; a local recording shares its file.
    void shares()
    {
        Page p;
        TreeNodePtr node = kavoNode(p.fx, QStringLiteral("ZO02A0001/727401600/727367400.mp3"), kMeetingTranscript,
                                    QStringLiteral("https://x/t.json"));
        QTemporaryDir dir;
        const QString local = dir.filePath(QStringLiteral("727367400.mp3"));
        QFile audio(local);
        QVERIFY(audio.open(QIODevice::WriteOnly));
        audio.write("ID3 local audio");
        // Closed before the page opens, so that the bytes are on disk when the file is shared.
        audio.close();
        node->audioUrl = local;
        node->data = Json{{"localimport", true}, {"fullfilename", toStd(local)}};  // as the list makes it
        p.open(node);
        QString target;
        // Replaces the save dialog. Each call overwrites target, so it names the file of the
        // latest share. The "out-" prefix keeps the copy from landing on the source file in the
        // same folder.
        p.page->askSavePath = [&target, &dir](QString name) -> QCoro::Task<QString> {
            target = dir.filePath(QStringLiteral("out-") + name);
            co_return QString(target);  // a copy: the task takes its value by moving it
        };
        QVERIFY(wait(p.page->shareTranscript(2)));
        QVERIFY2(target.endsWith(QStringLiteral("out-727367400.srt")), qPrintable(target));
        QFile srt(target);
        QVERIFY(srt.open(QIODevice::ReadOnly));
        // The first sentence runs from 0 to 2600 ms, which SRT writes as 00:00:02,600 with a comma
        // before the milliseconds.
        QVERIFY(srt.readAll().startsWith("1\n00:00:00,000 --> 00:00:02,600\n大家好。"));
        QVERIFY(wait(p.page->shareAudio()));
        // By now target holds the path chosen for the audio, no longer the one of the subtitles.
        QFile copy(target);
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QCOMPARE(copy.readAll(), QByteArray("ID3 local audio"));
    }

    // An address from the service plays only when it is a web address: a path or a file: URL in
    // its place is neither played nor shared.
    void serviceAddressPlaysOnlyFromTheWeb_data()
    {
        QTest::addColumn<QString>("address");
        // LOCAL stands for the temporary file's path, which is known only when the test runs.
        QTest::newRow("a path") << "LOCAL";
        QTest::newRow("file URL") << "file://LOCAL";
        QTest::newRow("no scheme") << "127.0.0.1/records/x.mp3";
    }

    void serviceAddressPlaysOnlyFromTheWeb()
    {
        QFETCH(QString, address);
        Page p;
        QTemporaryDir dir;
        // The file really exists and can be read, so a failed load comes from the kind of address
        // and not from a missing file.
        const QString local = dir.filePath(QStringLiteral("secret.mp3"));
        QFile file(local);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("ID3 not the service's");
        file.close();
        TreeNodePtr node = kavoNode(p.fx, QStringLiteral("ZO02A0001/727401600/727367400.mp3"), kMeetingTranscript,
                                    QStringLiteral("https://x/t.json"));
        // replace() changes the string in place, hence the copy of the fetched value. The row
        // without LOCAL passes through unchanged.
        node->audioUrl = QString(address).replace(QStringLiteral("LOCAL"), local);
        p.open(node);
        QTRY_VERIFY(p.page->loadFailed());
        // Two outcomes are accepted: no player was created, or one was created and given no
        // source.
        QVERIFY(!p.playback->last || p.playback->last->source.isEmpty());
        bool asked = false;
        p.page->askSavePath = [&asked](QString) -> QCoro::Task<QString> {
            asked = true;
            co_return QString();
        };
        QVERIFY(!wait(p.page->shareAudio()));
        // The share ends before the save path is asked for, so the user does not choose a place
        // for a file that will not come.
        QVERIFY(!asked);
    }
};

// Supplies main() with the application object that widgets need. The .moc include after it is
// required because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(TestKavoPlayer)
#include "test_kavo_player.moc"
