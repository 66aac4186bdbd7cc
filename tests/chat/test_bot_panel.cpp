// ctest-label: screen
// The bot chat panel and the help page against the stand-in: the opening line, streamed replies
// with tool calls and failures, attachments and voice clips, clearing, widths, and the help page
// with and without a FAQ bot.

#include "dialog_helpers.h"
#include "markdown/md_text_view.h"
#include "fake_audio.h"
#include "fixture.h"

#include "account/zo_help.h"
#include "service/zo_globalvar.h"
#include "service/zo_llm_chat.h"
#include "velnor/audio_recorder.h"
#include "velnor/plugin_registry.h"
#include "kit/zo_audio_player.h"
#include "kit/zo_bubble_text.h"
#include "chat/zo_llm_chat_panel.h"
#include "markdown/zo_markdown_view.h"
#include "kit/zo_message_sendbar.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTest>
#include <cmath>

using namespace testsupport;

namespace {

// Joins the records into a stream body. Each ends in a newline, the last included, so the final
// record is a complete line too.
std::string lines(std::initializer_list<Json> objs)
{
    std::string out;
    for (const Json& j : objs)
        out += j.dump() + "\n";
    return out;
}

// Gives an empty string both for a row without a text view and for a view with no text, so an
// empty result alone does not tell the two apart.
QString viewText(QWidget* row)
{
    auto* view = row->findChild<Zo_MarkdownView*>(QStringLiteral("messageText"));
    return view ? view->markdown() : QString();
}

}  // namespace

// Every test gets a fresh service, recorder and window from init and makes its own panel inside
// that window. The panel keeps two opposite orders that the checks rely on: rows() runs from
// oldest to newest, as on screen, while messages() has the newest record at index 0. After one
// exchange messages()[0] is the reply and messages()[1] the question.
class TestBotPanel : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void openingLineAfterHistory_data();
    void openingLineAfterHistory();
    void unsavedBotSendsNothing();
    void streamedReplyWithToolCall();
    void failedStreamEndsTheReply();
    void sendRefusedWhileStreaming();
    void attachmentsUploadAndGoAlong();
    void attachmentRefusalsAndFailures();
    void voiceClip();
    void voiceWithoutPermission();
    void clearing();
    void widthsAt1000();
    void imageRecords();
    void helpPage();
    void helpPageWithoutFaqBot();

private:
    // The history in init is given oldest first, the order in which the rows show it.
    Velnor_Common_Chat* panel(Json bot, bool attach = false, bool voice = false, Json init = Json::array(),
                              Velnor_Common_Chat::OnMessage onMessage = {});
    void send(Velnor_Common_Chat* p, const QString& text);
    std::unique_ptr<ServiceFixture> m_fx;
    std::unique_ptr<QWidget> m_window;
    // Owned by this class although it is a plain pointer: init makes it and cleanup deletes it.
    FakeRecording* m_recording = nullptr;
};

void TestBotPanel::initTestCase()
{
    // The checks compare toasts, dialogs and tool chips with English words, so the language is set
    // before a panel is made.
    g_uiLanguage = QStringLiteral("en");
}

void TestBotPanel::init()
{
    m_fx = std::make_unique<ServiceFixture>();
    m_fx->signInDemo();
    m_recording = new FakeRecording;
    // Has to be registered before a panel with voice is made: voiceClip expects the panel's
    // recorder in last straight after the panel is built.
    velnor::PluginRegistry::instance().add(velnor::plugin_keys::Microphone, m_recording);
    m_window = std::make_unique<QWidget>();
    m_window->resize(1000, 700);
    // A child widget counts as visible only when its ancestors are shown, so the isVisible checks
    // depend on this call.
    m_window->show();
}

void TestBotPanel::cleanup()
{
    // The order matters. The window goes first because its panels hold a plain pointer to the
    // fixture's api and may use the recorder; the recorder and the fixture are destroyed after
    // them.
    m_window.reset();
    // Objects given to deleteLater are destroyed here, while the service still exists. Calling
    // processEvents alone would not be sure to handle deferred deletions.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    delete m_recording;
    m_fx.reset();
}

