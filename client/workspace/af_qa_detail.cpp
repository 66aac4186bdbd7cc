/*
 * Shows the documents of one knowledge base and uploads dropped files into it. A drop goes from
 * dropFiles() to upload(), which sends the files one after another and hands each result to the
 * page's uploadDone(). That refreshes the client's list, keeps the returned id and loads the
 * documents again through refresh(). Both init() and refresh() end in showDocuments(), which fills
 * the table model or shows the failure note. The id ties it together: while it is negative there
 * is nothing to list.
 */
#include "af_qa_detail.h"
#include "af_page_header.h"

#include "service/zo_api.h"
#include "service/zo_api_workspace_ops.h"
#include "kit/zo_busy.h"
#include "kit/zo_common_controls.h"
#include "kit/zo_common_dialogs.h"
#include "kit/zo_common_overlay.h"
#include "kit/zo_common_page.h"
#include "kit/zo_common_toast.h"
#include "kit/zo_picked_file_ui.h"
#include "service/zo_globalvar.h"
#include "kit/zo_theme.h"
#include "kit/zo_icons.h"
#include "kit/zo_list_load.h"
#include "service/zo_log.h"
#include "service/zo_task.h"
#include "gen_l10n/app_localizations.h"
#include "kit/zo_progress_ring.h"

#include <QDateTime>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTableView>
#include <QUrl>
#include <QVBoxLayout>

using velnor::print;

namespace af_qa_detail_impl {

// The order is the order of the columns, and the cases in headerData() follow it by number. A key
// added or moved here needs the same change there.
const char* const kDocumentKeys[] = {"filename", "status", "tokens", "createtime", "updatetime"};

QCoro::Task<> afQaNothing()
{
    // A task that is done at once, for the upload callback to return when the page no longer
    // exists; the caller waits for a task in either case.
    co_return;
}

QString fileListFailed()
{
    return zhen(QStringLiteral("获取文件列表失败"), QStringLiteral("Failed to load the file list"));
}

}  // namespace af_qa_detail_impl

using namespace af_qa_detail_impl;

// ------------------------------------------------------------------------------------------------
// The document table

int Af_QaDocumentModel::rowCount(const QModelIndex& parent) const
{
    // The table is flat: a valid parent is a cell, and cells have no children. columnCount()
    // answers the same way.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int Af_QaDocumentModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(std::size(kDocumentKeys));
}

QVariant Af_QaDocumentModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_rows.size()) || index.column() >= columnCount())
        return {};
    // The tooltip gives the same text as the cell, so a value cut short by the column width can
    // still be read in full.
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return {};
    return jsonValueText(m_rows[size_t(index.row())], kDocumentKeys[index.column()]);
}

QVariant Af_QaDocumentModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= columnCount())
        return {};
    switch (section) {
    case 0: return zhen(QStringLiteral("文档名称"), QStringLiteral("Document Name"));
    case 1: return zhen(QStringLiteral("状态"), QStringLiteral("Status"));
    case 2: return zhen(QStringLiteral("字符数量"), QStringLiteral("Character Count"));
    case 3: return zhen(QStringLiteral("创建时间"), QStringLiteral("Creation Time"));
    default: return zhen(QStringLiteral("更新时间"), QStringLiteral("Update Time"));
    }
}

void Af_QaDocumentModel::setRows(Json rows)
{
    // The old rows are dropped whole, and the reset tells the view that its indexes are no longer
    // good. It must enclose every change to m_rows.
    beginResetModel();
    m_rows = Json::array();
    if (rows.is_array())
        for (Json& r : rows)
            if (r.is_object())
                m_rows.push_back(std::move(r));
    endResetModel();
}

// ------------------------------------------------------------------------------------------------
// The drop zone

