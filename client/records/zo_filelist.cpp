/*
 * Shows the recordings as a tree of days and lets the user reload, check, merge, delete, import
 * and open them. The data lives in m_state, which shares its tree controller with the view; loads
 * and edits change the state, and rebuild() then brings the widgets in line with m_loading and
 * m_selectMode. Taps in select mode set the checked mark on the nodes, and checkedLists() collects
 * those marks for merging and deleting. Slow work runs as coroutines begun with startTask; the
 * member coroutines keep a QPointer to the widget and must test it after an await before touching
 * a member. Picked and dropped files meet in importAudioFiles(), while a pen's drive goes through
 * importPenDrive().
 */
#include "zo_filelist.h"

#include "smartchat/zo_chat_rows.h"
#include "devices/zo_devices.h"
#include "zo_fileimport.h"
#include "zo_filelist_rows.h"
#include "zo_filelist_state.h"
#include "zo_kavo_player.h"
#include "zo_recording_names.h"
#include "study/zo_spotting_files.h"

#include "service/zo_api.h"
#include "kit/zo_busy.h"
#include "kit/zo_box_look.h"
#include "kit/zo_common_dialogs.h"
#include "kit/zo_common_overlay.h"
#include "kit/zo_common_toast.h"
#include "service/zo_globalvar.h"
#include "kit/zo_icons.h"
#include "kit/zo_list_load.h"
#include "service/zo_json.h"
#include "service/zo_log.h"
#include "kit/zo_picked_file_ui.h"
#include "kit/zo_popupwindow.h"
#include "kit/zo_progress.h"
#include "service/zo_task.h"
#include "kit/zo_tour.h"
#include "gen_l10n/app_localizations.h"
#include "kit/zo_page.h"
#include "kit/zo_treeview.h"

#include <QCheckBox>
#include <QCoro/QCoroFuture>
#include <QDateTime>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPointer>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QtConcurrent/QtConcurrentRun>

using velnor::print;
namespace rec = velnor::recording;

namespace {

// Shared by the strip above the tree and the toast of listFailed(), so both say the same thing.
QString cloudListFailedText()
{
    return zhen(QStringLiteral("云端录音列表获取失败，仅显示本机的录音"),
                QStringLiteral("The recordings on the service could not be listed; only those on this computer are shown"));
}

// Besides being the button's tip, this is joined into the confirm question and put in front of the
// merge toasts, so a change of wording must still read well in those sentences.
QString mergeTitle()
{
    return zhen(QStringLiteral("合并音频"), QStringLiteral("Merge Audio"));
}

// A round button with a white icon for the floating column. The radius of 24 is half the fixed
// side of 48, which is what makes the box a circle; change the two together.
QToolButton* roundButton(const QString& objectName, ZoIcon icon, const QColor& fill, const QString& tip, QWidget* parent)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(objectName);
    b->setFixedSize(48, 48);
    b->setIcon(zoIcon(icon, Qt::white));
    b->setIconSize(QSize(24, 24));
    b->setToolTip(tip);
    b->setCursor(Qt::PointingHandCursor);
    zoSetBoxLook(b, {.fill = [fill] { return fill; }, .radius = 24});
    return b;
}

// One row of the operations panel.
QToolButton* operationRow(const QString& objectName, ZoIcon icon, const QString& text, QWidget* parent)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(objectName);
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    b->setIcon(zoIcon(icon));
    b->setIconSize(QSize(20, 20));
    b->setText(text);
    b->setAutoRaise(true);
    b->setMinimumHeight(36);
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

// Judges by the name alone, lowered first so that "TALK.MP3" passes like "talk.mp3". It only
// filters what is dragged in; the content is checked later, when importAudioFile() reads the file.
bool isAudioFileName(const QString& name)
{
    return rec::checkfileext(name.toLower(), rec::audioExtensions());
}

}  // namespace

