/*
 * Shows the conversation with one pen, newest message lowest, and sends it typed texts and
 * recorded mp3 clips. Replies of the service go into a newest-first message store, and rebuild()
 * turns that store into rows, oldest first, so a change to the store shows only after a rebuild().
 * A voice clip runs from the press through the recorder's chunks and the encoder into a buffer
 * shared by the callbacks; the release flushes the encoder, sends the clip and then loads the
 * latest messages. Loading and sending are coroutines, and the page or a row may be deleted while
 * they wait, so they hold a QPointer and check it before they touch anything again.
 */
#include "zo_spotting_pen_chat.h"
#include "state/root_state.h"

#include "service/zo_api.h"
#include "kit/zo_busy.h"
#include "kit/zo_common_controls.h"
#include "kit/zo_common_toast.h"
#include "service/zo_globalvar.h"
#include "kit/zo_theme.h"
#include "kit/zo_icons.h"
#include "service/zo_llm_chat.h"
#include "service/zo_log.h"
#include "kit/zo_cached_picture.h"
#include "kit/zo_pictures.h"
#include "kit/zo_progress.h"
#include "service/zo_task.h"
#include "gen_l10n/app_localizations.h"
#include "velnor/audio_recorder.h"
#include "velnor/plugin_registry.h"
#include "kit/zo_audio_player.h"
#include "kit/zo_bottom_follow.h"
#include "kit/zo_bubble_text.h"
#include "kit/zo_message_sendbar.h"
#include "kit/zo_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QUuid>
#include <QVBoxLayout>

using velnor::print;

namespace {

constexpr int kPenChatMaxWidth = 1280;
constexpr int kPenChatPicture = 40;
// The bubble colour for any theme that is not dark; the dark theme brings its own.
const QColor kPenChatBubble(0xE8, 0xE8, 0xEE);

// Decides the side of a row: messages from "APP" lie on the right with the user's picture, all
// others on the left with the pen's.
bool penChatFromApp(const Json& message)
{
    return jsonString(message, "src_dev") == QLatin1String("APP");
}

// The same text of the program, as shown straight after sending and as the service lists it.
bool penChatSameSentText(const Json& shown, const Json& listed)
{
    // The content must match exactly. That works because sendText() trims the text first and then
    // sends and shows the same string.
    return penChatFromApp(listed) && jsonString(listed, "content_type") == QLatin1String("TEXT") &&
           jsonString(listed, "content") == jsonString(shown, "content");
}

// Sends what a recording held when its page went; nothing of the page is touched.
QCoro::Task<> penChatSendLeftover(QPointer<Velnor_API> api, QString devid, QByteArray clip)
{
    // The encoder answers its flush later, so the API object may be gone by the time this runs.
    if (!api)
        co_return;
    const QString name = QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".mp3");
    QCoro::Task<bool> send = api->sendMicroChatMessage(devid, name, QStringLiteral("AUDIO"), clip);
    const bool ok = co_await std::move(send);
    if (!ok)
        print(QStringLiteral("pen chat: the voice clip recorded before leaving was not sent"));
}

}  // namespace

// ------------------------------------------------------------------------------------------------
// The messages

void PenChatMessages::replaceAll(const Json& reply)
{
    // Texts shown straight after sending are dropped as well, and a reply that is not an array
    // leaves the conversation empty.
    m_list = Json::array();
    m_local.clear();
    if (!reply.is_array())
        return;
    for (const Json& m : reply) {
        if (!m.is_object())
            continue;
        m_list.push_back(m);
        // m_local runs parallel to m_list: entry i tells whether message i was put in by the page.
        // Every insertion has to touch both at the same index, or the flags slide onto the wrong
        // messages.
        m_local.push_back(false);
    }
}

// A null "id" counts as none. Without an id on both sides the whole records are compared, so one
// differing field makes them two messages.
bool PenChatMessages::sameMessage(const Json& a, const Json& b)
{
    const auto ia = a.find("id");
    const auto ib = b.find("id");
    if (ia != a.end() && ib != b.end() && !ia->is_null() && !ib->is_null())
        return *ia == *ib;
    return a == b;
}