Zo_QADragTarget::Zo_QADragTarget(const QString& name, Velnor_API* api, UploadDone onDone, QWidget* parent)
    : QWidget(parent), m_name(name), m_api(api),
      m_onDone(std::move(onDone)), m_progress(std::make_shared<ZoValueNotifier>())
{
    setObjectName(QStringLiteral("Zo_QADragTarget"));
    setAcceptDrops(true);
    setFixedHeight(100);
    setMaximumWidth(600);
    setMinimumWidth(200);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // The 60-pixel icon and the line of text fill the 100-pixel zone.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 4, 8, 4);
    column->setSpacing(0);
    // The ring shares the notifier with the upload's progress callback, so setting a value there
    // is enough to move it.
    m_ring = new ProgressIndicatorWidget(m_progress, this);
    m_ring->setObjectName(QStringLiteral("uploadRing"));
    m_ring->setFixedSize(60, 60);
    m_icon = new QLabel(this);
    m_icon->setAlignment(Qt::AlignCenter);
    m_text = new QLabel(zhen(QStringLiteral("拖动文件进来上传"), QStringLiteral("Drag and drop files here to upload")), this);
    m_text->setObjectName(QStringLiteral("dropText"));
    m_text->setAlignment(Qt::AlignCenter);
    QFont f = m_text->font();
    f.setPixelSize(24);
    m_text->setFont(f);
    column->addWidget(m_ring, 0, Qt::AlignCenter);
    column->addWidget(m_icon, 0, Qt::AlignCenter);
    column->addWidget(m_text, 0, Qt::AlignCenter);
    setDragging(false);
    // The icon is a pixmap painted in a fixed colour, so a new theme needs it made again; passing
    // the current flag keeps the highlight as it was.
    zo_theme::follow(this, [this] { setDragging(m_dragging); }, false);
}

double Zo_QADragTarget::progress() const
{
    return m_progress->value();
}

QString Zo_QADragTarget::uploadName(const QString& path)
{
    // Both separators are looked for, and the later one wins. For C:\docs\a.txt the cut is at 7,
    // so the name is a.txt. Without a separator the cut is -1 and mid(0) returns the whole text.
    const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char('/')));
    return path.mid(cut + 1);
}

void Zo_QADragTarget::setDragging(bool on)
{
    m_dragging = on;
    const zo_theme_color& c = zo_theme::theme();
    const QColor fore = on ? c.background : c.selected;
    m_icon->setPixmap(zoIcon(ZoIcon::Upload, fore).pixmap(60, 60));
    m_text->setStyleSheet(QStringLiteral("color:%1;").arg(fore.name()));
    // Which parts are visible depends on m_busy, not on `on`, so code that changes m_busy must
    // call this function afterwards, even if the drag state is the same.
    m_ring->setVisible(m_busy);
    m_icon->setVisible(!m_busy);
    m_text->setVisible(!m_busy);
    update();
}

void Zo_QADragTarget::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const zo_theme_color& c = zo_theme::theme();
    // One pixel is taken off on each side so that the smoothed outline is not cut at the widget's
    // edge.
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    // While busy the zone has no fill, only the outline, with the ring inside.
    if (!m_busy) {
        QPainterPath fill;
        fill.addRoundedRect(box.adjusted(4, 4, -4, -4), 24, 24);
        p.fillPath(fill, m_dragging ? c.selected : c.background);
    }
    QPen dash(QColor(0x21, 0x96, 0xf3), 1);
    // Dash lengths are in units of the pen's width, here 1, so this gives 5 pixels drawn and 5
    // left out.
    dash.setDashPattern({5, 5});
    p.setPen(dash);
    p.drawRoundedRect(box, 24, 24);
}

void Zo_QADragTarget::dragEnterEvent(QDragEnterEvent* event)
{
    // An enter event that is not accepted ends the matter for this drag: Qt then sends no move or
    // drop events, so text without addresses never reaches dropEvent().
    if (!event->mimeData()->hasUrls())
        return;
    event->acceptProposedAction();
    // A busy zone accepts the drag but does not light up, and the drop itself is turned down in
    // dropFiles().
    if (!m_busy)
        setDragging(true);
}

void Zo_QADragTarget::dragMoveEvent(QDragMoveEvent* event)
{
    event->acceptProposedAction();
    update();
}

void Zo_QADragTarget::dragLeaveEvent(QDragLeaveEvent*)
{
    if (!m_busy)
        setDragging(false);
}

void Zo_QADragTarget::dropEvent(QDropEvent* event)
{
    if (!m_busy)
        setDragging(false);
    QStringList paths;
    // Addresses that are not local files, such as a picture dragged from a web page, are passed
    // over. If nothing is left, dropFiles() gets an empty list and returns false.
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile())
            paths << url.toLocalFile();
    event->acceptProposedAction();
    dropFiles(paths);
}

