/*
 * Shows a recording's stored summaries as a row of chips above a Markdown view, and creates,
 * replaces, deletes, exports and translates them through the API. Construction loads the stored
 * list; when it is empty the template picker opens, and the template chosen there starts a run. A
 * run sends either the plain text in one request or the transcript's segments window by window,
 * where the end of one window starts the next and the streamed pieces gather in m_summary. Runs
 * are numbered by m_run, so a callback carrying an outdated number changes nothing. The widget can
 * be destroyed during a wait, so code that touches it afterwards tests a QPointer first.
 */
#include "zo_kavo_summary.h"
#include "kit/zo_busy.h"
#include "kit/zo_label_text.h"
#include "service/zo_globalvar.h"
#include "kit/zo_theme.h"

#include "service/zo_api.h"
#include "kit/zo_bottom_sheet.h"
#include "kit/zo_common_dialogs.h"
#include "kit/zo_common_overlay.h"
#include "kit/zo_common_toast.h"
#include "kit/zo_icons.h"
#include "service/zo_log.h"
#include "service/zo_network_cache.h"
#include "kit/zo_download_ui.h"
#include "kit/zo_progress.h"
#include "service/zo_stream_piece.h"
#include "service/zo_task.h"
#include "gen_l10n/app_localizations.h"
#include "zo_select_flow.h"
#include "zo_translate_widget.h"
#include "kit/zo_bottom_follow.h"
#include "markdown/zo_markdown_view.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

using velnor::print;

namespace kavo {

// Splits the segments into consecutive (start, count) pairs of summaryMinutes / 5 segments,
// rounded down; the last pair takes what is left. For example, 12 segments and 25 minutes give
// (0,5), (5,5), (10,2), and no segments give an empty list.
std::vector<std::pair<int, int>> summaryWindows(int segments, int summaryMinutes)
{
    std::vector<std::pair<int, int>> out;
    // Never a window of no segment: it would ask for the same window again and again.
    const int size = std::max(1, summaryMinutes / 5);
    for (int start = 0; start < segments; start += size)
        out.emplace_back(start, std::min(size, segments - start));
    return out;
}

// Joins the sentence texts of the segments from start on, with no separator between them. A count
// reaching past the end is cut off by the loop's second test, and malformed segments or sentences
// are skipped rather than ending the walk.
QString windowText(const Json& segments, int start, int count)
{
    QString out;
    for (int i = start; i < start + count && i < int(segments.size()); ++i) {
        const Json& seg = segments[size_t(i)];
        // The iterator is dereferenced last in the test below, once the segment is known to be an
        // object and the key has been found.
        auto it = seg.is_object() ? seg.find("sentences") : seg.end();
        if (!seg.is_object() || it == seg.end() || !it->is_array())
            continue;
        for (const Json& s : *it)
            if (s.is_object())
                out += jsonString(s, "text");
    }
    return out;
}

// The summary's text is not part of the request: the document is identified by the audio file, the
// flow name and whether its translation is meant.
QString summaryExportUrl(const Velnor_API* api, bool word, const QString& audioFileName, const QString& flowName,
                         bool translation)
{
    const QString path = word ? QStringLiteral("/getdocx") : QStringLiteral("/getsummarypdf");
    return api->buildUrl(path, {{QStringLiteral("audiofilename"), audioFileName},
                                {QStringLiteral("flowname"), flowName},
                                {QStringLiteral("translate"), translation ? QStringLiteral("true") : QStringLiteral("false")},
                                {QStringLiteral("access_token"), api->accessToken}});
}

// Strings are taken by value because the coroutine uses them after the caller may have returned. A
// missing api or download hook gives false without a toast; otherwise the result is returned even
// if the context widget has gone, and just the toast is left out.
QCoro::Task<bool> exportSummary(Velnor_API* api, DownloadAs download, bool word, QString audioFileName,
                                QString flowName, bool translation, QPointer<QWidget> context)
{
    if (!api || !download)
        co_return false;
    const QString url = summaryExportUrl(api, word, audioFileName, flowName, translation);
    const QString name = word ? QStringLiteral("download.docx") : QStringLiteral("download.pdf");
    QCoro::Task<bool> fetching = download(url, name);
    const bool ok = co_await std::move(fetching);
    if (context)
        ShowToast(ok ? zhen(QStringLiteral("下载成功"), QStringLiteral("Download successful"))
                     : zhen(QStringLiteral("下载失败"), QStringLiteral("Download failed")),
                  context);
    co_return ok;
}

void copyMarkdown(const QString& text, QWidget* context)
{
    velnor::startTask(copyhtmlmsg(text, markdownClipboardHtml(text), context).then([](bool) {}));
}

// Wraps the rendered body in a full document that declares UTF-8, so that a program reading the
// HTML does not have to guess the encoding of Chinese text.
QString markdownClipboardHtml(const QString& markdown)
{
    return QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"UTF-8\"></head><body>") + markdownBodyHtml(markdown) +
           QStringLiteral("</body></html>");
}

}  // namespace kavo

