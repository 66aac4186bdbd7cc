#pragma once
// The Summary tab of the recording player: the recording's summaries, one per template, written
// by the service as a stream (in one request, or window by window over the transcript's
// segments), stopped, switched, deleted, copied, exported and translated.

#include "service/zo_json.h"
#include "kit/zo_treeview.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <utility>
#include <vector>

class QHBoxLayout;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class Velnor_API;
class ZoBottomFollow;
class ZoDialog;
class Zo_MarkdownView;

namespace kavo {

// The segment windows of a run over `segments` segments for a template of `summaryMinutes`: the
// first segment and the count of each window. A window holds at least one segment.
std::vector<std::pair<int, int>> summaryWindows(int segments, int summaryMinutes);
// The text of one window: every sentence's text of its segments, joined with nothing between.
QString windowText(const Json& segments, int start, int count);
// The address of a Word ("/getdocx") or PDF ("/getsummarypdf") export, every value encoded.
QString summaryExportUrl(const Velnor_API* api, bool word, const QString& audioFileName, const QString& flowName,
                         bool translation);
// The HTML that goes to the clipboard with a markdown text.
QString markdownClipboardHtml(const QString& markdown);

// How a screen downloads a file: asks where, downloads; false when cancelled or failed.
using DownloadAs = std::function<QCoro::Task<bool>(QString url, QString suggestedName)>;
// Downloads a summary (or its translation) as Word or PDF, then tells the user over `context`
// how it went.
QCoro::Task<bool> exportSummary(Velnor_API* api, DownloadAs download, bool word, QString audioFileName,
                                QString flowName, bool translation, QPointer<QWidget> context);
// Markdown to the clipboard as text and HTML, then the toast.
void copyMarkdown(const QString& text, QWidget* context);

}  // namespace kavo

class Velnor_Kavo_Summary : public QWidget {
    Q_OBJECT
public:
    Velnor_Kavo_Summary(TreeNodePtr node, Velnor_API* api, std::function<void(int)> refreshStatus, QWidget* parent = nullptr);

    // --- read by the player ---
    const QString& summary() const { return m_summary; }
    const QString& translate() const { return m_translate; }
    bool isGenerating() const { return m_isGenerating; }
    bool haveTranslate() const { return !m_translate.isEmpty(); }
    QString CurrentFlowName() const;

    // --- called by the player ---
    void CallSelectSummary();
    void CallTranslate(QString lang, QString flowName, QString text);
    void ShowTranslate(QString translation);
    void CallCopySummary();
    QCoro::Task<bool> CallExportDocx(QString audioFileName);
    QCoro::Task<bool> CallExportPDF(QString audioFileName);

    // --- the tab's own steps ---
    QCoro::Task<> getsummary();
    // The template chosen in the picker (an empty map: nothing happens).
    QCoro::Task<> chooseTemplate(Json flow);
    void summary_text(QString text);
    void ChangeSummary(int index);
    void deleteSummary(int index);  // asks first
    void requestStop();             // asks first
    void stop();

    // What the picker and the downloads go through (tests put their own).
    std::function<QCoro::Task<Json>()> pickTemplate;
    kavo::DownloadAs download;

    // --- state, for tests ---
    const Json& summaryList() const { return m_summaryList; }
    int currentIndex() const { return m_currentIndex; }
    const Json& flow() const { return m_flow; }
    bool isLoading() const { return m_isLoading; }
    bool stopRequested() const { return m_stopRequested; }
    Zo_MarkdownView* view() const { return m_view; }
    QPushButton* stopControl() const { return m_stop; }
    ZoDialog* stopQuestion() const { return m_stopQuestion; }
    QList<QPushButton*> chips() const { return m_chips; }
    QList<QWidget*> chipCloseMarks() const { return m_closeMarks; }

private:
    struct Window;
    void publish(const QString& text);
    void resetStream(const QString& text, bool publishNow);
    void rebuild();
    void finishRun(int run);
    void updatesummarydata();
    int findflow(const QString& flowCode) const;
    QCoro::Task<> single_Summary(int run, Json segments, int start);
    QCoro::Task<> singleRequest(int run, QString text);
    // Sends one request of a run and hands its pieces over.
    QCoro::Task<> sendWindow(int run, bool windowed, std::shared_ptr<Window> window, QString text, QString recover);
    void handlePiece(int run, bool windowed, const std::shared_ptr<Window>& window, const QString& line);
    void actCallTranslate(QString lang, QString flowName, QString text);
    QCoro::Task<bool> exportFile(bool word, QString audioFileName, QString flowName, bool translation);
    QCoro::Task<Json> defaultPickTemplate();
    void copyMarkdown(const QString& text);

    TreeNodePtr m_node;
    QPointer<Velnor_API> m_api;
    std::function<void(int)> m_refreshStatus;
    Json m_summaryList = Json::array();
    int m_currentIndex = 0;
    Json m_flow = Json::object();
    QString m_summary;
    QString m_translate;
    bool m_isGenerating = false;
    bool m_isLoading = false;
    bool m_stopRequested = false;
    int m_run = 0;  // the run under way; a late piece of an older run changes nothing
    QPointer<ZoDialog> m_stopQuestion;

    QWidget* m_chipRow = nullptr;
    QHBoxLayout* m_chipLayout = nullptr;
    QPushButton* m_stop = nullptr;
    QWidget* m_busy = nullptr;
    QList<QPushButton*> m_chips;
    QList<QWidget*> m_closeMarks;
    QStackedWidget* m_body = nullptr;
    QScrollArea* m_scroll = nullptr;
    ZoBottomFollow* m_follow = nullptr;
    Zo_MarkdownView* m_view = nullptr;
};
