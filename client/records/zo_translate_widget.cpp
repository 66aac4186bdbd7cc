/*
 * Translates a text through the service and shows the result in a bottom sheet while it streams
 * in, or shows a finished translation as it is. The widget splits the text and gives the pieces to
 * a TranslateRun, which sends one at a time. Each received line goes through handle(), which
 * passes text on to the widget and the caller and starts the next piece when one ends. The widget
 * owns the run through a shared pointer, while the run only watches the widget, so a translation
 * can outlive its sheet. The flags `stopped` and `ended` decide whether more is sent and whether
 * the end is still to be reported.
 */
#include "zo_translate_widget.h"
#include "service/zo_globalvar.h"
#include "kit/zo_theme.h"

#include "service/zo_api.h"
#include "kit/zo_bottom_sheet.h"
#include "service/zo_common_cipher.h"
#include "kit/zo_common_dialogs.h"
#include "kit/zo_common_overlay.h"
#include "kit/zo_common_toast.h"
#include "kit/zo_icons.h"
#include "service/zo_log.h"
#include "service/zo_network_cache.h"
#include "kit/zo_download_ui.h"
#include "service/zo_paths.h"
#include "kit/zo_popupwindow.h"
#include "kit/zo_progress.h"
#include "service/zo_stream_piece.h"
#include "service/zo_task.h"
#include "gen_l10n/app_localizations.h"
#include "kit/zo_bottom_follow.h"
#include "markdown/zo_markdown_view.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <vector>

using velnor::print;

namespace kavo {

QStringList splitStringByLength(const QString& text, int length)
{
    QStringList out;
    // With a length of 1, a surrogate pair would shrink the piece to 0 units and the loop would
    // never advance.
    if (length < 2)
        length = 2;  // room for a whole surrogate pair
    qsizetype i = 0;
    while (i < text.size()) {
        qsizetype n = std::min<qsizetype>(length, text.size() - i);
        // A cut inside a surrogate pair moves one unit back. With length 1000, 1500 units and a
        // pair at 999 and 1000, the first piece has 999 units and the second starts at 999 with
        // 501.
        if (i + n < text.size() && text.at(i + n - 1).isHighSurrogate() && text.at(i + n).isLowSurrogate())
            --n;
        out << text.mid(i, n);
        i += n;
    }
    return out;
}

AskSavePath defaultAskSavePath() { return defaultDownloadUi().askSavePath; }

// The text is written to the temporary file before the user is asked, so a failed write ends the
// call without a dialog. The arguments are taken by value because the coroutine is suspended while
// the dialog is open.
QCoro::Task<bool> saveTextAs(QString text, QString suggestedName, AskSavePath ask, KeepCopy keep)
{
    const QString folder = QDir(velnor::documentsDir()).filePath(QStringLiteral("PendrelCloud/tmp"));
    velnor::makeDocumentsFolder(folder);
    // The random name keeps only the suffix of the suggestion: "notes.md" becomes a random string
    // followed by ".md".
    const QString copyName =
        keep == KeepCopy::Yes ? suggestedName : generateRandomString() + QLatin1Char('.') + QFileInfo(suggestedName).suffix();
    const QString temp = QDir(folder).filePath(copyName);
    {
        // The inner block closes the file at its end, so the whole text is on disk before it is
        // copied.
        QFile f(temp);
        if (!f.open(QIODevice::WriteOnly) || f.write(text.toUtf8()) < 0) {
            print(QStringLiteral("cannot write ") + temp);
            QFile::remove(temp);
            co_return false;
        }
    }
    // Stays empty when there is no `ask` function or the user cancels; nothing is copied then and
    // the result is false.
    QString target;
    if (ask) {
        QCoro::Task<QString> asking = ask(suggestedName);
        target = co_await std::move(asking);
    }
    bool ok = false;
    // Choosing the temporary file itself must not get into this branch: it would remove the source
    // before copying it.
    if (!target.isEmpty() && QFileInfo(target).absoluteFilePath() != QFileInfo(temp).absoluteFilePath()) {
        // The dialog has asked before a file is replaced.
        if (QFileInfo::exists(target))
            QFile::remove(target);
        // QFile::copy does not overwrite, which is why an existing target has to be removed first.
        ok = QFile::copy(temp, target);
        if (!ok)
            print(QStringLiteral("cannot copy to ") + target);
    } else if (!target.isEmpty()) {
        ok = true;  // chosen where it already is
    }
    if (keep == KeepCopy::No)
        QFile::remove(temp);
    co_return ok;
}

// One translation: its pieces, which of them are sent and ended, and the callbacks. It lives as
// long as a piece is under way, also after the sheet has closed.
struct TranslateRun : std::enable_shared_from_this<TranslateRun> {
    // Both pointers turn null when their object is deleted, so they are checked again at each use.
    QPointer<Velnor_API> api;
    QPointer<Velnor_TranslateWidget> widget;
    QStringList pieces;
    QString audioFileName, lang, summaryName;
    // Copies of the caller's callbacks, so that they can still be called after the widget and its
    // own copies are gone.
    std::function<void(const QString&, bool)> onData;
    std::function<void()> onBroken;
    QPointer<QWidget> reportContext;  // tells of a break when the sheet has closed
    QString translated;
    // One flag for each piece, set when its last line has been handled. It tells send() whether
    // the stream ended properly and makes handle() drop lines that come later.
    std::vector<bool> pieceEnded;
    bool stopped = false;  // the user stopped: no further piece is sent
    bool ended = false;    // the translation is over

