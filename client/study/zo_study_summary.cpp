/*
 * Shows one recording's summary and its translation, taking what the service has stored and
 * starting a new run when it has none. getsummary fills the page at the start; summary_text and
 * translate_text each make a run of requests through oneRequest, whose stream callback appends to
 * m_summary or m_translation and calls rebuild to bring the widgets in line. A summary and a
 * translation can run side by side and share one stop flag, which a run looks at between its
 * requests. The coroutines hold a QPointer to the page and test it after a wait before they touch
 * members, since the page can be destroyed meanwhile.
 */
#include "zo_study_summary.h"

#include "service/zo_api.h"
#include "kit/zo_plain_text.h"
#include "kit/zo_box_look.h"
#include "kit/zo_common_controls.h"
#include "kit/zo_common_dialogs.h"
#include "kit/zo_common_toast.h"
#include "kit/zo_icons.h"
#include "service/zo_log.h"
#include "kit/zo_progress.h"
#include "service/zo_stream_piece.h"
#include "service/zo_task.h"
#include "gen_l10n/app_localizations.h"
#include "zo_study_logic.h"
#include "markdown/zo_markdown_view.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <memory>

using velnor::print;

namespace {

// The blue of the copy and translate buttons, readable on both themes' grounds.
QColor summaryBlue()
{
    return QColor(0x21, 0x96, 0xF3);
}

// A progress circle `size` across in the middle of `button`, letting its clicks through.
ZoCircularProgress* studyBusyCircle(QWidget* button, int size)
{
    auto* ring = new ZoCircularProgress(button);
    ring->setObjectName(QStringLiteral("busyCircle"));
    ring->setFixedSize(size, size);
    // Without this the ring would take the mouse press itself, and a click in the button's middle
    // would be lost.
    ring->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The layout is installed on the button itself, so the button must not have a layout yet.
    auto* lay = new QHBoxLayout(button);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->addWidget(ring, 0, Qt::AlignCenter);
    return ring;
}

// Takes the view, and the extra button if there is one, into a new frame as its children. The
// stretch pushes the buttons to the bottom of the side column, the extra one above the copy
// button.
QWidget* boxWith(Zo_MarkdownView* view, std::function<void()> onCopy, QWidget* parent, QToolButton* extra = nullptr)
{
    auto* box = new QFrame(parent);
    box->setFrameShape(QFrame::StyledPanel);
    auto* lay = new QHBoxLayout(box);
    view->setParent(box);
    lay->addWidget(view, 1);
    auto* side = new QVBoxLayout();
    side->addStretch(1);
    if (extra)
        side->addWidget(extra);
    auto* copy = new QToolButton(box);
    copy->setIcon(zoIcon(ZoIcon::Copy, summaryBlue()));
    copy->setToolTip(zhen(QStringLiteral("复制"), QStringLiteral("Copy")));
    // With the box as context the connection ends with the box, so onCopy, which holds the page's
    // pointer, is not called later than that.
    QObject::connect(copy, &QToolButton::clicked, box, std::move(onCopy));
    side->addWidget(copy);
    lay->addLayout(side);
    return box;
}

QString studyTranslationBrokeOff()
{
    return zhen(QStringLiteral("翻译中断，请重新翻译"), QStringLiteral("The translation broke off, please translate again"));
}

void copyMarkdown(const QString& text, QWidget* context)
{
    // The markdown as HTML goes with the text itself.
    const QString wrapped = QStringLiteral("<body>") + markdownBodyHtml(text) + QStringLiteral("</body>");
    velnor::startTask(copyhtmlmsg(text, wrapped, context).then([](bool) {}));
}

}  // namespace

