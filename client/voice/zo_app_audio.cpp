/*
 * Runs a spoken conversation over the api's audio server. Once the login reply arrives, the
 * recorder's chunks are encoded to MP3 and sent; recognised text comes back and gathers in
 * m_pendingQuestion until a timer finds a long enough pause and sends it as a question. The answer
 * arrives as pieces of text with URLs of sound, which are queued and played one after another
 * while the microphone is muted to silence. rebuild brings the widgets in line with this state,
 * and end takes everything down once, whichever way the page goes.
 */
#include "zo_app_audio.h"
#include "state/root_state.h"

#include "service/zo_api.h"
#include "service/zo_audio_frames.h"
#include "service/zo_common_cipher.h"
#include "kit/zo_plain_text.h"
#include "kit/zo_common_controls.h"
#include "kit/zo_common_dialogs.h"
#include "service/zo_globalvar.h"
#include "kit/zo_theme.h"
#include "service/zo_llm_chat.h"
#include "service/zo_log.h"
#include "service/zo_network_cache.h"
#include "kit/zo_cached_picture.h"
#include "kit/zo_pictures.h"
#include "service/zo_task.h"
#include "gen_l10n/app_localizations.h"
#include "velnor/audio_playback.h"
#include "velnor/audio_recorder.h"
#include "velnor/plugin_registry.h"
#include "kit/zo_bubble_text.h"
#include "kit/zo_icons.h"
#include "kit/zo_common_page.h"
#include "voice/zo_mic_visualizer.h"
#include "kit/zo_progress.h"

#include <QChildEvent>
#include <QDateTime>
#include <QFrame>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStringDecoder>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

using velnor::print;

namespace {
// How long no recognised text may arrive, in milliseconds, before the pending question is sent.
constexpr qint64 kPauseMs = 1500;
// onChunk adds two levels per chunk, so 30 levels cover the last 15 chunks.
constexpr int kMaxLevels = 30;
const QColor kBubbleColor(0xFFE8E8EE);

// A message bubble's fill in the theme of now.
QColor bubbleColour()
{
    return rootStore().state().theme.brightness == Brightness::Dark ? zo_theme::theme().bubble : kBubbleColor;
}

QString nowText()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// An integer field of a peer's JSON; 0 when missing or of another type.
int intField(const Json& j, const char* key)
{
    auto it = j.find(key);
    if (it == j.end())
        return 0;
    if (it->is_number())
        return it->get<int>();
    // A "finished" sent as true therefore reads as 1, the same as the number.
    if (it->is_boolean())
        return it->get<bool>() ? 1 : 0;
    return 0;
}

// `who` is "APP" for the user's question and "AI" for the answer; rebuild chooses the bubble's
// side and the picture by it.
Json textMessage(const char* who, const QString& content)
{
    return Json{{"src_dev", who}, {"content_type", "TEXT"}, {"content", toStd(content)}};
}
}  // namespace

