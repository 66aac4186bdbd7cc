// ctest-label: screen
// The dictionary pen page against the stand-in: its tabs, the map page in the web view, the
// settings' deletion, and the pen chat with texts, voice clips from a fake microphone and the
// media of both sides.

#include "dialog_helpers.h"
#include "fake_web_view.h"
#include "fake_audio.h"
#include "fixture.h"

#include "study/zo_server_files.h"
#include "devices/zo_spotting_pen.h"
#include "devices/zo_spotting_pen_chat.h"
#include "devices/zo_spotting_pen_location.h"
#include "devices/zo_spotting_pen_setup.h"
#include "service/zo_globalvar.h"
#include "velnor/audio_recorder.h"
#include "velnor/plugin_registry.h"
#include "kit/zo_audio_player.h"
#include "kit/zo_busy.h"
#include "kit/zo_cached_picture.h"
#include "kit/zo_player_widget.h"
#include "kit/zo_message_sendbar.h"
#include "kit/zo_page.h"

#include <QApplication>
#include <QBuffer>
#include <QButtonGroup>
#include <QLabel>
#include <QMouseEvent>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <cmath>

using namespace testsupport;

namespace {

const char* const kPen = "SPT000042";

void pressDialog(QWidget* window, const char* name)
{
    QTRY_VERIFY(topDialog(window));
    auto* b = topDialog(window)->findChild<QPushButton*>(QString::fromLatin1(name));
    QVERIFY(b);
    b->click();
}

QString textOf(QWidget* row)
{
    auto* label = row->findChild<QLabel*>(QStringLiteral("messageText"));
    return label ? label->text() : QString();
}

}  // namespace

class TestSpottingPen : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void opensOnTheMapOfThePen();
    void tabsAreMadeAfresh();
    void mapStaysOnTheServiceHost();
    void titlesWithoutAName();
    void studyHistoryGoesBack();
    void deletion_data();
    void deletion();
    void deletionSucceeds();
    void secondConfirmationSendsNothing();

    void loadOrder();
    void texts();
    void failedTextIsKept();
    void voiceClip();
    void emptyClipIsSent();
    void holdWherePointerGoes();
    void releaseNeverStartsARecording_data();
    void releaseNeverStartsARecording();
    void leavingWhileRecording();
    void media();
    void largePictures_data();
    void largePictures();
    void playerWidths_data();
    void playerWidths();

private:
    Velnor_Spotting_Pen* open(const QString& name = QStringLiteral("Dictionary pen"));
    Velnor_Spotting_pen_Chat* chatTab(Velnor_Spotting_Pen* pen);
    std::unique_ptr<ServiceFixture> m_fx;
    std::unique_ptr<QWidget> m_window;
    FakeRecording* m_recording = nullptr;
    FakeWebView* m_web = nullptr;
    int m_deleted = 0;
};

void TestSpottingPen::initTestCase()
{
    g_uiLanguage = QStringLiteral("en");
}

void TestSpottingPen::init()
{
    m_fx = std::make_unique<ServiceFixture>();
    m_fx->signInDemo();
    m_recording = new FakeRecording;
    velnor::PluginRegistry::instance().add(velnor::plugin_keys::Microphone, m_recording);
    m_web = FakeWebView::install();
    m_window = std::make_unique<QWidget>();
    m_window->resize(1200, 800);
    m_window->show();
    m_deleted = 0;
}

void TestSpottingPen::cleanup()
{
    m_window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    delete m_recording;
    m_fx.reset();
}

Velnor_Spotting_Pen* TestSpottingPen::open(const QString& name)
{
    return openSpottingPen(m_window.get(), m_fx->api.get(), QString::fromLatin1(kPen), name, [this] { ++m_deleted; });
}

Velnor_Spotting_pen_Chat* TestSpottingPen::chatTab(Velnor_Spotting_Pen* pen)
{
    pen->bottomBar()->button(2)->click();
    auto* chat = qobject_cast<Velnor_Spotting_pen_Chat*>(pen->currentPage());
    if (chat && !QTest::qWaitFor([chat] { return !chat->isLoading(); }, 30000))
        return nullptr;
    return chat;
}