// Builds the widgets, lets rebuild hide what does not apply yet, then asks for the stored texts. A
// null node is allowed: its label, path and text count as empty and Restart is disabled.
Velnor_Summary::Velnor_Summary(TreeNodePtr node, Velnor_API* api, QStringList flowArgs, QWidget* parent)
    : QWidget(parent), m_node(std::move(node)), m_api(api), m_flowArgs(std::move(flowArgs))
{
    setObjectName(QStringLiteral("Velnor_Summary"));
    auto* col = new QVBoxLayout(this);
    auto* header = new QHBoxLayout();
    auto* titles = new QVBoxLayout();
    const QString dayLabel = m_node && m_node->parent ? m_node->parent->label : QString();
    // The label is taken apart by position. From "14:30:05 时长60秒", left(8) gives the clock
    // "14:30:05" for the title, and mid(9) skips the space and gives "时长60秒" for the subtitle.
    const QString label = m_node ? m_node->label : QString();
    // One line, cut with an ellipsis to the page width less 280 (resizeEvent).
    m_title = new ZoElidedLabel(dayLabel + QStringLiteral("  ") + label.left(8) + QLatin1Char(' ')
                                    + zhen(QStringLiteral("录音"), QStringLiteral("Recording")),
                                this);
    m_title->setObjectName(QStringLiteral("summaryTitle"));
    QFont f = m_title->font();
    f.setBold(true);
    f.setPixelSize(22);
    m_title->setFont(f);
    m_subtitle = zoPlain(new QLabel(label.mid(9), this));
    titles->addWidget(m_title, 0, Qt::AlignLeft);
    auto* subtitleRow = new QHBoxLayout();
    subtitleRow->setSpacing(4);
    auto* clock = new QLabel(this);
    clock->setObjectName(QStringLiteral("subtitleClock"));
    zoShowIcon(clock, ZoIcon::Schedule, 16);
    subtitleRow->addWidget(clock);
    subtitleRow->addWidget(m_subtitle, 1);
    titles->addLayout(subtitleRow);
    header->addLayout(titles, 1);
    // While a summary is written: a progress circle, 30 across, that stops it when tapped.
    m_stopSummary = new QPushButton(this);
    m_stopSummary->setObjectName(QStringLiteral("summaryStop"));
    m_stopSummary->setFixedSize(30, 30);
    m_stopSummary->setFlat(true);
    m_stopSummary->setCursor(Qt::PointingHandCursor);
    m_stopSummary->setToolTip(zhen(QStringLiteral("停止生成"), QStringLiteral("Stop generation")));
    m_stopSummary->setAccessibleName(m_stopSummary->toolTip());
    m_stopSummary->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
    studyBusyCircle(m_stopSummary, 30);
    m_restart = new QPushButton(zhen(QStringLiteral("重新"), QStringLiteral("Restart")) + title(), this);
    m_restart->setObjectName(QStringLiteral("summaryRestart"));
    m_restart->setFlat(true);
    header->addWidget(m_stopSummary);
    header->addWidget(m_restart);
    col->addLayout(header);

    m_summaryView = new Zo_MarkdownView(this);
    m_translationView = new Zo_MarkdownView(this);
    // A blue circle 60 across with the white translate icon, on either theme.
    m_translateButton = new QToolButton(this);
    m_translateButton->setObjectName(QStringLiteral("translateButton"));
    m_translateButton->setIcon(zoIcon(ZoIcon::Translate, Qt::white));
    m_translateButton->setIconSize(QSize(28, 28));
    m_translateButton->setFixedSize(60, 60);
    m_translateButton->setCursor(Qt::PointingHandCursor);
    // A radius of 30 is half of the button's 60, which makes the box a circle; change both
    // together.
    zoSetBoxLook(m_translateButton,
                 {.fill = [] { return summaryBlue(); }, .hoverFill = [] { return summaryBlue().darker(115); }, .radius = 30});
    m_translateButton->setToolTip(zhen(QStringLiteral("翻译"), QStringLiteral("Translate")));
    m_languageMenu = new QMenu(m_translateButton);
    m_languageMenu->setObjectName(QStringLiteral("languageMenu"));
    setMenuRows(m_languageMenu, 48, 16);
    // The text shown in the menu is also the language value sent with the request, so it depends
    // on the interface language: "法语" or "French".
    for (const QString& lang : languages())
        connect(m_languageMenu->addAction(lang), &QAction::triggered, this, [this, lang] { chooseLanguage(lang); });
    // While a translation runs the circle holds a progress circle and offers no language: a tap
    // asks to stop, as the header's circle does.
    m_translateBusy = studyBusyCircle(m_translateButton, 40);
    m_translateBusy->setColor(Qt::white);
    connect(m_translateButton, &QToolButton::clicked, this, [this] {
        if (m_translating)
            requestStop();
        else
            m_languageMenu->popup(m_translateButton->mapToGlobal(QPoint(0, 60)));
    });
    // The boxes share the height 50 to 49 while a translation is shown; rebuild hides the lower
    // one as long as there is none.
    col->addWidget(boxWith(m_summaryView, [this] { copyMarkdown(m_summary, this); }, this, m_translateButton), 50);
    m_translationBox = boxWith(m_translationView, [this] { copyMarkdown(m_translation, this); }, this);
    col->addWidget(m_translationBox, 49);

    connect(m_stopSummary, &QPushButton::clicked, this, [this] { requestStop(); });
    connect(m_restart, &QPushButton::clicked, this, [this] {
        // The answer may come after the page has gone, so the callback goes through a QPointer.
        // The node's text is read when the user confirms, not when the question opens.
        QPointer<Velnor_Summary> self(this);
        const QString message = zhen(QStringLiteral("重新"), QStringLiteral("Restart")) + title()
                                + zhen(QStringLiteral("将会再次消耗AI豆,并且删除以前的分析好的内容，是否继续"),
                                       QStringLiteral("will consume AI Coins again and delete the previously analyzed content, continue?"));
        velnor::startTask(ShowMessage(zhen(QStringLiteral("确认"), QStringLiteral("Confirm")), message, true,
                                      [self](int r) {
                                          if (self && r == MessageResult::Confirm)
                                              velnor::startTask(self->summary_text(self->m_node ? self->m_node->text : QString()));
                                      },
                                      this)
                              .then([](int) {}));
    });
    // Must come after the widgets are made, as rebuild uses them without null checks.
    rebuild();
    velnor::startTask(getsummary());
}

