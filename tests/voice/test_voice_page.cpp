// The voice conversation against the stand-in's audio server, with a fake microphone, a fake
// player and a clock of the test's own.

#include "dialog_helpers.h"
#include "fake_audio.h"
#include "fixture.h"
#include "screen_check.h"
#include <QSignalSpy>
#include "standin_audio.h"

#include "voice/zo_app_audio.h"
#include "kit/zo_icons.h"
#include "service/zo_audio_frames.h"
#include "service/zo_llm_chat.h"
#include "state/root_state.h"
#include "velnor/audio_playback.h"
#include "velnor/audio_recorder.h"
#include "velnor/plugin_registry.h"

#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <cmath>

using namespace testsupport;

namespace {

using TextList = QList<std::pair<int, QString>>;

// The tests compare this with the CMD_CHAT payload as a string, so the key and the spacing have to
// match what the page sends exactly.
std::string question(const std::string& text)
{
    return Json{{"request", text}}.dump();
}

}  // namespace

// Each test, and each data row, runs between its own init() and cleanup(). The page reads the time
// from m_now but looks for a finished question on a real timer, so a test moves m_now first and
// then waits for the timer or for an effect of it.
class TestVoicePage : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void questionAfterPause_data();
    void questionAfterPause();
    void answerPlaysInOrderWhileMuted();
    void mutedAudioStillSentAsSilence();
    void levelsKeepTheLastThirty();
    void unmutesWhenFinishedWithNothingToPlay();
    void closingDisconnects();
    void failures_data();
    void failures();
    void noMicrophone();
    void bubblesFollowASwitch();

private:
    // Opens the page signed in and waits until it records.
    Velnor_AppAudio* open(bool waitForRecording = true);
    // Waits until the page has looked for a finished question once more (it looks every few
    // milliseconds, against the test's clock).
    void checkRuns(Velnor_AppAudio* page)
    {
        // The wait ends only once the timer's signal has been delivered, so the page's look has
        // run by then. Without it, "no question was sent" could pass merely because the page had
        // not looked yet.
        QSignalSpy ticks(page->findChild<QTimer*>(QStringLiteral("questionCheck")), &QTimer::timeout);
        QVERIFY(ticks.wait(30000));
    }
    std::unique_ptr<ServiceFixture> m_fx;
    std::unique_ptr<standin::AudioStandin> m_audio;
    std::unique_ptr<QWidget> m_window;
    // Owned here as raw pointers: the registry is only handed them, and cleanup() deletes them
    // once the page is gone.
    FakeRecording* m_recording = nullptr;
    FakePlayback* m_playback = nullptr;
    // Milliseconds. The page's clock reads this member on each call, so a change takes effect at
    // the next look.
    qint64 m_now = 1'000'000;
    int m_audioPort = 0;
};

void TestVoicePage::init()
{
    m_fx = std::make_unique<ServiceFixture>();
    m_audio = std::make_unique<standin::AudioStandin>(m_fx->standin);
    // Recognised texts then come only from the tests, which choose their wording, flag and moment.
    m_audio->setAutoTranscribe(false);
    m_audio->setAnswerDelayMs(5);
    m_audio->setAudioBase("https://" + m_fx->standin.host());
    // The port is known only after the start, so the resolver below can be set only from here on.
    m_audioPort = m_audio->start();
    QVERIFY(m_audioPort > 0);
    const int port = m_audioPort;
    // Takes the place of the address lookup, so the page connects to the local audio server.
    m_fx->api->audioServer->resolve = [port] { return Json{{"server", "127.0.0.1"}, {"port", port}}; };
    m_recording = new FakeRecording;
    m_playback = new FakePlayback;
    velnor::PluginRegistry::instance().add(velnor::plugin_keys::Microphone, m_recording);
    velnor::PluginRegistry::instance().add(velnor::plugin_keys::AudioPlayback, m_playback);
    m_window = std::make_unique<QWidget>();
    m_window->resize(1000, 700);
    m_window->show();
    m_now = 1'000'000;
}