void TestSpottingPen::opensOnTheMapOfThePen()
{
    // A token with characters that must be encoded.
    m_fx->standin.withData([this](Json& d) {
        d["tokens"]["t+k/=&"] = d["tokens"][m_fx->api->accessToken.toStdString()];
        return 0;
    });
    m_fx->api->accessToken = QStringLiteral("t+k/=&");
    Velnor_Spotting_Pen* pen = open();
    QCOMPARE(pen->selectedIndex(), 0);
    auto* location = qobject_cast<Velnor_Spotting_pen_Localtion*>(pen->currentPage());
    QVERIFY(location);
    QCOMPARE(location->titleBar()->title()->text(), QStringLiteral("Dictionary pen-Location and Trajectory"));
    QVERIFY(m_web->last);
    const QUrl url = m_web->last->loadedUrl;
    QCOMPARE(url.toString(QUrl::FullyEncoded),
             "https://" + m_fx->host() + "/map.html?access_token=t%2Bk%2F%3D%26&devid=" + kPen);
    // The address takes the user to the pen's map page on the service.
    QNetworkRequest req(url);
    QNetworkReply* reply = m_fx->api->httpClient->get(req);
    QTRY_VERIFY(reply->isFinished());
    QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    QVERIFY(reply->readAll().contains(kPen));
    reply->deleteLater();

    // The refresh icon loads the map again; the back arrow closes the page without a deletion.
    m_web->last->loadedUrl.clear();
    location->refreshButton()->click();
    QCOMPARE(m_web->last->loadedUrl, url);
    QPointer<Velnor_Spotting_Pen> guard(pen);
    location->titleBar()->backButton()->click();
    QTRY_VERIFY(!guard);
    QCOMPARE(m_deleted, 0);
}

void TestSpottingPen::tabsAreMadeAfresh()
{
    Velnor_Spotting_Pen* pen = open();
    const QStringList labels{"Location", "Study History", "Chat", "Settings"};
    for (int i = 0; i < 4; ++i)
        QCOMPARE(pen->bottomBar()->button(i)->text(), labels[i]);
    QVERIFY(qobject_cast<Velnor_Spotting_pen_Chat*>(chatTab(pen)));
    QCOMPARE(m_fx->standin.count("/getmicrochat"), 1);
    // The tab already shown keeps its page.
    QPointer<QWidget> chat = pen->currentPage();
    pen->bottomBar()->button(2)->click();
    QCOMPARE(pen->currentPage(), chat.data());
    pen->bottomBar()->button(0)->click();
    QVERIFY(!chat);
    QCOMPARE(m_web->created, 2);  // the map page loads again
    chatTab(pen);
    QCOMPARE(m_fx->standin.count("/getmicrochat"), 2);
    pen->bottomBar()->button(1)->click();
    QVERIFY(qobject_cast<Velnor_ServerFile*>(pen->currentPage()));
    QCOMPARE(pen->selectedIndex(), 1);
    pen->bottomBar()->button(3)->click();
    QVERIFY(qobject_cast<Velnor_Spotting_pen_Setup*>(pen->currentPage()));
    // The study history's requests end.
    QTRY_VERIFY(requestsUnderWay(m_fx->api.get()) == 0 && requestsUnderWay(m_window.get()) == 0);
}

void TestSpottingPen::mapStaysOnTheServiceHost()
{
    open();
    QVERIFY(m_web->last && m_web->last->acceptNavigation);
    const auto& accept = m_web->last->acceptNavigation;
    QVERIFY(accept(m_web->last->loadedUrl));
    QVERIFY(accept(QUrl("https://" + m_fx->host() + "/track.html")));
    QVERIFY(!accept(QUrl(QStringLiteral("https://elsewhere.test/map.html"))));
    QVERIFY(!accept(QUrl("http://" + m_fx->host() + "/map.html")));
}