// The toast is made on window(), not on this page, so it could stay on screen after the page if it
// were not closed here.
Velnor_Summary::~Velnor_Summary() { closeStopNotice(); }

void Velnor_Summary::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    // A page 1000 wide leaves the title 720. Below 280 the limit is held at 0, since a widget's
    // maximum width cannot be negative.
    m_title->setMaximumWidth(qMax(0, width() - 280));
}

QStringList Velnor_Summary::languages()
{
    return {zhen(QStringLiteral("英语"), QStringLiteral("English")),  zhen(QStringLiteral("法语"), QStringLiteral("French")),
            zhen(QStringLiteral("日语"), QStringLiteral("Japanese")), zhen(QStringLiteral("俄语"), QStringLiteral("Russian")),
            zhen(QStringLiteral("德语"), QStringLiteral("German")),   zhen(QStringLiteral("阿拉伯语"), QStringLiteral("Arabic")),
            zhen(QStringLiteral("中文"), QStringLiteral("Chinese"))};
}

// Carries the state over to the widgets; code that changes m_generating, m_translating or one of
// the two texts calls it afterwards. It runs for each arriving piece of text, so it must not start
// requests or dialogs.
void Velnor_Summary::rebuild()
{
    // One stop question serves both runs, so it may close only when neither is going.
    if (!m_generating && !m_translating)
        closeStopQuestion(m_stopQuestion);  // the work it would stop is over
    m_stopSummary->setVisible(m_generating);
    m_restart->setVisible(!m_generating);
    m_restart->setEnabled(m_node && !m_node->text.isEmpty());
    m_translateButton->setIcon(m_translating ? QIcon() : zoIcon(ZoIcon::Translate, Qt::white));
    m_translateButton->setToolTip(m_translating ? zhen(QStringLiteral("停止生成"), QStringLiteral("Stop generation"))
                                                : zhen(QStringLiteral("翻译"), QStringLiteral("Translate")));
    m_translateBusy->setVisible(m_translating);
    // A menu still open would offer languages that chooseLanguage turns away while a translation
    // runs.
    if (m_translating)
        m_languageMenu->close();
    m_summaryView->setMarkdown(m_summary);
    m_translationView->setMarkdown(m_translation);
    m_translationBox->setVisible(!m_translation.isEmpty());
}