// The window is the parent and deletes the panel, so the returned pointer is good until cleanup.
// The bot record is wrapped in a shared pointer made here; a test that changes the bot later has
// to build its panel itself and keep a share.
Velnor_Common_Chat* TestBotPanel::panel(Json bot, bool attach, bool voice, Json init, Velnor_Common_Chat::OnMessage onMessage)
{
    auto* p = new Velnor_Common_Chat(m_fx->api.get(), std::make_shared<Json>(std::move(bot)), attach, voice, std::move(init),
                                     std::move(onMessage), m_window.get());
    // No layout manages the panel, so its size is set by hand: 1000 by 700 unless a test resizes
    // it. The width checks start from this.
    p->resize(m_window->size());
    p->show();
    return p;
}

// Goes through the real field and button, so trimming and refusals apply as for a user. It returns
// straight after the click, and callers have to wait for the outcome.
void TestBotPanel::send(Velnor_Common_Chat* p, const QString& text)
{
    p->messageBar()->field()->setPlainText(text);
    p->messageBar()->sendButton()->click();
}

void TestBotPanel::openingLineAfterHistory_data()
{
    QTest::addColumn<QString>("startersText");  // JSON text; null: missing
    QTest::addColumn<QStringList>("shown");
    QTest::newRow("opening line last") << R"("H")" << QStringList{"a", "b", "c", "H"};
    QTest::newRow("missing") << "null" << QStringList{"a", "b", "c"};
    QTest::newRow("empty") << R"("")" << QStringList{"a", "b", "c"};
    // An empty opening line is dropped, but a single blank is kept: the text is not trimmed before
    // that decision.
    QTest::newRow("one blank") << R"(" ")" << QStringList{"a", "b", "c", " "};
}

void TestBotPanel::openingLineAfterHistory()
{
    QFETCH(QString, startersText);
    QFETCH(QStringList, shown);
    const Json starters = Json::parse(startersText.toStdString());
    // A null in the table leaves the key out altogether, so this row covers a bot without starters
    // and not one whose starters are null.
    Json bot{{"id", 1}};
    if (!starters.is_null())
        bot["starters"] = starters;
    const Json history = Json::array({
        {{"src", "APP"}, {"content_type", "TEXT"}, {"content", "a"}, {"time", "2026-01-01 10:00:00"}},
        {{"src", "BOT"}, {"content_type", "TEXT"}, {"content", "b"}, {"time", "2026-01-01 10:00:01"}},
        {{"src", "APP"}, {"content_type", "TEXT"}, {"content", "c"}, {"time", "2026-01-01 10:00:02"}},
    });
    Velnor_Common_Chat* p = panel(bot, false, false, history);
    QStringList got;
    for (QWidget* row : p->rows())
        got << viewText(row);
    QCOMPARE(got, shown);
    QCOMPARE(p->rows().size(), int(p->messages().size()));
    // Four rows mean that the opening line was added. It must look like a message of the bot and,
    // as the newest record, sit at index 0 with a time of its own.
    if (shown.size() == 4) {
        QCOMPARE(p->rows().last()->objectName(), QStringLiteral("botMessage"));
        QVERIFY(p->messages()[0].contains("time"));
    }
    // Without attachments and voice only the clear-all control stands before the field.
    QVERIFY(p->findChild<QWidget*>("clearAll"));
    QVERIFY(!p->findChild<QWidget*>("attachFile"));
    QVERIFY(!p->findChild<QWidget*>("microphone"));
}

void TestBotPanel::unsavedBotSendsNothing()
{
    // Shared with the panel, so that the id written further down reaches it without a new panel.
    auto bot = std::make_shared<Json>(Json::object());
    auto* p = new Velnor_Common_Chat(m_fx->api.get(), bot, true, true, Json::array(), {}, m_window.get());
    p->show();
    send(p, "hello");
    QTRY_VERIFY(dialogText(topDialog(m_window.get())).contains("Please save the bot first"));
    // A refused send leaves no record behind, neither the question nor an empty reply.
    QVERIFY(p->messages().empty());
    QVERIFY(dismissTopDialog(m_window.get()));
    // The owner saves the bot: the next send uses its new id.
    (*bot)["id"] = 1;
    send(p, "hello");
    // isSending is false before a send as well as after it, so the count of two is what shows that
    // the exchange took place.
    QTRY_VERIFY(!p->isSending() && p->messages().size() == 2);
    QCOMPARE(m_fx->standin.lastRequest("/bot")->param("botid"), std::optional<std::string>("1"));
}