void TestSpottingPen::titlesWithoutAName()
{
    Velnor_Spotting_Pen* pen = open(QString());
    QCOMPARE(qobject_cast<Velnor_Spotting_pen_Localtion*>(pen->currentPage())->titleBar()->title()->text(),
             QStringLiteral("-Location and Trajectory"));
    Velnor_Spotting_pen_Chat* chat = chatTab(pen);
    QCOMPARE(chat->titleBar()->title()->text(), QStringLiteral("-Chat"));
    pen->bottomBar()->button(3)->click();
    qobject_cast<Velnor_Spotting_pen_Setup*>(pen->currentPage())->deleteRow()->click();
    QTRY_VERIFY(topDialog(m_window.get()));
    QVERIFY(dialogText(topDialog(m_window.get())).endsWith(QStringLiteral("ConfirmDelete device-")));
    pressDialog(m_window.get(), "cancel");
}

// The study history brings its title bar: its back arrow closes the pen page, and so does Escape
// on every tab (the settings tab, which shows no arrow, too).
void TestSpottingPen::studyHistoryGoesBack()
{
    Velnor_Spotting_Pen* pen = open();
    pen->bottomBar()->button(1)->click();
    auto* history = qobject_cast<Velnor_ServerFile*>(pen->currentPage());
    QVERIFY(history);
    QCOMPARE(history->titleBar()->title()->text(), QStringLiteral("Study History"));
    QVERIFY(history->titleBar()->backButton()->isVisible());
    QTRY_VERIFY(!history->loading());
    QPointer<Velnor_Spotting_Pen> guard(pen);
    history->titleBar()->backButton()->click();
    QTRY_VERIFY(!guard);
    QCOMPARE(m_deleted, 0);

    for (int tab : {3, 0, 1, 2}) {
        pen = open();
        guard = pen;
        pen->bottomBar()->button(tab)->click();
        if (tab == 1)
            QTRY_VERIFY(!qobject_cast<Velnor_ServerFile*>(pen->currentPage())->loading());
        // As the keyboard types it: to whatever widget of the window has it.
        QTest::keyClick(m_window->windowHandle(), Qt::Key_Escape);
        QTRY_VERIFY2(!guard, qPrintable(QString::number(tab)));
    }
}

void TestSpottingPen::deletion_data()
{
    QTest::addColumn<QString>("answer");  // "cancel", "dismiss", "refused", "unreachable"
    QTest::addColumn<QString>("shown");   // the message that follows; empty: none
    QTest::newRow("cancel") << "cancel" << "";
    QTest::newRow("dismiss") << "dismiss" << "";
    QTest::newRow("refused") << "refused" << "Failed to delete device:no such device";
    QTest::newRow("unreachable") << "unreachable" << "Failed to delete device:Exception";
}

void TestSpottingPen::deletion()
{
    QFETCH(QString, answer);
    QFETCH(QString, shown);
    Velnor_Spotting_Pen* pen = open(QStringLiteral("My pen"));
    QPointer<Velnor_Spotting_Pen> guard(pen);
    pen->bottomBar()->button(3)->click();
    auto* setup = qobject_cast<Velnor_Spotting_pen_Setup*>(pen->currentPage());
    QVERIFY(setup);
    if (answer == "refused")
        m_fx->standin.withData([](Json& d) { return d["devices"]["pens"].erase(1); });  // gone meanwhile
    if (answer == "unreachable") {
        standin::Fault f;
        f.status = 500;
        m_fx->standin.fault("/deldevice", f);
    }
    setup->deleteRow()->click();
    QTRY_VERIFY(topDialog(m_window.get()));
    QCOMPARE(dialogText(topDialog(m_window.get())), QStringLiteral("Confirm\nConfirmDelete device-My pen"));
    if (answer == "dismiss")
        QVERIFY(dismissTopDialog(m_window.get()));
    else
        pressDialog(m_window.get(), answer == "cancel" ? "cancel" : "confirm");
    if (shown.isEmpty()) {
        QCOMPARE(requestsUnderWay(m_fx->api.get(), "/deldevice"), 0);
        QCOMPARE(m_fx->standin.count("/deldevice"), 0);
        QVERIFY(!topDialog(m_window.get()));
    } else {
        QTRY_VERIFY(topDialog(m_window.get()));
        QCOMPARE(dialogText(topDialog(m_window.get())), "Information\n" + shown);
        pressDialog(m_window.get(), "confirm");
    }
    QVERIFY(guard);
    QCOMPARE(pen->currentPage(), setup);
    QCOMPARE(m_deleted, 0);
    QVERIFY(setup->deleteRow()->isEnabled());
}