// The order matters: the window takes its child page with it, and deferred deletions are delivered
// at once, while the fakes, the audio server and the api that the page uses still exist. The audio
// server was built on the fixture's server, so it goes before the fixture.
void TestVoicePage::cleanup()
{
    m_window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    delete m_recording;
    delete m_playback;
    m_audio.reset();
    m_fx.reset();
}

// The page belongs to m_window, so a test need not delete it. With waitForRecording false it
// returns at once, for tests where recording is not expected to start.
Velnor_AppAudio* TestVoicePage::open(bool waitForRecording)
{
    m_fx->signInDemo();
    auto* page = new Velnor_AppAudio(m_fx->api.get(), m_window.get(), [this] { return m_now; });
    page->resize(m_window->size());
    page->show();
    if (waitForRecording) {
        // The QTRY macros leave the enclosing function with a bare return, which a function
        // returning a pointer cannot do, hence the lambda. After a failure in it the page is still
        // returned.
        [&] {
            QTRY_VERIFY(page->isRecording());
            QTRY_COMPARE(m_audio->count(audioframes::CMD_START_RECORD), 1);
        }();
        if (!page->isRecording())
            qWarning("the page did not start recording");
    }
    return page;
}

// Flag 1 marks a final text and 0 a partial one. Final texts are joined by a line break; partials
// are shown but never become part of the question.
void TestVoicePage::questionAfterPause_data()
{
    QTest::addColumn<TextList>("texts");  // flag, text; 100 ms apart
    QTest::addColumn<QString>("expected");                      // "" for no question
    QTest::newRow("final A then B") << TextList{{1, "A"}, {1, "B"}} << QStringLiteral("A\nB");
    QTest::newRow("trailing partial is dropped") << TextList{{1, "A"}, {0, "and th"}} << QStringLiteral("A");
    QTest::newRow("partials alone never send") << TextList{{0, "he"}, {0, "hello"}} << QString();
    QTest::newRow("utf-8 text") << TextList{{1, QStringLiteral("你好")}} << QStringLiteral("你好");
}

void TestVoicePage::questionAfterPause()
{
    QFETCH(TextList, texts);
    QFETCH(QString, expected);
    m_audio->setAnswering(false);  // no answer audio left downloading when the test ends
    Velnor_AppAudio* page = open();
    for (const auto& [flag, text] : texts) {
        m_audio->sendToClients(audioframes::CMD_RECOGNIZED_TEXT, text.toStdString(), uint32_t(flag));
        // Waiting here makes the page take the text at the present m_now, before the clock moves
        // on. Otherwise the pause would be counted from a later moment. endsWith, as earlier texts
        // may stand before this one.
        QTRY_VERIFY(page->shownText().endsWith(text));
        m_now += 100;
    }
    // Exactly 1,500 ms after the last text: not yet.
    m_now += 1400;
    // With two texts, taken at 1,000,000 and 1,000,100, the clock now reads 1,001,600: 1,500 ms
    // after the second. The pause has to be longer than that.
    checkRuns(page);
    QVERIFY(page->messages().empty());
    QCOMPARE(m_audio->count(audioframes::CMD_CHAT), 0);
    m_now += 100;
    // Partials alone: even 10 s later nothing is sent and no message appears.
    if (expected.isEmpty()) {
        m_now += 10'000;
        checkRuns(page);
        QVERIFY(page->messages().empty());
        QCOMPARE(m_audio->count(audioframes::CMD_CHAT), 0);
        return;
    }
    // No events ran since the last check, so the next look sees 1,601 ms of pause in one step.
    m_now += 1;
    QTRY_COMPARE(m_audio->count(audioframes::CMD_CHAT), 1);
    for (const auto& f : m_audio->received())
        if (f.type == audioframes::CMD_CHAT)
            QCOMPARE(f.payload, question(expected.toStdString()));
    // Asking mutes the microphone, clears the shown text and adds two messages, newest first: the
    // AI's entry at 0, waiting for its answer, and the question at 1.
    QVERIFY(page->micMuted());
    QCOMPARE(page->shownText(), QString());
    QCOMPARE(page->messages().size(), size_t(2));
    QVERIFY(page->messages()[0]["src_dev"] == "AI");
    QVERIFY(page->messages()[1]["content"] == expected.toStdString());
    // One question per pause.
    m_now += 5000;
    checkRuns(page);
    QCOMPARE(page->messages().size(), size_t(2));
    QCOMPARE(m_audio->count(audioframes::CMD_CHAT), 1);
}

