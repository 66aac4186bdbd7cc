#pragma once
// The translation sheet: a text translated by the service in pieces of 1000 characters, shown as
// it streams in, stopped, copied and shared (Markdown here, PDF and Word through the caller);
// or an existing translation shown without translating.

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>

class QLabel;
class QPushButton;
class QScrollArea;
class QToolButton;
class Velnor_API;
class ZoBottomFollow;
class ZoDialog;
class Zo_MarkdownView;
class ZoProgressRing;

namespace kavo {

// Consecutive pieces of at most `length` UTF-16 code units; a piece never ends between the two
// halves of a surrogate pair (it is one unit shorter then). An empty text gives no piece.
QStringList splitStringByLength(const QString& text, int length = 1000);

// Where a save dialog put the user's choice; empty when cancelled.
using AskSavePath = std::function<QCoro::Task<QString>(QString suggestedName)>;
AskSavePath defaultAskSavePath();

// Writes `text` as UTF-8 to a file under "PendrelCloud/tmp" in Documents, asks where to save it
// (suggesting `suggestedName`) and copies it there. KeepCopy::Yes names that file `suggestedName`
// and leaves it; KeepCopy::No gives it a random name and removes it. True when the text reached
// the chosen path; false when cancelled or when a file could not be written.
enum class KeepCopy { No, Yes };
QCoro::Task<bool> saveTextAs(QString text, QString suggestedName, AskSavePath ask, KeepCopy keep = KeepCopy::No);

struct TranslateRun;

}  // namespace kavo

struct TranslateCallbacks {
    std::function<void()> onStop;
    std::function<void()> onCopy;
    std::function<void(int kind)> onExport;  // 1: Word, 0: PDF
    // Each translated piece (done false), then once an empty piece with done true.
    std::function<void(const QString& piece, bool done)> onData;
    // The stream broke off: no end notice follows, and what onData received is no translation.
    std::function<void()> onBroken;
};

class Velnor_TranslateWidget : public QWidget {
    Q_OBJECT
public:
    Velnor_TranslateWidget(TranslateCallbacks callbacks, bool streaming, Velnor_API* api, QString text,
                           QString audioFileName, QString lang, QString summaryName, QWidget* parent = nullptr);
    // A translation under way goes on without the sheet: its pieces still reach onData.
    ~Velnor_TranslateWidget() override;

    bool isTranslating() const { return m_isTranslating; }
    // True once no piece of the translation is under way or still to be sent.
    bool translationOver() const;
    QString translated() const;
    QString shownText() const { return m_shownText; }

    // Where a break is told once the sheet has closed.
    void setReportContext(QWidget* context);

    // The stop control: asks, then stops after the piece under way.
    void requestStop();
    void stop();
    void copy();
    // The share menu under the share icon, and its Markdown row.
    void showShareMenu();
    QWidget* buildssummaryshare();
    QCoro::Task<bool> shareMarkdown();

    kavo::AskSavePath askSavePath;

    QPushButton* stopButton() const { return m_stop; }
    QToolButton* copyButton() const { return m_copy; }
    QToolButton* shareButton() const { return m_share; }
    Zo_MarkdownView* view() const { return m_view; }

    // Called by the run.
    void publish(const QString& text);
    void setTranslating(bool on);

private:
    void rebuild();

    TranslateCallbacks m_callbacks;
    bool m_isTranslating = false;
    QString m_shownText;
    std::shared_ptr<kavo::TranslateRun> m_run;
    QPointer<ZoDialog> m_stopQuestion;

    QWidget* m_busy = nullptr;
    QPushButton* m_stop = nullptr;
    QToolButton* m_copy = nullptr;
    QToolButton* m_share = nullptr;
    QScrollArea* m_scroll = nullptr;
    ZoBottomFollow* m_follow = nullptr;
    Zo_MarkdownView* m_view = nullptr;
};

// Opens the sheet (85% of the window high) over `context` and completes when it closes.
QCoro::Task<> showTranslatePopup(QWidget* context, std::function<void()> onStop, std::function<void()> onCopy,
                                 std::function<void(int)> onExport, std::function<void(const QString&, bool)> onData,
                                 bool streaming, Velnor_API* api, QString text, QString audioFileName, QString lang,
                                 QString summaryName, std::function<void()> onBroken = {});

// The sheet that showTranslatePopup opened last and that is still open, or null (for tests).
Velnor_TranslateWidget* currentTranslateWidget();