// Each entry of the reply meets one of three ends: it is already shown and skipped, it takes the
// place of a local text, or it goes in as a new message.
int PenChatMessages::addLatest(const Json& reply)
{
    if (!reply.is_array())
        return 0;
    int added = 0;
    for (const Json& m : reply) {
        if (!m.is_object())
            continue;
        bool shown = false;
        // Local texts are left out of this search. They carry no id and are matched by their text
        // in the next step.
        for (size_t i = 0; i < m_list.size() && !shown; ++i)
            shown = !m_local[i] && sameMessage(m_list[i], m);
        if (shown)
            continue;
        // A text shown when it was sent: the service's record takes its place (the newest such).
        bool replaced = false;
        // The search starts at index 0, the newest. With "ok" sent twice, the first listed "ok"
        // takes the newer local row and a second one, with another id, takes the older, because
        // the flag of the first is cleared by then.
        for (size_t i = 0; i < m_list.size() && !replaced; ++i) {
            if (m_local[i] && penChatSameSentText(m_list[i], m)) {
                m_list[i] = m;
                m_local[i] = false;
                replaced = true;
            }
        }
        if (replaced)
            continue;
        m_list.insert(m_list.begin(), m);
        m_local.insert(m_local.begin(), false);
        // Only insertions count; a record that replaced a local text adds no row, and init() uses
        // the number to decide whether to go to the newest end.
        ++added;
    }
    return added;
}

void PenChatMessages::addSent(const Json& message)
{
    m_list.insert(m_list.begin(), message);
    m_local.insert(m_local.begin(), true);
}

// Half the body, but a fixed 1000 once the body is wider than 2560, and never less than 1: a body
// of 800 gives 400, one of 3000 gives 1000, one of 0 gives 1.
int penChatAudioWidth(int bodyWidth)
{
    return bodyWidth > 2560 ? 1000 : qMax(1, bodyWidth / 2);
}

// ------------------------------------------------------------------------------------------------
// One message

class PenChatRow : public QWidget {
public:
    // Builds the row from left to right: the pen's picture or a leading space, the content, then
    // the user's picture or a closing space. A content type other than TEXT, IMAGE and AUDIO
    // leaves just the picture on its side.
    PenChatRow(const Json& message, const QPixmap& avatar, int bodyWidth, QWidget* parent)
        : QWidget(parent), m_message(message)
    {
        const bool app = penChatFromApp(message);
        setObjectName(app ? QStringLiteral("appMessage") : QStringLiteral("penMessage"));
        const QString type = jsonString(message, "content_type");
        const QString content = jsonString(message, "content");
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 4, 0, 4);
        row->setSpacing(6);

        // A bubble keeps to its own side by itself; other content gets a flexible space beside it.
        const bool bubble = type == QLatin1String("TEXT");
        if (app) {
            if (!bubble)
                row->addStretch(1);
        } else {
            auto* pen = new QLabel(this);
            pen->setObjectName(QStringLiteral("penPicture"));
            pen->setFixedSize(kPenChatPicture, kPenChatPicture);
            pen->setPixmap(zoPicture(QStringLiteral("assets/images/SPOTTING.png"), kPenChatPicture));
            row->addWidget(pen, 0, Qt::AlignTop);
        }