void TestVoicePage::answerPlaysInOrderWhileMuted()
{
    // Set before the page opens, so the picture is there to be fetched for the question's bubble.
    m_fx->api->avatarUrl = QStringLiteral("https://") + m_fx->host() + QStringLiteral("/img/user.png");
    Velnor_AppAudio* page = open();
    m_audio->sendToClients(audioframes::CMD_RECOGNIZED_TEXT, "What time is it?", 1);
    // The text has to be taken before the clock moves; 1,600 ms then exceeds the 1,500 ms pause.
    QTRY_COMPARE(page->pendingQuestion(), QStringLiteral("What time is it?"));
    m_now += 1600;
    // The question stands beside the user's own picture.
    const QImage glyph = zoIcon(ZoIcon::Person).pixmap(32, 32).toImage();
    QTRY_VERIFY(page->findChild<QLabel*>("userPicture"));
    QTRY_VERIFY(!page->findChild<QLabel*>("userPicture")->pixmap().isNull() &&
                page->findChild<QLabel*>("userPicture")->pixmap().toImage() != glyph);
    // The stand-in answers in three pieces with audio, then the finished piece.
    QTRY_VERIFY(!page->messages().empty()
                && jsonString(page->messages()[0], "content").endsWith(QStringLiteral("three spoken pieces.")));
    QVERIFY(jsonString(page->messages()[0], "content").startsWith(QStringLiteral("You said: \"What time is it?\"")));
    FakePlayer* player = m_playback->last;
    QVERIFY(player);
    // Pieces play one after another, fetched through the program's client; the microphone
    // stays muted until the last has played.
    for (int n = 1; n <= 3; ++n) {
        // finish() on one piece is what lets the next start, so the count grows by one each round.
        // Comparing the bytes with answerMp3(n) shows that the pieces come in order, not just that
        // three came.
        QTRY_COMPARE(player->sources.size(), n);
        QFile file(player->sources.last());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray::fromStdString(standin::AudioStandin::answerMp3(n)));
        QVERIFY(page->micMuted());
        QVERIFY(page->isPlaying());
        player->finish();
    }
    // Only the end of the third piece unmutes, and no fourth source follows.
    QTRY_VERIFY(!page->micMuted());
    QVERIFY(!page->isPlaying());
    QCOMPARE(player->sources.size(), 3);
}