void TestSpottingPen::deletionSucceeds()
{
    Velnor_Spotting_Pen* pen = open();
    QPointer<Velnor_Spotting_Pen> guard(pen);
    pen->bottomBar()->button(3)->click();
    qobject_cast<Velnor_Spotting_pen_Setup*>(pen->currentPage())->deleteRow()->click();
    pressDialog(m_window.get(), "confirm");
    QTRY_VERIFY(!guard);
    QCOMPARE(m_deleted, 1);
    QVERIFY(toastTexts(m_window.get()).contains(QStringLiteral("Device deleted successfully")));
    const bool gone = m_fx->standin.withData([](Json& d) {
        for (const auto& p : d["devices"]["pens"])
            if (p[3] == kPen)
                return false;
        return true;
    });
    QVERIFY(gone);
}

void TestSpottingPen::secondConfirmationSendsNothing()
{
    Velnor_Spotting_Pen* pen = open();
    pen->bottomBar()->button(3)->click();
    auto* setup = qobject_cast<Velnor_Spotting_pen_Setup*>(pen->currentPage());
    standin::Fault failure;
    failure.status = 500;
    m_fx->standin.fault("/deldevice", failure);
    m_fx->standin.hold("/deldevice");
    setup->deleteRow()->click();
    pressDialog(m_window.get(), "confirm");
    QTRY_VERIFY(setup->isDeleting());
    QVERIFY(!setup->deleteRow()->isEnabled());
    QTRY_COMPARE(m_fx->standin.held("/deldevice"), 1);
    // A confirmation reached some other way while the first deletion runs.
    setup->askDelete();
    QVERIFY(!topDialog(m_window.get()));
    QCoro::waitFor(setup->deleteDevice());
    QCOMPARE(requestsUnderWay(m_fx->api.get(), "/deldevice"), 1);
    m_fx->standin.release("/deldevice");
    QTRY_VERIFY(!setup->isDeleting());
    QCOMPARE(m_fx->standin.count("/deldevice"), 1);
    pressDialog(m_window.get(), "confirm");  // the failure message
}

void TestSpottingPen::loadOrder()
{
    Velnor_Spotting_Pen* pen = open();
    Velnor_Spotting_pen_Chat* chat = chatTab(pen);
    const Json stored = m_fx->standin.withData([](Json& d) { return d["devices"]["microchat"][kPen]; });
    // The service lists the newest first: it is shown lowest, and the rows run oldest to newest.
    QCOMPARE(chat->messages().size(), int(stored.size()));
    QCOMPARE(chat->messages().list()[0]["id"], stored.back()["id"]);
    QCOMPARE(chat->rows().size(), int(stored.size()));
    QCOMPARE(textOf(chat->rows().first()), QStringLiteral("apple: 苹果"));
    QCOMPARE(textOf(chat->rows().last()), QString::fromStdString(stored.back()["content"].get<std::string>()));
    QCOMPARE(chat->rows().first()->objectName(), QStringLiteral("penMessage"));
    QCOMPARE(chat->rows()[1]->objectName(), QStringLiteral("appMessage"));

    // A message arrives from the pen: the load after a release adds it at the bottom, once.
    m_fx->standin.withData([](Json& d) {
        d["devices"]["microchat"][kPen].push_back(Json{{"id", 100}, {"src_dev", kPen}, {"content_type", "TEXT"}, {"content", "new word"}});
        return 0;
    });
    QCoro::waitFor(chat->init(true));
    QCoro::waitFor(chat->init(true));
    QCOMPARE(chat->messages().size(), int(stored.size()) + 1);
    QCOMPARE(textOf(chat->rows().last()), QStringLiteral("new word"));

    // The refresh icon loads everything again behind the spinner.
    m_fx->standin.hold("/getmicrochat", 1);
    chat->refreshButton()->click();
    QVERIFY(chat->isLoading());
    QTRY_COMPARE(m_fx->standin.held("/getmicrochat"), 1);
    QVERIFY(chat->isLoading());
    m_fx->standin.release("/getmicrochat");
    QTRY_VERIFY(!chat->isLoading());
    QCOMPARE(chat->messages().size(), int(stored.size()) + 1);
    QCOMPARE(chat->messages().list()[0]["id"], Json(100));

    // An empty conversation: no rows, the message bar stays.
    m_fx->standin.withData([](Json& d) { return d["devices"]["microchat"][kPen] = Json::array(); });
    chat->refreshButton()->click();
    QTRY_VERIFY(!chat->isLoading() && chat->rows().isEmpty());
    QVERIFY(chat->messageBar()->isVisible());
}

