#pragma once
// The voice conversation: the microphone streams to the audio server as MP3, the live
// transcription shows as it grows, a pause after a complete sentence sends the question, and the
// spoken answer plays piece by piece while the microphone is muted.

#include "service/zo_json.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QQueue>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <vector>

class QHideEvent;
class QLabel;
class QScrollArea;
class QStackedWidget;
class QTimer;
class QVBoxLayout;
class Velnor_API;
class Mp3Encoder;
class ZoFullPage;
class MicInputVisualizer;
namespace velnor {
class AudioPlayerHandle;
class AudioRecorderHandle;
}  // namespace velnor

class Velnor_AppAudio : public QWidget {
    Q_OBJECT
public:
    // `clock` gives the time in ms since the epoch (tests pass their own).
    explicit Velnor_AppAudio(Velnor_API* api, QWidget* parent = nullptr, std::function<qint64()> clock = {});
    ~Velnor_AppAudio() override;

    // Pushes the page over the window of `context` as a page of its own, over the tabs. However it
    // is left (its back arrow, the system back, a page pushed over it, a sign-out that closes the
    // pages, the window closing), the conversation ends there and then.
    static ZoFullPage* open(QWidget* context, Velnor_API* api);

    // Starts the recording when none runs, else stops it.
    void _start();
    // The back action: a running recording is stopped and the page leaves a second later.
    void back();
    // The end of the page: its handlers go, the question check stops, the player is released,
    // and a running recording stops with its connection, which closes in any case. Runs once;
    // the page says nothing and sends nothing afterwards.
    void end();
    bool hasEnded() const { return m_ended; }

    // The state, for the screen's tests.
    bool isConnecting() const { return m_isConnecting; }
    bool isRecording() const { return m_isRecording; }
    bool micMuted() const { return m_micMuted; }
    bool isPlaying() const { return m_isPlaying; }
    const QString& shownText() const { return m_shownText; }
    const QString& pendingQuestion() const { return m_pendingQuestion; }
    const QList<double>& levels() const { return m_levels; }
    const Json& messages() const { return m_messages; }
    QStringList audioQueue() const { return m_audioQueue; }

signals:
    void leave();

protected:
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Leaves when a page of its own now lies over this one.
    void leaveWhenCovered();
    void datacallback(int type, int flag, const QByteArray& payload);
    void connectcallback(bool connected);
    void errorcallback(const QString& text);
    void closecallback();
    void startRecording();
    void stopRecording(bool leaving);
    void onChunk(const QByteArray& bytes);
    void checkQuestion();
    void _playNext();
    void onPlayCompleted();
    void fail(const QString& zh, const QString& en);
    void rebuild();
    void removeHandlers();
    // The user's picture (`Velnor_API::avatarUrl`), fetched once for every row of the user.
    QCoro::Task<> loadAvatar();

    Velnor_API* m_api;
    QPixmap m_avatar;
    std::function<qint64()> m_now;
    bool m_isConnecting = false;
    bool m_isRecording = false;
    velnor::AudioRecorderHandle* m_recorder = nullptr;
    Mp3Encoder* m_encoder = nullptr;
    QString m_shownText;
    QString m_pendingQuestion;
    qint64 m_lastTextTime = 0;
    QList<double> m_levels;
    Json m_messages = Json::array();
    bool m_micMuted = false;
    bool m_answerFinished = false;
    QStringList m_audioQueue;
    bool m_isPlaying = false;
    quint64 m_playRun = 0;
    velnor::AudioPlayerHandle* m_player = nullptr;
    QTimer* m_checkTimer = nullptr;
    QByteArray m_oddByte;
    bool m_failed = false;
    bool m_leaving = false;
    bool m_ended = false;

    // View
    QStackedWidget* m_body = nullptr;
    QScrollArea* m_scroll = nullptr;
    QVBoxLayout* m_rows = nullptr;
    struct Row {
        QWidget* widget = nullptr;
        QLabel* text = nullptr;
        QWidget* progress = nullptr;
    };
    std::vector<Row> m_rowWidgets;  // oldest first
    MicInputVisualizer* m_meter = nullptr;
    QLabel* m_shown = nullptr;
};
