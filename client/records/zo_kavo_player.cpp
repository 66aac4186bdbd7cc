/*
 * Runs the page that plays one recording and shows its transcript, summary and translation. The
 * constructor builds the widgets and starts three independent coroutines, which give the player
 * its audio source, load the stored translation and fetch the transcript text. Their results land
 * in the shared tree node or in the page's own fields, and rebuild() then redraws the widgets from
 * both. The node belongs to the tree as well, so a title or transcript set here outlives the page.
 * Work that returns to the page after a wait goes through a QPointer, because the user may have
 * closed the page meanwhile.
 */
#include "zo_kavo_player.h"

#include "service/zo_api.h"
#include "kit/zo_busy.h"
#include "kit/zo_plain_text.h"
#include "kit/zo_tour.h"
#include "kit/zo_common_controls.h"
#include "kit/zo_common_dialogs.h"
#include "kit/zo_common_page.h"
#include "kit/zo_common_toast.h"
#include "service/zo_globalvar.h"
#include "kit/zo_theme.h"
#include "kit/zo_icons.h"
#include "service/zo_log.h"
#include "service/zo_network_cache.h"
#include "kit/zo_download_ui.h"
#include "kit/zo_popupwindow.h"
#include "kit/zo_select_language.h"
#include "service/zo_task.h"
#include "gen_l10n/app_localizations.h"
#include "velnor/plugin_registry.h"
#include "zo_filelist_state.h"
#include "zo_kavo_summary.h"
#include "zo_recording_names.h"
#include "zo_transcript.h"
#include "zo_transcript_view.h"
#include "zo_translate_widget.h"
#include "kit/zo_player_widget.h"

#include <QCoro/QCoroFuture>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <optional>

using velnor::print;

namespace {

// A recording of this computer: the recordings list made its address from the file it found, so
// the address is that file's own path. Any other address comes from the service.
bool isLocalRecording(const TreeNodeData& node)
{
    // The flag alone does not decide. The payload must also name a file path equal to the audio
    // address, so a payload that sets "localimport" beside a different address does not count as a
    // file on this computer. _playaudio() and shareAudio() both rely on this before they touch the
    // disk.
    const Json* m = node.map();
    if (!m || !m->is_object())
        return false;
    const auto local = m->find("localimport");
    return local != m->end() && local->is_boolean() && local->get<bool>() && !node.audioUrl.isEmpty() &&
           jsonString(*m, "fullfilename") == node.audioUrl;
}

// Looked up anew at each call and null when no audio plugin is registered. Both users test the
// pointer, so the page still opens without sound and then reports the audio as unavailable.
velnor::AudioPlayback* kavoPlayback()
{
    return velnor::PluginRegistry::instance().get<velnor::AudioPlayback>(velnor::plugin_keys::AudioPlayback);
}

// The name becomes the object name and is read as Latin-1, so it must stay plain ASCII-like text.
// The fixed 40 pixel width matters beyond looks: the title's maximum width leaves exactly that
// much for the edit button.
QToolButton* kavoBarButton(ZoIcon icon, const QString& tip, const char* name, QWidget* parent)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setIcon(zoIcon(icon));
    b->setIconSize(QSize(24, 24));
    b->setFixedSize(40, 40);
    b->setAutoRaise(true);
    b->setToolTip(tip);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

QString kavoInfo() { return zhen(QStringLiteral("信息"), QStringLiteral("Information")); }

// Starts the message and returns at once, with the user's answer dropped by the empty
// continuation. Code whose next step depends on the answer awaits ShowMessage itself instead.
void kavoMessage(const QString& title, const QString& text, QWidget* context)
{
    velnor::startTask(ShowMessage(title, text, false, {}, context).then([](int) {}));
}

}  // namespace