void TestSpottingPen::texts()
{
    Velnor_Spotting_Pen* pen = open();
    Velnor_Spotting_pen_Chat* chat = chatTab(pen);
    const int before = chat->messages().size();
    // Only blanks: nothing is sent.
    chat->messageBar()->field()->setPlainText(QStringLiteral("   \n "));
    chat->messageBar()->sendButton()->click();
    QCOMPARE(requestsUnderWay(m_fx->api.get(), "/sendText"), 0);
    QCOMPARE(m_fx->standin.count("/sendText"), 0);

    chat->messageBar()->field()->setPlainText(QStringLiteral("  see you  "));
    chat->messageBar()->sendButton()->click();
    QTRY_COMPARE(chat->messages().size(), before + 1);
    QCOMPARE(m_fx->standin.count("/getmicrochat"), 1);  // shown without a reload
    QCOMPARE(chat->messages().list()[0], (Json{{"src_dev", "APP"}, {"content", "see you"}, {"content_type", "TEXT"}}));
    QCOMPARE(textOf(chat->rows().last()), QStringLiteral("see you"));
    QCOMPARE(chat->rows().last()->objectName(), QStringLiteral("appMessage"));
    QVERIFY(chat->messageBar()->field()->toPlainText().isEmpty());

    // The load after a release (which sends its clip, empty as it is) adds the clip: still one
    // row for the text.
    QTest::mousePress(chat->microphone(), Qt::LeftButton);
    QTest::mouseRelease(chat->microphone(), Qt::LeftButton);
    QTRY_COMPARE(m_fx->standin.count("/getmicrochat"), 2);
    QTRY_COMPARE(chat->messages().size(), before + 2);
    QCOMPARE(chat->messages().list()[0]["content_type"], Json("AUDIO"));
    QCOMPARE(chat->messages().list()[0]["src_dev"], Json("APP"));
    int texts = 0;
    for (const Json& m : chat->messages().list())
        texts += m.value("content", "") == "see you";
    QCOMPARE(texts, 1);
    QCOMPARE(chat->rows().size(), before + 2);
}

void TestSpottingPen::failedTextIsKept()
{
    Velnor_Spotting_pen_Chat* chat = chatTab(open());
    const int before = chat->messages().size();
    standin::Fault refused;
    refused.body = R"({"code":1,"msg":"pen offline"})";
    m_fx->standin.fault("/sendText", refused);
    chat->messageBar()->field()->setPlainText(QStringLiteral("hello pen"));
    chat->messageBar()->sendButton()->click();
    QTRY_VERIFY(toastTexts(m_window.get()).contains(QStringLiteral("Sending failed; your text is kept")));
    QCOMPARE(chat->messageBar()->field()->toPlainText(), QStringLiteral("hello pen"));
    QCOMPARE(chat->messages().size(), before);
}

