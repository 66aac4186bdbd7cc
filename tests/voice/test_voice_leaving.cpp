// ctest-label: screen
// The voice conversation opened from Smart Chat on the signed-in main page, against the
// stand-in's audio server with a fake microphone: it covers the main tabs as a page of its own,
// and however it is left, recording or still connecting, the recorder stops, the audio server's
// connection ends and no audio reaches the server afterwards.

#include "fake_audio.h"
#include "fixture.h"
#include "standin_audio.h"

#include "account/zo_help.h"
#include "kit/zo_common_page.h"
#include "main/velnor_homepage.h"
#include "service/zo_audio_frames.h"
#include "service/zo_globalvar.h"
#include "service/zo_llm_chat.h"
#include "service/zo_task.h"
#include "smartchat/zo_chat.h"
#include "velnor/plugin_registry.h"
#include "voice/zo_app_audio.h"

#include <QToolButton>

using namespace testsupport;

class TestVoiceLeaving : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void leavingEndsTheConversation_data();
    void leavingEndsTheConversation();

private:
    // The main page signed in and shown, Smart Chat chosen with its tab, nothing pushed over it.
    void backOnSmartChat();

    std::unique_ptr<ServiceFixture> m_fx;
    std::unique_ptr<standin::AudioStandin> m_audio;
    FakeRecording* m_recording = nullptr;
    FakePlayback* m_playback = nullptr;
    std::unique_ptr<QWidget> m_window;
    VelnorHomePage* m_home = nullptr;
    int m_signIns = 0;
};

void TestVoiceLeaving::initTestCase()
{
    m_fx = std::make_unique<ServiceFixture>();
    m_audio = std::make_unique<standin::AudioStandin>(m_fx->standin);
    m_audio->setAutoTranscribe(false);
    const int port = m_audio->start();
    QVERIFY(port > 0);
    m_fx->api->audioServer->resolve = [port] { return Json{{"server", "127.0.0.1"}, {"port", port}}; };
    m_recording = new FakeRecording;
    m_playback = new FakePlayback;
    velnor::PluginRegistry::instance().add(velnor::plugin_keys::Microphone, m_recording);
    velnor::PluginRegistry::instance().add(velnor::plugin_keys::AudioPlayback, m_playback);
    g_host = m_fx->host();
    velnor::overrideHosts(m_fx->host(), m_fx->host(), m_fx->host());
    g_region = "zh";
    g_uiLanguage = "en";
    g_debugMode = false;
    m_window = std::make_unique<QWidget>();
    m_window->resize(1000, 760);
    m_home = new VelnorHomePage(m_fx->api.get(), "PendrelCloud", m_window.get());
    m_home->resize(m_window->size());
    g_navigatorKey = m_window.get();
}

void TestVoiceLeaving::cleanupTestCase()
{
    m_window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    velnor::PluginRegistry::instance().clear();
    delete m_recording;
    delete m_playback;
    m_audio.reset();
    velnor::overrideHosts({}, {}, {});
    m_fx.reset();
}

void TestVoiceLeaving::backOnSmartChat()
{
    ZoFullPage::popToRoot(m_window.get());
    if (!m_window->isVisible()) {
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }
    QTRY_VERIFY(m_home->isLoaded());
    if (m_home->pageIndex() != 1) {
        // Signed in with a WeChat code, as the login page hands one over.
        const std::string code = "voice-code-" + std::to_string(++m_signIns);
        m_fx->standin.withData([&](standin::Json& d) { d["wechat_codes"][code] = standin::kDemoAccount; });
        QCoro::waitFor(m_home->onCode(QString::fromStdString(code), QStringLiteral("state"), std::nullopt));
        QTRY_COMPARE(m_home->pageIndex(), 1);
    }
    QVERIFY(m_home->mainPage());
    QTest::mouseClick(m_home->mainPage()->findChild<QToolButton*>("tabChat"), Qt::LeftButton);
    QTRY_VERIFY(!ZoFullPage::top(m_window.get()));
}

void TestVoiceLeaving::leavingEndsTheConversation_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("connecting");
    for (const bool connecting : {false, true})
        for (const char* how : {"back arrow", "escape", "mouse back", "page over it", "sign-out", "window closes"})
            QTest::newRow(qPrintable(QStringLiteral("%1%2").arg(how, connecting ? " while connecting" : "")))
                << QString::fromLatin1(how) << connecting;
}