// Keeps three outcomes of loadstoredsummary apart: no value shows a toast, an empty text starts a
// first run, and anything else is shown as it is. The stored translation is asked for afterwards
// in each case, without waiting for a run started here.
QCoro::Task<> Velnor_Summary::getsummary()
{
    QPointer<Velnor_Summary> self(this);
    const QString path = m_node ? m_node->filePath : QString();
    const QString flowId = flow();
    const std::optional<QString> stored = co_await m_api->loadstoredsummary(path, flowId, false);
    if (!self)
        co_return;
    if (!stored) {
        // The service could not be asked: what is stored stays, and nothing paid starts.
        ShowToast(zhen(QStringLiteral("总结加载失败"), QStringLiteral("Failed to load the summary")), this);
    } else if (stored->isEmpty()) {
        velnor::startTask(summary_text(m_node ? m_node->text : QString()));
    } else {
        m_summary = *stored;
        rebuild();
    }
    const QString translated = co_await m_api->gettranslate(path, flowId);
    if (!self)
        co_return;
    // A translation begun during the wait has cleared m_translation and is filling it, so the
    // stored one must not overwrite it.
    if (!translated.isEmpty() && !m_translating) {
        m_translation = translated;
        rebuild();
    }
}

// Sends one text and waits to learn how the request ended. The callback, the sending task and this
// coroutine share `done`, whose first value counts. The strings come by value because the
// coroutine's frame has to own them across its waits.
QCoro::Task<Velnor_Summary::End> Velnor_Summary::oneRequest(QString text, QString recover, bool translate, QString language,
                                                            Refusal refusal)
{
    QPointer<Velnor_Summary> self(this);
    // The request's outcome: its "code" 0 (the next request goes out at once, while this stream
    // may still be open), -1, or a stream that broke or ended without a word.
    ZoPending<End> done;
    auto message = std::make_shared<QString>();
    Velnor_API::StreamCallback callback = Velnor_API::lineCallback([self, done, message, translate](const QString& line) {
        // Lines that come after the outcome is set are dropped: the next request may already be
        // appending to the same text, and late pieces would mix into it.
        if (!self || line.trimmed().isEmpty() || done.isSet())
            return;
        using stream_piece::Kind;
        const std::optional<stream_piece::Piece> piece = stream_piece::readPiece(line);
        const Kind kind = piece ? piece->kind : Kind::Other;  // a piece that cannot be handled is dropped
        if (kind == Kind::Text) {
            (translate ? self->m_translation : self->m_summary) += piece->text;
            self->rebuild();
        } else if (kind == Kind::End) {
            done.set(End::Next);
        } else if (kind == Kind::Failed) {
            *message = piece->msg;
            // The message is stored before `done` is set, because the waiting coroutine reads it
            // as soon as it goes on.
            done.set(End::Failed);
        } else if (kind == Kind::Broken || kind == Kind::Cancelled) {
            done.set(End::Broken);
        }
    });
    const QString path = m_node ? m_node->filePath : QString();
    const QString flowId = flow();
    std::optional<QString> lang;
    std::optional<QString> summaryname;
    // For a summary both values stay unset and the flow id is the flow name. A translation goes
    // out under the name "translate" and gives the flow id as summaryname instead.
    if (translate) {
        lang = language;
        summaryname = flowId;
    }
    const QString flowname = translate ? QStringLiteral("translate") : flowId;
    // The lambda captures nothing and gets all it needs as parameters. Those are copied into the
    // coroutine's frame, while captures would die with the temporary closure at the end of this
    // statement.
    velnor::startTask([](QPointer<Velnor_API> api, ZoPending<End> done, QString text, QString path, QString flowname,
                         QString recover, Velnor_API::StreamCallback callback, std::optional<QString> lang,
                         std::optional<QString> summaryname) -> QCoro::Task<> {
        if (api)
            co_await api->SummaryText(text, path, flowname, recover, callback, lang, summaryname);
        done.set(End::Broken);  // nothing when the request has already ended otherwise
    }(m_api, done, text, path, flowname, recover, callback, lang, summaryname));
    const End end = co_await done;
    if (!self)
        co_return End::Broken;
    if (end == End::Failed) {
        const QString title = zhen(QStringLiteral("信息"), QStringLiteral("Information"));
        const QString msg = *message;
        // With EndsAtOnce the message is left open on its own and the caller can clear its running
        // state right away. Otherwise the caller keeps running until the user has closed the
        // message.
        if (refusal == Refusal::EndsAtOnce) {
            velnor::startTask(ShowMessage(title, msg, false, {}, this).then([](int) {}));
            co_return end;
        }
        QCoro::Task<int> shown = ShowMessage(title, msg, false, {}, this);
        // No member is used after this wait, so the page is not tested again here; the callers do
        // that.
        co_await std::move(shown);
    }
    co_return end;
}

