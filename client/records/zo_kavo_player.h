#pragma once
// The recording player of a recording pen's (or the program's own) recording: playback beside the
// synchronised transcript, transcription requests, translation, share, copy and retitling on
// the Transcribe tab, and the recording's summaries on the Summary tab.

#include "velnor/audio_playback.h"
#include "zo_kavo_summary.h"
#include "zo_transcript.h"
#include "kit/zo_treeview.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QStackedWidget;
class QTabBar;
class QToolButton;
class QPushButton;
class Velnor_API;
class Velnor_Kavo_Summary;
class Velnor_PlayerWidget;
class Velnor_TranscriptView;

class Velnor_Kavo_AudioPlayer : public QWidget {
    Q_OBJECT
public:
    Velnor_Kavo_AudioPlayer(Velnor_API* api, QString devtype, TreeNodePtr node, QWidget* parent = nullptr);
    ~Velnor_Kavo_AudioPlayer() override;

protected:
    void resizeEvent(QResizeEvent* e) override;

public:

    // The title as shown: the node's title, else its preview (before its first comma when longer
    // than 20 characters).
    static QString shownTitle(const TreeNodeData& node);
    // The part of a file path used to name exported files: the file name before its first ".".
    QString baseName() const;

    // --- the controls' actions ---
    QCoro::Task<> transcribe();  // the action button on the Transcribe tab
    void action();
    void copy();
    QCoro::Task<> translate();
    QCoro::Task<> translateWith(QString languageName);  // after the language is picked
    void showTranslationChip();
    void editTitle();
    void showSharePanel();
    QCoro::Task<bool> shareAudio();
    // 0 plain text, 1 paragraphs, 2 SubRip.
    QCoro::Task<bool> shareTranscript(int kind);
    QCoro::Task<bool> shareSummaryMarkdown();
    void setTab(int index);
    // The guided tour of the tab shown (the help button; the Transcribe tab's at the first opening).
    void startTour();

    // What the page goes through (tests put their own).
    std::function<QCoro::Task<QString>(QString suggestedName)> askSavePath;
    kavo::DownloadAs download;
    std::function<QCoro::Task<QString>()> pickLanguage;  // the language's name, or empty

    // --- state, for tests ---
    TreeNodePtr node() const { return m_node; }
    int tabIndex() const { return m_tabIndex; }
    const QString& plainText() const { return m_plainText; }
    const QString& translationText() const { return m_translationText; }
    bool loadFailed() const { return m_loadFailed; }
    bool isLoading() const { return m_isLoading; }
    bool initDone() const { return m_initDone; }
    bool isTranscribing() const { return m_transcribing; }
    bool isFetchingTranscript() const { return m_fetchingText; }
    Velnor_TranscriptView* transcriptView() const { return m_transcript; }
    QLabel* previewLabel() const { return m_preview; }
    QLabel* titleLabel() const { return m_title; }
    QTabBar* tabBar() const { return m_tabs; }
    Velnor_Kavo_Summary* summaryTab() const { return m_summary; }
    QPushButton* translationChip() const { return m_chip; }
    QToolButton* actionButton() const { return m_action; }
    Velnor_PlayerWidget* playerBar() const { return m_bar; }
    velnor::AudioPlayerHandle* player() const { return m_player; }
    // The row of the page's actions (the pushed page shows it beside its back button).
    QWidget* appBar() const { return m_appBar; }

signals:
    // The page asks to be closed (a re-transcription was accepted).
    void closeRequested();

private:
    QCoro::Task<> init();
    QCoro::Task<> _playaudio();
    QCoro::Task<> fetchTranscript();
    // A re-transcription of the recording was accepted and its transcript has not come yet.
    bool transcriptPending() const;
    // What the Transcribe tab shows without paragraphs.
    QString previewText() const;
    // The audio cannot be played: the bar shows so, and the page says so once.
    void audioUnavailable(const QString& why);
    void rebuild();
    void buildParagraphs();
    QCoro::Task<> buildParagraphsOnWorker(QString sentences, quint64 ticket);
    void showParagraphs(std::optional<kavo::Transcript> t);
    void refreshStatus(int);
    QString startTime() const;
    QString paragraphText() const;
    void actShowTranslate(QString languageName, QString source);
    void copyTranslation(const QString& text);
    QCoro::Task<bool> downloadTranslation(int kind);
    QCoro::Task<bool> saveText(QString text, QString extension);
    void applyTranscript(const QString& text);
    void ensureSummaryTab();
    void closePage();

    QPointer<Velnor_API> m_api;
    QString m_devtype;
    TreeNodePtr m_node;
    QString m_plainText;
    QString m_translationText;
    bool m_isLoading = false;
    bool m_audioRequested = false;
    bool m_loadFailed = false;
    bool m_initDone = false;
    bool m_transcribing = false;
    bool m_fetchingText = false;
    int m_tabIndex = 0;
    bool m_paragraphsBuilt = false;
    bool m_paragraphsBuilding = false;
    quint64 m_buildTicket = 0;  // the newest background build; older ones are dropped

    QPointer<velnor::AudioPlayerHandle> m_player;
    Velnor_PlayerWidget* m_bar = nullptr;
    QWidget* m_appBar = nullptr;
    QToolButton* m_action = nullptr;
    QToolButton* m_share = nullptr;
    QToolButton* m_copy = nullptr;
    QToolButton* m_translate = nullptr;
    QPushButton* m_chip = nullptr;
    QToolButton* m_help = nullptr;
    QLabel* m_line = nullptr;
    QLabel* m_title = nullptr;
    QToolButton* m_editTitle = nullptr;
    QTabBar* m_tabs = nullptr;
    QStackedWidget* m_pages = nullptr;
    QStackedWidget* m_transcribePage = nullptr;
    QLabel* m_preview = nullptr;
    Velnor_TranscriptView* m_transcript = nullptr;
    QWidget* m_summaryHolder = nullptr;
    Velnor_Kavo_Summary* m_summary = nullptr;
    bool m_tabGuard = false;
};

// Pushes the player for a recording node over the window of `context`; false when the node is
// no recording the player shows.
bool openRecordingPlayer(Velnor_API* api, const TreeNodePtr& node, QWidget* context, std::function<void()> onClosed = {});