void TestSpottingPen::voiceClip()
{
    Velnor_Spotting_pen_Chat* chat = chatTab(open());
    FakeRecorder* rec = m_recording->last;
    QVERIFY(rec);
    QTest::mousePress(chat->microphone(), Qt::LeftButton);
    QVERIFY(chat->isRecording() && rec->running);
    QVERIFY(toastTexts(m_window.get()).join('|').contains(QStringLiteral("Recording........")));
    // The recording toast stays in the middle of the window.
    ZoToast* recording = chat->recordingToast();
    QVERIFY(recording && recording->parentWidget());
    QVERIFY((recording->geometry().center() - recording->parentWidget()->rect().center()).manhattanLength() <= 2);
    rec->feed(1200);
    QTest::mouseRelease(chat->microphone(), Qt::LeftButton);
    QVERIFY(!chat->isRecording() && !rec->running);
    QTRY_COMPARE(m_fx->standin.count("/sendAudio"), 1);
    // A multipart form: the sender, the target and the token as fields, the clip as a file part.
    const auto seen = m_fx->standin.lastRequest("/sendAudio");
    QVERIFY(seen && seen->query.empty());
    // (The stand-in accepts the form only with the user's token in its "token" field.)
    for (const char* field : {"--part imei (): 3 bytes", "--part ppfriend (): 1 bytes", "--part targetimei (): 9 bytes", "--part token ()",
                              ".mp3): "})
        QVERIFY2(seen->body.find(field) != std::string::npos, field);
    QVERIFY(seen->body.find("--part content (") != std::string::npos);
    // Then the latest message comes: the clip at the bottom, with the address the service gave.
    QTRY_VERIFY(chat->messages().list()[0].value("content_type", "") == "AUDIO" &&
                chat->messages().list()[0].value("src_dev", "") == "APP");
    const QString url = QString::fromStdString(chat->messages().list()[0]["content"].get<std::string>());
    QVERIFY2(url.startsWith("https://" + m_fx->host() + "/penchat/clips/") && url.endsWith(".mp3"), qPrintable(url));
    QVERIFY(chat->messages().list()[0]["size"].get<int>() > 3000);
    QVERIFY(chat->rows().last()->findChild<Zo_AudioPlayer*>());
    QVERIFY(!toastTexts(m_window.get()).contains(QStringLiteral("The voice message could not be sent")));
}

// A release before any sound arrived still sends the clip, empty as it is; no toast stands in.
void TestSpottingPen::emptyClipIsSent()
{
    Velnor_Spotting_pen_Chat* chat = chatTab(open());
    QTest::mousePress(chat->microphone(), Qt::LeftButton);
    QVERIFY(chat->isRecording());
    QTest::mouseRelease(chat->microphone(), Qt::LeftButton);
    QTRY_COMPARE(m_fx->standin.count("/sendAudio"), 1);
    QTRY_COMPARE(m_fx->standin.count("/getmicrochat"), 2);  // then the latest messages
    QVERIFY(!toastTexts(m_window.get()).contains(QStringLiteral("The voice message could not be sent")));

    // A refused clip says so.
    standin::Fault refused;
    refused.body = "failed";
    m_fx->standin.fault("/sendAudio", refused);
    // The microphone turns until the latest messages have come; the user presses again once it rests.
    QTRY_VERIFY(!zoIsBusy(chat->microphone()));
    QTest::mousePress(chat->microphone(), Qt::LeftButton);
    QVERIFY(chat->isRecording());
    m_recording->last->feed(300);
    QTest::mouseRelease(chat->microphone(), Qt::LeftButton);
    QTRY_VERIFY(toastTexts(m_window.get()).contains(QStringLiteral("The voice message could not be sent")));
}