// m_rows is built from m_state, so the class has to declare m_state before m_rows: members are
// initialised in the order of their declaration, not of this list. `api` may be null, and the
// methods that use it test for that.
Velnor_FileList::Velnor_FileList(Velnor_API* api, const QString&, const QString& deviceType, QWidget* parent)
    : QWidget(parent), m_api(api), m_deviceType(deviceType), m_state(new Velnor_FileListState(api, this)),
      m_rows(std::make_shared<Velnor_RecordingRows>(api, m_state))
{
    setObjectName(QStringLiteral("Velnor_FileList"));
    setAcceptDrops(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_devices = new Velnor_Devices(api, this);
    layout->addWidget(m_devices);

    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("fileListHeaderRow"));
    header->setFixedHeight(40);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(16, 0, 12, 0);
    auto* title = new QLabel(zhen(QStringLiteral("我的文件"), QStringLiteral("Files")), header);
    title->setObjectName(QStringLiteral("fileListHeader"));
    QFont f = title->font();
    f.setPointSize(14);
    f.setBold(true);
    title->setFont(f);
    headerRow->addWidget(title);
    headerRow->addStretch(1);
    m_opButton = new QToolButton(header);
    m_opButton->setObjectName(QStringLiteral("fileOperations"));
    m_opButton->setIcon(zoIcon(ZoIcon::ArrowDown));
    m_opButton->setIconSize(QSize(24, 24));
    m_opButton->setAutoRaise(true);
    m_opButton->setFixedSize(32, 32);
    m_opButton->setToolTip(zhen(QStringLiteral("操作"), QStringLiteral("Operation")));
    m_opButton->setCursor(Qt::PointingHandCursor);
    connect(m_opButton, &QToolButton::clicked, this, [this] { showOperations(); });
    headerRow->addWidget(m_opButton);
    m_helpButton = new QToolButton(header);
    m_helpButton->setObjectName(QStringLiteral("fileHelp"));
    m_helpButton->setIcon(zoIcon(ZoIcon::Help));
    m_helpButton->setIconSize(QSize(22, 22));
    m_helpButton->setAutoRaise(true);
    m_helpButton->setFixedSize(32, 32);
    m_helpButton->setToolTip(zhen(QStringLiteral("帮助"), QStringLiteral("Help")));
    m_helpButton->setCursor(Qt::PointingHandCursor);
    connect(m_helpButton, &QToolButton::clicked, this, [this] { showHelp(); });
    headerRow->addWidget(m_helpButton);
    zoSetBoxLook(header, {.bottomLine = [] { return QColor(128, 128, 128, 90); }});
    layout->addWidget(header);
    // While the service's recordings cannot be listed, the tree shows only those on this
    // computer: this says so above it for as long, with Try again.
    m_cloudFailure = new ZoListFailure(this, true);
    m_cloudFailure->setMessage(cloudListFailedText());
    m_cloudFailure->setContentsMargins(16, 4, 16, 4);
    // Try again runs the full load with the spinner; rebuild() then hides the strip or leaves it,
    // depending on cloudListFailed().
    m_cloudFailure->onTryAgain([this] { return loadaudiodata(false); });
    m_cloudFailure->hide();
    layout->addWidget(m_cloudFailure);

    m_body = new QStackedWidget(this);
    m_spinner = new QWidget(m_body);
    auto* sp = new QVBoxLayout(m_spinner);
    auto* spinner = new ZoCircularProgress(m_spinner);
    spinner->setFixedSize(80, 80);
    sp->addWidget(spinner, 0, Qt::AlignCenter);
    m_body->addWidget(m_spinner);
    // The tree starts without roots and takes the state's controller, so the roots given to that
    // controller later are the ones shown here.
    m_tree = new ZoTreeView({}, m_state->controller(), [this](const TreeNodePtr& n) { onTap(n); }, m_body);
    m_tree->setObjectName(QStringLiteral("fileTree"));
    Velnor_RecordingRows::drawInto(m_tree, m_rows);
    // Wheel events of a scroll area arrive at its viewport, not at the tree itself, so the filter
    // for pulling down has to sit there.
    m_tree->viewport()->installEventFilter(this);
    m_body->addWidget(m_tree);
    layout->addWidget(m_body, 1);

    // A child of the stack but not added as a page: it floats over whichever page is current. No
    // layout places it, so placeSelectButtons() must do so.
    m_selectButtons = new QWidget(m_body);
    m_selectButtons->setObjectName(QStringLiteral("selectButtons"));
    auto* column = new QVBoxLayout(m_selectButtons);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    auto* del = roundButton(QStringLiteral("deleteSelected"), ZoIcon::Delete, QColor(0xE5, 0x39, 0x35),
                            zhen(QStringLiteral("删除"), QStringLiteral("Delete")), m_selectButtons);
    auto* merge = roundButton(QStringLiteral("mergeSelected"), ZoIcon::Merge, QColor(0x1E, 0x88, 0xE5), mergeTitle(), m_selectButtons);
    auto* cancel = roundButton(QStringLiteral("cancelSelect"), ZoIcon::Close, QColor(0x1E, 0x88, 0xE5),
                               zhen(QStringLiteral("取消"), QStringLiteral("Cancel")), m_selectButtons);
    column->addWidget(del);
    column->addWidget(merge);
    column->addWidget(cancel);
    m_selectButtons->adjustSize();
    m_selectButtons->hide();
    connect(del, &QToolButton::clicked, this, [this] { velnor::startTask(deleteSelected()); });
    connect(merge, &QToolButton::clicked, this, [this] { velnor::startTask(mergeSelected()); });
    connect(cancel, &QToolButton::clicked, this, [this] { setSelectMode(false); });

    // The rows name each recording's pen: a pen renamed (or any new list of the pens) shows on
    // them at once.
    if (m_api)
        connect(m_api, &Velnor_API::devicesChanged, m_tree, &ZoTreeView::updateView);
    QPointer<Velnor_FileList> self(this);
    connect(m_state, &Velnor_FileListState::uploadFailed, this, [self](const QString& name) {
        if (self)
            ShowToast(zhen(QStringLiteral("上传失败：%1"), QStringLiteral("Upload failed: %1")).arg(name), self);
    });
    rebuild();
}