        if (type == QLatin1String("TEXT")) {
            auto* text = new QLabel(content);
            text->setObjectName(QStringLiteral("messageText"));
            // A QLabel left to itself guesses whether a string is rich text, and a message holding
            // markup would then be rendered instead of shown as typed.
            text->setTextFormat(Qt::PlainText);
            text->setWordWrap(true);
            text->setTextInteractionFlags(Qt::TextSelectableByMouse);
            zo_theme::follow(text, [w = text] { w->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(zo_theme::theme().text.name())); });
            QFont f = text->font();
            f.setPixelSize(15);
            text->setFont(f);
            m_bubble = new Zo_Text_Bubble(app, text, rootStore().state().theme.brightness == Brightness::Dark ? zo_theme::theme().bubble : kPenChatBubble, true, this);
            m_bubble->setObjectName(QStringLiteral("messageBubble"));
            // The constructor call above sets the first colour; this one changes it when the theme
            // changes while the row lives.
            zo_theme::follow(m_bubble, [bubble = m_bubble] {
                bubble->setColor(rootStore().state().theme.brightness == Brightness::Dark ? zo_theme::theme().bubble : kPenChatBubble);
            }, false);
            row->addWidget(m_bubble, 1);
        } else if (type == QLatin1String("IMAGE")) {
            m_image = new QLabel(this);
            m_image->setObjectName(QStringLiteral("messageImage"));
            // Set before loadImage() starts, which reads it to choose the size to decode to.
            m_imageWidth = qMax(1, bodyWidth / 2);
            row->addWidget(m_image, 0, Qt::AlignTop);
            m_imageUrl = content;
            velnor::startTask(loadImage(content));
        } else if (type == QLatin1String("AUDIO")) {
            m_audio = new Zo_AudioPlayer(content, penChatAudioWidth(bodyWidth), 80, app ? Qt::AlignRight : Qt::AlignLeft, this);
            m_audio->setObjectName(QStringLiteral("messageAudio"));
            m_audio->fillBox();  // the player is as wide and as high as its box
            row->addWidget(m_audio, 0, Qt::AlignTop);
        }

        if (app) {
            m_avatar = new QLabel(this);
            m_avatar->setObjectName(QStringLiteral("userPicture"));
            m_avatar->setFixedSize(kPenChatPicture, kPenChatPicture);
            // The picture may come in another size than the 40 by 40 box; it is stretched to fill
            // it.
            m_avatar->setScaledContents(true);
            m_avatar->setPixmap(avatar);
            row->addWidget(m_avatar, 0, Qt::AlignTop);
        } else if (!bubble) {
            row->addStretch(1);
        }
    }

    const Json& message() const { return m_message; }
    Zo_AudioPlayer* audio() const { return m_audio; }
    QLabel* image() const { return m_image; }
    bool imageFailed() const { return m_imageFailed; }

    // Called for every row on each rebuild() and each resize, so it does work only when the
    // resulting width differs.
    void setBodyWidth(int bodyWidth)
    {
        if (m_audio) {
            const int w = penChatAudioWidth(bodyWidth);
            // The maximum is compared too: the layout can give the player the right width by
            // chance while it is not yet fixed to it.
            if (m_audio->width() != w || m_audio->maximumWidth() != w)
                m_audio->setFixedWidth(w);
        }
        if (m_image && m_imageWidth != qMax(1, bodyWidth / 2)) {
            m_imageWidth = qMax(1, bodyWidth / 2);
            showImage();
        }
    }
    void setAvatar(const QPixmap& avatar)
    {
        if (m_avatar)
            m_avatar->setPixmap(avatar);
    }