// One hold is one clip: the pointer may leave the microphone and come back while held, and the
// recording ends where the pointer is lifted, on the button or off it.
void TestSpottingPen::holdWherePointerGoes()
{
    Velnor_Spotting_pen_Chat* chat = chatTab(open());
    QToolButton* mic = chat->microphone();
    FakeRecorder* rec = m_recording->last;
    auto move = [mic](QPoint at) {
        QMouseEvent e(QEvent::MouseMove, QPointF(at), QPointF(mic->mapToGlobal(at)), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(mic, &e);
    };
    const QPoint off(mic->width() + 200, -150);
    QTest::mousePress(mic, Qt::LeftButton);
    rec->feed(300);
    move(off);
    QVERIFY(chat->isRecording());
    move(mic->rect().center());
    rec->feed(300);
    move(off);
    QTest::mouseRelease(mic, Qt::LeftButton, Qt::NoModifier, off);
    QVERIFY(!chat->isRecording() && !rec->running);
    QCOMPARE(rec->starts, 1);
    QTRY_COMPARE(m_fx->standin.count("/sendAudio"), 1);
    QTRY_COMPARE(m_fx->standin.count("/getmicrochat"), 2);
    QCOMPARE(m_fx->standin.count("/sendAudio"), 1);
}

void TestSpottingPen::releaseNeverStartsARecording_data()
{
    QTest::addColumn<bool>("permission");
    QTest::addColumn<bool>("refuseStart");
    QTest::addColumn<QString>("toast");
    QTest::newRow("no permission") << false << false << "The microphone cannot be used";
    QTest::newRow("the stream does not start") << true << true << "The microphone cannot be opened";
}

void TestSpottingPen::releaseNeverStartsARecording()
{
    QFETCH(bool, permission);
    QFETCH(bool, refuseStart);
    QFETCH(QString, toast);
    m_recording->permission = permission;
    m_recording->refuseStart = refuseStart;
    Velnor_Spotting_pen_Chat* chat = chatTab(open());
    QTest::mousePress(chat->microphone(), Qt::LeftButton);
    QVERIFY(!chat->isRecording());
    QTRY_VERIFY(toastTexts(m_window.get()).contains(toast));
    QTest::mouseRelease(chat->microphone(), Qt::LeftButton);
    QVERIFY(!chat->isRecording());
    QCOMPARE(m_recording->last->starts, 0);
    QTRY_COMPARE(m_fx->standin.count("/getmicrochat"), 2);
    QCOMPARE(requestsUnderWay(m_fx->api.get(), "/sendAudio"), 0);
    QCOMPARE(m_fx->standin.count("/sendAudio"), 0);
    QTRY_VERIFY(!toastTexts(m_window.get()).join('|').contains(QStringLiteral("Recording")));
}

void TestSpottingPen::leavingWhileRecording()
{
    // The back arrow while recording: the recorder stops, the page goes, the clip reaches the pen.
    Velnor_Spotting_Pen* pen = open();
    QPointer<Velnor_Spotting_Pen> guard(pen);
    Velnor_Spotting_pen_Chat* chat = chatTab(pen);
    QPointer<FakeRecorder> rec = m_recording->last;
    QTest::mousePress(chat->microphone(), Qt::LeftButton);
    rec->feed(500);
    chat->titleBar()->backButton()->click();
    QTRY_VERIFY(!guard);
    QTRY_COMPARE(m_fx->standin.count("/sendAudio"), 1);
    QVERIFY(!rec);  // went with the page

    // Another tab while recording: the same.
    pen = open();
    chat = chatTab(pen);
    rec = m_recording->last;
    QTest::mousePress(chat->microphone(), Qt::LeftButton);
    rec->feed(300);
    pen->_onItemTapped(0);
    QVERIFY(!rec);
    QTRY_COMPARE(m_fx->standin.count("/sendAudio"), 2);
    QTRY_VERIFY(!toastTexts(m_window.get()).join('|').contains(QStringLiteral("Recording")));
}

void TestSpottingPen::media()
{
    m_fx->standin.withData([](Json& d) {
        d["devices"]["microchat"][kPen] = Json::array({
            {{"id", 1}, {"src_dev", kPen}, {"content_type", "IMAGE"}, {"content", "/penchat/pictures/card.png"}},
            {{"id", 2}, {"src_dev", kPen}, {"content_type", "IMAGE"}, {"content", "/penchat/pictures/gone.png"}},
            {{"id", 3}, {"src_dev", kPen}, {"content_type", "VIDEO"}, {"content", "x"}},
            {{"id", 4}, {"src_dev", "APP"}, {"content_type", "STICKER"}, {"content", "x"}},
        });
        return 0;
    });
    Velnor_Spotting_Pen* pen = open();
    m_window->resize(1000, 800);
    Velnor_Spotting_pen_Chat* chat = chatTab(pen);
    QCOMPARE(chat->rows().size(), 4);
    // A picture half as wide as the body; one that fails shows the outdated picture, 64 by 64.
    auto* good = chat->rows()[0]->findChild<QLabel*>(QStringLiteral("messageImage"));
    auto* bad = chat->rows()[1]->findChild<QLabel*>(QStringLiteral("messageImage"));
    QVERIFY(good && bad);
    QTRY_COMPARE(good->width(), chat->width() / 2);
    QTRY_VERIFY(bad->property("failed").toBool());
    QCOMPARE(bad->size(), QSize(64, 64));
    // Another type: only the pen's picture or the user's.
    for (int i : {2, 3}) {
        QWidget* row = chat->rows()[i];
        QVERIFY(!row->findChild<QLabel*>(QStringLiteral("messageText")));
        QVERIFY(!row->findChild<QLabel*>(QStringLiteral("messageImage")));
        QVERIFY(!row->findChild<Zo_AudioPlayer*>());
        QCOMPARE(bool(row->findChild<QLabel*>(QStringLiteral("penPicture"))), i == 2);
        QCOMPARE(bool(row->findChild<QLabel*>(QStringLiteral("userPicture"))), i == 3);
    }
}

// Pictures from outside are decoded off the UI thread to the width they show at: a strip of
// 400 x 80,000 shows scaled down to that width and the bounded height; one over the bound on pixels
// shows what a failed picture does.
void TestSpottingPen::largePictures_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<bool>("shown");
    QTest::newRow("400 x 80,000") << 400 << 80000 << true;
    QTest::newRow("6,000 x 6,000") << 6000 << 6000 << false;
}