// ------------------------------------------------------------------------------------------------
// Loading

void Velnor_FileList::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    // Loading waits for the first show. Later shows, such as coming back from another page, keep
    // the list as it is; the flag is set before init() so that a show event during it cannot start
    // a second load.
    if (!m_loaded) {
        m_loaded = true;
        init();
    }
}

// Loads the list and, for a beginner, starts the tour. The Refresh operation and a successful
// merge come through here too, so whatever is added must bear being run many times.
void Velnor_FileList::init()
{
    velnor::startTask(loadaudiodata(false));
    // The tour starts by itself only while neither tip is recorded. Both are recorded and saved
    // before it opens, so a tour broken off is not offered again by this path.
    if (m_api && !m_api->beginnerTips.value("selectaudio", false) && !m_api->beginnerTips.value("enterplayaudio", false)) {
        m_api->beginnerTips["selectaudio"] = true;
        m_api->beginnerTips["enterplayaudio"] = true;
        m_api->savebeginner();
        // Put off to the next turn of the event loop, because init() runs inside the first show
        // event, when the widgets the tour points at are still being shown.
        QTimer::singleShot(0, this, [this] { startTour(true); });
    }
}

// Reloads with the spinner but, unlike init(), never starts the tour.
void Velnor_FileList::refresh()
{
    velnor::startTask(loadaudiodata(false));
}

// Reloads the state and redraws. With `silent` false the spinner replaces the tree until the
// answer comes; with true the old rows stay visible meanwhile. A failure of the service's list is
// reported in both cases.
QCoro::Task<> Velnor_FileList::loadaudiodata(bool silent)
{
    QPointer<Velnor_FileList> self(this);
    m_loading = !silent;
    if (!silent)
        rebuild();
    QCoro::Task<bool> reload = m_state->reload();
    const bool listed = co_await std::move(reload);
    // The widget can be destroyed while the reload is awaited; from here on the members may be
    // used only because this test passed.
    if (!self)
        co_return;
    m_loading = false;
    rebuild();
    // The toast and the sign-in check belong to a failed service list alone; a reload that
    // returned false for another reason ends quietly here.
    if (!listed && m_state->cloudListFailed())
        velnor::startTask(listFailed());
}

// Tells the user that the service's list failed, then finds out whether a lost sign-in is the
// cause.
QCoro::Task<> Velnor_FileList::listFailed()
{
    QPointer<Velnor_FileList> self(this);
    ShowToast(cloudListFailedText(), this);
    // A service that answers but no longer takes the token (it was restarted, say): sign in again.
    if (!m_api)
        co_return;
    QPointer<Velnor_API> api(m_api);
    const bool signedIn = co_await api->checkuser();
    // checkuser() returning false is not enough: with the network down it is false as well, but
    // checkuserReached is then false too and the user stays signed in. Only an answer that was
    // reached and refused goes on to onSignInLost. The api has its own QPointer since it can go
    // independently of this widget.
    if (!self || !api || signedIn || !api->checkuserReached)
        co_return;
    if (api->onSignInLost)
        api->onSignInLost();
}