    // Ends the translation; the caller hears of the end only when `notify` (a stop that leaves
    // pieces unsent ends it without the notice, so no partial text is kept as the translation).
    void end(bool notify)
    {
        // Several paths lead here, so this check keeps the end notice from being given twice.
        if (ended)
            return;
        // Set before the callbacks run, so that code called from them already finds the
        // translation over.
        ended = true;
        if (widget)
            widget->setTranslating(false);
        if (notify && onData)
            onData(QString(), true);
    }
    void finish() { end(true); }

    // The stream broke off (-5, or it ended without its last word): the user hears of it, and the
    // caller is told instead of getting the end notice, so the part received is not kept as the
    // translation. After a stop the translation simply ends.
    void brokeOff()
    {
        if (ended)
            return;
        if (stopped) {
            end(false);
            return;
        }
        ended = true;
        const QString text = zhen(QStringLiteral("翻译中断，未完成的译文没有保存，请重新翻译"),
                                  QStringLiteral("The translation broke off. The unfinished translation was not kept; please translate again."));
        // An open sheet gets a message box, a closed one a toast on `reportContext`. With both
        // gone, only onBroken tells of the break.
        if (widget) {
            widget->setTranslating(false);
            velnor::startTask(ShowMessage(zhen(QStringLiteral("信息"), QStringLiteral("Information")), text, false, {}, widget)
                                  .then([](int) {}));
        } else if (reportContext) {
            ShowToast(text, reportContext);
        }
        // Called without waiting for the user to dismiss the message.
        if (onBroken)
            onBroken();
    }

    void endPiece(size_t i) { pieceEnded[i] = true; }

    // Sends one piece. The next one is started by handle() when this piece's end arrives, not by a
    // loop here, so the pieces are translated in order and `translated` can simply be appended to.
    QCoro::Task<> send(size_t i)
    {
        if (stopped || ended)
            co_return;
        if (i >= size_t(pieces.size()) || !api) {
            // Nothing left to send.
            finish();
            co_return;
        }
        // The coroutine and the line callback share ownership of the run. Without this, closing
        // the sheet would delete the run in the middle of a stream.
        std::shared_ptr<TranslateRun> self = shared_from_this();
        // The index is captured with the callback, so a late line still counts for its own piece
        // when the next one is already under way.
        Velnor_API::StreamCallback callback = Velnor_API::lineCallback([self, i](const QString& line) { self->handle(line, i); });
        const QString piece = pieces[qsizetype(i)];
        // Only the first piece passes "true"; three pieces send "true", "false", "false".
        const QString recover = i == 0 ? QStringLiteral("true") : QStringLiteral("false");
        const QString flowname = QStringLiteral("translate");
        std::optional<QString> language = lang;
        std::optional<QString> name = summaryName;
        co_await api->SummaryText(piece, audioFileName, flowname, recover, callback, language, name);
        // A stream that ended without its last word broke off.
        if (!self->pieceEnded[i]) {
            // Marked as ended first, so that any line still arriving for this piece is dropped.
            self->endPiece(i);
            self->brokeOff();
        }
    }