void TestVoiceLeaving::leavingEndsTheConversation()
{
    QFETCH(QString, how);
    QFETCH(bool, connecting);
    backOnSmartChat();
    if (QTest::currentTestFailed())
        return;
    auto* chat = qobject_cast<Velnor_Chat*>(m_home->mainPage()->page(1));
    QVERIFY(chat);
    m_audio->clearReceived();
    const int acceptedBefore = m_audio->accepted();
    if (connecting)
        m_fx->standin.hold(standin::AudioStandin::kLoginGate);

    QTest::mouseClick(chat->findChild<QWidget*>("headsetButton"), Qt::LeftButton);
    QPointer<QWidget> page = chat->voicePage();
    QVERIFY(page);
    QPointer<FakeRecorder> mic = m_recording->last;
    QVERIFY(mic);

    // The page covers the tabs: what shows where the tab bar was is the page, and a press there
    // reaches no tab.
    auto* profileTab = m_home->mainPage()->findChild<QToolButton*>("tabProfile");
    QVERIFY(profileTab);
    const QRect bar(profileTab->parentWidget()->mapTo(m_window.get(), QPoint(0, 0)), profileTab->parentWidget()->size());
    ZoFullPage* full = ZoFullPage::of(page);
    QVERIFY(full);
    QCOMPARE(m_window->grab(bar).toImage(), full->grab(QRect(full->mapFrom(m_window.get(), bar.topLeft()), bar.size())).toImage());
    QTest::mouseClick(m_window->windowHandle(), Qt::LeftButton, {}, profileTab->mapTo(m_window.get(), profileTab->rect().center()));
    QCOMPARE(m_home->mainPage()->selectedIndex(), 1);

    if (connecting) {
        QTRY_COMPARE(m_fx->standin.held(standin::AudioStandin::kLoginGate), 1);
    } else {
        QTRY_VERIFY(mic && mic->running);
        QTRY_COMPARE(m_audio->count(audioframes::CMD_START_RECORD), 1);
        // The microphone streams to the server.
        QTRY_VERIFY((mic && (mic->toneChunk(6000), true)) && m_audio->count(audioframes::CMD_AUDIO_DATA) > 0);
    }

    if (how == QLatin1String("back arrow")) {
        QTest::mouseClick(page->findChild<QToolButton*>("pageBack"), Qt::LeftButton);
    } else if (how == QLatin1String("escape")) {
        QTest::keyClick(m_window->windowHandle(), Qt::Key_Escape);
    } else if (how == QLatin1String("mouse back")) {
        QTest::mouseClick(page, Qt::BackButton);
    } else if (how == QLatin1String("page over it")) {
        // Help, pushed over whatever shows, as its row on the profile tab pushes it.
        QCoro::waitFor(Zo_Chathelp::open(m_window.get(), m_fx->api.get()));
        ZoFullPage* front = ZoFullPage::top(m_window.get());
        QVERIFY(front && qobject_cast<Zo_Chathelp*>(front->page()));
    } else if (how == QLatin1String("sign-out")) {
        QCoro::waitFor(m_home->logout(false));
        QCOMPARE(m_home->pageIndex(), 0);
    } else {
        m_window->close();
    }

    // The recorder stops and the server's connection ends. A login held at the server is let go
    // now: its answer starts nothing.
    QTRY_VERIFY(!mic || !mic->running);
    if (connecting)
        m_fx->standin.release(standin::AudioStandin::kLoginGate);
    QTRY_COMPARE(m_audio->connections(), 0);
    if (connecting) {
        QCOMPARE(m_audio->count(audioframes::CMD_START_RECORD), 0);
        QVERIFY(!mic || mic->starts == 0);
    }
    // Nothing reaches the server afterwards: what the microphone still hands over goes nowhere.
    const int sent = m_audio->count(audioframes::CMD_AUDIO_DATA);
    for (int c = 0; mic && c < 5; ++c)
        mic->toneChunk(6000, c * 1600);
    QCoreApplication::processEvents();
    QCOMPARE(m_audio->count(audioframes::CMD_AUDIO_DATA), sent);
    QCOMPARE(m_audio->accepted(), acceptedBefore + 1);

    // Back where it was opened from, unless the window or the sign-in went with it.
    if (how != QLatin1String("window closes") && how != QLatin1String("sign-out") && how != QLatin1String("page over it")) {
        QTRY_VERIFY(!chat->voicePage());
        QVERIFY(chat->isVisible());
        QCOMPARE(m_home->mainPage()->selectedIndex(), 1);
    }
    if (how == QLatin1String("page over it"))
        QTRY_VERIFY(!chat->voicePage());  // the page under Help is gone, not left running
    // Once the page has gone (or its window), nothing of it listens to the audio server.
    QVERIFY(!m_fx->api->onAudioData);
}

QTEST_MAIN(TestVoiceLeaving)
#include "test_voice_leaving.moc"