// The order of the parts matters: the player must exist before the bar that is given it, the
// widgets before the first rebuild(), and all of these before the tasks at the end, which may
// reach them straight away.
Velnor_Kavo_AudioPlayer::Velnor_Kavo_AudioPlayer(Velnor_API* api, QString devtype, TreeNodePtr node, QWidget* parent)
    : QWidget(parent), m_api(api), m_devtype(std::move(devtype)), m_node(std::move(node))
{
    setObjectName(QStringLiteral("Velnor_Kavo_AudioPlayer"));
    // These steps are held as functions and tested for being empty where they are used:
    // translate() ends without pickLanguage, and shareAudio() returns false when the one it needs
    // is empty.
    askSavePath = kavo::defaultAskSavePath();
    download = [](QString url, QString name) { return downloadFile(std::move(url), std::move(name), defaultDownloadUi()); };
    pickLanguage = [this]() -> QCoro::Task<QString> {
        QPointer<Velnor_Kavo_AudioPlayer> self(this);
        const QString label = zhen(QStringLiteral("翻译"), QStringLiteral("Translate"));
        const QString code = QStringLiteral("en");
        QCoro::Task<LanguageEntry> picking = showSelectLanguage(this, label, code, label);
        const LanguageEntry row = co_await std::move(picking);
        // An empty row means that no language was chosen. It is passed on as an empty string, on
        // which translate() ends quietly.
        co_return row.isEmpty() ? QString() : languageName(row);
    };

    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(16, 0, 16, 0);
    col->setSpacing(0);

    // App bar.
    m_appBar = new QWidget(this);
    m_appBar->setObjectName(QStringLiteral("playerAppBar"));
    m_appBar->setFixedHeight(40);
    auto* bar = new QHBoxLayout(m_appBar);
    bar->setContentsMargins(0, 0, 0, 0);
    bar->setSpacing(4);
    bar->addStretch(1);
    m_action = kavoBarButton(ZoIcon::Transcribe, zhen(QStringLiteral("音频转写"), QStringLiteral("Transcribe")), "playerAction", m_appBar);
    m_share = kavoBarButton(ZoIcon::Share, zhen(QStringLiteral("分享"), QStringLiteral("Share")), "playerShare", m_appBar);
    m_copy = kavoBarButton(ZoIcon::Copy, zhen(QStringLiteral("复制"), QStringLiteral("Copy")), "playerCopy", m_appBar);
    m_translate = kavoBarButton(ZoIcon::Translate, zhen(QStringLiteral("翻译"), QStringLiteral("Translate")), "playerTranslate", m_appBar);
    m_chip = new QPushButton(zhen(QStringLiteral("译文"), QStringLiteral("Translation")), m_appBar);
    m_chip->setObjectName(QStringLiteral("translationChip"));
    m_chip->setFixedHeight(40);
    QFont chipFont = m_chip->font();
    chipFont.setPointSize(12);
    m_chip->setFont(chipFont);
    m_chip->setStyleSheet(QStringLiteral("QPushButton { border: 1px solid #9E9E9E; border-radius: 12px; padding: 0 12px; }"));
    m_help = new QToolButton(m_appBar);
    m_help->setObjectName(QStringLiteral("playerHelp"));
    m_help->setIcon(zoIcon(ZoIcon::Help));
    m_help->setIconSize(QSize(24, 24));
    m_help->setToolTip(zhen(QStringLiteral("帮助"), QStringLiteral("Help")));
    m_help->setFixedSize(40, 40);
    m_help->setAutoRaise(true);
    for (QWidget* w : std::initializer_list<QWidget*>{m_action, m_share, m_copy, m_translate, m_chip, m_help})
        bar->addWidget(w);
    col->addWidget(m_appBar);

    // Body.
    m_line = zoPlain(new QLabel(this));
    m_line->setObjectName(QStringLiteral("playerDayLine"));
    QFont lf = m_line->font();
    lf.setPointSize(12);
    m_line->setFont(lf);
    zo_theme::follow(m_line, [w = m_line] { w->setStyleSheet(QStringLiteral("color:%1;").arg(zo_theme::mutedText().name())); });
    col->addWidget(m_line);
    col->addSpacing(8);
    auto* titleRow = new QHBoxLayout();
    // As wide as its text up to the page width less 40 (resizeEvent), cut with an ellipsis, the
    // edit button right after it.
    m_title = new ZoElidedLabel(this);
    m_title->setObjectName(QStringLiteral("playerTitle"));
    QFont tf = m_title->font();
    tf.setBold(true);
    tf.setPointSize(16);
    m_title->setFont(tf);
    m_editTitle = kavoBarButton(ZoIcon::Edit, zhen(QStringLiteral("编辑标题"), QStringLiteral("Edit title")), "playerEditTitle", this);
    titleRow->addWidget(m_title);
    titleRow->addWidget(m_editTitle);
    titleRow->addStretch(1);
    col->addLayout(titleRow);
    col->addSpacing(10);
    // The tab positions are used as numbers in the rest of the code: 0 is Transcribe and 1 is
    // Summary. They are the values of m_tabIndex and also the page positions in m_pages, so tabs
    // and pages must keep the same order.
    m_tabs = new QTabBar(this);
    m_tabs->setObjectName(QStringLiteral("playerTabs"));
    m_tabs->setFocusPolicy(Qt::NoFocus);
    m_tabs->addTab(zhen(QStringLiteral("音频转写"), QStringLiteral("Transcribe")));
    m_tabs->addTab(zhen(QStringLiteral("文案总结"), QStringLiteral("Summary")));
    m_tabs->setExpanding(true);
    m_tabs->setFixedSize(200, 40);
    m_tabs->setStyleSheet(QStringLiteral("QTabBar::tab:selected { color: %1; border-bottom: 2px solid %1; }")
                              .arg(zo_theme::errorText().name()));
    col->addWidget(m_tabs);
    col->addSpacing(16);

    // Two stacks are nested. The outer one follows the tab; the inner one, within the Transcribe
    // page, shows the plain preview at 0 and the clickable paragraphs at 1, chosen by
    // m_paragraphsBuilt.
    m_pages = new QStackedWidget(this);
    m_transcribePage = new QStackedWidget(m_pages);
    m_preview = zoPlain(new QLabel(m_transcribePage));
    m_preview->setObjectName(QStringLiteral("playerPreview"));
    m_preview->setWordWrap(true);
    m_preview->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    m_preview->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont pf = m_preview->font();
    pf.setPixelSize(20);
    m_preview->setFont(pf);
    m_transcribePage->addWidget(m_preview);
    m_transcript = new Velnor_TranscriptView(m_transcribePage);
    m_transcript->onSeek = [this](qint64 ms) {
        if (m_player)
            m_player->seek(ms);
    };
    m_transcribePage->addWidget(m_transcript);
    m_pages->addWidget(m_transcribePage);
    // Stays an empty holder until the Summary tab is first needed; ensureSummaryTab() then puts
    // the summary widget into its layout.
    m_summaryHolder = new QWidget(m_pages);
    auto* holder = new QVBoxLayout(m_summaryHolder);
    holder->setContentsMargins(0, 0, 0, 0);
    m_pages->addWidget(m_summaryHolder);
    col->addWidget(m_pages, 1);

    // The player bar.
    if (auto* pb = kavoPlayback())
        m_player = pb->createPlayer(this);
    m_bar = new Velnor_PlayerWidget(
        m_player,
        [this](qint64 ms) {
            // A reported position also ends the loading state, before the transcript is told which
            // moment is playing.
            m_isLoading = false;
            m_transcript->onPositionChanged(ms);
        },
        [this](qint64 ms) { m_transcript->onSliderClick(ms); }, false, this);
    m_bar->setFixedHeight(90);
    col->addWidget(m_bar);
    if (m_player)
        connect(m_player, &velnor::AudioPlayerHandle::errorOccurred, this, [this](const QString& e) { audioUnavailable(e); });
    // The application going to the background stops the player.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
        // Merely losing the focus gives ApplicationInactive, which is not tested here, so the
        // recording plays on while the user works in another window.
        if ((s == Qt::ApplicationSuspended || s == Qt::ApplicationHidden) && m_player)
            m_player->stop();
    });

    // Connected only now because a QTabBar emits currentChanged when its first tab is added, at a
    // time when the pages that setTab() works on did not exist yet. The guard lets the code move
    // the tab bar without setTab() being entered again.
    connect(m_tabs, &QTabBar::currentChanged, this, [this](int i) {
        if (!m_tabGuard)
            setTab(i);
    });
    connect(m_action, &QToolButton::clicked, this, [this] { action(); });
    connect(m_share, &QToolButton::clicked, this, [this] { showSharePanel(); });
    connect(m_copy, &QToolButton::clicked, this, [this] { copy(); });
    connect(m_translate, &QToolButton::clicked, this, [this] { velnor::startTask(translate()); });
    connect(m_chip, &QPushButton::clicked, this, [this] { showTranslationChip(); });
    connect(m_editTitle, &QToolButton::clicked, this, [this] { editTitle(); });
    connect(m_help, &QToolButton::clicked, this, [this] { startTour(); });

    // Shows what the node already holds before any request is answered. The three tasks do not
    // wait for one another: init() and fetchTranscript() redraw when they finish, while
    // _playaudio() only feeds the player or reports why it cannot.
    rebuild();
    velnor::startTask(_playaudio());
    velnor::startTask(init());
    velnor::startTask(fetchTranscript());
    // The Transcribe tab's tour, once, after the first frame.
    if (m_api && !m_api->beginnerTips.value("audioplaytips", false)) {
        // The tour is marked as seen and saved before it starts, so a page closed or hidden before
        // the timer fires does not bring it up again at the next opening. A missing entry counts
        // as not seen. The timer is bound to the page and is dropped with it.
        m_api->beginnerTips["audioplaytips"] = true;
        m_api->savebeginner();
        QTimer::singleShot(0, this, [this] {
            if (isVisible())
                startTour();
        });
    }
}