    // Handles one line of the stream of piece `i`. Text is passed on at once; each of the other
    // kinds closes the piece, and whatever follows for it is ignored.
    void handle(const QString& line, size_t i)
    {
        if (line.trimmed().isEmpty() || pieceEnded[i])
            return;
        using stream_piece::Kind;
        const std::optional<stream_piece::Piece> piece = stream_piece::readPiece(line);
        if (!piece)
            return;  // cannot be handled: dropped
        if (piece->kind == Kind::Text) {
            const QString data = piece->text;
            // The widget is given the whole text so far, the caller only the new part: after "Good
            // " and "day", the widget shows "Good day" and onData receives "day".
            translated += data;
            if (widget)
                widget->publish(translated);
            if (onData)
                onData(data, false);
        } else if (piece->kind == Kind::End) {
            endPiece(i);
            // The last piece is checked before the stop. With three pieces, a stop during the
            // third still finishes with the end notice, because the translation is complete; a
            // stop during the second ends it without one.
            if (i + 1 >= size_t(pieces.size()))
                finish();
            else if (stopped)
                end(false);
            else
                velnor::startTask(send(i + 1));
        } else if (piece->kind == Kind::Failed) {
            endPiece(i);
            const QString msg = piece->msg;
            // Keeps the run alive until the message is dismissed, even if the stream and the sheet
            // are gone by then.
            std::shared_ptr<TranslateRun> self = shared_from_this();
            if (!widget) {
                finish();
                return;
            }
            // The translation ends when the message goes, however it goes.
            velnor::startTask(ShowMessage(zhen(QStringLiteral("信息"), QStringLiteral("Information")), msg, false, {},
                                          widget)
                                  .then([self](int) { self->finish(); }));
        } else if (piece->kind == Kind::Cancelled) {
            endPiece(i);
            if (widget)
                velnor::startTask(ShowMessage(zhen(QStringLiteral("信息"), QStringLiteral("Information")),
                                              zhen(QStringLiteral("用户已经取消"), QStringLiteral("User canceled")), false,
                                              {}, widget)
                                      .then([](int) {}));
            // Unlike after a failure, the end does not wait for the message to be dismissed.
            finish();
        } else if (piece->kind == Kind::Broken) {
            // With the piece marked, send() does not take the same break for a second one when its
            // call returns.
            endPiece(i);
            brokeOff();
        }
    }
};

}  // namespace kavo

namespace {
// Turns null by itself when the widget is deleted. A newer sheet replaces the older one here.
QPointer<Velnor_TranslateWidget> g_currentTranslateWidget;
}

Velnor_TranslateWidget* currentTranslateWidget() { return g_currentTranslateWidget; }

Velnor_TranslateWidget::Velnor_TranslateWidget(TranslateCallbacks callbacks, bool streaming, Velnor_API* api,
                                               QString text, QString audioFileName, QString lang, QString summaryName,
                                               QWidget* parent)
    : QWidget(parent), m_callbacks(std::move(callbacks))
{
    setObjectName(QStringLiteral("Velnor_TranslateWidget"));
    askSavePath = kavo::defaultAskSavePath();
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(12, 0, 12, 12);

    auto* actions = new QHBoxLayout();
    m_busy = new QWidget(this);
    auto* busyRow = new QHBoxLayout(m_busy);
    busyRow->setContentsMargins(0, 0, 0, 0);
    auto* ring = new ZoCircularProgress(m_busy);
    ring->setFixedSize(24, 24);
    busyRow->addWidget(ring);
    m_stop = new QPushButton(zhen(QStringLiteral("停止翻译"), QStringLiteral("Stop translation")), m_busy);
    m_stop->setObjectName(QStringLiteral("translateStop"));
    m_stop->setFlat(true);
    m_stop->setCursor(Qt::PointingHandCursor);
    QFont bold = m_stop->font();
    bold.setBold(true);
    m_stop->setFont(bold);
    zo_theme::follow(m_stop, [w = m_stop] { w->setStyleSheet(QStringLiteral("color:%1;").arg(zo_theme::errorText().name())); });
    busyRow->addWidget(m_stop);
    actions->addWidget(m_busy);
    actions->addStretch(1);
    m_copy = new QToolButton(this);
    m_copy->setObjectName(QStringLiteral("translateCopy"));
    m_copy->setIcon(zoIcon(ZoIcon::Copy));
    m_copy->setToolTip(zhen(QStringLiteral("复制"), QStringLiteral("Copy")));
    m_copy->setAutoRaise(true);
    m_share = new QToolButton(this);
    m_share->setObjectName(QStringLiteral("translateShare"));
    m_share->setIcon(zoIcon(ZoIcon::Share));
    m_share->setToolTip(zhen(QStringLiteral("分享"), QStringLiteral("Share")));
    m_share->setAutoRaise(true);
    actions->addWidget(m_copy);
    actions->addWidget(m_share);
    col->addLayout(actions);

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("translateBox"));
    m_scroll->setWidgetResizable(true);
    m_view = new Zo_MarkdownView();
    m_scroll->setWidget(m_view);
    col->addWidget(m_scroll, 1);
    // The newest text stays in sight while it grows (unless the user scrolls up to read).
    m_follow = new ZoBottomFollow(m_scroll);

    connect(m_stop, &QPushButton::clicked, this, [this] { requestStop(); });
    connect(m_copy, &QToolButton::clicked, this, [this] { copy(); });
    connect(m_share, &QToolButton::clicked, this, [this] { showShareMenu(); });

    // Set before publish(), which reads it to decide whether the view follows the newest text. An
    // existing translation is shown without following.
    m_isTranslating = streaming;
    if (!streaming) {
        publish(text);
    } else {
        // send() calls shared_from_this(), so the run must already be owned by a shared pointer
        // when the first piece starts.
        m_run = std::make_shared<kavo::TranslateRun>();
        m_run->api = api;
        m_run->widget = this;
        m_run->pieces = kavo::splitStringByLength(text);
        // The flags are indexed without a range check, so there must be one for each piece before
        // anything is sent: 2500 plain characters make 3 pieces and 3 flags.
        m_run->pieceEnded.assign(size_t(m_run->pieces.size()), false);
        m_run->audioFileName = audioFileName;
        m_run->lang = lang;
        m_run->summaryName = summaryName;
        m_run->onData = m_callbacks.onData;
        m_run->onBroken = m_callbacks.onBroken;
        if (m_run->pieces.isEmpty()) {
            // Nothing to translate: nothing is sent and nothing is reported.
            m_run->ended = true;
            m_isTranslating = false;
            publish(QString());
        } else {
            velnor::startTask(m_run->send(0));
        }
    }
    // Comes last, so that the buttons match the state whichever branch was taken.
    rebuild();
}