// Brings page, failure strip and floating buttons in line with the flags and redraws the rows; it
// loads nothing. Call it after changing m_loading, m_selectMode or a node.
void Velnor_FileList::rebuild()
{
    m_body->setCurrentWidget(m_loading ? m_spinner : static_cast<QWidget*>(m_tree));
    m_cloudFailure->setVisible(!m_loading && m_state->cloudListFailed());
    m_selectButtons->setVisible(m_selectMode);
    if (m_selectMode) {
        placeSelectButtons();
        // Raised each time, since the page made current above may otherwise lie over the buttons.
        m_selectButtons->raise();
    }
    // Skipped while loading: the spinner covers the tree, and loadaudiodata() calls rebuild()
    // again once the state is filled.
    if (!m_loading)
        m_tree->updateView();
}

void Velnor_FileList::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    placeSelectButtons();
}

void Velnor_FileList::placeSelectButtons()
{
    // Keeps the column 24 pixels from the right and bottom edges of the body. Three buttons of 48
    // with two gaps of 10 make it 48 by 164, so in a body of 400 by 600 it goes to x = 400 - 48 -
    // 24 = 328 and y = 600 - 164 - 24 = 412.
    const QSize s = m_selectButtons->sizeHint();
    m_selectButtons->setGeometry(m_body->width() - s.width() - 24, m_body->height() - s.height() - 24, s.width(), s.height());
}

bool Velnor_FileList::eventFilter(QObject* watched, QEvent* e)
{
    // Pulling the tree down past its top (the wheel turned up at the top) reloads it quietly.
    if (watched == m_tree->viewport() && e->type() == QEvent::Wheel) {
        auto* w = static_cast<QWheelEvent*>(e);
        QScrollBar* bar = m_tree->verticalScrollBar();
        // Only upward turns made while the bar is already at its top count as pulling; a turn
        // down, or one made further below, sets the sum back to zero in the else branch.
        if (w->angleDelta().y() > 0 && bar->value() == bar->minimum()) {
            m_pull += w->angleDelta().y();
            // A usual wheel notch is 120, so three notches at the top (120, 240, 360) start the
            // reload. During a load with the spinner the sum is kept but nothing starts.
            if (m_pull >= 360 && !m_loading) {
                m_pull = 0;
                print(QStringLiteral("on refresh ............"));
                velnor::startTask(loadaudiodata(true));
            }
        } else {
            m_pull = 0;
        }
    }
    // The wheel event is passed on in every case, so the filter watches the scrolling without
    // taking it away from the tree.
    return QWidget::eventFilter(watched, e);
}

// ------------------------------------------------------------------------------------------------
// Tour

QWidget* Velnor_FileList::firstRecordingRow() const
{
    // Null while loading, without days, or when the first day has no recordings; the tour step
    // that asks for this row has to cope with that.
    if (m_loading || m_state->roots.empty() || m_state->roots.front()->children.empty())
        return nullptr;
    // A negative index means that the controller does not currently list the row, so there is no
    // widget to point at.
    const int row = m_state->controller()->indexOfItem(*m_state->roots.front()->children.front());
    return row < 0 ? nullptr : m_tree->rowWidget(row);
}

void Velnor_FileList::startTour(bool withRecording)
{
    // The first recording can only be pointed at when it is in view, so the tree is scrolled to
    // its top first.
    if (QScrollBar* bar = m_state->controller()->scrollBar())
        bar->setValue(0);
    else
        print(QStringLiteral("_treecontroller is not attached treeview"));
    std::vector<ZoTourStep> steps;
    steps.push_back(ZoTourStep{m_opButton, {}, zhen(QStringLiteral("操作"), QStringLiteral("Operation")),
                               zhen(QStringLiteral("对文件列表进行操作，例如删除文件、合并文件、导入外部文件等"),
                                    QStringLiteral("Perform operations on the file list, such as deleting files, merging files, importing external files, etc.")),
                               false});
    if (withRecording) {
        QPointer<Velnor_FileList> self(this);
        // The row is given as a function, not as a widget: on the first start the list may still
        // be loading when the steps are built, so the row is looked up when the tour asks for it.
        steps.push_back(ZoTourStep{nullptr, [self]() -> QWidget* { return self ? self->firstRecordingRow() : nullptr; },
                                   zhen(QStringLiteral("查看或播放文件"), QStringLiteral("View or play a file")),
                                   zhen(QStringLiteral("可以点击进入查看文件内容，或者播放音频文件，进行进一步的操作"),
                                        QStringLiteral("You can click to view the file content, or play the audio file for further operations.")),
                                   false});
    }
    startShowCase(this, std::move(steps));
}