// The steps depend on the open tab. Summary gives four: action, share, copy and translate.
// Transcribe gives five: edit title, action, share, copy and the tabs, plus a sixth for the
// playback position when there are paragraphs.
void Velnor_Kavo_AudioPlayer::startTour()
{
    std::vector<ZoTourStep> steps;
    auto step = [&steps](QWidget* target, const QString& zhTitle, const QString& enTitle, const QString& zhText,
                         const QString& enText) {
        steps.push_back(ZoTourStep{target, {}, zhen(zhTitle, enTitle), zhen(zhText, enText), false});
    };
    const QString summaryZh = QStringLiteral("文案总结");
    const QString summaryEn = QStringLiteral("Summary");
    const QString summaryTextZh = QStringLiteral("选择文案总结模板，可以快速生成多种格式的文案，假如已经总结过的模板，重新选择总结将会覆盖原有总结内容");
    const QString summaryTextEn = QStringLiteral(
        "Choose a content summary template to quickly generate various formats of content. If a template has already "
        "been summarized, re-selecting it will overwrite the existing summary content");
    const bool onSummary = m_tabIndex == 1;
    if (!onSummary) {
        // The last step may point at an anchor inside the transcript, so the view is taken to its
        // start before the targets are collected.
        m_transcript->scrollToTop();
        step(m_editTitle, QStringLiteral("编辑标题"), QStringLiteral("Edit title"), QStringLiteral("编辑音频文件的标题"),
             QStringLiteral("Edit audio files title"));
        step(m_action, QStringLiteral("音频转写"), QStringLiteral("Transcribe"),
             QStringLiteral("重新提交音频文件到服务器进行转写，会覆盖掉原有的转写结果"),
             QStringLiteral("Resubmitting the audio file to the server for transcription will overwrite the original "
                            "transcription result."));
    } else {
        step(m_action, summaryZh, summaryEn, summaryTextZh, summaryTextEn);
    }
    step(m_share, QStringLiteral("选择"), QStringLiteral("Choose"), QStringLiteral("下载文件到本地"),
         QStringLiteral("Download file to local storage"));
    step(m_copy, QStringLiteral("复制"), QStringLiteral("Copy"), QStringLiteral("复制文档内容到剪切板，复制的内容包含了格式排版"),
         QStringLiteral("Copy document content to clipboard, including formatting and layout"));
    if (onSummary) {
        step(m_translate, QStringLiteral("翻译"), QStringLiteral("Translate"),
             QStringLiteral("翻译文档内容，翻译结果会覆盖原有内容"),
             QStringLiteral("Translate document content, the translation result will overwrite the original content"));
    } else {
        step(m_tabs, summaryZh, summaryEn, summaryTextZh, summaryTextEn);
        // Without paragraphs there is no sentence to click, so the step that explains clicking on
        // one is left out.
        if (m_transcript->paragraphCount() > 0)
            step(m_transcript->progressAnchor(), QStringLiteral("播放进度"), QStringLiteral("Playback Progress"),
                 QStringLiteral("点击文字句子可以直接定位到文字的音频播放位置"),
                 QStringLiteral("Click on a text sentence to directly locate the corresponding audio playback position"));
    }
    startShowCase(this, std::move(steps));
}

Velnor_Kavo_AudioPlayer::~Velnor_Kavo_AudioPlayer()
{
    if (m_player) {
        m_player->stop();
        m_player->release();
    }
}

// Picks the title to show: the given title, else the preview text if it has at most 20 characters,
// else that text up to its first comma. "Good morning everyone, let us begin" is longer than 20
// and gives "Good morning everyone". A long text without a comma is returned whole, and the label
// cuts it to the width at hand.
QString Velnor_Kavo_AudioPlayer::shownTitle(const TreeNodeData& node)
{
    if (!node.title.isEmpty())
        return node.title;
    const QString text = node.text;
    if (text.size() <= 20)
        return text;
    qsizetype comma = -1;
    // Both the ASCII comma and the full-width one (U+FF0C) of Chinese text end the title. The loop
    // stops at the first match because comma is then no longer negative.
    for (qsizetype i = 0; i < text.size() && comma < 0; ++i)
        if (text[i] == QLatin1Char(',') || text[i] == QChar(0xFF0C))
            comma = i;
    return comma < 0 ? text : text.left(comma);
}

// Takes the last piece of the path and cuts it at its first dot, not its last: "a/b/talk.v2.mp3"
// gives "talk". saveText() builds the suggested file names from it.
QString Velnor_Kavo_AudioPlayer::baseName() const
{
    const QString name = m_node ? m_node->filePath.section(QLatin1Char('/'), -1) : QString();
    return name.section(QLatin1Char('.'), 0, 0);
}

// The first eight characters of the node's label, or the whole label if it is shorter. The
// transcript view and the text with paragraphs both get it, so what is shown and what is shared
// start from the same value.
QString Velnor_Kavo_AudioPlayer::startTime() const { return m_node ? m_node->label.left(8) : QString(); }

QCoro::Task<> Velnor_Kavo_AudioPlayer::init()
{
    QPointer<Velnor_Kavo_AudioPlayer> self(this);
    if (!m_api)
        co_return;
    const QString devtype = QStringLiteral("Kavo");
    co_await m_api->getDeviceFlow(devtype);
    if (!self)
        co_return;
    const QString path = m_node ? m_node->filePath : QString();
    const QString translation = co_await m_api->gettranslatetext(path);
    if (!self)
        co_return;
    // The user may have started a translation while the stored one was still on its way. The newer
    // text is kept, and the stored one fills only an empty field.
    if (m_translationText.isEmpty())
        m_translationText = translation;
    m_initDone = true;
    rebuild();
}

// Brings the recording's audio to the player once. m_audioRequested is not cleared on failure, so
// one page makes one attempt, while each way out resets m_isLoading, directly or through
// audioUnavailable(), unless the page itself is gone.
QCoro::Task<> Velnor_Kavo_AudioPlayer::_playaudio()
{
    QPointer<Velnor_Kavo_AudioPlayer> self(this);
    if (m_audioRequested || m_isLoading || !m_node)
        co_return;
    m_audioRequested = true;
    m_isLoading = true;
    if (auto* pb = kavoPlayback())
        pb->configureSession();
    const QString url = m_node->audioUrl;
    QString source = url;
    if (isFetchableUrl(QUrl(url))) {
        // The size known from the list goes along with the request and also sets the limit on how
        // large the downloaded body may be.
        const qint64 size = m_node->size;
        const CachedFile file = co_await OssFileCache(url, size, recordingBodyLimit(size));
        if (!self)
            co_return;
        if (!file.ok()) {
            audioUnavailable(file.error);
            co_return;
        }
        source = file.path;
    } else if (!isLocalRecording(*m_node)) {
        // Only a recording of this computer plays from a file; an address from the service that
        // is no web address plays nothing.
        audioUnavailable(QStringLiteral("not a web address"));
        co_return;
    } else if (!QFileInfo(url).isFile()) {
        audioUnavailable(QStringLiteral("no such file"));
        co_return;
    }
    if (!m_player) {
        audioUnavailable(QStringLiteral("no audio output"));
        co_return;
    }
    // The player gets a path on this computer in either case: the cached copy of a web address, or
    // the local recording's own file.
    m_player->setSource(source);
    m_isLoading = false;
}