void TestVoicePage::mutedAudioStillSentAsSilence()
{
    Velnor_AppAudio* page = open();
    // The chunks carry a running offset of 1,600 samples, 100 ms at 16 kHz, so the tone goes on
    // smoothly: ten chunks (1 s) before the mute and twenty (2 s) during it.
    FakeRecorder* mic = m_recording->last;
    for (int c = 0; c < 10; ++c)
        mic->toneChunk(9000, c * 1600);
    m_audio->sendToClients(audioframes::CMD_RECOGNIZED_TEXT, "Hello", 1);
    QTRY_VERIFY(!page->pendingQuestion().isEmpty());
    m_audio->setAnswering(false);  // no answer: the microphone stays muted
    m_now += 1600;
    QTRY_VERIFY(page->micMuted());
    for (int c = 10; c < 30; ++c)
        mic->toneChunk(9000, c * 1600);
    // 3 s of audio at 32 kbit/s reach the server as MP3 frames.
    QTRY_VERIFY(m_audio->count(audioframes::CMD_AUDIO_DATA) >= 20);
    QByteArray mp3;
    // Rebuilt from all received frames on each try, hence the clear, without which frames would be
    // added twice. 3 s at about 4,000 bytes a second is 12,000 bytes, so more than 10,000 means
    // nearly all has arrived.
    auto collect = [&] {
        mp3.clear();
        for (const auto& f : m_audio->received())
            if (f.type == audioframes::CMD_AUDIO_DATA)
                mp3 += QByteArray::fromStdString(f.payload);
        return mp3.size() > 10000;
    };
    QTRY_VERIFY(collect());
    QTemporaryDir dir;
    QFile out(dir.filePath("sent.mp3"));
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(mp3);
    out.close();
    QProcess dec;
    dec.start("ffmpeg", {"-v", "error", "-i", out.fileName(), "-f", "s16le", "-"});
    QVERIFY(dec.waitForFinished(30000));
    const QByteArray raw = dec.readAllStandardOutput();
    const auto* s = reinterpret_cast<const qint16*>(raw.constData());
    const int n = int(raw.size() / 2);
    // 3 s at 16,000 samples a second is about 48,000; the lower limit leaves room for frames still
    // under way.
    QVERIFY2(n > 40000, QByteArray::number(n));
    auto peak = [&](int from, int to) {
        int p = 0;
        for (int i = from; i < to; ++i)
            p = std::max(p, std::abs(int(s[i])));
        return p;
    };
    // The tone before the question, silence after it.
    QVERIFY(peak(4000, 12000) > 5000);
    // For n = 48,000 this reads samples 32,000 to 44,000, well past the first 16,000 that hold the
    // tone. The limit is not zero because MP3 is lossy.
    QVERIFY2(peak(n - 16000, n - 4000) < 100, QByteArray::number(peak(n - 16000, n - 4000)));
    // The meter is still while the microphone is muted.
    QCOMPARE(page->levels().last(), 0.0);
}

// Each chunk gives two levels, one per half, so 16 chunks give 32 and the two of the first chunk
// drop out. Chunk c therefore stands at (c - 2) * 2 and the place after it: chunk 2 at 0 and 1,
// chunk 16 at 28 and 29.
void TestVoicePage::levelsKeepTheLastThirty()
{
    Velnor_AppAudio* page = open();
    FakeRecorder* mic = m_recording->last;
    for (int c = 1; c <= 16; ++c)
        mic->toneChunk(c * 1000);
    // Read without waiting, so the levels have to be in place by the time toneChunk returns.
    const QList<double> levels = page->levels();
    QCOMPARE(levels.size(), 30);
    // A tone's mean absolute amplitude is 2/pi of its peak; each half holds half the chunk's
    // samples over the chunk's bytes: a quarter of it.
    for (int c = 2; c <= 16; ++c) {
        // For c = 2: 2,000 * 2 / pi is about 1,273, and a quarter of that about 318.
        const double expected = c * 1000 * 2 / M_PI / 4;
        QVERIFY2(std::abs(levels[(c - 2) * 2] - expected) < expected * 0.05, qPrintable(QString::number(levels[(c - 2) * 2])));
        QVERIFY(std::abs(levels[(c - 2) * 2 + 1] - expected) < expected * 0.05);
    }
}