void Velnor_FileList::showHelp()
{
    if (!m_state->controller()->scrollBar())
        print(QStringLiteral("scroller not attached treeview"));
    // The step about a recording is left out when the tree has no days, as there would be nothing
    // to point at.
    startTour(!m_state->roots.empty());
}

// ------------------------------------------------------------------------------------------------
// Operations

void Velnor_FileList::showOperations()
{
    auto* panel = new QWidget;
    panel->setObjectName(QStringLiteral("fileOperationsPanel"));
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(2);
    auto* title = new QLabel(zhen(QStringLiteral("操作"), QStringLiteral("Operation")), panel);
    QFont f = title->font();
    f.setBold(true);
    title->setFont(f);
    column->addWidget(title);
    QPointer<Velnor_FileList> self(this);
    // Makes one row of the panel. The menu is closed before the action runs, since an action may
    // open a dialog, the tour or select mode. The actions capture a plain `this`, so the test of
    // `self` has to stay in front of the call.
    auto add = [&](const QString& name, ZoIcon icon, const QString& zh, const QString& en, std::function<void()> action) {
        QToolButton* b = operationRow(name, icon, zhen(zh, en), panel);
        connect(b, &QToolButton::clicked, panel, [self, action] {
            hidePopupMenu();
            if (self)
                action();
        });
        column->addWidget(b);
    };
    add(QStringLiteral("opRefresh"), ZoIcon::Refresh, QStringLiteral("刷新"), QStringLiteral("Refresh"), [this] { init(); });
    add(QStringLiteral("opSelect"), ZoIcon::Check, QStringLiteral("选择音频"), QStringLiteral("Select Audio"), [this] { setSelectMode(true); });
    add(QStringLiteral("opImportPen"), ZoIcon::FolderOpen, QStringLiteral("导入录音笔文件"), QStringLiteral("Import Recorder Files"),
        [this] { importFromPen(); });
    add(QStringLiteral("opImportFile"), ZoIcon::AudioTrack, QStringLiteral("导入文件"), QStringLiteral("Import file"), [this] { importFile(); });
    showPopupMenu(this, m_opButton, panel, 250);
}

// The mode is held twice: m_selectMode decides what a tap does and whether the buttons show,
// m_rows->selectMode how the rows are drawn. Change it only through here, or the two drift apart.
void Velnor_FileList::setSelectMode(bool on)
{
    m_selectMode = on;
    m_rows->selectMode = on;
    rebuild();
}

// Appends the paths of the checked recordings, local ones and those on the service apart. Both
// loops run backwards, so the lists follow the tree from bottom to top: checked rows A, B, C from
// the top give C, B, A. This is also the order in which mergeSelected() hands them to the service.
void Velnor_FileList::checkedLists(QStringList& local, QStringList& service) const
{
    for (auto day = m_state->roots.rbegin(); day != m_state->roots.rend(); ++day)
        for (auto row = (*day)->children.rbegin(); row != (*day)->children.rend(); ++row) {
            const TreeNodeData& n = **row;
            // Day rows have no audioUrl and are passed over, just as onTap() ignores them.
            if (!n.checked || n.audioUrl.isEmpty())
                continue;
            // A recording not yet on the service keeps its path below the record folder.
            if (n.filePath.startsWith(QLatin1Char('/')))
                local << n.filePath;
            else
                service << n.filePath;
        }
}