// The order of the numbered steps matters: the handlers are in place before ConnectServer is
// called, so its outcome cannot be missed. A clock may be passed in for the pause check; without
// one the system's time is used.
Velnor_AppAudio::Velnor_AppAudio(Velnor_API* api, QWidget* parent, std::function<qint64()> clock)
    : QWidget(parent), m_api(api), m_now(std::move(clock))
{
    if (!m_now)
        m_now = [] { return QDateTime::currentMSecsSinceEpoch(); };
    m_lastTextTime = m_now();
    setObjectName(QStringLiteral("voicePage"));
    const zo_theme_color& theme = zo_theme::theme();

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* title = new QWidget(this);
    auto* titleRow = new QHBoxLayout(title);
    titleRow->setContentsMargins(8, 4, 8, 4);
    auto* backButton = new Zo_IconButton(40, 40, zoIcon(ZoIcon::Back), 24, [this] { back(); }, title);
    // The page's own back arrow: the system back (Escape, the mouse's back button) presses it.
    backButton->setObjectName(QStringLiteral("pageBack"));
    titleRow->addWidget(backButton);
    auto* titleText = new QLabel(zhen(QStringLiteral("录音"), QStringLiteral("Recording")), title);
    QFont tf = titleText->font();
    tf.setPixelSize(18);
    titleText->setFont(tf);
    titleRow->addWidget(titleText, 1);
    outer->addWidget(title);

    // Index 0 is the progress page and 1 the conversation. rebuild switches between them by
    // number, so they must be added in this order.
    m_body = new QStackedWidget(this);
    outer->addWidget(m_body, 1);
    m_body->addWidget(makeProgressPage(m_body));

    auto* content = new QWidget(m_body);
    auto* col = new QVBoxLayout(content);
    col->setContentsMargins(12, 8, 12, 0);
    col->setSpacing(0);
    auto* box = new QFrame(content);
    box->setObjectName(QStringLiteral("conversationBox"));
    box->setStyleSheet(QStringLiteral("#conversationBox { border: 1px solid %1; border-radius: 5px; }").arg(theme.border.name()));
    auto* boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(1, 1, 1, 1);
    m_scroll = new QScrollArea(box);
    m_scroll->setObjectName(QStringLiteral("conversation"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* list = new QWidget(m_scroll);
    m_rows = new QVBoxLayout(list);
    m_rows->setContentsMargins(4, 8, 4, 8);
    m_rows->setSpacing(12);
    m_rows->addStretch(1);  // the newest message stands at the bottom
    m_scroll->setWidget(list);
    boxLayout->addWidget(m_scroll);
    col->addWidget(box, 70);
    m_meter = new MicInputVisualizer(content);
    col->addWidget(m_meter);
    m_shown = zoPlain(new QLabel(content));
    m_shown->setObjectName(QStringLiteral("shownText"));
    m_shown->setFixedHeight(60);
    m_shown->setAlignment(Qt::AlignCenter);
    m_shown->setWordWrap(true);
    m_shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
    col->addWidget(m_shown);
    col->addStretch(8);
    m_body->addWidget(content);
    // The scroll range grows when new text has been laid out, which is later than the setText
    // call. Following the range is what brings the newest line into view.
    connect(m_scroll->verticalScrollBar(), &QScrollBar::rangeChanged, this,
            [this](int, int max) { m_scroll->verticalScrollBar()->setValue(max); });

    // 1. The recorder and the four handlers.
    if (auto* recording = velnor::PluginRegistry::instance().get<velnor::AudioRecording>(velnor::plugin_keys::Microphone))
        m_recorder = recording->createRecorder(this);
    m_encoder = new Mp3Encoder(this);
    // The handlers are kept in the api, which could call them when the page has gone; hence the
    // QPointer, besides end removing them.
    QPointer<Velnor_AppAudio> self(this);
    m_api->onAudioData = [self](int type, int flag, const QByteArray& payload) {
        if (self)
            self->datacallback(type, flag, payload);
    };
    m_api->onAudioConnect = [self](bool ok) {
        if (self)
            self->connectcallback(ok);
    };
    m_api->onAudioError = [self](const QString& text) {
        if (self)
            self->errorcallback(text);
    };
    m_api->onAudioClose = [self] {
        if (self)
            self->closecallback();
    };
    // Without the microphone plugin there is no recorder; startRecording then tells the user.
    if (m_recorder) {
        connect(m_recorder, &velnor::AudioRecorderHandle::data, this, &Velnor_AppAudio::onChunk);
        connect(m_recorder, &velnor::AudioRecorderHandle::streamEnded, this, [] { print(QStringLiteral("End of stream")); });
    }
    if (auto* playback = velnor::PluginRegistry::instance().get<velnor::AudioPlayback>(velnor::plugin_keys::AudioPlayback))
        m_player = playback->createPlayer(this);

    // The person icon is used until loadAvatar has a picture, and stays if it gets none.
    m_avatar = zoIcon(ZoIcon::Person).pixmap(32, 32);
    velnor::startTask(loadAvatar());

    // 2. Connecting.
    m_isConnecting = true;
    rebuild();
    // 3. The connection; its outcome and the login reply arrive through the handlers.
    m_checkTimer = new QTimer(this);
    m_checkTimer->setObjectName(QStringLiteral("questionCheck"));
    // Looking every 10 ms, the timer sends a question shortly after its pause has passed.
    m_checkTimer->setInterval(10);
    connect(m_checkTimer, &QTimer::timeout, this, &Velnor_AppAudio::checkQuestion);
    m_api->audioServer->ConnectServer(m_api->accessToken);
    // 4. The question check.
    m_checkTimer->start();
    // 5. Playback completions; a failed playback counts as finished, so the microphone comes back.
    if (m_player) {
        connect(m_player, &velnor::AudioPlayerHandle::completed, this, &Velnor_AppAudio::onPlayCompleted);
        connect(m_player, &velnor::AudioPlayerHandle::errorOccurred, this, [this](const QString& message) {
            print(QStringLiteral("play audio segment failed: %1").arg(message));
            // An error while no segment counts as playing has nothing to finish and is just
            // logged.
            if (m_isPlaying)
                onPlayCompleted();
        });
    }
}

Velnor_AppAudio::~Velnor_AppAudio()
{
    // Covers a page destroyed without having been closed or hidden; after an earlier end this does
    // nothing.
    end();
}

ZoFullPage* Velnor_AppAudio::open(QWidget* context, Velnor_API* api)
{
    auto* page = new Velnor_AppAudio(api);
    // The page brings its own bar with the back arrow.
    ZoFullPage* full = pushPage(context, page, QString());
    // The page cannot close itself: it emits leave, the full page around it closes, and that
    // closing calls end.
    connect(page, &Velnor_AppAudio::leave, full, &QWidget::close);
    full->onClosed = [page] { page->end(); };
    // A page pushed over this one leaves it: the conversation does not go on out of sight.
    if (QWidget* window = full->parentWidget())
        window->installEventFilter(page);
    return full;
}

// The one teardown, reached from the destructor, from onClosed, from hideEvent and from
// leaveWhenCovered. Several of these can happen for one closing, and m_ended lets the first
// through.
void Velnor_AppAudio::end()
{
    if (m_ended)
        return;
    m_ended = true;
    // From here on fail shows no message and back does nothing.
    m_leaving = true;
    // The handlers go before Disconnect, so whatever closing the connection sets off no longer
    // reaches this page.
    removeHandlers();
    m_checkTimer->stop();
    if (m_player)
        m_player->release();
    if (m_isRecording)
        stopRecording(true);
    // Closing the page always ends the connection, recording or not (also one still opening).
    m_api->audioServer->Disconnect();
}

void Velnor_AppAudio::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Hidden by the program, not the window system (a minimised window): the page has gone, with
    // its window when that closes.
    if (!event->spontaneous())
        end();
}

bool Velnor_AppAudio::eventFilter(QObject* watched, QEvent* event)
{
    // A page pushed later becomes a child of the same window, so a new child may be a page over
    // this one. Other children come this way too, which is why leaveWhenCovered looks at what is
    // in front.
    if (event->type() == QEvent::ChildAdded && watched == window() && !m_ended) {
        // A page is made before it is shown over the others: look once it is.
        QPointer<Velnor_AppAudio> self(this);
        QTimer::singleShot(0, this, [self] {
            if (self)
                self->leaveWhenCovered();
        });
    }
    return QWidget::eventFilter(watched, event);
}

void Velnor_AppAudio::leaveWhenCovered()
{
    // `own` is the full page around this widget and `front` the topmost one; as long as they are
    // the same, nothing covers the conversation.
    ZoFullPage* own = ZoFullPage::of(this);
    ZoFullPage* front = ZoFullPage::top(this);
    if (m_ended || !own || !front || front == own)
        return;
    print(QStringLiteral("a page over the conversation: it ends"));
    // Called before close, so recording and playback stop here and do not depend on when the page
    // is really closed.
    end();
    own->close();
}

QCoro::Task<> Velnor_AppAudio::loadAvatar()
{
    QPointer<Velnor_AppAudio> self(this);
    QCoro::Task<QPixmap> fetch = zoCachedUserPicture(m_api->avatarUrl, 32);
    const QPixmap picture = co_await std::move(fetch);
    if (!self || picture.isNull())
        co_return;
    self->m_avatar = picture;
    // Rows built before the picture came still show the icon and are found by their object name.
    // Later rows take m_avatar when they are made.
    for (QLabel* label : self->findChildren<QLabel*>(QStringLiteral("userPicture")))
        label->setPixmap(self->m_avatar);
}

void Velnor_AppAudio::removeHandlers()
{
    m_api->onAudioData = nullptr;
    m_api->onAudioConnect = nullptr;
    m_api->onAudioError = nullptr;
    m_api->onAudioClose = nullptr;
}

void Velnor_AppAudio::fail(const QString& zh, const QString& en)
{
    // One cause can be reported both as a failed connection and as an error, so only the first
    // gets a message. A page that is already leaving reports nothing.
    if (m_failed || m_leaving)
        return;
    m_failed = true;
    QPointer<Velnor_AppAudio> self(this);
    ShowMessage(zhen(QStringLiteral("信息"), QStringLiteral("Information")), zhen(zh, en), false,
                [self](int) {
                    // Leaving waits for the message to be closed, so that the user can read why
                    // the page goes.
                    if (self)
                        emit self->leave();
                },
                this);
}

void Velnor_AppAudio::connectcallback(bool connected)
{
    // Success changes nothing yet: recording starts with the login reply, CMD_AUTH_DEVICE, in
    // datacallback.
    if (connected) {
        print(QStringLiteral("connect successfully"));
        return;
    }
    fail(QStringLiteral("链接服务器失败！"), QStringLiteral("Failed to connect to server!"));
}

void Velnor_AppAudio::errorcallback(const QString& text)
{
    print(QStringLiteral("Error:"));
    print(text);
    fail(QStringLiteral("和服务器链接发生错误！"), QStringLiteral("An error occurred connecting to the server!"));
}

void Velnor_AppAudio::closecallback()
{
    print(QStringLiteral("Connection Close"));
}

// Handles one message of the server by its type; a type without a case is ignored. Login and chat
// payloads are read as JSON, recognised speech as plain UTF-8.
void Velnor_AppAudio::datacallback(int type, int flag, const QByteArray& payload)
{
    switch (type) {
    case audioframes::CMD_AUTH_DEVICE: {
        const Json reply = parseJson(payload);
        print(QStringLiteral("CMD_AUTH_DEVICE -- %1").arg(jsonText(reply)));
        // A reply without "code" counts as a refusal. The contains test has to come first, because
        // reading a missing key of a const object is not allowed.
        if (reply.is_object() && reply.contains("code") && reply["code"] == 0) {
            _start();
            m_isConnecting = false;
            rebuild();
        } else {
            fail(QStringLiteral("设备认证失败！"), QStringLiteral("Device authentication failed!"));
        }
        break;
    }
    case audioframes::CMD_RECOGNIZED_TEXT: {
        // Stateless makes each payload stand alone: a character cut off at its end is an error
        // instead of being held back for the next payload.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = decoder.decode(payload);
        if (decoder.hasError()) {
            print(QStringLiteral("Error: recognised text is not UTF-8"));
            return;
        }
        print(QStringLiteral("rev == %1, %2").arg(flag).arg(text));
        // Passing text with flag 0 counts as well, so a question is not sent while the user is
        // still speaking.
        m_lastTextTime = m_now();
        // A non-zero flag adds the text to the question as a new line; flag 0 is shown behind it
        // but not kept. With "A" pending, "b" with flag 0 shows "Ab" and leaves "A" pending; "bc"
        // with flag 1 then makes the question "A", line break, "bc".
        if (flag != 0) {
            m_pendingQuestion = m_pendingQuestion.isEmpty() ? text : m_pendingQuestion + QLatin1Char('\n') + text;
            m_shownText = m_pendingQuestion;
        } else {
            m_shownText = m_pendingQuestion + text;
        }
        rebuild();
        break;
    }
    case audioframes::CMD_CHAT: {
        const Json piece = parseJson(payload);
        print(QStringLiteral("receive chat data ------- %1 --- %2").arg(nowText(), jsonText(piece)));
        if (!piece.is_object())
            return;
        // m_messages holds the newest first, and checkQuestion has put an empty AI message at the
        // front, so the pieces of an answer add up there.
        if (!m_messages.empty()) {
            Json& newest = m_messages[0];
            newest["content"] = toStd(jsonString(newest, "content") + jsonString(piece, "text"));
        }
        rebuild();
        const int finished = intField(piece, "finished");
        if (finished == 0) {
            const QString url = jsonString(piece, "audiourl");
            if (!url.isEmpty())
                m_audioQueue.append(url);
        }
        // This has to come before the test for the end: with a URL queued, _playNext sets
        // m_isPlaying, and the microphone then stays muted below.
        if (!m_isPlaying)
            _playNext();
        if (finished == 1) {
            // With sound still playing or queued the flag stays set, and onPlayCompleted unmutes
            // after the last segment.
            m_answerFinished = true;
            // Nothing left to play: the microphone is live again at once.
            if (!m_isPlaying && m_audioQueue.isEmpty()) {
                m_answerFinished = false;
                m_micMuted = false;
            }
        }
        break;
    }
    default:
        break;
    }
}

// A toggle: it stops a running recording and otherwise starts one. The login reply calls it.
void Velnor_AppAudio::_start()
{
    if (m_isRecording)
        stopRecording(false);
    else
        startRecording();
}

void Velnor_AppAudio::startRecording()
{
    // A missing recorder and a missing permission are treated alike: the user gets a toast and the
    // page stays open.
    if (!m_recorder || !m_recorder->hasPermission()) {
        print(QStringLiteral("no microphone permission"));
        ShowToast(zhen(QStringLiteral("没有可用的麦克风"), QStringLiteral("No microphone available")), this);
        return;
    }
    print(QStringLiteral("pcm16bits supported: %1").arg(m_recorder->isEncoderSupported(QStringLiteral("pcm16bits")) ? "true" : "false"));
    print(m_recorder->listInputDevices().join(QStringLiteral(", ")));
    print(QStringLiteral("user options: %1").arg(jsonText(m_api->userOptions)));
    // Set before the stream opens, because onChunk drops chunks while it is false; a failed start
    // takes it back.
    m_isRecording = true;
    m_shownText.clear();
    print(QStringLiteral("----------------start audio recorder........................."));
    if (!m_recorder->startStream(velnor::RecordConfig())) {
        print(QStringLiteral("start audio recorder failed: %1").arg(m_recorder->errorString()));
        m_isRecording = false;
        m_api->audioLoggedIn = false;
        ShowToast(zhen(QStringLiteral("无法打开麦克风"), QStringLiteral("The microphone cannot be opened")), this);
        rebuild();
        return;
    }
    print(QStringLiteral("----------------start audio recorder completed........................."));
    // The server is told after the stream has opened, so a failed start is not announced as a
    // recording.
    if (m_api->audioLoggedIn) {
        print(QStringLiteral("--------------start record-----------------------"));
        m_api->audioServer->SendData(audioframes::CMD_START_RECORD);
    }
    rebuild();
}

// Also closes the server connection, which startRecording does not open again. `leaving` skips the
// rebuild for a page that is about to go.
void Velnor_AppAudio::stopRecording(bool leaving)
{
    if (m_recorder)
        m_recorder->stop();
    m_isRecording = false;
    // With nothing pending, checkQuestion has no question to send over the closed connection.
    m_pendingQuestion.clear();
    // A byte left over from this stream would shift the 16-bit samples of a later one by half a
    // sample.
    m_oddByte.clear();
    m_api->audioServer->Disconnect();
    if (!leaving)
        rebuild();
}

void Velnor_AppAudio::back()
{
    // A second press during the one-second wait below would otherwise emit leave again.
    if (m_leaving)
        return;
    m_leaving = true;
    if (!m_isRecording) {
        emit leave();
        return;
    }
    // The stop gets a second to finish before the page goes.
    stopRecording(true);
    // The page is the timer's context, so nothing is emitted if it is destroyed within the second.
    QTimer::singleShot(1000, this, [this] { emit leave(); });
}

void Velnor_AppAudio::onChunk(const QByteArray& bytes)
{
    if (!m_isRecording)
        return;
    QVector<qint16> samples = pcm16Samples(m_oddByte, bytes);
    const int n = int(samples.size());
    // Silence while an answer plays: the encoder and the meter both get it.
    if (m_micMuted)
        samples.fill(0);

    // Levels from the mean absolute amplitude of each half of the chunk.
    const double byteLength = std::max<qsizetype>(1, bytes.size());
    double first = 0, second = 0;
    // As an int the lowest sample, -32768, becomes 32768, which a qint16 cannot hold. With an odd
    // count the second half gets the extra sample.
    for (int i = 0; i < n; ++i)
        (i < n / 2 ? first : second) += std::abs(int(samples[i]));
    m_levels << first / byteLength << second / byteLength;
    while (m_levels.size() > kMaxLevels)
        m_levels.removeFirst();

    Velnor_API* api = m_api;
    QPointer<Velnor_AppAudio> self(this);
    // The samples are moved away here, so the levels must be worked out before. The MP3 comes back
    // through the callback, which is why the page's state is tested there again.
    m_encoder->encode(std::move(samples), [api, self](QByteArray mp3) {
        // A piece encoded after the page ended is not sent (a next page may be connected by then).
        if (self && !self->m_ended && api->audioLoggedIn)
            api->audioServer->SendData(audioframes::CMD_AUDIO_DATA, mp3);
    });
    rebuild();
}

// Runs at each tick of the timer. With the last text at 10000 ms, 11500 is still too early and
// 11501 sends the question.
void Velnor_AppAudio::checkQuestion()
{
    if (m_pendingQuestion.isEmpty() || m_now() - m_lastTextTime <= kPauseMs)
        return;
    print(QStringLiteral("clear -----------------------------------------------------------------"));
    // From here the encoder gets silence until the answer is finished and its last segment has
    // played.
    m_micMuted = true;
    m_answerFinished = false;
    // The question goes in first and the empty answer second, which leaves the answer at index 0,
    // where the CMD_CHAT pieces are appended.
    m_messages.insert(m_messages.begin(), textMessage("APP", m_pendingQuestion));
    m_messages.insert(m_messages.begin(), textMessage("AI", QString()));
    // Drops what is left of the previous answer's sound. Raising m_playRun makes a fetch still
    // under way find itself out of date, so it does not start playing.
    m_audioQueue.clear();
    m_isPlaying = false;
    ++m_playRun;
    const Json request{{"request", toStd(m_pendingQuestion)}};
    m_api->audioServer->SendData(audioframes::CMD_CHAT, QByteArray::fromStdString(request.dump()));
    print(QStringLiteral("start request ------- %1").arg(nowText()));
    // Cleared once sent, or the next tick would send the same question again.
    m_pendingQuestion.clear();
    m_shownText.clear();
    rebuild();
}

namespace {
// Fetches one segment into the cache and starts it. The parameters are by value because they have
// to last across the wait.
QCoro::Task<> playFetched(QPointer<Velnor_AppAudio> page, velnor::AudioPlayerHandle* player, QString url,
                          std::function<bool()> stillCurrent, std::function<void()> onFailed)
{
    // Through the program's own HTTP stack, which checks the service's certificates.
    QCoro::Task<CachedFile> fetch = OssFileCache(url);
    CachedFile file = co_await std::move(fetch);
    // The page is tested before the player is touched: the player was created with the page as its
    // owner. A segment that is no longer current ends quietly, without calling onFailed.
    if (!page || !stillCurrent())
        co_return;
    if (!file.ok()) {
        print(QStringLiteral("play audio segment failed: %1").arg(file.error));
        // A failed fetch counts as a played segment, so the queue goes on and the microphone is
        // not left muted.
        onFailed();
        co_return;
    }
    player->setSource(file.path);
    player->resume();
}
}  // namespace

void Velnor_AppAudio::_playNext()
{
    // m_isPlaying is false at this point, so the next chat piece that brings a URL calls here
    // again.
    if (m_audioQueue.isEmpty())
        return;
    const QString url = m_audioQueue.takeFirst();
    m_isPlaying = true;
    // Each segment gets its own number. A later segment or a new question raises m_playRun, and
    // callbacks that hold the older number then do nothing.
    const quint64 run = ++m_playRun;
    if (!m_player) {
        // Without a player each segment counts as played. Going through the event loop keeps
        // _playNext and onPlayCompleted from calling each other one level deeper per queued URL.
        QTimer::singleShot(0, this, [this, run] {
            if (run == m_playRun)
                onPlayCompleted();
        });
        return;
    }
    QPointer<Velnor_AppAudio> self(this);
    auto stillCurrent = [self, run] { return self && self->m_playRun == run; };
    auto onFailed = [self] {
        if (self)
            self->onPlayCompleted();
    };
    velnor::startTask(playFetched(self, m_player, url, stillCurrent, onFailed), [stillCurrent, onFailed] {
        if (stillCurrent())
            onFailed();
    });
}

// Decides what follows a segment. Suppose the answer is finished and one URL is queued: it is
// played now, and at its completion the empty queue brings the microphone back. If the queue runs
// empty before the answer is finished, _playNext returns and the microphone stays muted until more
// arrives.
void Velnor_AppAudio::onPlayCompleted()
{
    m_isPlaying = false;
    print(QStringLiteral("play audio segments completed ----------- %1 ---- %2")
              .arg(m_audioQueue.isEmpty() ? "true" : "false", m_answerFinished ? "true" : "false"));
    if (m_answerFinished && m_audioQueue.isEmpty()) {
        m_answerFinished = false;
        m_micMuted = false;
    } else {
        _playNext();
    }
}

void Velnor_AppAudio::rebuild()
{
    m_body->setCurrentIndex(m_isConnecting ? 0 : 1);
    m_meter->setLevels(m_levels);
    // This runs for each sound chunk; setting an equal text again would drop a selection the user
    // has made in it.
    if (m_shown->text() != m_shownText)
        m_shown->setText(m_shownText);

    // Rows are kept oldest first and reused; only what changed is touched.
    const int count = int(m_messages.size());
    QWidget* list = m_scroll->widget();
    for (int i = 0; i < count; ++i) {
        // m_messages is newest first and the rows are oldest first, so the index is turned round:
        // with 4 messages, row 0 shows m_messages[3] and row 3 shows m_messages[0].
        const Json& message = m_messages[size_t(count - 1 - i)];
        const QString content = jsonString(message, "content");
        // New messages go in at the front of m_messages, so an existing row keeps its message, and
        // its side, and just the missing rows at the end are built.
        if (i >= int(m_rowWidgets.size())) {
            const bool user = message.value("src_dev", std::string()) == "APP";
            Row row;
            row.widget = new QWidget(list);
            row.widget->setObjectName(user ? QStringLiteral("userMessage") : QStringLiteral("aiMessage"));
            auto* h = new QHBoxLayout(row.widget);
            h->setContentsMargins(0, 0, 0, 0);
            h->setSpacing(0);
            auto* inner = new QWidget;
            auto* innerLayout = new QHBoxLayout(inner);
            innerLayout->setContentsMargins(0, 0, 0, 0);
            row.text = zoPlain(new QLabel(inner));
            row.text->setObjectName(QStringLiteral("messageText"));
            row.text->setWordWrap(true);
            row.text->setTextInteractionFlags(Qt::TextSelectableByMouse);
            // `row` is a local that is copied into m_rowWidgets, so the lambda takes the label's
            // pointer and not a reference to `row`.
            zo_theme::follow(row.text, [w = row.text] { w->setStyleSheet(QStringLiteral("color: %1;").arg(zo_theme::theme().text.name())); });
            innerLayout->addWidget(row.text);
            auto* progress = new ZoCircularProgress(inner);
            progress->setFixedSize(24, 24);
            row.progress = progress;
            innerLayout->addWidget(progress);
            auto* bubble = new Zo_Text_Bubble(user, inner, bubbleColour(), true, row.widget);
            // The fill follows a change of theme as the text over it does.
            zo_theme::follow(bubble, [bubble] { bubble->setColor(bubbleColour()); }, false);
            auto* picture = new QLabel(row.widget);
            picture->setFixedSize(32, 32);
            picture->setScaledContents(true);
            if (user) {
                // loadAvatar finds the label by this name to put the fetched picture in.
                picture->setObjectName(QStringLiteral("userPicture"));
                picture->setPixmap(m_avatar);
                h->addWidget(bubble, 1);
                h->addWidget(picture, 0, Qt::AlignTop);
            } else {
                picture->setPixmap(zoPicture(QStringLiteral("assets/images/SPOTTING.png"), 32));
                h->addWidget(picture, 0, Qt::AlignTop);
                h->addSpacing(8);
                h->addWidget(bubble, 1);
            }
            // Added behind the constructor's stretch, so the row lands at the bottom of the list.
            m_rows->addWidget(row.widget);
            m_rowWidgets.push_back(row);
        }
        Row& row = m_rowWidgets[size_t(i)];
        if (row.text->text() != content)
            row.text->setText(content);
        // An answer is empty until its first text arrives; for that time its bubble shows the
        // progress circle in place of the label.
        row.text->setVisible(!content.isEmpty());
        row.progress->setVisible(content.isEmpty());
    }
}