void TestBotPanel::streamedReplyWithToolCall()
{
    // Collects each pair of question and reply passed to the callback, to check how often it is
    // called and with what.
    QList<std::pair<Json, Json>> stored;
    Velnor_Common_Chat* p = panel({{"id", 1}}, false, false, Json::array(),
                                  [&stored](const Json& req, const Json& rep) { stored.append(std::make_pair(req, rep)); });
    m_fx->standin.withData([](Json& d) {
        d["stream_script"]["/bot"] = {
            {"body", lines({{{"code", 1}, {"msg", "A"}},
                            {{"code", 2}, {"msg", "S"}},
                            {{"code", 2}, {"msg", "S"}},
                            {{"code", 3}, {"msg", "S"}},
                            {{"code", 1}, {"msg", "AB"}},
                            {{"code", 0}, {"msg", "ok"}}})},
            {"holdAfter", {0, 1}}};  // before anything, then after the first line
    });
    // The blanks around the text are deliberate: both the stored question and the request body
    // must hold "question" without them.
    send(p, "  question ");
    QTRY_VERIFY(p->isSending());
    // Nothing has arrived yet: the reply shows its spinner.
    QTRY_COMPARE(m_fx->standin.held("/bot"), 1);
    QWidget* reply = p->rows().last();
    QTRY_VERIFY(reply->findChild<QWidget*>("replySpinner")->isVisible());
    QVERIFY(!reply->findChild<QWidget*>("messageText")->isVisible());
    QVERIFY(viewText(reply).isEmpty());
    // Passes the first hold alone. The service sends the line with "A" and stops again at the
    // second hold, which gives a steady moment to look at a half-finished reply.
    m_fx->standin.releaseOne("/bot");
    QTRY_COMPARE(viewText(p->rows().last()), QStringLiteral("A"));
    // The row is looked up again instead of using reply, so the check holds even if the panel
    // replaced the widget. isVisibleTo asks about the spinner within the panel and does not depend
    // on the window being on screen.
    QVERIFY(!p->rows().last()->findChild<QWidget*>("replySpinner")->isVisibleTo(p));
    m_fx->standin.release("/bot");
    QTRY_VERIFY(!p->isSending());
    const Json& r = p->messages()[0];
    // The second code 1 line replaced "A", and the "ok" of the closing code 0 line is not part of
    // the text.
    QCOMPARE(r["content"], "AB");
    QCOMPARE(r["function_call"], Json::parse(R"([{"name":"S","finished":true}])"));
    QVERIFY(r.contains("time"));
    auto* chip = p->rows().last()->findChild<QLabel*>("toolChipText");
    QVERIFY(chip);
    QCOMPARE(chip->text(), QStringLiteral("InvokeS"));  // no space between
    QVERIFY(p->rows().last()->findChild<QWidget*>("toolChipDone")->isVisibleTo(p));
    QVERIFY(!p->rows().last()->findChild<QWidget*>("toolChipRunning")->isVisibleTo(p));
    // Code 2 came twice for S, yet there is one chip, as there is one entry in function_call.
    QCOMPARE(p->rows().last()->findChildren<QLabel*>("toolChipText").size(), 1);

    // One call per exchange, made once the reply is complete: the stored reply equals the final
    // record, with its time and the finished tool call.
    QCOMPARE(stored.size(), 1);
    QCOMPARE(stored[0].first["content"], "question");
    QCOMPARE(stored[0].first["src"], "APP");
    QCOMPARE(stored[0].second, r);
    const auto req = m_fx->standin.lastRequest("/bot");
    // The body is the prompt alone, without a files key. The bot's id travels as the botid
    // parameter of the request instead.
    QCOMPARE(Json::parse(req->body), (Json{{"prompt", "question"}}));
}