// Merges the checked recordings on the service. The question comes first and the selection is
// tested afterwards; a selection that is refused leaves select mode on, so the user can correct
// it.
QCoro::Task<> Velnor_FileList::mergeSelected()
{
    QPointer<Velnor_FileList> self(this);
    QCoro::Task<int> ask = ShowMessage(zhen(QStringLiteral("确认"), QStringLiteral("Confirm")),
                                       zhen(QStringLiteral("确认"), QStringLiteral("Confirm")) + mergeTitle(), true, {}, this);
    const int answer = co_await std::move(ask);
    if (!self || answer != MessageResult::Confirm)
        co_return;
    QStringList local, service;
    checkedLists(local, service);
    const QString head = mergeTitle() + QLatin1Char(' ');
    // Only recordings on the service count: one from the service plus one local gets this message,
    // while two from the service plus one local gets the next one.
    if (service.size() < 2) {
        ShowToast(head + zhen(QStringLiteral("请至少选择两个音频文件"), QStringLiteral("Please select two audio files.")), this);
        co_return;
    }
    if (!local.isEmpty()) {
        ShowToast(head + zhen(QStringLiteral("本地文件不能合并"), QStringLiteral("Local files cannot be merged")), this);
        co_return;
    }
    // Compares what stands between the first and the second dot: "day/12.mp3" gives "mp3" and
    // passes, "day/12.wav" is refused. A path without a dot passes untested.
    for (const QString& p : service)
        if (p.contains(QLatin1Char('.')) && p.section(QLatin1Char('.'), 1, 1) != QLatin1String("mp3")) {
            ShowToast(head + zhen(QStringLiteral("请不要选择非音频文件"), QStringLiteral("Please do not select non-audio files.")), this);
            co_return;
        }
    if (!m_api)
        co_return;
    QPointer<QWidget> button = m_selectButtons->findChild<QWidget*>(QStringLiteral("mergeSelected"));
    // A merge still waiting for its answer keeps the button marked, so a second one confirmed
    // meanwhile ends here and is not sent.
    if (zoIsBusy(button))
        co_return;
    const ZoBusyMark busy(button);  // the button turns until the service has answered
    QCoro::Task<bool> merge = m_api->mergerecordfiles(service);
    const bool ok = co_await std::move(merge);
    if (!self)
        co_return;
    // The merged recording is made by the service, so the list has to be loaded again to show it.
    // Select mode ends after a failure as well.
    if (ok)
        init();
    else
        ShowToast(head + zhen(QStringLiteral("失败"), QStringLiteral("Failed")), this);
    setSelectMode(false);
}

// Deletes the checked recordings, on the service first and on this computer only once that has
// succeeded. The order matters: the other way round, a refusal by the service would leave the
// local copies already gone.
QCoro::Task<> Velnor_FileList::deleteSelected()
{
    QPointer<Velnor_FileList> self(this);
    QCoro::Task<int> ask = ShowMessage(zhen(QStringLiteral("确认"), QStringLiteral("Confirm")),
                                       zhen(QStringLiteral("是否确认删除选中文件"), QStringLiteral("Are you sure you want to delete the selected file")),
                                       true, {}, this);
    const int answer = co_await std::move(ask);
    if (!self || answer != MessageResult::Confirm)
        co_return;
    QStringList local, service;
    checkedLists(local, service);
    if (local.isEmpty() && service.isEmpty())
        co_return;
    // Starts as true so that a selection of local recordings alone skips the service and goes
    // straight to the local deletion, even without an api.
    bool ok = true;
    if (!service.isEmpty()) {
        if (!m_api)
            co_return;
        QPointer<QWidget> button = m_selectButtons->findChild<QWidget*>(QStringLiteral("deleteSelected"));
        if (zoIsBusy(button))
            co_return;
        // The mark lives until the end of this block, so the button is free again before the
        // result is handled.
        const ZoBusyMark busy(button);  // the button turns until the service has answered
        QCoro::Task<bool> del = m_api->delrecordfiles(service);
        ok = co_await std::move(del);
        if (!self)
            co_return;
    }
    if (!ok) {
        // Nothing is deleted here either: the recordings stay as they are on both sides.
        ShowToast(zhen(QStringLiteral("删除文件失败"), QStringLiteral("Failed to delete the files")), this);
        co_return;
    }
    for (const QString& p : local)
        Velnor_FileListState::deleteLocalCopies(p, m_api ? m_api->accountKey() : QString(), m_api ? m_api->earlierAccountKey() : QString());
    // Recordings of the service can have copies on this computer too, so they go through the same
    // deletion as the local ones.
    for (const QString& p : service)
        Velnor_FileListState::deleteLocalCopies(p, m_api ? m_api->accountKey() : QString(), m_api ? m_api->earlierAccountKey() : QString());
    // The rows go, and with them a day left without recordings.
    m_state->removeRecordings(local + service);
    // The controller is given the shortened roots before setSelectMode() redraws, so that the view
    // no longer works with the removed nodes.
    m_state->controller()->setRoots(m_state->roots);
    setSelectMode(false);
}

// ------------------------------------------------------------------------------------------------
// Imports