// One request of a run: whether its last word ("code" 0, -1 or -6) has come.
struct Velnor_Kavo_Summary::Window {
    // The whole segment list, not just this window's part, because the next window is cut from it.
    Json segments;
    int start = 0;
    // start + count is where the next window begins.
    int count = 0;
    // Guards against ending a window twice: once set, later lines are ignored, and the check after
    // the stream in sendWindow() does nothing.
    bool ended = false;
};

Velnor_Kavo_Summary::Velnor_Kavo_Summary(TreeNodePtr node, Velnor_API* api, std::function<void(int)> refreshStatus,
                                         QWidget* parent)
    : QWidget(parent), m_node(std::move(node)), m_api(api), m_refreshStatus(std::move(refreshStatus))
{
    setObjectName(QStringLiteral("Velnor_Kavo_Summary"));
    // Both hooks are plain members, so an owner can replace them; the template hook may capture
    // this because it lives and dies with the widget.
    pickTemplate = [this] { return defaultPickTemplate(); };
    download = [](QString url, QString name) { return downloadFile(std::move(url), std::move(name), defaultDownloadUi()); };

    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    auto* rowScroll = new QScrollArea(this);
    rowScroll->setFrameShape(QFrame::NoFrame);
    rowScroll->setWidgetResizable(true);
    rowScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    rowScroll->setFixedHeight(48);
    m_chipRow = new QWidget();
    m_chipLayout = new QHBoxLayout(m_chipRow);
    m_chipLayout->setContentsMargins(0, 0, 0, 0);
    m_busy = new QWidget(m_chipRow);
    auto* busyRow = new QHBoxLayout(m_busy);
    busyRow->setContentsMargins(0, 0, 0, 0);
    auto* ring = new ZoCircularProgress(m_busy);
    ring->setFixedSize(24, 24);
    busyRow->addWidget(ring);
    m_stop = new QPushButton(m_busy);
    m_stop->setObjectName(QStringLiteral("summaryStop"));
    m_stop->setFlat(true);
    m_stop->setCursor(Qt::PointingHandCursor);
    zo_theme::follow(m_stop, [w = m_stop] { w->setStyleSheet(QStringLiteral("color:%1;").arg(zo_theme::errorText().name())); });
    busyRow->addWidget(m_stop);
    m_chipLayout->addWidget(m_busy);
    // The stretch has to stay the last item: rebuild() finds the place for new chips by counting
    // back from it.
    m_chipLayout->addStretch(1);
    rowScroll->setWidget(m_chipRow);
    col->addWidget(rowScroll);

    m_body = new QStackedWidget(this);
    // The order of the pages matters: rebuild() selects 0 for the progress page and 1 for the
    // text.
    m_body->addWidget(makeProgressPage(m_body));
    m_scroll = new QScrollArea(m_body);
    m_scroll->setObjectName(QStringLiteral("summaryBox"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_view = new Zo_MarkdownView();
    m_scroll->setWidget(m_view);
    m_body->addWidget(m_scroll);
    col->addWidget(m_body, 1);
    // While a run writes, the newest text stays in sight (unless the user scrolls up to read).
    m_follow = new ZoBottomFollow(m_scroll);
    connect(m_stop, &QPushButton::clicked, this, [this] { requestStop(); });

    rebuild();
    // This comes last because a QCoro task runs at once up to its first real wait. Without an api
    // it gets as far as the template picker before the constructor returns, so the widgets and
    // pickTemplate must exist by now.
    velnor::startTask(getsummary());
}

// The code of the template, not its title; findflow() and the server requests identify a summary
// by it.
QString Velnor_Kavo_Summary::CurrentFlowName() const { return jsonString(m_flow, "flow"); }

// Following is set before the text, so that the growth of the view caused by the new text is
// already handled under the right state.
void Velnor_Kavo_Summary::publish(const QString& text)
{
    m_follow->setFollowing(m_isGenerating);
    m_view->setMarkdown(text);
}

// Empties the view before putting in another text. A starting run passes false for publishNow and
// leaves the view blank until its first piece arrives.
void Velnor_Kavo_Summary::resetStream(const QString& text, bool publishNow)
{
    m_follow->setFollowing(m_isGenerating);
    m_view->setMarkdown(QString());
    if (publishNow)
        m_view->setMarkdown(text);
}

void Velnor_Kavo_Summary::rebuild()
{
    m_body->setCurrentIndex(m_isLoading ? 0 : 1);
    m_busy->setVisible(m_isGenerating);
    m_stop->setText(zhen(QStringLiteral("停止生成"), QStringLiteral("Stop generation")) + jsonString(m_flow, "title"));
    // Deletion is deferred because rebuild() can be reached from the click of one of these very
    // buttons, through ChangeSummary(), and a sender must outlive its own signal.
    for (QPushButton* c : m_chips)
        c->deleteLater();
    for (QWidget* w : m_closeMarks)
        w->deleteLater();
    m_chips.clear();
    m_closeMarks.clear();
    // During a run the row holds the ring and the stop button and no chips, so the user cannot
    // switch or delete records from it while text is coming in.
    if (m_isGenerating)
        return;
    closeStopQuestion(m_stopQuestion);  // the run it would stop is over
    const QColor text = palette().color(QPalette::WindowText);
    for (size_t i = 0; i < m_summaryList.size(); ++i) {
        const Json& rec = m_summaryList[i];
        const QString title = rec.contains("flow") && rec["flow"].is_object() ? jsonString(rec["flow"], "title") : QString();
        auto* chip = new QPushButton(zoLiteralLabel(QStringLiteral("#") + title), m_chipRow);
        chip->setObjectName(QStringLiteral("summaryChip"));
        chip->setFlat(true);
        chip->setCursor(Qt::PointingHandCursor);
        QFont f = chip->font();
        f.setPixelSize(16);
        chip->setFont(f);
        chip->setStyleSheet(QStringLiteral("color: %1;").arg((int(i) == m_currentIndex ? QColor(Qt::red) : text).name()));
        // The handlers keep the record's position, so a change to the order or length of
        // m_summaryList must be followed by rebuild(), or a chip would act on another record.
        const int index = int(i);
        connect(chip, &QPushButton::clicked, this, [this, index] { ChangeSummary(index); });
        auto* close = new QToolButton(m_chipRow);
        close->setObjectName(QStringLiteral("summaryChipDelete"));
        close->setIcon(zoIcon(ZoIcon::Close, QColor(Qt::red)));
        close->setAutoRaise(true);
        close->setFixedSize(20, 20);
        connect(close, &QToolButton::clicked, this, [this, index] { deleteSummary(index); });
        // With just the busy box and the stretch in the row the count is 2: the first chip goes to
        // 1, its cross to 2, and the next chip to 3.
        const int at = m_chipLayout->count() - 1;  // before the stretch
        m_chipLayout->insertWidget(at, chip);
        m_chipLayout->insertWidget(at + 1, close);
        m_chips << chip;
        m_closeMarks << close;
    }
}

// ---------------------------------------------------------------------------------------------
// Loading and choosing

QCoro::Task<> Velnor_Kavo_Summary::getsummary()
{
    QPointer<Velnor_Kavo_Summary> self(this);
    m_isLoading = true;
    rebuild();
    const QString path = m_node ? m_node->filePath : QString();
    Json list = Json::array();
    if (m_api) {
        QCoro::Task<Json> loading = m_api->getsummarylist(path);
        list = co_await std::move(loading);
    }
    if (!self)
        co_return;
    // A reply that is not an array counts as no stored summaries, which leads to the template
    // picker below.
    m_summaryList = list.is_array() ? std::move(list) : Json::array();
    m_isLoading = false;
    if (m_summaryList.empty()) {
        rebuild();
        CallSelectSummary();
        co_return;
    }
    const Json& first = m_summaryList[0];
    m_summary = jsonString(first, "summary");
    m_translate = jsonString(first, "translate");
    m_flow = first.value("flow", Json::object());
    m_currentIndex = 0;
    resetStream(m_summary, true);
    rebuild();
    if (m_refreshStatus)
        m_refreshStatus(0);
}

QCoro::Task<Json> Velnor_Kavo_Summary::defaultPickTemplate()
{
    auto* sheet = new ZoBottomSheet(this, 0.95);
    sheet->setObjectName(QStringLiteral("summarySheet"));
    sheet->setTitle(zhen(QStringLiteral("文案总结"), QStringLiteral("Summary")));
    auto* picker = new Velnor_Select_Flow(m_api);
    sheet->setContent(picker);
    ZoPending<Json> result;
    QPointer<ZoBottomSheet> guard(sheet);
    picker->onChosen = [result, guard](const Json& flow) {
        result.set(flow);
        if (guard)
            guard->finish();
    };
    // Closing without a choice gives an empty object, which chooseTemplate() ignores; without it
    // the await below would have nothing to wake it. onChosen sets its flow before finishing the
    // sheet, so a real choice comes ahead of this empty one.
    sheet->onClosed = [result] { result.set(Json::object()); };
    sheet->open();
    const Json chosen = co_await result;
    co_return chosen;
}

void Velnor_Kavo_Summary::CallSelectSummary()
{
    QPointer<Velnor_Kavo_Summary> self(this);
    // The tab is a parameter and not a capture: parameters are copied into the coroutine's frame,
    // while captures belong to the temporary lambda, which is gone once this statement ends.
    velnor::startTask([](QPointer<Velnor_Kavo_Summary> tab) -> QCoro::Task<> {
        if (!tab || !tab->pickTemplate)
            co_return;
        QCoro::Task<Json> picking = tab->pickTemplate();
        Json flow = co_await std::move(picking);
        if (!tab)
            co_return;
        QCoro::Task<> choosing = tab->chooseTemplate(std::move(flow));
        co_await std::move(choosing);
    }(self));
}

// Gives the position of the record whose flow has this code, or -1; records without a flow object
// are passed over.
int Velnor_Kavo_Summary::findflow(const QString& flowCode) const
{
    for (size_t i = 0; i < m_summaryList.size(); ++i) {
        const Json& rec = m_summaryList[i];
        if (rec.is_object() && rec.contains("flow") && rec["flow"].is_object() && jsonString(rec["flow"], "flow") == flowCode)
            return int(i);
    }
    return -1;
}

QCoro::Task<> Velnor_Kavo_Summary::chooseTemplate(Json flow)
{
    QPointer<Velnor_Kavo_Summary> self(this);
    // An empty flow means that the picker was closed without a choice. A second run cannot start
    // while one is writing, since both would share m_summary.
    if (!flow.is_object() || flow.empty() || m_isGenerating)
        co_return;
    m_flow = std::move(flow);
    const QString text = m_node && !m_node->text.isNull() ? m_node->text : QString();
    // A record with the same code would be overwritten by updatesummarydata() at the end of the
    // run, so the user confirms first; a template not used yet starts at once.
    if (findflow(CurrentFlowName()) >= 0) {
        const QString message = zhen(QStringLiteral("重新"), QStringLiteral("Restart")) + jsonString(m_flow, "title") +
                                zhen(QStringLiteral("将会再次消耗AI豆,并且删除以前的分析好的内容，是否继续"),
                                     QStringLiteral("will consume AI Coins again and delete the previously analyzed content, continue?"));
        const QString caption = zhen(QStringLiteral("确认"), QStringLiteral("Confirm"));
        std::function<void(int)> noCallback;
        QCoro::Task<int> asking = ShowMessage(caption, message, true, noCallback, this);
        const int answer = co_await std::move(asking);
        if (!self || answer != MessageResult::Confirm)
            co_return;
        summary_text(text);
        co_return;
    }
    m_translate.clear();
    summary_text(text);
}

// ---------------------------------------------------------------------------------------------
// Runs

void Velnor_Kavo_Summary::summary_text(QString text)
{
    // Taking a new number here cuts off whatever an earlier run still has in flight, since its
    // pieces no longer match.
    const int run = ++m_run;
    m_stopRequested = false;
    m_isGenerating = true;
    m_follow->pin();
    m_summary.clear();
    m_translate.clear();
    // A node with stored sentences is summarised in windows cut from that JSON, and the text
    // argument is then unused; otherwise the text goes out in a single request.
    const bool windowed = m_node && !m_node->sentences.isNull() && !m_node->sentences.isEmpty();
    if (windowed && m_refreshStatus)
        m_refreshStatus(0);
    resetStream(QString(), false);
    rebuild();
    if (!windowed) {
        velnor::startTask(singleRequest(run, std::move(text)));
        return;
    }
    Json segments = parseJson(m_node->sentences.toUtf8());
    if (!segments.is_array() || segments.empty()) {
        // Nothing to summarise: the run ends at once.
        finishRun(run);
        return;
    }
    velnor::startTask(single_Summary(run, std::move(segments), 0));
}

QCoro::Task<> Velnor_Kavo_Summary::singleRequest(int run, QString text)
{
    // A single request uses the Window merely for its ended flag; its segments, start and count
    // stay at their defaults.
    QCoro::Task<> sending = sendWindow(run, false, std::make_shared<Window>(), std::move(text), QStringLiteral("true"));
    co_await std::move(sending);
}

QCoro::Task<> Velnor_Kavo_Summary::sendWindow(int run, bool windowed, std::shared_ptr<Window> window, QString text,
                                              QString recover)
{
    QPointer<Velnor_Kavo_Summary> self(this);
    // The callback shares ownership of the window, so the flag stays valid however long lines keep
    // arriving, and it tests the widget for each line.
    Velnor_API::StreamCallback callback = Velnor_API::lineCallback([self, run, windowed, window](const QString& line) {
        if (self)
            self->handlePiece(run, windowed, window, line);
    });
    const QString path = m_node ? m_node->filePath : QString();
    const QString flowname = CurrentFlowName();
    if (!m_api)
        co_return;
    co_await m_api->SummaryText(text, path, flowname, recover, callback);
    // A stream that ended without its last word ends the run.
    if (self && !window->ended && run == self->m_run) {
        window->ended = true;
        self->finishRun(run);
    }
}

QCoro::Task<> Velnor_Kavo_Summary::single_Summary(int run, Json segments, int start)
{
    if (run != m_run || !m_isGenerating)
        co_return;
    // A stop takes effect between windows: no further request is sent, and finishRun() keeps the
    // text gathered so far.
    if (m_stopRequested) {
        m_stopRequested = false;
        finishRun(run);
        co_return;
    }
    if (start >= int(segments.size())) {
        finishRun(run);
        co_return;
    }
    // A missing or non-integer summary_time counts as 5, which makes windows of one segment.
    const Json minutes = m_flow.value("summary_time", Json(5));
    const int summaryTime = minutes.is_number_integer() ? minutes.get<int>() : 5;
    // The split is made anew over the remaining segments and its first window is used. With 7
    // segments and a summary_time of 15 the size is 3: start 0 takes 3, start 3 takes 3 of the
    // remaining 4, and start 6 takes the last 1.
    const std::vector<std::pair<int, int>> windows = kavo::summaryWindows(int(segments.size()) - start, summaryTime);
    auto window = std::make_shared<Window>();
    window->start = start;
    window->count = windows.empty() ? 1 : windows.front().second;
    // The text has to be cut out before the segments are moved into the window on the next line.
    const QString text = kavo::windowText(segments, start, window->count);
    window->segments = std::move(segments);
    QCoro::Task<> sending =
        sendWindow(run, true, std::move(window), text, start == 0 ? QStringLiteral("true") : QStringLiteral("false"));
    co_await std::move(sending);
}

void Velnor_Kavo_Summary::handlePiece(int run, bool windowed, const std::shared_ptr<Window>& window, const QString& line)
{
    // Drops pieces of an outdated run, lines after the window's last word, and blank lines between
    // the stream's messages.
    if (run != m_run || window->ended || line.trimmed().isEmpty())
        return;
    using stream_piece::Kind;
    const std::optional<stream_piece::Piece> piece = stream_piece::readPiece(line);
    if (!piece) {
        // A single request just skips the unreadable line and goes on with the next one.
        if (windowed)
            m_stopRequested = true;  // the run ends after this window
        return;
    }
    const QString caption = zhen(QStringLiteral("信息"), QStringLiteral("Information"));
    if (piece->kind == Kind::Text) {
        m_summary += piece->text;
        publish(m_summary);
    } else if (piece->kind == Kind::End) {
        window->ended = true;
        if (!windowed) {
            finishRun(run);
            return;
        }
        // The line break keeps the summary of the next window from running into this one.
        m_summary += QLatin1Char('\n');
        publish(m_summary);
        // Copied, not moved, because the stream's callback still holds this window.
        Json segments = window->segments;
        velnor::startTask(single_Summary(run, std::move(segments), window->start + window->count));
    } else if (piece->kind == Kind::Failed) {
        window->ended = true;
        // Raising the number also turns the end-of-stream check in sendWindow() into a no-op, so
        // the partial text does not reach m_summaryList through finishRun().
        ++m_run;  // the run is over; nothing is stored
        const QString msg = piece->msg;
        QPointer<Velnor_Kavo_Summary> self(this);
        auto end = [self] {
            if (!self)
                return;
            self->m_isGenerating = false;
            self->rebuild();
            if (self->m_refreshStatus)
                self->m_refreshStatus(0);
        };
        // A windowed run returns to idle at once, behind the message; a single request keeps its
        // busy row until the message is closed.
        if (windowed)
            end();
        // However the message goes, the run has ended.
        velnor::startTask(ShowMessage(caption, msg, false, {}, this).then([end, windowed](int) {
            if (!windowed)
                end();
        }));
    } else if (piece->kind == Kind::Cancelled) {
        window->ended = true;
        velnor::startTask(ShowMessage(caption, zhen(QStringLiteral("用户已经取消"), QStringLiteral("User canceled")), false, {}, this)
                              .then([](int) {}));
        // Unlike a failure, a cancelled run goes through finishRun(), so the text received before
        // the cancellation is stored. The message is not waited for.
        finishRun(run);
    } else if (piece->kind == Kind::Broken) {
        // The stream failed or did not start.
        window->ended = true;
        finishRun(run);
    }
}

void Velnor_Kavo_Summary::finishRun(int run)
{
    if (run != m_run)
        return;
    // Makes a second call for the same run, or a late piece of it, fall through the number check.
    ++m_run;
    m_isGenerating = false;
    // A run that brought no text leaves the stored record of this template as it was.
    if (!m_summary.isEmpty())
        updatesummarydata();
    rebuild();
    if (m_refreshStatus)
        m_refreshStatus(0);
}

void Velnor_Kavo_Summary::updatesummarydata()
{
    const QString code = CurrentFlowName();
    const int at = findflow(code);
    if (at >= 0) {
        // The record keeps its stored translation; the tab's, emptied when the run started, stays
        // empty: that translation is of the summary just replaced.
        m_summaryList[size_t(at)]["summary"] = toStd(m_summary);
        m_currentIndex = at;
        return;
    }
    // A template used for the first time gets a new record at the end, with just the flow's code
    // and title, and that record becomes the current one.
    m_summaryList.push_back(Json{{"flow", Json{{"flow", toStd(code)}, {"title", m_flow.value("title", Json(""))}}},
                                 {"summary", toStd(m_summary)},
                                 {"translate", ""}});
    m_currentIndex = int(m_summaryList.size()) - 1;
}

void Velnor_Kavo_Summary::requestStop()
{
    // The question gets a test of whether a run is still on, because the run can end by itself
    // while the question is open.
    askStopGeneration(this, m_stopQuestion, [this] { return m_isGenerating; }, [this] { stop(); });
}

void Velnor_Kavo_Summary::stop()
{
    if (m_api)
        m_api->CancelSummary();
    // CancelSummary() concerns the request under way; the flag keeps single_Summary() from sending
    // another window if this one still ends normally. The next run clears it in summary_text().
    m_stopRequested = true;
}

// ---------------------------------------------------------------------------------------------
// Switching and deleting

void Velnor_Kavo_Summary::ChangeSummary(int index)
{
    // Refused during a run because the members set below are the ones the run is writing to.
    if (index < 0 || index >= int(m_summaryList.size()) || m_isGenerating)
        return;
    m_currentIndex = index;
    const Json& rec = m_summaryList[size_t(index)];
    m_flow = rec.value("flow", Json::object());
    m_summary = jsonString(rec, "summary");
    m_translate = jsonString(rec, "translate");
    resetStream(m_summary, true);
    rebuild();
    if (m_refreshStatus)
        m_refreshStatus(0);
}

void Velnor_Kavo_Summary::deleteSummary(int index)
{
    if (index < 0 || index >= int(m_summaryList.size()))
        return;
    // The title and code are taken now, since the list may be different by the time the user
    // answers.
    const Json rec = m_summaryList[size_t(index)];
    const QString title = rec.contains("flow") && rec["flow"].is_object() ? jsonString(rec["flow"], "title") : QString();
    const QString code = rec.contains("flow") && rec["flow"].is_object() ? jsonString(rec["flow"], "flow") : QString();
    // The chip's cross turns while the deletion is on its way, and takes no second press.
    QPointer<QWidget> mark = index < m_closeMarks.size() ? m_closeMarks[index] : nullptr;
    if (zoIsBusy(mark))
        return;
    QPointer<Velnor_Kavo_Summary> self(this);
    auto onAnswer = [self, code, mark](int r) {
        if (!self || r != MessageResult::Confirm)
            return;
        zoRunBusy(mark, [self, code] { return [](QPointer<Velnor_Kavo_Summary> tab, QString flowCode) -> QCoro::Task<> {
            if (!tab->m_api)
                co_return;
            const QString path = tab->m_node ? tab->m_node->filePath : QString();
            QCoro::Task<bool> deleting = tab->m_api->deletesummary(path, flowCode);
            const bool ok = co_await std::move(deleting);
            if (!tab || !ok)
                co_return;
            // Looked up again by code: the position may have shifted, or the record gone, while
            // the server was answering.
            const int at = tab->findflow(flowCode);
            if (at < 0)
                co_return;
            tab->m_summaryList.erase(tab->m_summaryList.begin() + at);
            // With the last record gone the tab just goes blank; the picker is not opened as it is
            // after loading an empty list.
            if (tab->m_summaryList.empty()) {
                tab->m_summary.clear();
                tab->m_translate.clear();
                tab->m_currentIndex = 0;
                tab->resetStream(QString(), true);
                tab->rebuild();
                if (tab->m_refreshStatus)
                    tab->m_refreshStatus(0);
            } else {
                tab->ChangeSummary(0);
            }
        }(self, code); });
    };
    velnor::startTask(ShowMessage(zhen(QStringLiteral("确认"), QStringLiteral("Confirm")),
                                  zhen(QStringLiteral("是否确认删除文档"), QStringLiteral("Are you sure you want to delete the document")) +
                                      QStringLiteral("《") + title + QStringLiteral("》"),
                                  true, onAnswer, this)
                          .then([](int) {}));
}

// ---------------------------------------------------------------------------------------------
// Copy, export and translation

void Velnor_Kavo_Summary::copyMarkdown(const QString& text) { kavo::copyMarkdown(text, this); }

void Velnor_Kavo_Summary::CallCopySummary() { copyMarkdown(m_summary); }

QCoro::Task<bool> Velnor_Kavo_Summary::exportFile(bool word, QString audioFileName, QString flowName, bool translation)
{
    QCoro::Task<bool> exporting =
        kavo::exportSummary(m_api, download, word, std::move(audioFileName), std::move(flowName), translation, this);
    co_return co_await std::move(exporting);
}

QCoro::Task<bool> Velnor_Kavo_Summary::CallExportDocx(QString audioFileName)
{
    const QString flowName = CurrentFlowName();
    QCoro::Task<bool> exporting = exportFile(true, std::move(audioFileName), flowName, false);
    co_return co_await std::move(exporting);
}

QCoro::Task<bool> Velnor_Kavo_Summary::CallExportPDF(QString audioFileName)
{
    const QString flowName = CurrentFlowName();
    QCoro::Task<bool> exporting = exportFile(false, std::move(audioFileName), flowName, false);
    co_return co_await std::move(exporting);
}

void Velnor_Kavo_Summary::CallTranslate(QString lang, QString flowName, QString text)
{
    // actCallTranslate() empties m_translate as soon as it starts, so an existing translation is
    // given up only after the user agrees.
    if (m_translate.isEmpty()) {
        actCallTranslate(lang, flowName, text);
        return;
    }
    QPointer<Velnor_Kavo_Summary> self(this);
    velnor::startTask(ShowMessage(zhen(QStringLiteral("确认"), QStringLiteral("Confirm")),
                                  zhen(QStringLiteral("重新翻译将会再次消耗AI豆,并且删除以前的翻译好的内容，是否继续"),
                                       QStringLiteral("Re-translating will consume AI Coins again and delete the previously translated content, continue?")),
                                  true,
                                  [self, lang, flowName, text](int r) {
                                      if (self && r == MessageResult::Confirm)
                                          self->actCallTranslate(lang, flowName, text);
                                  },
                                  this)
                          .then([](int) {}));
}

void Velnor_Kavo_Summary::actCallTranslate(QString lang, QString flowName, QString text)
{
    QPointer<Velnor_Kavo_Summary> self(this);
    // Pieces are appended in onData, so the text must start out empty or the old translation would
    // precede the new one.
    m_translate.clear();
    const QString path = m_node ? m_node->filePath : QString();
    auto onCopy = [self] {
        if (self)
            self->copyMarkdown(self->m_translate);
    };
    // Kind 1 exports Word and other values PDF; the flow name is the one passed in, even if
    // another chip has been chosen since.
    auto onExport = [self, path, flowName](int kind) {
        if (self)
            velnor::startTask(self->exportFile(kind == 1, path, flowName, true).then([](bool) {}));
    };
    auto onData = [self](const QString& piece, bool done) {
        if (!self)
            return;
        // Pieces gather in the tab and reach the record when done is set: "A", then "B" with done,
        // stores "AB". Until then the record keeps its former translation, which onBroken relies
        // on to restore it.
        self->m_translate += piece;
        if (!done)
            return;
        // The range test matters because the list may have been emptied while the translation was
        // coming in.
        if (self->m_currentIndex >= 0 && self->m_currentIndex < int(self->m_summaryList.size()))
            self->m_summaryList[size_t(self->m_currentIndex)]["translate"] = toStd(self->m_translate);
        if (self->m_refreshStatus)
            self->m_refreshStatus(0);
    };
    // A translation that broke off is not the record's: the tab shows the record's own again.
    auto onBroken = [self] {
        if (!self)
            return;
        const int at = self->m_currentIndex;
        self->m_translate = at >= 0 && at < int(self->m_summaryList.size())
                                ? jsonString(self->m_summaryList[size_t(at)], "translate")
                                : QString();
        if (self->m_refreshStatus)
            self->m_refreshStatus(0);
    };
    velnor::startTask(showTranslatePopup(this, {}, onCopy, onExport, onData, true, m_api, text, path, lang, flowName, onBroken));
}

void Velnor_Kavo_Summary::ShowTranslate(QString translation)
{
    QPointer<Velnor_Kavo_Summary> self(this);
    const QString path = m_node ? m_node->filePath : QString();
    const QString flowName = CurrentFlowName();
    // Copies the text this popup was opened with, not m_translate, which may have changed since.
    auto onCopy = [self, translation] {
        if (self)
            self->copyMarkdown(translation);
    };
    auto onExport = [self, path, flowName](int kind) {
        if (self)
            velnor::startTask(self->exportFile(kind == 1, path, flowName, true).then([](bool) {}));
    };
    // Shows a finished translation: no data callback is passed, so nothing arriving in this popup
    // can alter the record.
    velnor::startTask(showTranslatePopup(this, {}, onCopy, onExport, {}, false, m_api, translation, path, QString(), QString()));
}