private:
    // Decoded on the pictures' worker to the width it shows at; until then the row shows nothing.
    QCoro::Task<> loadImage(QString url)
    {
        // rebuild() deletes rows whose message is gone, which can happen while the decode is under
        // way.
        QPointer<PenChatRow> self(this);
        const QSize fit = zoShownPictureFit(m_imageWidth);
        // The fit also serves as the ticket of this decode. If a newer one has asked for another
        // size by the time this one returns, the result is dropped.
        m_imageFit = fit;
        QCoro::Task<ZoCachedPicture> fetch = zoCachedPicture(url, fit, Qt::KeepAspectRatio);
        const ZoCachedPicture got = co_await std::move(fetch);
        if (!self || fit != self->m_imageFit)
            co_return;
        if (got.picture.isNull()) {
            print(QStringLiteral("pen chat: the picture cannot be shown: %1").arg(got.error));
            // One shown already stays; a wider decode that failed is not tried again.
            self->m_imageFailed = self->m_loaded.isNull();
            // An invalid fit keeps showImage() from asking for a larger decode. Without this, a
            // failure with a picture already shown would start the same decode again and again.
            self->m_imageFit = QSize();
        } else {
            self->m_loaded = QPixmap::fromImage(got.picture);
        }
        self->showImage();
    }
    void showImage()
    {
        // A failed first load is final for this row: the placeholder has a fixed size and the
        // return comes before any new decode.
        if (m_imageFailed) {
            m_image->setFixedSize(64, 64);
            m_image->setPixmap(zoPicture(QStringLiteral("assets/images/outdate.png"), 64, Qt::KeepAspectRatioByExpanding));
            m_image->setProperty("failed", true);
            return;
        }
        if (m_loaded.isNull())
            return;
        // When the row has grown beyond what the decode was made for, a larger one is requested.
        // The picture at hand is still scaled and shown below in the meantime.
        if (m_imageFit.isValid() && zoShownPictureWantsMore(m_loaded.size(), m_imageFit, m_imageWidth))
            velnor::startTask(loadImage(m_imageUrl));
        const QSize shown = zoShownPictureSize(m_loaded.size(), m_imageWidth);
        m_image->setFixedSize(shown);
        // The target is already the final size, so the scaling fills it exactly. It starts from
        // m_loaded each time and not from the pixmap on the label, so repeated resizing does not
        // add up losses.
        m_image->setPixmap(m_loaded.scaled(shown, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    }

    // The record the row was built from; rebuild() compares it to find the row again.
    Json m_message;
    Zo_Text_Bubble* m_bubble = nullptr;
    QLabel* m_image = nullptr;
    QString m_imageUrl;
    QPixmap m_loaded;
    QSize m_imageFit;  // what the newest decode asked for; invalid when none is under way or due
    bool m_imageFailed = false;
    int m_imageWidth = 1;
    Zo_AudioPlayer* m_audio = nullptr;
    QLabel* m_avatar = nullptr;
};

// ------------------------------------------------------------------------------------------------
// The page

Velnor_Spotting_pen_Chat::Velnor_Spotting_pen_Chat(Velnor_API* api, QString devid, QString devname, QWidget* parent)
    : QWidget(parent), m_api(api), m_devid(std::move(devid)), m_devname(std::move(devname))
{
    setObjectName(QStringLiteral("Velnor_Spotting_pen_Chat"));
    // Stands in for the user's picture until loadAvatar() has one, and stays if there is none.
    m_avatar = zoIcon(ZoIcon::Person).pixmap(kPenChatPicture, kPenChatPicture);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // Title bar: the back arrow closes the pen page, the refresh icon loads everything again.
    m_titleBar = new Zo_PageBar(m_devname + zhen(QStringLiteral("-聊天"), QStringLiteral("-Chat")), nullptr, this);
    m_titleBar->backButton()->setVisible(true);
    connect(m_titleBar->backButton(), &QToolButton::clicked, this, &Velnor_Spotting_pen_Chat::backRequested);
    m_refresh = new Zo_IconButton(40, 40, zoIcon(ZoIcon::Refresh), 24, [this] { zoRunBusy(m_refresh, [this] { return init(false); }); });
    m_refresh->setObjectName(QStringLiteral("refreshMessages"));
    m_refresh->setToolTip(zhen(QStringLiteral("刷新"), QStringLiteral("Refresh")));
    m_titleBar->addAction(m_refresh);
    outer->addWidget(m_titleBar);

    // The message area: a spinner while loading, else the list, drawn from the bottom up.
    m_area = new QStackedWidget(this);
    // The order of the pages matters: rebuild() selects index 0 for the spinner and index 1 for
    // the list.
    m_area->addWidget(makeProgressPage(m_area));
    m_scroll = new QScrollArea(m_area);
    m_scroll->setObjectName(QStringLiteral("penMessages"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* listBody = new QWidget(m_scroll);
    auto* centre = new QHBoxLayout(listBody);
    centre->setContentsMargins(8, 8, 8, 8);
    auto* column = new QWidget(listBody);
    column->setMaximumWidth(kPenChatMaxWidth);
    m_list = new QVBoxLayout(column);
    m_list->setContentsMargins(0, 0, 0, 0);
    m_list->setSpacing(0);
    m_list->addStretch(1);  // rows follow it: the newest message lies lowest
    // The column takes the whole width up to its maximum. Beyond that the two zero stretches share
    // what is left, which centres it; the message bar below is centred the same way.
    centre->addStretch(0);
    centre->addWidget(column, 1);
    centre->addStretch(0);
    m_scroll->setWidget(listBody);
    m_area->addWidget(m_scroll);
    outer->addWidget(m_area, 1);
    m_follow = new ZoBottomFollow(m_scroll);

    // The message bar with the microphone ahead of the field.
    m_mic = new QToolButton;
    m_mic->setObjectName(QStringLiteral("microphone"));
    m_mic->setAutoRaise(true);
    m_mic->setFixedSize(40, 40);
    m_mic->setIcon(zoIcon(ZoIcon::Mic));
    m_mic->setIconSize(QSize(24, 24));
    m_mic->setCursor(Qt::PointingHandCursor);
    m_mic->setToolTip(zhen(QStringLiteral("按住说话"), QStringLiteral("Hold to talk")));
    // Not the button's pressed and released signals: those follow the pointer leaving the button
    // and coming back while it is held, which would cut one hold into two clips.
    m_mic->installEventFilter(this);
    m_bar = new Zo_MessageBar({m_mic}, zhen(QStringLiteral("请输入文字"), QStringLiteral("Please enter text")),
                              [this](const QString& text) { velnor::startTask(sendText(text)); });
    auto* inputRow = new QHBoxLayout;
    inputRow->setContentsMargins(0, 0, 0, 0);
    m_bar->setMaximumWidth(kPenChatMaxWidth);
    inputRow->addStretch(0);
    inputRow->addWidget(m_bar, 1);
    inputRow->addStretch(0);
    outer->addLayout(inputRow);

    // The recorder and the encoder live as long as the page.
    if (auto* recording = velnor::PluginRegistry::instance().get<velnor::AudioRecording>(velnor::plugin_keys::Microphone))
        m_recorder = recording->createRecorder(this);
    m_encoder = new Mp3Encoder(this);
    // Without a microphone plugin m_recorder stays null. The page works all the same, and pressing
    // the microphone only shows a message.
    if (m_recorder) {
        // The connections are collected so that the destructor can cut them all before it stops
        // the recorder.
        m_recorderLinks << connect(m_recorder, &velnor::AudioRecorderHandle::data, this, &Velnor_Spotting_pen_Chat::onChunk)
                        << connect(m_recorder, &velnor::AudioRecorderHandle::streamEnded, this,
                                   [] { print(QStringLiteral("End of stream")); });
    }

    rebuild();
    velnor::startTask(init(false));
    // Runs beside the message load; whichever ends first, the rows get the picture, either when
    // they are made or afterwards through setAvatar().
    velnor::startTask(loadAvatar());
}

Velnor_Spotting_pen_Chat::~Velnor_Spotting_pen_Chat()
{
    closeRecordingToast();
    if (!m_isRecording)
        return;
    // The page goes while recording (the back arrow, another tab): the recorder stops and calls
    // nothing here any more, and the clip goes to the pen without the page.
    m_isRecording = false;
    if (m_recorder) {
        // Cut before the stop, so that nothing the recorder still gives out while stopping reaches
        // a page that is being destroyed.
        m_recorderLinks.drop();
        m_recorder->stop();
    }
    std::shared_ptr<QByteArray> clip = std::move(_mp3Data);
    if (!clip || !m_encoder)
        return;
    Mp3Encoder* encoder = m_encoder;
    m_encoder = nullptr;
    // As a child of the page the encoder would be deleted with it, before the flush is answered.
    // Without a parent it lives on and is deleted at the end of the callback.
    encoder->setParent(nullptr);
    QPointer<Velnor_API> api(m_api);
    const QString devid = m_devid;
    // The callback holds copies and no pointer to the page, since it can run after the page is
    // gone.
    encoder->flush([encoder, clip, api, devid](QByteArray tail) {
        clip->append(tail);
        print(QStringLiteral("_mp3Data length:%1").arg(clip->size()));
        velnor::startTask(penChatSendLeftover(api, devid, *clip));  // whatever its length
        encoder->deleteLater();
    });
}

QList<QWidget*> Velnor_Spotting_pen_Chat::rows() const
{
    QList<QWidget*> out;
    for (PenChatRow* r : m_rows)
        out << r;
    return out;
}

// A full load puts the spinner up, replaces the whole store and goes to the newest end. A load of
// the latest leaves the list in view and merges into it.
QCoro::Task<> Velnor_Spotting_pen_Chat::init(bool last)
{
    print(QStringLiteral("load message --------------- ") + (last ? QStringLiteral("true") : QStringLiteral("false")));
    QPointer<Velnor_Spotting_pen_Chat> self(this);
    quint64 run = 0;
    if (!last) {
        // Say the first load is run 1 and a refresh starts run 2, so two are pending. If reply 2
        // comes first it is taken, and the spinner stays with one pending. Reply 1 then no longer
        // equals m_fullRun and is ignored, but it brings the count to 0 and the spinner goes.
        run = ++m_fullRun;
        ++m_fullLoadsPending;
        m_loading = true;
        rebuild();
    }
    QCoro::Task<Json> load = m_api->getMicroChatMessage(m_devid, last);
    const Json reply = co_await std::move(load);
    if (!self)
        co_return;
    if (!last) {
        --m_fullLoadsPending;
        // Only the newest full load counts: an older reply arriving late changes nothing.
        if (run == m_fullRun) {
            m_messages.replaceAll(reply);
            m_follow->pin();
        }
        m_loading = m_fullLoadsPending > 0;
    } else if (m_messages.addLatest(reply) > 0) {
        // Only when a row was added, so that a load bringing nothing new does not pull a reader
        // away from older messages.
        m_follow->pin();
    }
    // Needed even when no row was added: a listed record may have taken the place of a local text.
    rebuild();
}

// The text appears in the list only after the service has accepted it. Text that is empty once
// trimmed is neither sent nor shown.
QCoro::Task<> Velnor_Spotting_pen_Chat::sendText(QString text)
{
    text = text.trimmed();
    if (text.isEmpty())
        co_return;
    QPointer<Velnor_Spotting_pen_Chat> self(this);
    QCoro::Task<bool> send = m_api->sendMicroChatMessage(m_devid, text, QStringLiteral("TEXT"));
    const bool ok = co_await std::move(send);
    if (!self)
        co_return;
    if (!ok) {
        // The bar emptied its field when it handed the text over: it goes back, nothing is lost.
        if (m_bar->field()->toPlainText().isEmpty())
            m_bar->field()->setPlainText(text);
        ShowToast(zhen(QStringLiteral("发送失败，文字已保留"), QStringLiteral("Sending failed; your text is kept")), this);
        co_return;
    }
    // Holds just the fields that a row and the text comparison read. It has no id, so addLatest()
    // later recognises it by its content.
    m_messages.addSent(Json{{"src_dev", "APP"}, {"content", toStd(text)}, {"content_type", "TEXT"}});
    m_follow->pin();
    rebuild();
}

// ------------------------------------------------------------------------------------------------
// Voice clips

ZoToast* Velnor_Spotting_pen_Chat::recordingToast() const { return _audiotoast; }

// The pointer is a QPointer, so a toast that has been deleted on its own reads as null here, and
// calling this twice does no harm.
void Velnor_Spotting_pen_Chat::closeRecordingToast()
{
    if (_audiotoast)
        _audiotoast->close();
    _audiotoast = nullptr;
}

bool Velnor_Spotting_pen_Chat::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_mic) {
        const QEvent::Type type = event->type();
        // Qt delivers the second press of a quick pair as a double click and not as a press, so
        // both have to count as pressing. Other mouse buttons go the usual way.
        if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick || type == QEvent::MouseButtonRelease) {
            if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
                if (type == QEvent::MouseButtonRelease)
                    micReleased();
                else
                    micPressed();
                // Taken here: the button itself does nothing with it, and a filter put on the
                // button meanwhile (the release marks it busy) is not handed the same event again.
                event->accept();
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void Velnor_Spotting_pen_Chat::micPressed()
{
    // The button is busy from a release until the latest messages have come, which keeps a new
    // recording from starting in between.
    if (!m_isRecording && !zoIsBusy(m_mic))
        startRecording();
}

void Velnor_Spotting_pen_Chat::micReleased()
{
    QPointer<Velnor_Spotting_pen_Chat> self(this);
    // From the release until the latest messages have come, the microphone turns: the clip goes
    // out once, and a press meanwhile (the rest of a double click) records nothing.
    auto busy = std::make_shared<ZoBusyMark>(m_mic);
    auto loadLatest = [self, busy] {
        // The page and the mark are handed over as parameters and not captured: a coroutine copies
        // its parameters into its own frame, while captures would die with this temporary lambda.
        // The unnamed parameter is there only to keep the mark alive until the load is done.
        if (self)
            velnor::startTask([](QPointer<Velnor_Spotting_pen_Chat> page, std::shared_ptr<ZoBusyMark>) -> QCoro::Task<> {
                if (page)
                    co_await page->init(true);
            }(self, busy));
    };
    // A press that did not start a recording leaves nothing to stop: a release never starts one.
    if (!m_isRecording) {
        closeRecordingToast();
        loadLatest();
        return;
    }
    stopRecording(loadLatest);
}

void Velnor_Spotting_pen_Chat::startRecording()
{
    if (!m_recorder || !m_recorder->hasPermission()) {
        closeRecordingToast();
        print(QStringLiteral("pen chat: recording is not permitted"));
        ShowToast(zhen(QStringLiteral("无法使用麦克风"), QStringLiteral("The microphone cannot be used")), this);
        return;
    }
    closeRecordingToast();
    _audiotoast = ShowCustomToast(zhen(QStringLiteral("录音中........"), QStringLiteral("Recording........")), this,
                                  zoIcon(ZoIcon::Mic), true, ZoToast::Placement::Centre);
    print(QStringLiteral("pcm16bits supported: %1").arg(m_recorder->isEncoderSupported(QStringLiteral("pcm16bits")) ? "true" : "false"));
    print(m_recorder->listInputDevices().join(QStringLiteral(", ")));
    // A new buffer for each clip: encoder callbacks still due for the clip before append to their
    // own buffer and cannot mix into this one.
    _mp3Data = std::make_shared<QByteArray>();
    // A byte left over from the last recording would shift every sample of this one.
    m_oddByte.clear();
    // Set before the stream starts, because onChunk() ignores data while it is false and a chunk
    // may come during the call. A failed start takes it back, together with the buffer and the
    // toast.
    m_isRecording = true;
    if (!m_recorder->startStream(velnor::RecordConfig())) {
        print(QStringLiteral("pen chat: start audio recorder failed: %1").arg(m_recorder->errorString()));
        m_isRecording = false;
        _mp3Data.reset();
        closeRecordingToast();
        ShowToast(zhen(QStringLiteral("无法打开麦克风"), QStringLiteral("The microphone cannot be opened")), this);
    }
    rebuild();
}

void Velnor_Spotting_pen_Chat::onChunk(const QByteArray& pcm)
{
    if (!m_isRecording || !_mp3Data || !m_encoder)
        return;
    // A chunk may end in the middle of a two-byte sample, so m_oddByte goes in with every chunk
    // and lasts from one to the next.
    QVector<qint16> samples = pcm16Samples(m_oddByte, pcm);
    std::shared_ptr<QByteArray> clip = _mp3Data;
    // The callback holds the buffer and not the page, so encoded data lands in the clip it belongs
    // to even after _mp3Data has moved on.
    m_encoder->encode(std::move(samples), [clip](QByteArray mp3) { clip->append(mp3); });
}

void Velnor_Spotting_pen_Chat::stopRecording(std::function<void()> then)
{
    // Stopped while m_isRecording is still true, so that data the recorder hands out during the
    // stop is not refused by onChunk().
    if (m_recorder)
        m_recorder->stop();
    m_isRecording = false;
    closeRecordingToast();
    rebuild();
    // The clip leaves the member here; from now on only the callbacks own it, and the next
    // recording starts with its own.
    std::shared_ptr<QByteArray> clip = std::move(_mp3Data);
    _mp3Data.reset();
    // With nothing to send, the next step still runs, so the latest messages are loaded all the
    // same.
    if (!clip || !m_encoder) {
        if (then)
            then();
        return;
    }
    // The flush is answered after every chunk handed in before it: the clip is whole then. It is
    // sent whatever its length, an empty one too.
    QPointer<Velnor_Spotting_pen_Chat> self(this);
    m_encoder->flush([self, clip, then](QByteArray tail) {
        if (!self)
            return;
        clip->append(tail);
        print(QStringLiteral("_mp3Data length:%1").arg(clip->size()));
        // The bytes are passed by value, so the coroutine has its own copy while the send is under
        // way.
        velnor::startTask(self->sendClip(*clip, then));
    });
}

// For a clip the content is a fresh file name and the bytes go along separately. The clip is not
// put into the list here; it appears once the service lists it, in the load that `then` starts.
// That load follows a failed send too.
QCoro::Task<> Velnor_Spotting_pen_Chat::sendClip(QByteArray clip, std::function<void()> then)
{
    QPointer<Velnor_Spotting_pen_Chat> self(this);
    const QString name = QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".mp3");
    QCoro::Task<bool> send = m_api->sendMicroChatMessage(m_devid, name, QStringLiteral("AUDIO"), clip);
    const bool ok = co_await std::move(send);
    if (!self)
        co_return;
    if (!ok)
        ShowToast(zhen(QStringLiteral("语音发送失败"), QStringLiteral("The voice message could not be sent")), this);
    rebuild();
    if (then)
        then();
}

QCoro::Task<> Velnor_Spotting_pen_Chat::loadAvatar()
{
    const QString url = m_api->avatarUrl;
    if (url.isEmpty())
        co_return;
    QPointer<Velnor_Spotting_pen_Chat> self(this);
    QCoro::Task<QPixmap> fetch = zoCachedUserPicture(url, kPenChatPicture);
    const QPixmap picture = co_await std::move(fetch);
    if (!self || picture.isNull())
        co_return;
    // Kept for rows made later; those already there are updated below.
    self->m_avatar = picture;
    for (PenChatRow* row : self->m_rows)
        row->setAvatar(self->m_avatar);
}

// ------------------------------------------------------------------------------------------------
// View

void Velnor_Spotting_pen_Chat::rebuild()
{
    // While loading, the rows stay as they are behind the spinner, so they can be reused when the
    // reply comes.
    m_area->setCurrentIndex(m_loading ? 0 : 1);
    if (m_loading)
        return;

    // Rows are kept for messages that stay (a player keeps playing), made for new ones.
    const Json& list = m_messages.list();
    std::vector<PenChatRow*> old = std::move(m_rows);
    m_rows.clear();
    const int body = width();
    // The store is newest first and the rows oldest first, hence the walk from the end: messages
    // C, B, A give rows A, B, C.
    for (int i = int(list.size()) - 1; i >= 0; --i) {
        const Json& message = list[size_t(i)];
        PenChatRow* row = nullptr;
        for (auto& candidate : old) {
            // The whole record is compared, not just its id, so a message whose content changed
            // gets a new row. A row found is struck from the old ones, so two equal messages still
            // get a row each.
            if (candidate && candidate->message() == message) {
                row = candidate;
                candidate = nullptr;
                break;
            }
        }
        if (!row)
            row = new PenChatRow(message, m_avatar, body, m_list->parentWidget());
        m_rows.push_back(row);
    }
    // What is left belongs to messages no longer in the list. Deleting a widget also takes it out
    // of its layout, so the positions computed below count only living rows.
    for (PenChatRow* r : old)
        if (r)
            delete r;
    // In order below the stretch: oldest first, the newest lowest.
    for (size_t i = 0; i < m_rows.size(); ++i) {
        PenChatRow* row = m_rows[i];
        // Item 0 of the layout is the stretch, so row 0 belongs at 1.
        const int at = int(i) + 1;
        // Only rows out of place are moved. With A and B at 1 and 2, a new C has index -1, differs
        // from 3 and is inserted there. Going upwards, all positions before `at` are already
        // right, so it never lies past the end.
        if (m_list->indexOf(row) != at) {
            m_list->removeWidget(row);
            m_list->insertWidget(at, row);
        }
        row->setBodyWidth(body);
        row->show();
    }
}

void Velnor_Spotting_pen_Chat::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    // The same width that rebuild() passes, so a row sizes itself alike on both paths.
    for (PenChatRow* row : m_rows)
        row->setBodyWidth(width());
}