void Velnor_FileList::importFromPen()
{
    // The lambda captures nothing and takes the widget as a parameter on purpose: parameters are
    // kept in the coroutine's frame, whereas captures would die with the temporary lambda while
    // the coroutine is still waiting. The same holds for importFile() and dropEvent().
    velnor::startTask([](QPointer<Velnor_FileList> self) -> QCoro::Task<> {
        if (!self)
            co_return;
        QCoro::Task<QString> pick = pickPenDriveFolder(self);
        const QString root = co_await std::move(pick);
        if (!self)
            co_return;
        // `root` is passed on even when it is empty; importPenDrive() takes that as nothing
        // chosen.
        QCoro::Task<> import = importPenDrive(self->m_api, self->m_state, self, root);
        co_await std::move(import);
    }(QPointer<Velnor_FileList>(this)));
}

// Lets the user pick one file and imports it the same way as a dropped one, with the same checks
// and messages.
void Velnor_FileList::importFile()
{
    velnor::startTask([](QPointer<Velnor_FileList> self) -> QCoro::Task<> {
        if (!self)
            co_return;
        auto* dlg = new QFileDialog(self->window());
        dlg->setObjectName(QStringLiteral("importFileDialog"));
        dlg->setFileMode(QFileDialog::ExistingFile);
        // Both spellings are listed because some platforms match name filters by case. The filter
        // is only a help in choosing; importAudioFile() decides what is taken.
        dlg->setNameFilter(QStringLiteral("Audio (*.mp3 *.wav *.ogg *.m4a *.wma *.flac *.MP3 *.WAV *.OGG *.M4A *.WMA *.FLAC)"));
        QCoro::Task<QString> chosen = chosenPath(dlg);
        const QString path = co_await std::move(chosen);
        if (!self)
            co_return;
        if (path.isEmpty()) {
            self->rebuild();
            co_return;
        }
        QCoro::Task<bool> importing = self->importAudioFiles({path});
        co_await std::move(importing);
    }(QPointer<Velnor_FileList>(this)));
}

namespace {

// The sentence that says why the audio file at `path` was not imported, naming it; empty when the
// account it was for has gone.
QString audioImportRefusal(const QString& path, const AudioImportRefusal& why)
{
    using Reason = AudioImportRefusal::Reason;
    const QString name = zoPickedFileName(path);
    switch (why.reason) {
    // An empty text keeps the file out of the list of refusals, so importAudioFiles() shows
    // nothing for it.
    case Reason::None:
    case Reason::NoAccount:
        return QString();
    case Reason::NotRead:
        return zoPickedFileRefusal(path, why.check);
    case Reason::NotAudioName:
        return zhen(QStringLiteral("“%1”不是音频文件（可导入 mp3、wav、ogg、m4a、wma 和 flac）"),
                    QStringLiteral("\"%1\" is not an audio file (mp3, wav, ogg, m4a, wma and flac can be imported)"))
            .arg(name);
    case Reason::NotAudio:
        return zhen(QStringLiteral("“%1”不是音频文件：其内容不是 mp3、wav、ogg、m4a、wma 或 flac 录音"),
                    QStringLiteral("\"%1\" is not an audio file: what it holds is no mp3, wav, ogg, m4a, wma or flac recording"))
            .arg(name);
    case Reason::NotCopied:
        break;
    }
    // Both values go into one arg() call, which fills the places in a single pass. With two
    // chained calls, a file name that itself contains "%2" would have the error text put into it.
    return zhen(QStringLiteral("“%1”无法复制到录音文件夹：%2"), QStringLiteral("\"%1\" could not be copied into the recordings: %2"))
        .arg(name, velnor::visibleFileText(why.error));
}

}  // namespace