void TestBotPanel::failedStreamEndsTheReply()
{
    int stored = 0;
    Velnor_Common_Chat* p = panel({{"id", 1}}, false, false, Json::array(), [&stored](const Json&, const Json&) { ++stored; });
    // With their newlines the two lines are 27 and 32 bytes, 59 in all. The drop comes after 59 /
    // 2 + 5 = 34 bytes: the first line arrives whole and the second breaks off after 7 bytes, so
    // the failure strikes when part of the reply is already shown.
    const std::string body = lines({{{"code", 1}, {"msg", "partial"}}, {{"code", 1}, {"msg", "partial more"}}});
    m_fx->standin.withData([&body](Json& d) {
        d["stream_script"]["/bot"] = {{"body", body}, {"dropAfter", int(body.size() / 2) + 5}, {"delayMs", 20}};
    });
    send(p, "q");
    QTRY_VERIFY(!p->isSending());
    // The failure text replaces the partial reply instead of following it, in the record and on
    // screen alike.
    QCOMPARE(p->messages()[0]["content"], "Call fail");
    QCOMPARE(viewText(p->rows().last()), QStringLiteral("Call fail"));
    // A failed exchange is reported to the callback as well, and just once.
    QCOMPARE(stored, 1);

    // A refusal line of the service shows its text.
    m_fx->standin.withData([](Json& d) { d["stream_script"]["/bot"] = {{"body", lines({{{"code", -1}, {"msg", "no"}}})}}; });
    send(p, "q2");
    // The failed exchange stays in the list, so the second one brings it to four records.
    QTRY_VERIFY(!p->isSending() && p->messages().size() == 4);
    QCOMPARE(p->messages()[0]["content"], "no");
}

void TestBotPanel::sendRefusedWhileStreaming()
{
    Velnor_Common_Chat* p = panel({{"id", 1}});
    m_fx->standin.withData([](Json& d) {
        // Held after its first line, the reply stays open for as long as the second send is tried.
        d["stream_script"]["/bot"] = {{"body", lines({{{"code", 1}, {"msg", "slow"}}, {{"code", 0}}})}, {"holdAfter", 1}};
    });
    send(p, "first");
    QTRY_VERIFY(p->isSending());
    QTRY_COMPARE(m_fx->standin.held("/bot"), 1);
    send(p, "second");
    // The refused text stays in the field, so nothing typed is lost.
    QCOMPARE(p->messageBar()->field()->toPlainText(), QStringLiteral("second"));
    QTRY_VERIFY(toastTexts(m_window.get()).join('|').contains("wait until the reply"));
    QVERIFY(p->isSending());
    m_fx->standin.release("/bot");
    QTRY_VERIFY(!p->isSending());
    // Checked after the first reply has ended: the second text was neither sent nor queued for
    // later.
    QCOMPARE(m_fx->standin.count("/bot"), 1);
    QCOMPARE(p->messages().size(), size_t(2));
}