void TestVoicePage::unmutesWhenFinishedWithNothingToPlay()
{
    Velnor_AppAudio* page = open();
    // Keeps the server from answering by itself, so the two pieces sent below are the whole
    // answer.
    m_audio->setAnswering(false);
    m_audio->sendToClients(audioframes::CMD_RECOGNIZED_TEXT, "Hi", 1);
    QTRY_VERIFY(!page->pendingQuestion().isEmpty());
    m_now += 1600;
    QTRY_VERIFY(page->micMuted());
    m_audio->sendToClients(audioframes::CMD_CHAT, R"({"text":"Hello there","finished":0})");
    QTRY_VERIFY(page->messages()[0]["content"] == "Hello there");
    // A piece without audio shows its text, but the microphone waits for the finished piece.
    QVERIFY(page->micMuted());
    // The finished piece adds no text and nothing is queued to play, so no player's end will come
    // to unmute; the piece itself has to do it.
    m_audio->sendToClients(audioframes::CMD_CHAT, R"({"text":"","finished":1})");
    QTRY_VERIFY(!page->micMuted());
    QCOMPARE(m_playback->last->sources.size(), 0);
}

void TestVoicePage::closingDisconnects()
{
    Velnor_AppAudio* page = open();
    QTRY_COMPARE(m_audio->connections(), 1);
    FakePlayer* player = m_playback->last;
    // Deleted without back(), so the destructor alone has to end the connection and take the
    // page's callbacks off the api, which outlives the page.
    delete page;
    QTRY_COMPARE(m_audio->connections(), 0);
    QVERIFY(!m_fx->api->onAudioData);
    QVERIFY(!m_fx->api->onAudioClose);
    QVERIFY(!m_fx->api->audioLoggedIn);
    Q_UNUSED(player);

    // The back action stops the recording, then leaves after a second.
    m_audio->clearReceived();
    // open() waits for exactly one CMD_START_RECORD, so the first page's frames had to be cleared
    // before this.
    page = open();
    FakeRecorder* mic = m_recording->last;
    QSignalSpy left(page, &Velnor_AppAudio::leave);
    page->back();
    // Checked before any event runs: the recording stops within back() itself.
    QVERIFY(!page->isRecording());
    QCOMPARE(mic->stops, 1);
    QCOMPARE(left.count(), 0);  // not at once
    QTRY_COMPARE(m_audio->connections(), 0);
    QTRY_COMPARE(left.count(), 1);
}

void TestVoicePage::failures_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("zhMessage");
    QTest::newRow("cannot connect") << "refused" << "Failed to connect to server!" << QStringLiteral("链接服务器失败！");
    QTest::newRow("login refused") << "token" << "Device authentication failed!" << QStringLiteral("设备认证失败！");
    QTest::newRow("broken frame") << "magic" << "An error occurred connecting to the server!"
                                  << QStringLiteral("和服务器链接发生错误！");
}

void TestVoicePage::failures()
{
    QFETCH(QString, kind);
    QFETCH(QString, message);
    QFETCH(QString, zhMessage);
    // The resolver still names the old port, where nothing listens any more.
    if (kind == "refused")
        m_audio->stop();
    Velnor_AppAudio* page = nullptr;
    if (kind == "token") {
        // open() signs in first, so the page is created directly here to keep this token in use.
        m_fx->api->accessToken = QStringLiteral("not-a-token");
        page = new Velnor_AppAudio(m_fx->api.get(), m_window.get(), [this] { return m_now; });
    } else {
        // Only the broken frame needs a recording page; a refused connection never gets that far.
        page = open(kind == "magic");
    }
    if (kind == "magic")
        m_audio->sendRaw(std::string(16, 'x'));
    QTRY_VERIFY(topDialog(m_window.get()));
    ZoDialog* d = topDialog(m_window.get());
    const QString text = dialogText(d);
    // The dialog may come in either language, so one of the two texts is enough.
    QVERIFY2(text.contains(message) || text.contains(zhMessage), qPrintable(text));
    QVERIFY(text.contains("Information") || text.contains(QStringLiteral("信息")));
    if (kind == "token")
        QVERIFY(page->isConnecting());
    QSignalSpy left(page, &Velnor_AppAudio::leave);
    d->findChild<QPushButton*>("confirm")->click();
    QTRY_COMPARE(left.count(), 1);
    // One dialog, even when the connection's end follows the error.
    QVERIFY(!topDialog(m_window.get()));
}