// Reads the mark that transcribe() leaves in the node's payload after a re-transcription was
// accepted. A node without a payload, or a payload without the mark, counts as not pending.
bool Velnor_Kavo_AudioPlayer::transcriptPending() const
{
    const Json* m = m_node ? m_node->map() : nullptr;
    return m && m->is_object() && m->value("transcribing", false);
}

QCoro::Task<> Velnor_Kavo_AudioPlayer::fetchTranscript()
{
    // A recording whose transcript the tree has not fetched, or whose transcript a
    // re-transcription cleared, gets it from its transcript address here.
    QPointer<Velnor_Kavo_AudioPlayer> self(this);
    if (!m_node || !m_node->sentences.isEmpty() || !m_node->textUrl.startsWith(QLatin1String("http")))
        co_return;
    // A null text and an empty one differ here. Null means not fetched yet, so the fetch goes on.
    // Empty means fetched without content, which ends here unless a transcription is pending,
    // since the text may have arrived by now. A text with content ends here too.
    if (!m_node->text.isNull() && !(m_node->text.isEmpty() && transcriptPending()))
        co_return;
    // Set before the redraw so that a pending recording reads "Transcribing…" during the request
    // instead of asking the user to come back later.
    m_fetchingText = true;
    rebuild();
    const QString url = m_node->textUrl;
    // The node is held separately because m_node goes away with the page. The address is copied
    // too and compared after the wait: a node that got another address or a transcript in the
    // meantime is left as it is.
    TreeNodePtr node = m_node;
    QCoro::Task<QString> fetching = GetTextContent(url);
    const QString fetched = co_await std::move(fetching);
    // The node is the tree's: what came is kept for it even when the page has closed meanwhile.
    if (node->textUrl == url && node->sentences.isEmpty() && (node->text.isNull() || node->text.isEmpty()))
        Velnor_FileListState::applyPreviewText(*node, fetched);
    if (!self)
        co_return;
    m_fetchingText = false;
    // Whatever was built belongs to the old text. Clearing both flags lets rebuild() start afresh,
    // and the raised ticket makes a worker that is still running throw its result away.
    m_paragraphsBuilt = false;
    m_paragraphsBuilding = false;
    ++m_buildTicket;
    rebuild();
}

// The pending wording appears only when there is no text to show. It depends on whether this page
// is fetching right now or the service simply has not delivered yet.
QString Velnor_Kavo_AudioPlayer::previewText() const
{
    if (!m_node)
        return QString();
    if (m_node->text.isEmpty() && transcriptPending())
        return m_fetchingText ? zhen(QStringLiteral("转写中…"), QStringLiteral("Transcribing…"))
                              : zhen(QStringLiteral("转写中，请稍后再打开查看…"),
                                     QStringLiteral("Transcribing… please open the recording again later."));
    return m_node->text;
}

// The common end of every failed attempt to play. The log line and the bar's error state repeat
// with each call, while the message to the user comes once per page.
void Velnor_Kavo_AudioPlayer::audioUnavailable(const QString& why)
{
    print(QStringLiteral("Error loading audio source: ") + why);
    m_isLoading = false;
    m_bar->setLoadError(true);
    if (m_loadFailed)
        return;  // said once
    m_loadFailed = true;
    // The bar shows the expired-file picture; the page says in words that this recording does not
    // play (the transcript and the actions stay usable).
    ShowToast(zhen(QStringLiteral("无法播放此录音"), QStringLiteral("This recording cannot be played")), this);
}

// Turns the node's sentences into paragraphs when that is still to be done. Each rebuild() calls
// it, so the two flags are what stops a finished or running build from being started again.
void Velnor_Kavo_AudioPlayer::buildParagraphs()
{
    if (m_paragraphsBuilt || m_paragraphsBuilding || !m_node || m_node->sentences.isEmpty())
        return;
    // A long recording's transcript is decoded on a worker, the tab showing the preview text until
    // it is ready; a short one shows at once.
    constexpr qsizetype kBuildOnWorkerChars = 256 * 1024;
    // The limit is 262,144 characters. A transcript of exactly that length already goes to the
    // worker.
    if (m_node->sentences.size() < kBuildOnWorkerChars) {
        showParagraphs(kavo::buildTranscript(m_node->sentences));
        return;
    }
    m_paragraphsBuilding = true;
    // The new ticket identifies this build. Anything that replaces the transcript raises
    // m_buildTicket again, after which the result no longer matches.
    velnor::startTask(buildParagraphsOnWorker(m_node->sentences, ++m_buildTicket));
}

QCoro::Task<> Velnor_Kavo_AudioPlayer::buildParagraphsOnWorker(QString sentences, quint64 ticket)
{
    QPointer<Velnor_Kavo_AudioPlayer> self(this);
    // The worker gets its own copy of the text and touches neither the page nor the node, which
    // belong to the interface thread.
    QFuture<std::optional<kavo::Transcript>> work =
        QtConcurrent::run([sentences] { return kavo::buildTranscript(sentences); });
    std::optional<kavo::Transcript> t = co_await work;
    // A transcript that changed meanwhile (a new transcription, another page) drops this one.
    if (!self || ticket != m_buildTicket || !m_node || m_node->sentences != sentences)
        co_return;
    // Cleared only after the checks above. When a result is dropped, the flag may already belong
    // to a newer build and must stay set. For example, build 1 is running, a new transcript raises
    // the ticket to 2 and build 3 starts: the end of build 1 must not open the way for a fourth.
    m_paragraphsBuilding = false;
    showParagraphs(std::move(t));
    // Switches the page directly instead of calling rebuild(). For a transcript that yielded no
    // paragraphs, rebuild() would find neither flag set and start the worker again, without end.
    m_transcribePage->setCurrentIndex(m_paragraphsBuilt ? 1 : 0);
}

// Accepts a decoded transcript. A failed or empty one leaves m_paragraphsBuilt false, so the
// preview text stays in view.
void Velnor_Kavo_AudioPlayer::showParagraphs(std::optional<kavo::Transcript> t)
{
    if (!t || t->paragraphs.empty())
        return;
    m_paragraphsBuilt = true;
    // Kept for copy(), and translateWith() takes an empty value as the sign that there is nothing
    // to translate.
    m_plainText = t->plainText;
    m_transcript->setTranscript(t->paragraphs, startTime());
}

void Velnor_Kavo_AudioPlayer::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    // Keeps room for the 40 pixel edit button: a page 600 wide allows a title of 560. The lower
    // bound of 0 avoids a negative maximum on a very narrow page.
    m_title->setMaximumWidth(std::max(0, width() - 40));
}