void TestBotPanel::attachmentsUploadAndGoAlong()
{
    QTemporaryDir dir;
    // The capitals check that the type is found regardless of case while the name is passed on as
    // it is.
    const QString path = dir.filePath("Shot.PNG");
    QImage img(8, 8, QImage::Format_RGB32);
    img.fill(Qt::red);
    QVERIFY(img.save(path, "PNG"));
    Velnor_Common_Chat* p = panel({{"id", 1}}, true, true);
    QVERIFY(p->findChild<QWidget*>("attachFile"));
    QVERIFY(p->findChild<QWidget*>("microphone"));
    QString pick = path;
    // The capture is by reference, so each click returns the current value of pick; clearing it
    // further down plays a cancelled dialog. The closure is kept in pickFile because a coroutine
    // lambda reads its captures from the closure and must not outlive it.
    p->pickFile = [&pick]() -> QCoro::Task<QString> { co_return pick; };
    QVERIFY(!p->attachmentStrip()->isVisible());
    p->findChild<QToolButton*>("attachFile")->click();
    QTRY_COMPARE(p->attachments().size(), size_t(1));
    // The entry appears as soon as the upload begins, so its presence alone does not mean that its
    // address is there.
    QTRY_VERIFY(p->attachments()[0]["uploading"] == false);
    // Copied, not referenced: sending empties the list, and the request body is compared with this
    // entry afterwards.
    const Json entry = p->attachments()[0];
    QCOMPARE(entry["filename"], "Shot.PNG");
    QCOMPARE(entry["type"], "image");
    QVERIFY(entry["url"].get<std::string>().find("Shot.PNG") != std::string::npos);
    QVERIFY(entry["progress"].get<double>() > 0);
    QVERIFY(p->attachmentStrip()->isVisible());
    QCOMPARE(p->attachmentStrip()->findChildren<QWidget*>("attachmentTile").size(), 1);
    QVERIFY(p->attachmentStrip()->findChild<QWidget*>("removeAttachment"));
    // The tiles keep to the chat column, also where the panel is wider than it.
    m_window->resize(1800, 700);
    p->resize(m_window->size());
    // The column is capped at 1280 and centred, so in a panel 1800 wide it starts at (1800 - 1280)
    // / 2 = 260.
    QTRY_COMPARE(p->attachmentStrip()->width(), 1280);
    QTRY_COMPARE(p->attachmentStrip()->x(), (1800 - 1280) / 2);
    const QRect tile = p->attachmentStrip()->findChild<QWidget*>("attachmentTile")->geometry();
    QVERIFY(tile.left() >= 0 && tile.right() < 1280);

    // A cancelled picker does nothing.
    pick.clear();
    p->findChild<QToolButton*>("attachFile")->click();
    // Still the one file from before: an empty path adds no entry.
    QCOMPARE(p->attachments().size(), size_t(1));

    send(p, "T");
    QTRY_VERIFY(!p->isSending() && p->messages().size() == 2);
    const Json body = Json::parse(m_fx->standin.lastRequest("/bot")->body);
    QCOMPARE(body, (Json{{"prompt", "T"}, {"files", Json::array({entry})}}));
    const std::string url = entry["url"];
    QCOMPARE(p->messages()[1]["content"], "T\n\n![Shot.PNG](" + url + ")\n");
    // The user's bubble shows the picture itself, fetched from where the service keeps it.
    const QString picture = QString::fromStdString(url);
    // Searches the text views of the question's row for a picture stored under its address. It
    // gives null while the picture is still being fetched, which is why the caller retries.
    auto shownPicture = [&]() -> const QImage* {
        for (MdTextView* text : p->rows()[0]->findChildren<MdTextView*>())
            if (const QImage* image = text->image(picture); image && !image->isNull())
                return image;
        return nullptr;
    };
    QVERIFY(!p->rows()[0]->findChildren<MdTextView*>().isEmpty());
    QTRY_VERIFY(shownPicture());
    QCOMPARE(shownPicture()->size(), QSize(8, 8));
    // The markdown carries the file name as the picture's alternative text, and that must not show
    // beside the picture.
    for (MdTextView* text : p->rows()[0]->findChildren<MdTextView*>())
        QVERIFY(!text->toPlainText().contains("Shot.PNG"));
    // Once sent, the files leave the strip, so the next message does not carry them again.
    QVERIFY(p->attachments().empty());
    QVERIFY(!p->attachmentStrip()->isVisible());
    QVERIFY(p->messages()[0]["content"].get<std::string>().find("Received Shot.PNG.") != std::string::npos);
}

void TestBotPanel::attachmentRefusalsAndFailures()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("big.pdf");
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(64, 'x'));
    f.close();
    Velnor_Common_Chat* p = panel({{"id", 1}}, true);
    p->pickFile = [path]() -> QCoro::Task<QString> { co_return path; };

    // Over the limit: refused before it is read, nothing uploaded.
    p->maxAttachBytes = 63;
    p->findChild<QToolButton*>("attachFile")->click();
    QTRY_VERIFY(dialogText(topDialog(m_window.get())).contains("too large"));
    QVERIFY(dismissTopDialog(m_window.get()));
    QVERIFY(p->attachments().empty());
    QCOMPARE(m_fx->standin.count("/botuploadfile"), 0);

    // A failed upload: marked failed, sending refused, removable.
    p->maxAttachBytes = 64;
    standin::Fault fault;
    fault.status = 500;
    m_fx->standin.fault("/botuploadfile", fault);
    p->findChild<QToolButton*>("attachFile")->click();
    QTRY_VERIFY(p->attachments().size() == 1 && p->attachments()[0]["uploading"] == false);
    // A failed upload keeps its entry, with uploading false and an empty address. Together with
    // the tile's failed property this tells it from a finished one.
    QCOMPARE(p->attachments()[0]["url"], "");
    QCOMPARE(p->attachments()[0]["type"], "document");
    QWidget* tile = p->attachmentStrip()->findChild<QWidget*>("attachmentTile");
    QVERIFY(tile->property("failed").toBool());
    send(p, "with a broken file");
    QTRY_VERIFY(toastTexts(m_window.get()).join('|').contains("failed to upload"));
    // One failed file blocks the whole message; it is not sent without the file.
    QCOMPARE(m_fx->standin.count("/bot"), 0);
    QCOMPARE(p->messageBar()->field()->toPlainText(), QStringLiteral("with a broken file"));
    p->attachmentStrip()->findChild<QToolButton*>("removeAttachment")->click();
    QTRY_VERIFY(p->attachments().empty());
    // Clicks without typing again, so the text kept in the field is what goes out once the broken
    // file is gone.
    p->messageBar()->sendButton()->click();
    QTRY_VERIFY(!p->isSending() && p->messages().size() == 2);
    QVERIFY(!Json::parse(m_fx->standin.lastRequest("/bot")->body).contains("files"));
}