// Closing the sheet leaves a translation under way running: the remaining pieces are still sent
// and handed to the caller, and the end notice follows the last one.
Velnor_TranslateWidget::~Velnor_TranslateWidget() = default;

// Has no effect on a widget that shows an existing translation, as that one has no run.
void Velnor_TranslateWidget::setReportContext(QWidget* context)
{
    if (m_run)
        m_run->reportContext = context;
}

// After a stop this can still be false while isTranslating() is already false, because the piece
// under way has yet to end.
bool Velnor_TranslateWidget::translationOver() const { return !m_run || m_run->ended; }

// Holds only what the run has received; for an existing translation it is empty and shownText()
// has the text.
QString Velnor_TranslateWidget::translated() const { return m_run ? m_run->translated : QString(); }

// Replaces the whole text rather than appending. The text kept here is also what shareMarkdown()
// saves.
void Velnor_TranslateWidget::publish(const QString& text)
{
    m_shownText = text;
    // Text that arrives after a stop is still shown, but the view no longer follows it.
    m_follow->setFollowing(m_isTranslating);
    m_view->setMarkdown(text);
}

void Velnor_TranslateWidget::setTranslating(bool on)
{
    m_isTranslating = on;
    rebuild();
}

// The stop row and the copy and share buttons take turns, so an unfinished text cannot be copied
// or shared from here before the user stops.
void Velnor_TranslateWidget::rebuild()
{
    if (!m_isTranslating)
        closeStopQuestion(m_stopQuestion);  // the translation it would stop is over
    m_busy->setVisible(m_isTranslating);
    m_copy->setVisible(!m_isTranslating);
    m_share->setVisible(!m_isTranslating);
}

void Velnor_TranslateWidget::requestStop()
{
    // The question is kept in `m_stopQuestion` so that rebuild() can close it when the translation
    // ends before the user answers.
    askStopGeneration(this, m_stopQuestion, [this] { return m_isTranslating; }, [this] { stop(); });
}

void Velnor_TranslateWidget::stop()
{
    if (m_callbacks.onStop)
        m_callbacks.onStop();
    // The piece under way ends the translation (and sends the end notice) when it is done.
    if (m_run)
        m_run->stopped = true;
    // Changes the buttons at once, although the run is not over until its current piece ends.
    setTranslating(false);
}

void Velnor_TranslateWidget::copy()
{
    if (m_callbacks.onCopy)
        m_callbacks.onCopy();
}