// Brings the widgets in line with the node and the page's fields. It is called after every kind of
// change, so it must stay repeatable. The paragraphs come first because m_paragraphsBuilt, read
// further down, may change there.
void Velnor_Kavo_AudioPlayer::rebuild()
{
    buildParagraphs();
    const QString day = m_node && m_node->parent ? m_node->parent->label : QString();
    // Shortened to the page width less 80 but to no less than 80 pixels: 600 gives 520, and a page
    // of 100 gives 80 instead of 20.
    m_line->setText(m_line->fontMetrics().elidedText(day + QStringLiteral("  ") + (m_node ? m_node->label : QString()),
                                                     Qt::ElideRight, std::max(80, width() - 80)));
    const QString title = m_node ? shownTitle(*m_node) : QString();
    m_title->setText(title);
    m_title->setToolTip(title);
    m_title->setMaximumWidth(std::max(0, width() - 40));
    m_preview->setText(previewText());
    m_transcribePage->setCurrentIndex(m_paragraphsBuilt ? 1 : 0);
    const bool onSummary = m_tabIndex == 1;
    m_action->setIcon(zoIcon(onSummary ? ZoIcon::Summarize : ZoIcon::Transcribe));
    m_action->setToolTip(onSummary ? zhen(QStringLiteral("文案总结"), QStringLiteral("Summary"))
                                   : zhen(QStringLiteral("音频转写"), QStringLiteral("Transcribe")));
    // Each tab has its own translation. On Summary the summary widget is asked, and before it
    // exists the chip is hidden; on Transcribe the page's own text decides.
    m_chip->setVisible(onSummary ? (m_summary && m_summary->haveTranslate()) : !m_translationText.isEmpty());
    m_pages->setCurrentIndex(m_tabIndex);
}

// The status value is not used: any news from the summary leads to a full redraw, which reads the
// summary's state itself.
void Velnor_Kavo_AudioPlayer::refreshStatus(int) { rebuild(); }

// Creates the summary widget on first need and keeps it for the life of the page, so its content
// survives a change of tabs. After this call m_summary is not null, which action() depends on.
void Velnor_Kavo_AudioPlayer::ensureSummaryTab()
{
    if (m_summary)
        return;
    QPointer<Velnor_Kavo_AudioPlayer> self(this);
    m_summary = new Velnor_Kavo_Summary(m_node, m_api, [self](int s) {
        if (self)
            self->refreshStatus(s);
    }, m_summaryHolder);
    m_summaryHolder->layout()->addWidget(m_summary);
}

// Reached from a click on a tab, and usable from code as well. It either refuses the change and
// puts the tab bar back, or takes the new index and redraws.
void Velnor_Kavo_AudioPlayer::setTab(int index)
{
    if (index == 0 && m_summary && m_summary->isGenerating()) {
        // The summary under way must be stopped first.
        m_tabGuard = true;
        // By the time the signal arrives the tab bar has already moved to 0. Moving it back under
        // the guard keeps it in step with m_tabIndex, which is still 1.
        m_tabs->setCurrentIndex(1);
        m_tabGuard = false;
        kavoMessage(kavoInfo(), zhen(QStringLiteral("正在文案总结，请先停止！"), QStringLiteral("Content summary in progress, please stop first!")), this);
        return;
    }
    m_tabIndex = index;
    // True when the call did not come from the tab bar. The bar then follows under the guard, as
    // its signal would otherwise call this method a second time.
    if (m_tabs->currentIndex() != index) {
        m_tabGuard = true;
        m_tabs->setCurrentIndex(index);
        m_tabGuard = false;
    }
    if (index == 1)
        ensureSummaryTab();
    rebuild();
}

// ---------------------------------------------------------------------------------------------
// Action: transcription or the template picker

void Velnor_Kavo_AudioPlayer::action()
{
    // The same button serves both tabs: it opens the template choice on Summary and submits the
    // recording on Transcribe. A summary under way blocks the template choice.
    if (m_tabIndex == 1) {
        if (m_summary && m_summary->isGenerating()) {
            kavoMessage(kavoInfo(), zhen(QStringLiteral("正在文案总结，请先停止！"), QStringLiteral("Content summary in progress, please stop first!")), this);
            return;
        }
        ensureSummaryTab();
        m_summary->CallSelectSummary();
        return;
    }
    velnor::startTask(transcribe());
}

// Takes a transcript the service returned at once. Text starting with "[{" is a list of segments:
// the first segment's "text" becomes the preview and the whole list the sentences, so
// [{"text":"Hi"},{"text":"Bye"}] previews as "Hi". Anything else is kept as trimmed plain text.
// The caller must have tested m_node.
void Velnor_Kavo_AudioPlayer::applyTranscript(const QString& text)
{
    if (text.startsWith(QLatin1String("[{"))) {
        const Json segments = parseJson(text.toUtf8());
        m_node->text = segments.is_array() && !segments.empty() && segments[0].is_object() ? jsonString(segments[0], "text") : QString();
        m_node->sentences = text;
    } else {
        m_node->text = text.trimmed();
    }
    m_paragraphsBuilt = false;
    m_paragraphsBuilding = false;
    ++m_buildTicket;
    rebuild();
}