void TestBotPanel::voiceClip()
{
    Velnor_Common_Chat* p = panel({{"id", 1}}, false, true);
    auto* mic = p->findChild<QToolButton*>("microphone");
    // The recorder already exists before the first press: making a panel with voice creates it.
    QVERIFY(mic && m_recording->last);
    // Recording lasts as long as the button is held, so press and release are sent separately. A
    // click would leave no time to feed sound in between.
    QTest::mousePress(mic, Qt::LeftButton);
    QVERIFY(p->isRecording());
    QVERIFY(m_recording->last->running);
    QVERIFY(toastTexts(m_window.get()).join('|').contains("Recording"));
    // Feeds 1500 ms of sound; at 16 samples per millisecond that makes the 24000 samples rebuilt
    // below.
    m_recording->last->feed(1500);
    QTest::mouseRelease(mic, Qt::LeftButton);
    QVERIFY(!p->isRecording());
    QVERIFY(!m_recording->last->running);
    QTRY_VERIFY(p->attachments().size() == 1 && p->attachments()[0]["uploading"] == false);
    const Json entry = p->attachments()[0];
    QCOMPARE(entry["type"], "audio");
    const QString name = QString::fromStdString(entry["filename"].get<std::string>());
    // The name is a random UUID in lower case: the third group starts with 4 and the fourth with
    // 8, 9, a or b. Clips therefore do not overwrite each other by name.
    QVERIFY2(QRegularExpression("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\\.mp3$").match(name).hasMatch(),
             qPrintable(name));
    // The uploaded clip is the whole recording as MP3, the frames LAME held at the stop included:
    // the same as one encoder given every sample at once and flushed.
    const std::vector<std::uint8_t> uploaded = m_fx->standin.withData([](Json& d) {
        return std::vector<std::uint8_t>(d["chat"]["botfiles"].back()["content"].get_binary());
    });
    // Has to match the fed sound sample for sample, a 440 Hz tone of amplitude 8000 at 16000
    // samples a second, because the two MP3 files are compared byte by byte.
    QVector<qint16> samples;
    for (int i = 0; i < 1500 * 16; ++i)
        samples << qint16(8000 * std::sin(2 * M_PI * 440 * i / 16000.0));
    Mp3Encoder reference;
    QByteArray expected;
    bool done = false;
    reference.encode(samples, [&expected](QByteArray b) { expected += b; });
    // The flush hands over the frames still held in the encoder. Its callback may come later, so
    // done is waited for before comparing.
    reference.flush([&expected, &done](QByteArray b) {
        expected += b;
        done = true;
    });
    QTRY_VERIFY(done);
    // Keeps the comparison from passing on two empty or nearly empty results.
    QVERIFY(expected.size() > 5000);
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(uploaded.data()), qsizetype(uploaded.size())), expected);
}

void TestBotPanel::voiceWithoutPermission()
{
    m_recording->permission = false;
    Velnor_Common_Chat* p = panel({{"id", 1}}, false, true);
    auto* mic = p->findChild<QToolButton*>("microphone");
    QTest::mousePress(mic, Qt::LeftButton);
    QVERIFY(!p->isRecording());
    QTest::mouseRelease(mic, Qt::LeftButton);
    // The release does not start what the press could not.
    QVERIFY(!p->isRecording());
    // No start was even tried, which isRecording alone would not show.
    QCOMPARE(m_recording->last->starts, 0);
    QVERIFY(p->attachments().empty());
}