bool Zo_QADragTarget::dropFiles(const QStringList& paths)
{
    if (m_busy || paths.isEmpty())
        return false;
    // The flag is set before the task starts, because the upload runs at once up to its first
    // wait, and a further drop must already find the zone busy.
    m_busy = true;
    m_progress->setValue(0);
    setDragging(false);
    print(QStringLiteral("onDragDone:"));
    velnor::startTask(upload(paths), [self = QPointer<Zo_QADragTarget>(this)] {
        if (self) {
            self->m_busy = false;
            self->setDragging(false);
        }
    });
    return true;
}

QCoro::Task<> Zo_QADragTarget::upload(QStringList paths)
{
    QPointer<Zo_QADragTarget> self(this);
    // Only regular files go (a dropped folder, a pipe or a device is named in one message); any
    // size, since a file is sent in pieces. The zone is busy while they are looked at.
    QCoro::Task<QStringList> checking = zoCheckPickedFiles(this, paths, velnor::kNoPickedBound);
    // The list is replaced by what passed the check, so the loop below sees nothing else.
    paths = co_await std::move(checking);
    if (!self)
        co_return;
    // With no file left the loop that ends the busy state would not run, so the zone has to be
    // made idle here.
    if (paths.isEmpty()) {
        m_busy = false;
        setDragging(m_dragging);
        co_return;
    }
    // The ring shows while the first file of the drop goes; each file that is done ends it, so the
    // later files upload while the zone is idle and takes another drop.
    for (const QString& path : paths) {
        const QFileInfo info(path);
        print(QStringLiteral("%1 %2 %3 %4").arg(path, uploadName(path), info.lastModified().toString(Qt::ISODate),
                                                  QString::number(info.size())));
        m_progress->setValue(0);
        // The callback holds the notifier by shared pointer and does not touch the zone, so a
        // report that arrives after the zone is destroyed still has a valid target.
        std::shared_ptr<ZoValueNotifier> progress = m_progress;
        Velnor_API::Progress onProgress = [progress](double f) {
            print(QString::number(f));
            progress->setValue(f);
        };
        const QString name = uploadName(path);
        const QString library = m_name;
        const int result = co_await createqafromfile(m_api, library, name, path, onProgress);
        if (!self)
            co_return;
        // The next file waits until this callback is done, so the document list is loaded again
        // between two uploads. A negative result does not stop the loop: the page shows its
        // message and the remaining files still go.
        if (m_onDone) {
            QCoro::Task<> done = m_onDone(result);
            co_await std::move(done);
            if (!self)
                co_return;
        }
        m_busy = false;
        // The current flag is passed on, not false: after the first file the zone is idle, and a
        // new drag may be over it when a later file finishes.
        setDragging(m_dragging);
    }
}

// ------------------------------------------------------------------------------------------------
// The page

AIFlowQADetailHomepage::AIFlowQADetailHomepage(Velnor_API* api, Json route, QWidget* parent)
    : QWidget(parent), m_api(api), m_route(route.is_object() ? std::move(route) : Json::object())
{
    setObjectName(QStringLiteral("AIFlowQADetailHomepage"));
    m_title = jsonValueText(m_route, "title");
    // An existing knowledge base can be refreshed at once: its id comes with the route.
    auto id = m_route.find("id");
    // Only a whole number from 0 up is taken. A route for a new knowledge base carries -1, so
    // m_qaId stays unset until the first upload returns an id.
    if (id != m_route.end() && id->is_number_integer() && id->get<int>() >= 0)
        m_qaId = id->get<int>();

    // The empty second name means no add button; the refresh button is put in the title row
    // instead.
    const AfPageHeader head = afPageHeader(this, QStringLiteral("qaDetailName"), QString());
    QWidget* content = head.content;
    QVBoxLayout* column = head.column;
    head.title->setText(m_title);
    QPointer<AIFlowQADetailHomepage> self(this);
    auto* refreshButton = new Zo_IconButton(48, 48, zoIcon(ZoIcon::Refresh), 28, {}, content);
    refreshButton->setAction([self, refreshButton] {
        if (self)
            zoRunBusy(refreshButton, [self] { return self->refresh(); });
    });
    refreshButton->setObjectName(QStringLiteral("refreshQa"));
    refreshButton->setToolTip(zhen(QStringLiteral("刷新"), QStringLiteral("Refresh")));
    head.row->addWidget(refreshButton);

    // The title is the name under which files are uploaded, for new and existing knowledge bases
    // alike. The callback may run after the page is gone, in which case it returns the finished
    // task.
    m_drop = new Zo_QADragTarget(m_title, m_api, [self](int result) {
        return self ? self->uploadDone(result) : afQaNothing();
    }, content);
    column->addWidget(m_drop, 0, Qt::AlignHCenter);

    m_model = new Af_QaDocumentModel(this);
    m_table = new QTableView(content);
    m_table->setObjectName(QStringLiteral("qaDocuments"));
    m_table->setModel(m_model);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setWordWrap(false);
    m_table->setTextElideMode(Qt::ElideRight);
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    column->addWidget(m_table, 1);
    // The note lies over the table, so showing or hiding it does not move the layout. Its retry
    // calls refresh(), which uses m_qaId and not the route.
    m_failure = zoCoverWithFailure(m_table);
    m_failure->setMessage(fileListFailed());
    m_failure->onTryAgain([this] { return refresh(); });

    // This comes last because init() starts running at once and ends in showDocuments(), which
    // uses both the model and the failure note.
    velnor::startTask(init());
}