// Reads and clears the stop in one step, so one stop ends one run. With a summary and a
// translation both going, the run that reaches its next check first takes it and the other goes
// on.
bool Velnor_Summary::takeStop()
{
    if (!m_stopRequested)
        return false;
    m_stopRequested = false;
    closeStopNotice();
    return true;
}

void Velnor_Summary::takeStopAtEnd(bool otherRunning)
{
    // A run that ends has nothing left to stop. With the other run still going, the stop is that
    // run's: it takes it before its next request.
    if (!otherRunning)
        takeStop();
}

void Velnor_Summary::closeStopNotice()
{
    if (m_stoptoast)
        m_stoptoast->close();
    // Forgetting the toast at once lets requestStop make a new one, even while the closed one
    // still exists.
    m_stoptoast = nullptr;
}

// Writes the summary anew. A recording without sentences sends `text` whole in one request;
// otherwise `text` is not used and the paragraphs of the sentences go out one by one, each answer
// followed by a line break.
QCoro::Task<> Velnor_Summary::summary_text(QString text)
{
    QPointer<Velnor_Summary> self(this);
    m_stopRequested = false;
    closeStopNotice();
    m_generating = true;
    m_summary.clear();
    rebuild();
    if (!m_node || m_node->sentences.isEmpty()) {
        QCoro::Task<End> request = oneRequest(text, QStringLiteral("true"), false, {});
        co_await std::move(request);
        if (!self)
            co_return;
        takeStopAtEnd(m_translating);
        m_generating = false;
        rebuild();
        co_return;
    }
    // The loop expects an array of objects that each hold a "sentences" array. If the text is not
    // an array nothing is sent, and an entry of another shape is passed over.
    const Json list = parseJson(m_node->sentences.toUtf8());
    const bool withSpeakers = m_api->userOptions.value("recognitionwithspeaker", false);
    int sent = 0;
    for (size_t i = 0; list.is_array() && i < list.size(); ++i) {
        // A stop takes effect here; a paragraph already sent runs to its end first.
        if (takeStop())
            break;
        const Json& para = list[i];
        const Json sentences = para.is_object() && para.contains("sentences") ? para["sentences"] : Json::array();
        if (!sentences.is_array() || sentences.empty())
            continue;
        QString paragraph;
        if (withSpeakers)
            paragraph = study::getSentenceTextWithSpk(sentences, isZh());
        else
            for (const Json& s : sentences)
                paragraph += s.is_object() ? jsonString(s, "text") : QString();
        // The first request really sent carries "true", later ones "false". Using i instead would
        // go wrong with empty paragraphs: if paragraph 0 is skipped, paragraph 1 still finds sent
        // == 0 and gets "true".
        const QString recover = sent == 0 ? QStringLiteral("true") : QStringLiteral("false");
        ++sent;
        // A refusal ends a run over paragraphs at once; its message stays until the user closes it.
        QCoro::Task<End> request = oneRequest(paragraph, recover, false, {}, Refusal::EndsAtOnce);
        const End end = co_await std::move(request);
        if (!self)
            co_return;
        // After a refusal or a broken stream the remaining paragraphs are not sent, and the text
        // received so far stays.
        if (end != End::Next)
            break;
        m_summary += QLatin1Char('\n');
        rebuild();
    }
    takeStopAtEnd(m_translating);
    // Cleared before rebuild, which then brings Restart back and, with no translation running,
    // closes an open stop question.
    m_generating = false;
    rebuild();
}