void TestBotPanel::clearing()
{
    Velnor_Common_Chat* p = panel({{"id", 1}, {"starters", "hello"}});
    QCOMPARE(p->messages().size(), size_t(1));
    // Refused by the service: the toast, and the list stays.
    standin::Fault fault;
    // The refusal is in the answer's body, as a code other than 0, and not in a status set here.
    // It covers one request: the later confirmation succeeds without lifting it, and the last part
    // has to set it again.
    fault.body = R"({"code":1,"msg":"no"})";
    m_fx->standin.fault("/clearbotmessages", fault);
    p->findChild<QToolButton*>("clearAll")->click();
    QTRY_VERIFY(dialogText(topDialog(m_window.get())).contains("clear historical messages"));
    QVERIFY(pressInDialog(m_window.get(), "confirm"));
    QTRY_VERIFY(toastTexts(m_window.get()).contains("Failed to clear message history"));
    QCOMPARE(p->messages().size(), size_t(1));
    // Cancel asks nothing of the service.
    p->findChild<QToolButton*>("clearAll")->click();
    QTRY_VERIFY(topDialog(m_window.get()));
    QVERIFY(pressInDialog(m_window.get(), "cancel"));
    // The count below covers requests that have arrived. This check rules out one that has been
    // sent but is still on its way.
    QCOMPARE(requestsUnderWay(m_fx->api.get(), "/clearbotmessages"), 0);
    QCOMPARE(m_fx->standin.count("/clearbotmessages"), 1);
    p->findChild<QToolButton*>("clearAll")->click();
    QTRY_VERIFY(topDialog(m_window.get()));
    QVERIFY(pressInDialog(m_window.get(), "confirm"));
    // The opening line goes as well; clearing does not put it back.
    QTRY_VERIFY(p->messages().empty());
    QTRY_VERIFY(p->rows().isEmpty());
    // The request names no bot: the token is its whole query.
    QCOMPARE(m_fx->standin.count("/clearbotmessages"), 2);
    const standin::Params sent = m_fx->standin.lastRequest("/clearbotmessages")->query;
    QCOMPARE(sent.size(), size_t(1));
    QCOMPARE(sent[0].first, std::string("access_token"));

    // A bot not saved yet: the list empties only once the service has cleared.
    Velnor_Common_Chat* unsaved = panel(Json::object(), false, false, Json::array({Json{{"src", "APP"}, {"content_type", "TEXT"}, {"content", "old"}}}));
    m_fx->standin.fault("/clearbotmessages", fault);
    unsaved->findChild<QToolButton*>("clearAll")->click();
    QTRY_VERIFY(topDialog(m_window.get()));
    QVERIFY(pressInDialog(m_window.get(), "confirm"));
    // The third request after one refused and one accepted: a bot without an id still asks the
    // service instead of just emptying its list.
    QTRY_COMPARE(m_fx->standin.count("/clearbotmessages"), 3);
    QTRY_VERIFY(toastTexts(m_window.get()).contains("Failed to clear message history"));
    QCOMPARE(unsaved->messages().size(), size_t(1));
}

void TestBotPanel::widthsAt1000()
{
    // One unbroken word, so there is no space to wrap at and the bubble has to hold to its limit
    // by itself.
    const std::string longText(400, 'w');
    const Json history = Json::array({
        {{"src", "BOT"}, {"content_type", "AUDIO"}, {"content", "https://" + m_fx->standin.host() + "/voice/answer1.mp3"}},
        {{"src", "BOT"}, {"content_type", "TEXT"}, {"content", longText}, {"time", "2026-01-01 10:00:00"}},
        {{"src", "APP"}, {"content_type", "TEXT"}, {"content", "hi"}, {"time", "2026-01-01 10:00:01"}},
    });
    Velnor_Common_Chat* p = panel({{"id", 1}}, false, false, history);
    QCOMPARE(p->width(), 1000);
    QTRY_VERIFY(p->rows().size() == 3);
    // A player takes half the panel, 500 of 1000, and a text box may take up to four fifths, 800.
    QCOMPARE(p->rows()[0]->findChild<Zo_AudioPlayer*>()->width(), 500);
    auto* longBox = p->rows()[1]->findChild<QWidget*>("messageBox");
    QCOMPARE(p->textBoxWidth(p->messages()[1]), 800);
    QVERIFY(longBox->width() <= 800);
    auto* body = p->rows()[1]->findChild<Zo_Text_Bubble*>()->body();
    // The lower bound shows that long text makes use of the room it has; the upper one keeps it
    // within the box. The width settles after layout, hence the retry.
    QTRY_VERIFY(body->width() > 600);
    QVERIFY2(body->width() <= 724, qPrintable(QString::number(body->width())));
    // A short text gets a short bubble.
    QVERIFY(p->rows()[2]->findChild<QWidget*>("messageBox")->width() < 200);
    // The same "hi" as in rows()[2]: the records run newest first and the rows oldest first.
    QVERIFY(p->textBoxWidth(p->messages()[0]) < 100);
}