// Submits the recording for transcription after the checks that apply to its owner. Each check may
// end the task, and the order matters: upload state first, then the owner's device or quota, then
// the question about replacing an existing transcript, so that nothing is sent before all of them
// have passed.
QCoro::Task<> Velnor_Kavo_AudioPlayer::transcribe()
{
    QPointer<Velnor_Kavo_AudioPlayer> self(this);
    if (!m_api || !m_node || m_transcribing || zoIsBusy(m_action))
        co_return;
    // The button turns while the service is asked, not while a question waits for the user.
    std::optional<ZoBusyMark> busy;
    busy.emplace(m_action);
    const QString path = m_node->filePath;
    // The first piece of the path is the owner: a device id, or "APP" for the program's own
    // recordings.
    const QString devid = path.section(QLatin1Char('/'), 0, 0);

    // A recording of this computer that is not on the service yet cannot be transcribed.
    if (const Json* payload = m_node->map(); payload && payload->value("localimport", false)) {
        // A local recording counts as uploaded once its path equals the save path made from its
        // "cloudfile". An empty save path means that the entry could not be turned into one and is
        // treated as not uploaded.
        const QString saved = Velnor_FileListState::savePathOf(jsonString(*payload, "cloudfile"));
        if (saved.isEmpty() || path != saved) {
            kavoMessage(kavoInfo(), zhen(QStringLiteral("录音还没有上传完成，请稍后再试"),
                                         QStringLiteral("The recording has not been uploaded yet, please try again later")),
                        this);
            co_return;
        }
    }
    if (devid != QLatin1String("APP") && m_api->userDevices.empty())
        co_await m_api->getdevices();  // the user's pens, when no page has loaded them yet
    if (!self)
        co_return;
    // Needs the device list loaded above, because an empty model is read below as a deleted pen.
    // One model has its remaining time checked, "APP" recordings ask the user first, and any other
    // known model goes on without either step.
    const QString model = m_api->getDeviceModel(devid);
    if (model == QLatin1String("ZO-02")) {
        const bool left = co_await m_api->checkdevtranscribetime(devid);
        if (!self)
            co_return;
        if (!left) {
            kavoMessage(kavoInfo(), zhen(QStringLiteral("音频转写权益已经用完"), QStringLiteral("Audio transcription quota has been used up")), this);
            co_return;
        }
    } else if (devid == QLatin1String("APP")) {
        const QString caption = kavoInfo();
        const QString text = zhen(QStringLiteral("用户上传的其他音频文件也会消耗转写权益时长，是否继续？"),
                                  QStringLiteral("Other audio files uploaded by users will also consume the transcription benefit time. Do you want to continue?"));
        std::function<void(int)> noCallback;
        // The mark is taken off while the question is open, so the button can be used again in
        // that time. This is why zoIsBusy() is asked once more after the answer, before the mark
        // is set anew.
        busy.reset();
        QCoro::Task<int> asking = ShowMessage(caption, text, true, noCallback, this);
        const int answer = co_await std::move(asking);
        if (!self || answer != MessageResult::Confirm || zoIsBusy(m_action))
            co_return;
        busy.emplace(m_action);
    } else if (model.isEmpty()) {
        kavoMessage(kavoInfo(), zhen(QStringLiteral("设备已经被删除，不能进行转写操作"), QStringLiteral("The device has been deleted, cannot perform transcription")), this);
        co_return;
    }

    const QString submitted = zhen(QStringLiteral("转写任务已经提交"), QStringLiteral("Transcription task submitted"));
    const QString failed = zhen(QStringLiteral("转写任务提交失败"), QStringLiteral("Failed to submit transcription task"));
    // An empty address or "localfile" means that there is no transcript yet, so the recording is
    // submitted without asking about overwriting one.
    if (m_node->textUrl.isEmpty() || m_node->textUrl == QLatin1String("localfile")) {
        m_transcribing = true;
        // The answer is a number: 0 means accepted with the text to follow later, 1 means that the
        // transcript is already in lastMessage, and a negative value means failure. Other values
        // end without a message.
        const int r = co_await m_api->recognition_audio(path);
        if (!self)
            co_return;
        m_transcribing = false;
        if (r == 0)
            ShowToast(submitted, this);
        else if (r == 1)
            applyTranscript(m_api->lastMessage);
        else if (r < 0)
            ShowToast(failed, this);
        co_return;
    }
    const QString caption = kavoInfo();
    const QString text = zhen(QStringLiteral("音频文件已经转写好了，重新撰写会消耗转写时长，是否需要重新转写？"),
                              QStringLiteral("The audio file has already been transcribed, retranscribing will consume transcription time. Do you want to retranscribe?"));
    std::function<void(int)> noCallback;
    busy.reset();
    QCoro::Task<int> asking = ShowMessage(caption, text, true, noCallback, this);
    const int answer = co_await std::move(asking);
    if (!self || answer != MessageResult::Confirm || zoIsBusy(m_action))
        co_return;
    // Set only after the user has agreed. From here until the answer, the test at the start of
    // this method turns away a second submission.
    m_transcribing = true;
    busy.emplace(m_action);
    const int r = co_await m_api->recognition_audio(path, true);
    if (!self)
        co_return;
    m_transcribing = false;
    if (r == 0) {
        ShowToast(submitted, this);
        // Text and sentences must both be cleared, and the text must be null: fetchTranscript()
        // returns early when sentences exist, and it reads a null text as not fetched yet.
        m_node->text = QString();
        m_node->sentences = QString();
        // Until the new transcript comes, the recording shows that it is being transcribed; the
        // tree and the next opening fetch it from the transcript's address.
        if (Json* m = m_node->map(); m && m->is_object())
            (*m)["transcribing"] = true;
        else if (!m_node->data.has_value())
            m_node->data = Json{{"transcribing", true}};
        // The same reset as after a new transcript, so a worker still decoding the old text cannot
        // bring it back. The view and the plain text are emptied as well, so the old words can no
        // longer be copied or translated.
        m_paragraphsBuilt = false;
        m_paragraphsBuilding = false;
        ++m_buildTicket;
        m_plainText.clear();
        m_transcript->setTranscript(Json::array(), QString());
        closePage();
    } else if (r < 0) {
        ShowToast(failed, this);
    }
    // Any other answer to a re-transcription (a transcript at once) changes nothing here.
}

// The signal goes out in any case. The surrounding page is closed only when the direct parent is a
// ZoFullPage; in another container, closing is left to whoever listens to the signal.
void Velnor_Kavo_AudioPlayer::closePage()
{
    emit closeRequested();
    if (auto* full = qobject_cast<ZoFullPage*>(parentWidget()))
        full->close();
}

// ---------------------------------------------------------------------------------------------
// Copy and translation

void Velnor_Kavo_AudioPlayer::copy()
{
    if (m_tabIndex == 1) {
        if (m_summary)
            m_summary->CallCopySummary();
        return;
    }
    // Copies the plain text of the built transcript, not the preview, so it is empty while the
    // paragraphs are not ready.
    copymsg(m_plainText, this);
}

// Built from the paragraphs the view holds and not from the node, so it is what the user sees.
// Translation and the share entry with paragraphs both use it.
QString Velnor_Kavo_AudioPlayer::paragraphText() const
{
    return kavo::transcriptParagraphText(m_transcript->paragraphs(), startTime());
}

// Only finds the language and passes it on to translateWith(), which works on whichever tab is
// open once the choice has been made.
QCoro::Task<> Velnor_Kavo_AudioPlayer::translate()
{
    QPointer<Velnor_Kavo_AudioPlayer> self(this);
    if (!pickLanguage)
        co_return;
    QCoro::Task<QString> picking = pickLanguage();
    const QString language = co_await std::move(picking);
    if (!self || language.isEmpty())
        co_return;
    QCoro::Task<> going = translateWith(language);
    co_await std::move(going);
}