void TestSpottingPen::largePictures()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(bool, shown);
    QImage image(width, height, QImage::Format_Grayscale8);
    image.fill(140);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QVERIFY(image.save(&buffer, "PNG"));
    image = QImage();
    const std::string png = bytes.toStdString();
    const std::string path = QStringLiteral("/penchat/pictures/large-%1x%2.png").arg(width).arg(height).toStdString();
    m_fx->standin.route("GET", path, [png](standin::Call& c) { c.replyText(png, "image/png"); });
    m_fx->standin.withData([&path](Json& d) {
        d["devices"]["microchat"][kPen] = Json::array({{{"id", 1}, {"src_dev", kPen}, {"content_type", "IMAGE"}, {"content", path}}});
        return 0;
    });
    Velnor_Spotting_Pen* pen = open();
    m_window->resize(1000, 800);
    Velnor_Spotting_pen_Chat* chat = chatTab(pen);
    QCOMPARE(chat->rows().size(), 1);
    auto* label = chat->rows()[0]->findChild<QLabel*>(QStringLiteral("messageImage"));
    QVERIFY(label);
    if (!shown) {
        QTRY_VERIFY_WITH_TIMEOUT(label->property("failed").toBool(), 20000);
        QCOMPARE(label->size(), QSize(64, 64));
        return;
    }
    QTRY_VERIFY_WITH_TIMEOUT(!label->pixmap().isNull(), 20000);
    QVERIFY(!label->property("failed").toBool());
    // As tall as a shown picture may be, as wide as the proportions give, within half the body.
    const QSize size = label->pixmap().size();
    QCOMPARE(size.height(), kZoShownPictureMaxHeight);
    QVERIFY2(size.width() >= 1 && size.width() <= qMax(1, width * kZoShownPictureMaxHeight / height + 1),
             qPrintable(QStringLiteral("%1 x %2").arg(size.width()).arg(size.height())));
    QCOMPARE(label->size(), size);
    QCOMPARE(qGray(label->pixmap().toImage().pixel(0, size.height() / 2)), 140);
}

void TestSpottingPen::playerWidths_data()
{
    QTest::addColumn<int>("body");
    QTest::addColumn<int>("player");
    QTest::newRow("3000") << 3000 << 1000;
    QTest::newRow("2000") << 2000 << 1000;
    QTest::newRow("1200") << 1200 << 600;
}

void TestSpottingPen::playerWidths()
{
    QFETCH(int, body);
    QFETCH(int, player);
    m_window->resize(body, 800);
    Velnor_Spotting_pen_Chat* chat = chatTab(open());
    QCOMPARE(chat->width(), body);
    const auto players = chat->findChildren<Zo_AudioPlayer*>();
    QCOMPARE(players.size(), 2);  // the seeded clips of both sides
    for (Zo_AudioPlayer* p : players) {
        QCOMPARE(p->width(), player);
        QCOMPARE(p->height(), 80);
        QTRY_COMPARE(p->controls()->size(), p->size());  // the controls fill the box
    }
    // The body narrows: the players follow.
    m_window->resize(1000, 800);
    QTRY_COMPARE(chat->width(), 1000);
    for (Zo_AudioPlayer* p : players)
        QCOMPARE(p->width(), 500);
}

QTEST_MAIN(TestSpottingPen)
#include "test_spotting_pen.moc"
