#pragma once
// Velnor_Common_Chat: a conversation with one bot of the service. Replies stream in as markdown
// (TeX, inline HTML, audio players, tool-call chips); the message may carry attached files and
// recorded voice clips, uploaded before it is sent. The conversation lives in memory only.

#include "service/zo_json.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QPixmap>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

class ZoBottomFollow;
class QLabel;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;
class Velnor_API;
class Mp3Encoder;
class ZoToast;
class Zo_IconButton;
class Zo_MessageBar;
class BotMessageRow;
class BotAttachmentStrip;
namespace velnor {
class AudioRecorderHandle;
}

class Velnor_Common_Chat : public QWidget {
    Q_OBJECT
public:
    // Called once after every completed reply with the user's record and the reply record.
    using OnMessage = std::function<void(const Json& request, const Json& reply)>;

    // `bot` is shared with the owner: an "id" the owner sets later is used at the next send;
    // "starters" is read once, now.
    Velnor_Common_Chat(Velnor_API* api, std::shared_ptr<Json> bot, bool allowAttach = false, bool allowVoice = false,
                       Json initMessages = Json::array(), OnMessage onMessage = {}, QWidget* parent = nullptr);
    ~Velnor_Common_Chat() override;

    // Sends the text with the attachments; completes when the reply has ended (or at once when
    // nothing is sent).
    QCoro::Task<> _sendmessage(QString text);
    // Picks a file and uploads it as an attachment.
    QCoro::Task<> uploadattach();
    // The microphone toggle: starts a clip, or stops it and uploads it.
    void _start();
    // Asks, then clears the conversation.
    void clearAll();

    // The largest file the service takes as an attachment.
    qint64 maxAttachBytes;
    // Picks the file to attach ("" when cancelled); the platform's file dialog unless replaced.
    std::function<QCoro::Task<QString>()> pickFile;

    // The state, for the screen's tests.
    const Json& messages() const { return m_messages; }
    Json attachments() const;
    bool isSending() const { return m_isSending; }
    bool isRecording() const { return m_isRecording; }
    bool isLoading() const { return m_isLoading; }
    Zo_MessageBar* messageBar() const { return m_bar; }
    QWidget* attachmentStrip() const;
    // The rows from top (oldest) to bottom (newest).
    QList<QWidget*> rows() const;
    // The width of a text record's content box (`_getTextWidth` + 28, at most the panel's
    // width capped at 1280, less 200).
    int textBoxWidth(const Json& record) const;
    // `_getTextWidth`: the record's text measured at size 16, links and tool-call chips counted.
    static int _getTextWidth(const Json& record);

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    struct Attachment {
        quint64 id = 0;
        Json entry;
        QPixmap thumb;
        bool failed = false;
    };

    void init(const Json& initMessages);
    void rebuild();
    void onReplyLine(quint64 run, const QString& line);
    QCoro::Task<> uploadAttachment(quint64 id, QString name, QByteArray bytes);
    // Starts the upload of one attachment; an error in it marks the attachment failed.
    void startUpload(quint64 id, const QString& name, const QByteArray& bytes);
    void markUploadFailed(quint64 id);
    // Starts `_sendmessage`; an error in it ends the sending state.
    void startSend(const QString& text);
    Attachment* attachmentById(quint64 id);
    void removeAttachment(quint64 id);
    void startRecording();
    void stopRecording();
    void onChunk(const QByteArray& pcm);
    void micPressed();
    void micReleased();
    QCoro::Task<> doClear();
    // Puts the text back into the field and says why nothing was sent.
    void refuseSend(const QString& text, const QString& zh, const QString& en);
    QCoro::Task<> loadAvatar();

    Velnor_API* m_api;
    std::shared_ptr<Json> m_bot;
    bool m_allowAttach;
    bool m_allowVoice;
    OnMessage m_onMessage;

    Json m_messages = Json::array();  // newest first
    bool m_isLoading = false;
    bool m_isSending = false;
    bool m_isRecording = false;
    quint64 m_replyRun = 0;
    std::vector<Attachment> m_attachments;
    quint64 m_nextAttachmentId = 1;
    velnor::AudioRecorderHandle* m_recorder = nullptr;
    Mp3Encoder* m_encoder = nullptr;
    // The MP3 bytes of the clip being recorded; each clip has its own buffer.
    std::shared_ptr<QByteArray> mp3Data;
    QByteArray m_oddByte;
    QPointer<ZoToast> _audiotoast;
    QPixmap m_avatar;

    // View
    QStackedWidget* m_area = nullptr;
    QWidget* m_listHost = nullptr;
    QScrollArea* m_scroll = nullptr;
    QVBoxLayout* m_list = nullptr;
    std::vector<BotMessageRow*> m_rows;  // oldest first
    BotAttachmentStrip* m_strip = nullptr;
    Zo_MessageBar* m_bar = nullptr;
    ZoBottomFollow* m_follow = nullptr;  // keeps the newest end in sight
};