void TestBotPanel::imageRecords()
{
    const std::string base = "https://" + m_fx->standin.host();
    const Json history = Json::array({
        {{"src", "BOT"}, {"content_type", "IMAGE"}, {"content", base + "/img/user.png"}},
        {{"src", "APP"}, {"content_type", "IMAGE"}, {"content", base + "/img/missing-picture.png"}},
    });
    Velnor_Common_Chat* p = panel({{"id", 1}}, false, false, history);
    QTRY_VERIFY(p->rows().size() == 2);
    auto* shown = p->rows()[0]->findChild<QLabel*>("messageImage");
    auto* missing = p->rows()[1]->findChild<QLabel*>("messageImage");
    // Half the panel wide; one that cannot be loaded shows the 48 by 48 stand-in picture.
    QTRY_COMPARE(shown->width(), 500);
    QTRY_COMPARE(missing->size(), QSize(48, 48));
    QVERIFY(!missing->pixmap().isNull());
}

void TestBotPanel::helpPage()
{
    // Two stored exchanges and an opening line O.
    auto rec = [](const char* src, const char* text) {
        return Json{{"src", src}, {"content_type", "TEXT"}, {"content", text}, {"time", "2026-01-01 10:00:00"}}.dump();
    };
    m_fx->standin.withData([&](Json& d) {
        // The id of the help bot and its opening line; the 7 comes back below as the botid of the
        // request.
        d["faqbot"] = Json::array({7, "O"});
        d["support"]["demo@velnor.test"] = Json::array({Json::array({1, 0, rec("APP", "q1")}), Json::array({2, 0, rec("BOT", "a1")}),
                                                       Json::array({3, 0, rec("APP", "q2")}), Json::array({4, 0, rec("BOT", "a2")})});
    });
    // Blocks until the page is open with its history, so the rows are read straight afterwards
    // without a retry.
    QCoro::waitFor(Zo_Chathelp::open(m_window.get(), m_fx->api.get()));
    auto* page = m_window->findChild<Zo_Chathelp*>();
    QVERIFY(page);
    QStringList shown;
    for (QWidget* row : page->chat()->rows())
        shown << viewText(row);
    QCOMPARE(shown, (QStringList{"q1", "a1", "q2", "a2", "O"}));
    QVERIFY(!page->chat()->findChild<QWidget*>("attachFile"));
    QVERIFY(!page->chat()->findChild<QWidget*>("microphone"));

    // A completed exchange is stored.
    send(page->chat(), "help me");
    // Storing follows the end of the reply, so waiting for this request also waits for the
    // exchange itself.
    QTRY_COMPARE(m_fx->standin.count("/addsupportmsg"), 1);
    QCOMPARE(m_fx->standin.lastRequest("/bot")->param("botid"), std::optional<std::string>("7"));
    const Json stored = Json::parse(m_fx->standin.lastRequest("/addsupportmsg")->body);
    // Both messages are strings holding JSON within the JSON body, so they are parsed a second
    // time. The reply must equal the newest record on the page.
    QCOMPARE(Json::parse(stored["reqmsg"].get<std::string>())["content"], "help me");
    QCOMPARE(Json::parse(stored["resmsg"].get<std::string>()), page->chat()->messages()[0]);
}

void TestBotPanel::helpPageWithoutFaqBot()
{
    m_fx->standin.withData([](Json& d) { d["faqbot"] = nullptr; });
    QCoro::waitFor(Zo_Chathelp::open(m_window.get(), m_fx->api.get()));
    QTRY_VERIFY(toastTexts(m_window.get()).contains("Call Error"));
    // Opening finishes without leaving an empty page behind, and the history is not asked for once
    // the bot turns out to be missing.
    QVERIFY(!m_window->findChild<Zo_Chathelp*>());
    QCOMPARE(m_fx->standin.count("/getsupporthistory"), 0);
}

// Unlike the record tests, these need real widgets, so the full application setup is used.
QTEST_MAIN(TestBotPanel)
#include "test_bot_panel.moc"
