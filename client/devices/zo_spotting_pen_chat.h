#pragma once
// The chat with one dictionary pen: the conversation the service keeps, text messages and
// hold-to-talk voice clips sent to the pen, and the pen's text, picture and voice messages.

#include "service/zo_json.h"
#include "service/zo_links.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QPixmap>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

class ZoBottomFollow;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;
class Velnor_API;
class Mp3Encoder;
class ZoToast;
class Zo_MessageBar;
class Zo_PageBar;
class PenChatRow;
namespace velnor {
class AudioRecorderHandle;
}

// The messages of a pen chat, index 0 the newest (shown lowest). A full load takes the service's
// list as it is; a load of the latest messages adds only what is not shown yet, and a message
// the service lists for a text shown straight after sending takes that text's place.
class PenChatMessages {
public:
    const Json& list() const { return m_list; }
    int size() const { return int(m_list.size()); }
    // Whether the message was put in by this page (a sent text the service has not listed yet).
    bool isLocal(int index) const { return index >= 0 && index < int(m_local.size()) && m_local[size_t(index)]; }

    void replaceAll(const Json& reply);
    // Inserts each new message of the reply, in the reply's order, at index 0. Returns how many
    // rows were added.
    int addLatest(const Json& reply);
    void addSent(const Json& message);

    // Two records of one message: the same "id" when both carry one, else the same map.
    static bool sameMessage(const Json& a, const Json& b);

private:
    Json m_list = Json::array();
    std::vector<bool> m_local;
};

// The width of an audio message's player in a page body `bodyWidth` wide.
int penChatAudioWidth(int bodyWidth);

class Velnor_Spotting_pen_Chat : public QWidget {
    Q_OBJECT
public:
    Velnor_Spotting_pen_Chat(Velnor_API* api, QString devid, QString devname, QWidget* parent = nullptr);
    // A recording still running is stopped and its clip is sent to the pen.
    ~Velnor_Spotting_pen_Chat() override;

    // Loads the messages: all of them (last false, with the spinner) or the latest (last true).
    QCoro::Task<> init(bool last);
    // The microphone button: pressing starts a recording, releasing stops it, sends the clip
    // and loads the latest messages.
    void micPressed();
    void micReleased();
    // Sends a text typed in the message bar.
    QCoro::Task<> sendText(QString text);

    // The state and the controls, for the screen's own tests.
    const PenChatMessages& messages() const { return m_messages; }
    bool isLoading() const { return m_loading; }
    bool isRecording() const { return m_isRecording; }
    ZoToast* recordingToast() const;
    Zo_MessageBar* messageBar() const { return m_bar; }
    Zo_PageBar* titleBar() const { return m_titleBar; }
    QToolButton* microphone() const { return m_mic; }
    QToolButton* refreshButton() const { return m_refresh; }
    // The rows from top (oldest) to bottom (newest).
    QList<QWidget*> rows() const;
    QScrollArea* messageArea() const { return m_scroll; }

signals:
    // The title bar's back arrow: the pen page closes.
    void backRequested();

protected:
    void resizeEvent(QResizeEvent* e) override;
    // Hold to talk follows the pointer's own press and release on the microphone, wherever the
    // pointer is when it is lifted.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuild();
    void startRecording();
    // Stops the recording; once the encoder has handed over the whole clip it is sent, then
    // `then` runs (on this page only).
    void stopRecording(std::function<void()> then);
    void onChunk(const QByteArray& pcm);
    QCoro::Task<> sendClip(QByteArray clip, std::function<void()> then);
    QCoro::Task<> loadAvatar();
    void closeRecordingToast();

    Velnor_API* m_api;
    QString m_devid;
    QString m_devname;
    PenChatMessages m_messages;
    bool m_loading = false;
    quint64 m_fullRun = 0;       // the newest full load: an older one's reply changes nothing
    int m_fullLoadsPending = 0;  // the spinner shows while one runs
    QPointer<ZoToast> _audiotoast;
    velnor::AudioRecorderHandle* m_recorder = nullptr;
    ZoLinks m_recorderLinks;  // what the page hears of the recorder
    Mp3Encoder* m_encoder = nullptr;
    bool m_isRecording = false;
    std::shared_ptr<QByteArray> _mp3Data;  // the clip being recorded; each clip has its own
    QByteArray m_oddByte;
    QPixmap m_avatar;

    // View
    Zo_PageBar* m_titleBar = nullptr;
    QToolButton* m_refresh = nullptr;
    QStackedWidget* m_area = nullptr;
    QScrollArea* m_scroll = nullptr;
    QVBoxLayout* m_list = nullptr;
    std::vector<PenChatRow*> m_rows;  // oldest first
    Zo_MessageBar* m_bar = nullptr;
    QToolButton* m_mic = nullptr;
    ZoBottomFollow* m_follow = nullptr;  // keeps the newest end in sight
};