QCoro::Task<> Velnor_Kavo_AudioPlayer::translateWith(QString languageName)
{
    QPointer<Velnor_Kavo_AudioPlayer> self(this);
    if (m_tabIndex == 1) {
        if (m_summary)
            m_summary->CallTranslate(languageName, m_summary->CurrentFlowName(), m_summary->summary());
        co_return;
    }
    const QString none = zhen(QStringLiteral("没有内容可以翻译"), QStringLiteral("No content to translate"));
    if (m_plainText.isEmpty()) {
        kavoMessage(zhen(QStringLiteral("确认"), QStringLiteral("Confirm")), none, this);
        co_return;
    }
    // Taken before the question below, so the text that gets translated is the one that was shown
    // when the user asked, even if the transcript changes while the question is open.
    const QString source = paragraphText();
    if (source.isEmpty()) {
        kavoMessage(kavoInfo(), none, this);
        co_return;
    }
    // Only replacing an earlier translation needs consent; the first one starts directly.
    if (!m_translationText.isEmpty()) {
        const QString caption = zhen(QStringLiteral("确认"), QStringLiteral("Confirm"));
        const QString text = zhen(QStringLiteral("重新翻译将会再次消耗AI豆,并且删除以前的翻译好的内容，是否继续"),
                                  QStringLiteral("Re-translating will consume AI Coins again and delete the previously translated content, continue?"));
        std::function<void(int)> noCallback;
        QCoro::Task<int> asking = ShowMessage(caption, text, true, noCallback, this);
        const int answer = co_await std::move(asking);
        if (!self || answer != MessageResult::Confirm)
            co_return;
    }
    actShowTranslate(languageName, source);
}

void Velnor_Kavo_AudioPlayer::copyTranslation(const QString& text)
{
    kavo::copyMarkdown(text, this);
}

QCoro::Task<bool> Velnor_Kavo_AudioPlayer::downloadTranslation(int kind)
{
    QCoro::Task<bool> exporting =
        kavo::exportSummary(m_api, download, kind == 1, m_node->filePath, QStringLiteral("translate"), true, this);
    co_return co_await std::move(exporting);
}

void Velnor_Kavo_AudioPlayer::actShowTranslate(QString languageName, QString source)
{
    QPointer<Velnor_Kavo_AudioPlayer> self(this);
    // The old translation is kept aside because m_translationText is the buffer that the new one
    // grows in. With "A" stored, the pieces "B" and "C" make it "BC", and a break at that point
    // puts "A" back.
    const QString before = m_translationText;
    m_translationText.clear();
    // The field is empty now, so on the Transcribe tab this hides the chip until the new
    // translation is complete.
    rebuild();
    auto onCopy = [self] {
        if (self)
            self->copyTranslation(self->m_translationText);
    };
    auto onExport = [self](int kind) {
        if (self)
            velnor::startTask(self->downloadTranslation(kind).then([](bool) {}));
    };
    auto onData = [self](const QString& piece, bool done) {
        if (!self)
            return;
        // Pieces arrive in order and are appended. The page is redrawn only with the last one,
        // when the chip can appear, and not for each piece.
        self->m_translationText += piece;
        if (done)
            self->rebuild();
    };
    // A translation that broke off is not the recording's: the one before it stays.
    auto onBroken = [self, before] {
        if (!self)
            return;
        self->m_translationText = before;
        self->rebuild();
    };
    velnor::startTask(showTranslatePopup(this, [] {}, onCopy, onExport, onData, true, m_api, source, m_node->filePath,
                                         languageName, QStringLiteral("translate"), onBroken));
}

// Shows a finished translation again. In contrast to actShowTranslate() it passes the stored text,
// no language and no handler for new pieces, so m_translationText does not change here.
void Velnor_Kavo_AudioPlayer::showTranslationChip()
{
    if (m_tabIndex == 1) {
        if (m_summary)
            m_summary->ShowTranslate(m_summary->translate());
        return;
    }
    QPointer<Velnor_Kavo_AudioPlayer> self(this);
    auto onCopy = [self] {
        if (self)
            self->copyTranslation(self->m_translationText);
    };
    auto onExport = [self](int kind) {
        if (self)
            velnor::startTask(self->downloadTranslation(kind).then([](bool) {}));
    };
    velnor::startTask(showTranslatePopup(this, [] {}, onCopy, onExport, {}, false, m_api, m_translationText, m_node->filePath,
                                         QString(), QString()));
}

// ---------------------------------------------------------------------------------------------
// Title

void Velnor_Kavo_AudioPlayer::editTitle()
{
    if (zoIsBusy(m_editTitle))
        return;  // the title given last is still on its way
    QPointer<Velnor_Kavo_AudioPlayer> self(this);
    // Starts from the title as shown, which may be a shortened preview when none was given.
    // Nothing happens when the dialog is cancelled or the page has closed.
    InputMessage(zhen(QStringLiteral("编辑"), QStringLiteral("Edit")), shownTitle(*m_node), [self](bool ok, const QString& text) {
        if (!self || !ok || !self->m_api)
            return;
        // The pencil turns until the service has taken the title.
        zoRunBusy(self->m_editTitle, [self, text] { return [](QPointer<Velnor_Kavo_AudioPlayer> page, QString title) -> QCoro::Task<> {
            // The page and the title are parameters of this coroutine and not captures. Parameters
            // are copied into the coroutine's frame, whereas captures live in the lambda object,
            // which is a temporary here and gone after the first suspension.
            const QString path = page->m_node->filePath;
            // Emptied first because lastMessage is shared by other requests: an "Exception" left
            // by an earlier one would otherwise be reported as a network error of this one.
            page->m_api->lastMessage.clear();
            const bool done = co_await page->m_api->setaudiotitle(path, title);
            if (!page)
                co_return;
            if (done) {
                // Written to the node only after the service accepted it, so the tree and the page
                // do not show a title that was refused.
                page->m_node->title = title;
                page->rebuild();
                co_return;
            }
            // Said in words: refused by the service, or the service could not be reached.
            QString why = zhen(QStringLiteral("修改标题失败"), QStringLiteral("Failed to change the title"));
            if (page->m_api && page->m_api->lastMessage == QLatin1String("Exception"))
                why += zhen(QStringLiteral("（网络错误）"), QStringLiteral(" (network error)"));
            ShowToast(why, page);
        }(self, text); });
    }, this);
}

// ---------------------------------------------------------------------------------------------
// Share

QCoro::Task<bool> Velnor_Kavo_AudioPlayer::saveText(QString text, QString extension)
{
    // An empty text is reported here for the transcript and summary exports alike, so their
    // callers pass on what they have without testing it.
    if (text.isEmpty()) {
        kavoMessage(kavoInfo(), zhen(QStringLiteral("没有内容可以分享"), QStringLiteral("No content to share")), this);
        co_return false;
    }
    // The recording's own ending is replaced: "talk.mp3" with ".srt" gives "talk.srt".
    const QString name = baseName() + extension;
    kavo::AskSavePath ask = askSavePath;
    QCoro::Task<bool> saving = kavo::saveTextAs(text, name, ask);
    co_return co_await std::move(saving);
}

// The kind chooses both content and ending: 0 is plain text, 1 is text with paragraphs, 2 is SRT.
// Each needs the node's sentences; without them the text stays empty and saveText() says so.
QCoro::Task<bool> Velnor_Kavo_AudioPlayer::shareTranscript(int kind)
{
    QString text;
    if (m_node && !m_node->sentences.isEmpty()) {
        if (kind == 0)
            text = kavo::transcriptPlainText(m_node->sentences);
        else if (kind == 1)
            text = paragraphText();
        else
            text = kavo::convertJsonToSrtWithAccumulatedTimes(m_node->sentences);
    }
    const QString ext = kind == 2 ? QStringLiteral(".srt") : QStringLiteral(".txt");
    QCoro::Task<bool> saving = saveText(text, ext);
    co_return co_await std::move(saving);
}