void TestVoicePage::noMicrophone()
{
    // Set before the page opens, since opening it is what starts the recording.
    m_recording->permission = false;
    Velnor_AppAudio* page = open(false);
    QTRY_VERIFY(!page->isConnecting());
    QVERIFY(!page->isRecording());
    QVERIFY(page->messages().empty());
    QTRY_VERIFY(!toastTexts(m_window.get()).isEmpty());
    // Without a microphone the page stops connecting and shows a toast, and the server is never
    // told to record.
    QCOMPARE(m_audio->count(audioframes::CMD_START_RECORD), 0);
}

// Switching the theme with the conversation open: every bubble, the earlier ones too, takes the
// new fill with its text, read from the drawn pixels (text at least 4.5:1 on its bubble).
void TestVoicePage::bubblesFollowASwitch()
{
    auto setDark = [](bool dark) {
        // The event toggles the theme, so it is dispatched only when the present one differs from
        // the one wanted.
        if ((rootStore().state().theme.brightness == Brightness::Dark) != dark)
            rootStore().dispatch(ChangeThemeEvent());
    };
    setDark(false);
    Velnor_AppAudio* page = open();
    m_audio->sendToClients(audioframes::CMD_RECOGNIZED_TEXT, "What time is it?", 1);
    QTRY_VERIFY(!page->pendingQuestion().isEmpty());
    m_now += 1600;
    QTRY_VERIFY(!page->messages().empty() &&
                jsonString(page->messages()[0], "content").endsWith(QStringLiteral("three spoken pieces.")));
    // The weakest bubble text on the page as drawn now, by the texts' names ("" when none shows).
    auto weakest = [page](double& ratio) {
        // 21 is the highest ratio there is, so the first text found lowers it. It stays 21 when no
        // text shows, which is why the count is returned as well.
        ratio = 21;
        const QImage shot = page->grab().toImage();
        int texts = 0;
        for (QLabel* text : page->findChildren<QLabel*>(QStringLiteral("messageText"))) {
            if (!text->isVisibleTo(page) || text->text().isEmpty())
                continue;
            ++texts;
            // Cut to the picture, so no pixel outside it is read when a bubble is partly scrolled
            // out of view.
            const QRect area = QRect(text->mapTo(page, QPoint(0, 0)), text->size()).intersected(shot.rect());
            const QColor back = dominantColour(shot, area);
            // The strongest pixel counts for a text, as the smoothed edges of its glyphs are
            // always fainter than their cores. The weakest text then decides the result.
            double best = 1;
            for (int y = area.top(); y <= area.bottom(); ++y)
                for (int x = area.left(); x <= area.right(); ++x)
                    best = std::max(best, contrastRatio(QColor(shot.pixel(x, y)), back));
            ratio = std::min(ratio, best);
        }
        return texts;
    };
    double ratio = 0;
    // The question and its answer, one text each.
    QTRY_COMPARE(weakest(ratio), 2);
    QVERIFY2(ratio >= 4.5, qPrintable(QStringLiteral("light: %1:1").arg(ratio)));
    for (const bool dark : {true, false, true}) {
        setDark(dark);
        // The comma measures afresh on each try, so the page has time to repaint. Starting from
        // light, each of the three rounds is a real switch.
        QTRY_VERIFY2((weakest(ratio), ratio >= 4.5),
                     qPrintable(QStringLiteral("%1 after a switch: %2:1").arg(dark ? "dark" : "light").arg(ratio)));
    }
    // The store is shared by the whole program, so the light theme is put back for whatever runs
    // next.
    setDark(false);
}

QTEST_MAIN(TestVoicePage)
#include "test_voice_page.moc"