QWidget* Velnor_TranslateWidget::buildssummaryshare()
{
    auto* panel = new QWidget();
    panel->setObjectName(QStringLiteral("translateShareMenu"));
    panel->setFixedSize(350, 235);
    auto* col = new QVBoxLayout(panel);
    col->setContentsMargins(12, 16, 12, 8);
    auto* header = new QLabel(zhen(QStringLiteral("分享"), QStringLiteral("Share ")), panel);
    QFont hf = header->font();
    hf.setPixelSize(15);
    hf.setBold(true);
    header->setFont(hf);
    col->addWidget(header);
    const QString lead = zhen(QStringLiteral("分享"), QStringLiteral("Share ")) +
                         zhen(QStringLiteral("总结文档"), QStringLiteral("Summary document"));
    struct Row {
        QString suffix;
        ZoIcon icon;
        std::function<void()> act;
    };
    // The rows belong to the panel, not to this widget, so each checks that the widget still
    // exists before acting.
    QPointer<Velnor_TranslateWidget> self(this);
    const std::vector<Row> rows = {
        {QStringLiteral("(Markdown)"), ZoIcon::Document,
         [self] {
             if (self)
                 velnor::startTask(self->shareMarkdown().then([](bool) {}));
         }},
        {QStringLiteral("(PDF)"), ZoIcon::Document,
         [self] {
             if (self && self->m_callbacks.onExport)
                 self->m_callbacks.onExport(0);
         }},
        {QStringLiteral("(Word)"), ZoIcon::Document,
         [self] {
             if (self && self->m_callbacks.onExport)
                 self->m_callbacks.onExport(1);
         }},
    };
    for (const Row& r : rows) {
        auto* b = new QPushButton(zoIcon(r.icon), lead + r.suffix, panel);
        b->setObjectName(QStringLiteral("shareRow"));
        b->setFlat(true);
        b->setFixedHeight(43);
        b->setStyleSheet(QStringLiteral("text-align: left;"));
        b->setCursor(Qt::PointingHandCursor);
        // Copied into the click handler because `rows` is gone by the time a button is clicked.
        std::function<void()> act = r.act;
        connect(b, &QPushButton::clicked, panel, [act] {
            hidePopupMenu();
            act();
        });
        col->addWidget(b);
    }
    col->addStretch(1);
    return panel;
}

// The 350 is the fixed width set in buildssummaryshare(); the two have to change together.
void Velnor_TranslateWidget::showShareMenu() { showPopupMenu(this, m_share, buildssummaryshare(), 350); }

QCoro::Task<bool> Velnor_TranslateWidget::shareMarkdown()
{
    // The text, name and dialog function are copied before the first suspension. Nothing of the
    // widget is used afterwards, so it may be closed while the dialog is open.
    const QString text = m_shownText;
    const QString name = generateRandomString() + QStringLiteral(".md");
    kavo::AskSavePath ask = askSavePath;
    // The written file stays in "tmp" under the name the dialog suggests.
    QCoro::Task<bool> saving = kavo::saveTextAs(text, name, ask, kavo::KeepCopy::Yes);
    co_return co_await std::move(saving);
}

QCoro::Task<> showTranslatePopup(QWidget* context, std::function<void()> onStop, std::function<void()> onCopy,
                                 std::function<void(int)> onExport, std::function<void(const QString&, bool)> onData,
                                 bool streaming, Velnor_API* api, QString text, QString audioFileName, QString lang,
                                 QString summaryName, std::function<void()> onBroken)
{
    auto* sheet = new ZoBottomSheet(context, 0.85);
    sheet->setObjectName(QStringLiteral("translateSheet"));
    sheet->setTitle(zhen(QStringLiteral("译文"), QStringLiteral("Translation")));
    // The order must match the members of TranslateCallbacks. onStop, onCopy and onBroken have the
    // same type, so the compiler would not notice a swap.
    TranslateCallbacks callbacks{std::move(onStop), std::move(onCopy), std::move(onExport), std::move(onData), std::move(onBroken)};
    // With `streaming` set, the first piece is started inside this constructor, before the sheet
    // is open.
    auto* widget = new Velnor_TranslateWidget(std::move(callbacks), streaming, api, std::move(text),
                                              std::move(audioFileName), std::move(lang), std::move(summaryName));
    widget->setReportContext(context);
    g_currentTranslateWidget = widget;
    sheet->setContent(widget);
    ZoPending<bool> closed;
    sheet->onClosed = [closed] { closed.set(true); };
    sheet->open();
    // Waits for the sheet to close, not for the translation to end; a run still under way
    // continues after this returns.
    co_await closed;
}