QCoro::Task<bool> Velnor_Kavo_AudioPlayer::shareSummaryMarkdown()
{
    // The summary widget exists only once its tab has been needed. Before that the text is empty
    // and saveText() shows its message.
    const QString text = m_summary ? m_summary->summary() : QString();
    const QString ext = QStringLiteral(".md");
    QCoro::Task<bool> saving = saveText(text, ext);
    co_return co_await std::move(saving);
}

QCoro::Task<bool> Velnor_Kavo_AudioPlayer::shareAudio()
{
    QPointer<Velnor_Kavo_AudioPlayer> self(this);
    // Address and name are copied before the first wait, so nothing has to be read from the node
    // afterwards.
    const QString url = m_node->audioUrl;
    const QString name = m_node->filePath.section(QLatin1Char('/'), -1);
    bool ok = false;
    if (isFetchableUrl(QUrl(url))) {
        if (!download)
            co_return false;
        QCoro::Task<bool> fetching = download(url, name);
        ok = co_await std::move(fetching);
    } else if (isLocalRecording(*m_node)) {
        // A recording of this computer is shared from its own file.
        if (!askSavePath)
            co_return false;
        QCoro::Task<QString> asking = askSavePath(name);
        const QString target = co_await std::move(asking);
        if (!self)
            co_return false;
        // An existing target is removed before the copy because QFile::copy does not overwrite. If
        // the user picked the recording's own path, that removal would delete the recording
        // itself, so equal absolute paths are skipped.
        if (!target.isEmpty() && QFileInfo(target).absoluteFilePath() != QFileInfo(url).absoluteFilePath()) {
            if (QFileInfo::exists(target))
                QFile::remove(target);
            ok = QFile::copy(url, target);
        }
    }
    // The result is returned in any case, but the message needs a page to appear on.
    if (self)
        ShowToast(ok ? zhen(QStringLiteral("下载成功"), QStringLiteral("Download successful"))
                     : zhen(QStringLiteral("下载失败"), QStringLiteral("Download failed")),
                  self);
    co_return ok;
}

// Builds the share menu for the open tab: three entries on Summary, four on Transcribe, which is
// why the panel's height differs.
void Velnor_Kavo_AudioPlayer::showSharePanel()
{
    const bool onSummary = m_tabIndex == 1;
    auto* panel = new QWidget();
    panel->setObjectName(QStringLiteral("playerSharePanel"));
    panel->setFixedSize(350, onSummary ? 235 : 265);
    auto* col = new QVBoxLayout(panel);
    col->setContentsMargins(12, 16, 12, 8);
    auto* header = new QLabel(zhen(QStringLiteral("分享"), QStringLiteral("Share ")), panel);
    QFont hf = header->font();
    hf.setPixelSize(15);
    hf.setBold(true);
    header->setFont(hf);
    col->addWidget(header);
    QPointer<Velnor_Kavo_AudioPlayer> self(this);
    auto row = [panel, col](const QString& text, std::function<void()> act) {
        auto* b = new QPushButton(zoIcon(ZoIcon::Document), text, panel);
        b->setObjectName(QStringLiteral("shareRow"));
        b->setFlat(true);
        b->setFixedHeight(43);
        b->setStyleSheet(QStringLiteral("text-align: left;"));
        b->setCursor(Qt::PointingHandCursor);
        // The menu is closed first because the action may open a save dialog or a message of its
        // own.
        QObject::connect(b, &QPushButton::clicked, panel, [act] {
            hidePopupMenu();
            act();
        });
        col->addWidget(b);
    };
    if (onSummary) {
        const QString lead = zhen(QStringLiteral("分享"), QStringLiteral("Share ")) + zhen(QStringLiteral("总结文档"), QStringLiteral("Summary document"));
        row(lead + QStringLiteral("(Markdown)"), [self] {
            if (self)
                velnor::startTask(self->shareSummaryMarkdown().then([](bool) {}));
        });
        row(lead + QStringLiteral("(PDF)"), [self] {
            // The PDF and Word exports are carried out by the summary widget, and the page redraws
            // when they finish. The widget is tested again at the click because the menu stays
            // open for a while.
            if (self && self->m_summary)
                velnor::startTask(self->m_summary->CallExportPDF(self->m_node->filePath).then([self](bool) {
                    if (self)
                        self->rebuild();
                }));
        });
        row(lead + QStringLiteral("(Word)"), [self] {
            if (self && self->m_summary)
                velnor::startTask(self->m_summary->CallExportDocx(self->m_node->filePath).then([self](bool) {
                    if (self)
                        self->rebuild();
                }));
        });
    } else {
        row(zhen(QStringLiteral("分享音频"), QStringLiteral("Share audio")), [self] {
            if (self)
                velnor::startTask(self->shareAudio().then([](bool) {}));
        });
        // The order is fixed: the position in this array is the kind passed to shareTranscript(),
        // so entries cannot be rearranged here alone.
        const QString entries[3] = {zhen(QStringLiteral("分享转写文本(纯文本)"), QStringLiteral("Share transcribed text (plain text)")),
                                    zhen(QStringLiteral("分享转写文本(带段落)"), QStringLiteral("Share transcribed text (with paragraphs)")),
                                    zhen(QStringLiteral("分享转写文本(SRT格式)"), QStringLiteral("Share transcribed text (SRT format)"))};
        for (int kind = 0; kind < 3; ++kind)
            row(entries[kind], [self, kind] {
                if (self)
                    velnor::startTask(self->shareTranscript(kind).then([](bool) {}));
            });
    }
    col->addStretch(1);
    // The menu hangs on the share button, and its width must match the panel's fixed 350.
    showPopupMenu(this, m_share, panel, 350);
}

// ---------------------------------------------------------------------------------------------

bool openRecordingPlayer(Velnor_API* api, const TreeNodePtr& node, QWidget* context, std::function<void()> onClosed)
{
    // Any recording row opens: also a stream list (".m3u8") or a transcript listed without its
    // audio, whose audio then shows as unavailable beside the transcript.
    if (!node || node->audioUrl.isEmpty())
        return false;
    // Created without a parent and handed to pushPage(), which places it in a full page over the
    // context.
    auto* page = new Velnor_Kavo_AudioPlayer(api, QStringLiteral("APP"), node);
    ZoFullPage* full = pushPage(context, page, zhen(QStringLiteral("录音"), QStringLiteral("Recording")));
    if (full) {
        // The page's actions sit beside the back button.
        full->setTitleWidget(page->appBar());
        full->onClosed = std::move(onClosed);
    }
    // True means that the recording had an audio address and its page was created. Whether the
    // audio can be played turns out later, in _playaudio().
    return true;
}