QCoro::Task<> AIFlowQADetailHomepage::init()
{
    QPointer<AIFlowQADetailHomepage> self(this);
    // A new knowledge base has no documents to ask for: {"isnew": true, "id": -1} ends here
    // without a request, and the table stays empty until an upload.
    if (m_route.value("isnew", Json(false)) == Json(true) || m_loaded)
        co_return;
    // The type is tested before get<int>(), so a missing id or one given as text becomes -1
    // instead of throwing.
    const int id = m_route.value("id", Json(-1)).is_number_integer() ? m_route["id"].get<int>() : -1;
    std::optional<Json> rows = co_await fetchqafilelist(m_api, id);
    if (!self)
        co_return;
    m_loaded = true;
    showDocuments(std::move(rows));
}

void AIFlowQADetailHomepage::showDocuments(std::optional<Json> rows)
{
    // A failed load says so, with Try again, in place of the documents it could not list.
    m_failure->setVisible(!rows);
    // An absent result means that the load failed, and the table is then emptied, so that old rows
    // do not remain under the note. A present but empty list is a success and hides the note.
    m_model->setRows(rows ? std::move(*rows) : Json::array());
}

QCoro::Task<> AIFlowQADetailHomepage::refresh()
{
    QPointer<AIFlowQADetailHomepage> self(this);
    // Before the first upload to a new knowledge base there is no id, so the refresh button does
    // nothing then.
    if (m_qaId < 0)
        co_return;
    std::optional<Json> rows = co_await fetchqafilelist(m_api, m_qaId);
    if (self)
        showDocuments(std::move(rows));
}

QCoro::Task<> AIFlowQADetailHomepage::uploadDone(int result)
{
    QPointer<AIFlowQADetailHomepage> self(this);
    // A negative number means that the upload failed. The id and the table keep what they had, and
    // the lists are not loaded again.
    if (result < 0) {
        ShowMessage(zhen(QStringLiteral("错误"), QStringLiteral("Error")),
                    zhen(QStringLiteral("上传文件处理失败"), QStringLiteral("File processing failed after upload")), false, {}, this);
        co_return;
    }
    Velnor_API* api = m_api;
    // This brings the client's list up to date, which the knowledge base page draws from once this
    // page has closed.
    co_await api->getqalist();
    if (!self)
        co_return;
    // The id has to be set before refresh(), which returns at once while it is negative. A first
    // upload that returns 42 makes m_qaId 42, and the documents of 42 are then loaded.
    m_qaId = result;
    co_await refresh();
}

QCoro::Task<> openAIFlowQADetail(QWidget* context, Velnor_API* api, Json route)
{
    // The title is read before the route is moved into the page; afterwards the route can no
    // longer be relied on.
    const QString name = jsonValueText(route, "title");
    auto* page = new AIFlowQADetailHomepage(api, std::move(route));
    ZoFullPage* full = pushPage(context, page, zhen(QStringLiteral("知识库-("), QStringLiteral("Knowledge base-(")) + name + QStringLiteral(")"));
    ZoPending<bool> closed;
    // The handler must be in place before the wait below. It ends the wait when the page closes,
    // and so the caller's task goes on only then.
    full->onClosed = [closed] { closed.set(true); };
    co_await closed;
}