void Velnor_Summary::chooseLanguage(const QString& language)
{
    if (m_translating)
        return;  // one translation at a time
    // Nothing shown means nothing to lose, so the translation starts without asking.
    if (m_translation.isEmpty()) {
        velnor::startTask(translate_text(m_summary, language));
        return;
    }
    QPointer<Velnor_Summary> self(this);
    const QString message = zhen(QStringLiteral("重新翻译将会再次消耗AI豆,并且删除以前的翻译好的内容，是否继续"),
                                 QStringLiteral("Re-translating will consume AI Coins again and delete the previously translated content, continue?"));
    velnor::startTask(ShowMessage(zhen(QStringLiteral("确认"), QStringLiteral("Confirm")), message, true,
                                  [self, language](int r) {
                                      // Tested again because another translation may have begun
                                      // while the question was open.
                                      if (self && r == MessageResult::Confirm && !self->m_translating)
                                          velnor::startTask(self->translate_text(self->m_summary, language));
                                  },
                                  this)
                          .then([](int) {}));
}

QCoro::Task<> Velnor_Summary::translate_text(QString text, QString language)
{
    QPointer<Velnor_Summary> self(this);
    // These tests and the setting of m_translating come before any wait, so a second call finds
    // the flag set and returns.
    if (text.isEmpty() || m_translating)
        co_return;
    m_translating = true;
    // The pieces are cut from the summary as it was passed in; what a running summary adds later
    // is not translated. At 1000 code units each, a text of 2500 needs at least three.
    const QStringList pieces = study::splitStringByLength(text);
    m_stopRequested = false;
    closeStopNotice();
    m_translation.clear();
    rebuild();
    for (int i = 0; i < pieces.size(); ++i) {
        if (takeStop())
            break;
        const QString recover = i == 0 ? QStringLiteral("true") : QStringLiteral("false");
        // Unlike in summary_text, nothing is put between the answers: the pieces are cut by length
        // and may part in mid-sentence.
        const End end = co_await oneRequest(pieces[i], recover, true, language);
        if (!self)
            co_return;
        // A refusal has already shown the service's own message inside oneRequest, so this toast
        // is for a broken stream alone.
        if (end == End::Broken)
            ShowToast(studyTranslationBrokeOff(), this);
        if (end != End::Next)
            break;
    }
    takeStopAtEnd(m_generating);
    m_translating = false;
    rebuild();
}

// Both progress circles lead here. The confirmed stop sets a flag for takeStop to find and does
// not cancel the request under way; until it is taken, one lasting toast tells the user that it is
// pending.
void Velnor_Summary::requestStop()
{
    askStopGeneration(this, m_stopQuestion, [this] { return m_generating || m_translating; }, [this] {
        m_stopRequested = true;
        if (!m_stoptoast)
            m_stoptoast = new ZoToast(window(), zhen(QStringLiteral("正在停止生成..."), QStringLiteral("Stopping generation...")),
                                      ZoToast::Kind::Lasting, zoIcon(ZoIcon::Stop), true);
    });
}