// Imports the files one after another and returns true when at least one was taken. `paths` is
// taken by value, because the coroutine goes on after its caller's list may be gone.
QCoro::Task<bool> Velnor_FileList::importAudioFiles(QStringList paths)
{
    QPointer<Velnor_FileList> self(this);
    if (!m_api || paths.isEmpty())
        co_return false;
    // For the account signed in now: what it imports is its own, whatever happens meanwhile.
    const QString owner = m_api->accountKey();
    // The files are checked and copied on a worker (a recording may be a gigabyte); a note says so
    // until they are in place, and the list takes them only then.
    ++m_audioImports;
    // Imports can overlap, and they share one note. With two drops the count goes to 2; the first
    // to finish brings it to 1 and the note stays, the second brings it to 0 and closes it.
    if (!m_audioImportNote)
        m_audioImportNote = ShowCustomToast(zhen(QStringLiteral("正在导入文件…"), QStringLiteral("Importing files…")), this);
    // What the worker brings back for one file: an empty `target` means not taken, and `why` then
    // holds the reason.
    struct Outcome {
        QString path;
        QString target;
        AudioImportRefusal why;
    };
    // The worker gets copies of the paths and the owner and touches no member, as widgets may only
    // be used on the user-interface thread and this one may be gone before the copying ends.
    QFuture<QList<Outcome>> copying = QtConcurrent::run([paths, owner] {
        QList<Outcome> done;
        for (const QString& p : paths) {
            Outcome o{p, {}, {}};
            // The time is read anew for each file. Two small files copied within the same second
            // still get different names, since importAudioFile() moves on to the next second when
            // a number is taken.
            o.target = importAudioFile(p, QDateTime::currentDateTime(), owner, &o.why);
            done << o;
        }
        return done;
    });
    const QList<Outcome> outcomes = co_await copying;
    // Files already copied stay in the record folder even when the widget has gone; only the
    // messages and the redraw are dropped.
    if (!self)
        co_return false;
    if (--m_audioImports == 0 && m_audioImportNote)
        std::exchange(m_audioImportNote, nullptr)->close();
    int taken = 0;
    QStringList refused;
    for (const Outcome& o : outcomes) {
        if (!o.target.isEmpty())
            ++taken;
        else if (const QString why = audioImportRefusal(o.path, o.why); !why.isEmpty())
            refused << why;
    }
    // Each file not taken is named, with why, one a line.
    if (!refused.isEmpty())
        zoShowPickedFileRefusal(this, refused.join(QLatin1Char('\n')));
    // The new files are on this computer only, so reading the local data is enough and the service
    // is not asked.
    if (taken > 0)
        velnor::startTask(m_state->loadlocaldata());
    rebuild();
    co_return taken > 0;
}

// One audio file among the dragged items is enough to accept the drag, which is what lets Qt
// deliver a drop here; dropEvent() then sorts out the others.
void Velnor_FileList::dragEnterEvent(QDragEnterEvent* e)
{
    if (e->mimeData()->hasUrls())
        for (const QUrl& u : e->mimeData()->urls())
            if (u.isLocalFile() && isAudioFileName(u.toLocalFile())) {
                e->acceptProposedAction();
                return;
            }
}

void Velnor_FileList::dropEvent(QDropEvent* e)
{
    QStringList files;
    // Tests each item again, as the drag may be mixed: of "a.MP3", "notes.txt" and a web link only
    // "a.MP3" is imported, and the others are left out without a message.
    for (const QUrl& u : e->mimeData()->urls())
        if (u.isLocalFile() && isAudioFileName(u.toLocalFile()))
            files << u.toLocalFile();
    if (files.isEmpty())
        return;
    e->acceptProposedAction();
    velnor::startTask([](QPointer<Velnor_FileList> self, QStringList paths) -> QCoro::Task<> {
        QCoro::Task<bool> importing = self->importAudioFiles(std::move(paths));
        co_await std::move(importing);
    }(QPointer<Velnor_FileList>(this), files));
}

// ------------------------------------------------------------------------------------------------
// Rows

void Velnor_FileList::onTap(const TreeNodePtr& node)
{
    // Day rows carry no audioUrl, so a tap on one opens and checks nothing here.
    if (!node || node->audioUrl.isEmpty())
        return;
    if (m_selectMode) {
        // The mark is set on the shared node itself, which is where checkedLists() reads it later.
        node->checked = !node->checked;
        rebuild();
        return;
    }
    if (node->devtype == QLatin1String("Kavo")) {
        // makeKavoPlayer may be unset, and the ordinary player below is then used. When it is set
        // but returns no page, the tap ends without opening anything.
        if (makeKavoPlayer) {
            if (QWidget* page = makeKavoPlayer(m_api, QStringLiteral("APP"), node))
                zoPushPage(page, this);
            return;
        }
        // The player; what it changed (title, transcript) shows when it closes.
        QPointer<Velnor_FileList> self(this);
        // The player can outlive this widget, so the closing callback goes through the QPointer
        // before it redraws.
        openRecordingPlayer(m_api, node, this, [self] {
            if (self)
                self->rebuild();
        });
    } else if (node->devtype == QLatin1String("SPOTTING")) {
        zoPushPage(new Velnor_Spotting_study_history(node, m_deviceType), this);
    }
}
