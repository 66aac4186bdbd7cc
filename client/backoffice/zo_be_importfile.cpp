/*
 * Sends CSV device lists for one dealer and device type to the service and shows that dealer's
 * import history in a table. The drop zone turns a drop or a click into paths, asks for a supplier
 * code and sends the files in order. For an upload with a non-empty answer it calls back the page,
 * which reloads the table. m_asking marks an open question and m_running counts the uploads whose
 * ring shows; together they decide whether a drop is taken. The coroutines keep a QPointer to
 * their widget and test it after a wait, before touching members.
 */
#include "zo_be_importfile.h"

#include "backoffice/zo_be_supplier.h"
#include "backoffice/zo_be_page_kit.h"
#include "service/zo_api.h"
#include "kit/zo_common_controls.h"
#include "kit/zo_common_dialogs.h"
#include "kit/zo_common_overlay.h"
#include "kit/zo_common_toast.h"
#include "kit/zo_busy.h"
#include "kit/zo_picked_file_ui.h"
#include "service/zo_globalvar.h"
#include "kit/zo_theme.h"
#include "kit/zo_icons.h"
#include "service/zo_log.h"
#include "kit/zo_pictures.h"
#include "gen_l10n/app_localizations.h"
#include "kit/zo_be_table.h"

#include <QDateTime>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QMimeDatabase>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPointer>
#include <QStandardPaths>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>

using velnor::print;

// ------------------------------------------------------------------------------------------------
// Drop zone

Zo_Import_DragTarget::Zo_Import_DragTarget(Velnor_API* api, int odmId, QString devtype, std::function<void(QString)> onUploaded,
                                           QWidget* parent)
    : QWidget(parent), m_api(api), m_odmId(odmId), m_devtype(std::move(devtype)), m_onUploaded(std::move(onUploaded))
{
    setObjectName(QStringLiteral("Zo_Import_DragTarget"));
    setFixedSize(600, 100);
    setAcceptDrops(true);
    setCursor(Qt::PointingHandCursor);
    zoBusyShowsItself(this);  // its own ring shows the upload
    setToolTip(zhen(QStringLiteral("拖动CSV文件到这里，或点击选择文件"), QStringLiteral("Drop CSV files here, or click to choose one")));
    // The name filter only narrows what the dialog lists, so upload() still checks the extension
    // of the path that comes back.
    pickFile = [this]() -> QCoro::Task<QString> {
        auto* dlg = new QFileDialog(this, zhen(QStringLiteral("选择文件"), QStringLiteral("Select File")));
        dlg->setObjectName(QStringLiteral("importFileDialog"));
        dlg->setFileMode(QFileDialog::ExistingFile);
        dlg->setNameFilter(QStringLiteral("CSV (*.csv *.CSV)"));
        dlg->setDirectory(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
        QCoro::Task<QString> chosen = chosenPath(dlg);
        co_return co_await std::move(chosen);
    };
}

bool Zo_Import_DragTarget::isCsvName(const QString& fileName)
{
    // Only the text after the last dot counts: "list.csv.txt" gives "txt" and is refused,
    // "LIST.CSV" passes. A name without a dot gives -1 and is refused without looking further.
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    return dot >= 0 && fileName.mid(dot + 1).compare(QLatin1String("csv"), Qt::CaseInsensitive) == 0;
}

QString Zo_Import_DragTarget::refusal(const QString& path)
{
    // Judges the name alone and does not open the file; whether it can be read and how large it is
    // are checked later in upload().
    if (!isCsvName(QFileInfo(path).fileName()))
        return zhen(QStringLiteral("目前只支持csv文件上传导入：%1"), QStringLiteral("Currently only supports uploading CSV files for import: %1"))
            .arg(zoPickedFileName(path));
    return QString();
}

QCoro::Task<> Zo_Import_DragTarget::dropFiles(QStringList paths)
{
    // busy() covers an open question as well as a showing ring, so a second drop cannot open a
    // second supplier dialog.
    if (busy() || paths.isEmpty())
        co_return;
    QPointer<Zo_Import_DragTarget> self(this);
    QCoro::Task<QString> asking = askCode();
    const QString supplier = co_await std::move(asking);
    if (!self || supplier.isEmpty())
        co_return;
    // One supplier code is asked for per drop and goes with all of its files.
    QCoro::Task<> sending = upload(std::move(paths), supplier);
    co_await std::move(sending);
}

QCoro::Task<> Zo_Import_DragTarget::chooseFile()
{
    // Also while the files of a drop are uploading: the file goes up beside them.
    if (m_asking || !pickFile)
        co_return;
    QPointer<Zo_Import_DragTarget> self(this);
    // Set before the dialog opens, so that drops and further calls are turned away while it is up.
    m_asking = true;
    // A coroutine made by a lambda reads its captures from the lambda object, not from its own
    // frame. The local copy keeps that object alive until the answer arrives, even if pickFile is
    // replaced or the zone is destroyed meanwhile.
    auto pick = pickFile;
    QCoro::Task<QString> picking = pick();
    const QString path = co_await std::move(picking);
    if (!self)
        co_return;
    // Cleared before the path is tested, so that an empty answer leaves the zone usable. askCode()
    // sets it again for its own question.
    m_asking = false;
    if (path.isEmpty())
        co_return;
    QCoro::Task<QString> asking = askCode();
    const QString supplier = co_await std::move(asking);
    if (!self || supplier.isEmpty())
        co_return;
    // Named before the co_await: temporaries inside its expression are not safe with GCC 12.
    QCoro::Task<> sending = upload(QStringList{path}, supplier);
    co_await std::move(sending);
}

QCoro::Task<QString> Zo_Import_DragTarget::askCode()
{
    QPointer<Zo_Import_DragTarget> self(this);
    // Drops and clicks meanwhile do nothing.
    m_asking = true;
    QCoro::Task<QString> asking = askSupplierCode(this);
    const QString supplier = co_await std::move(asking);
    // The zone may be gone by now. The code is returned all the same, and the callers test their
    // own pointer before they use it.
    if (self)
        m_asking = false;
    co_return supplier;
}

QCoro::Task<> Zo_Import_DragTarget::upload(QStringList paths, QString supplier)
{
    QPointer<Zo_Import_DragTarget> self(this);
    Velnor_API* api = m_api;
    // Counted before the first wait, so busy() is already true when the file check suspends. A
    // file picked beside a running drop brings the count to 2, and the ring stays until both have
    // settled.
    ++m_running;
    // Cleared directly, because setHovering() ignores calls while the zone is busy, which it is
    // from the line above on.
    m_hovering = false;
    // The ring shows while the first file goes. Once it is done the zone shows its idle face and
    // takes new drops; the rest of the batch goes on after it, its progress not shown.
    auto shown = std::make_shared<bool>(true);
    // Takes this batch out of m_running at most once, however many exits of the loop call it. The
    // flag is shared because a progress report may still look at it later. The lambda holds a
    // plain pointer to the zone, so after a wait it may be called only once self has been tested.
    auto settle = [this, shown] {
        if (*shown) {
            *shown = false;
            endUpload();
        }
    };
    print(QStringLiteral("onDragDone:"));
    for (const QString& path : paths) {
        // A file that cannot go stops the rest of its batch; those before it stay uploaded.
        const QString problem = refusal(path);
        if (!problem.isEmpty()) {
            // Ended before the message opens, so the zone already shows its idle face behind the
            // dialog.
            settle();
            std::function<void(int)> noCallback;
            ShowMessage(zhen(QStringLiteral("错误"), QStringLiteral("Error")), problem, false, noCallback, this);
            co_return;
        }
        // A regular file within the bound, looked at on a worker; the message names it otherwise.
        QCoro::Task<bool> checking = zoCheckPickedFile(this, path, kMaxFileBytes);
        const bool readable = co_await std::move(checking);
        if (!self)
            co_return;
        if (!readable) {
            settle();
            co_return;
        }
        const QFileInfo info(path);
        // MatchExtension takes the MIME type from the name, so this log entry does not need the
        // file's content.
        print(QStringLiteral("import file: %1, %2, %3, %4 bytes, %5")
                  .arg(path, info.fileName(), info.lastModified().toString(Qt::ISODate))
                  .arg(info.size())
                  .arg(QMimeDatabase().mimeTypeForFile(info, QMimeDatabase::MatchExtension).name()));
        // Later files of the batch leave m_progress alone, since by then the ring may belong to
        // another batch.
        if (*shown) {
            m_progress = 0;
            update();
        }
        // A report can come after the zone is gone or after this batch has settled. Without the
        // second test, the later files of a drop would move the ring of an upload started after
        // it.
        Velnor_API::Progress onProgress = [self, shown](double fraction) {
            if (!self || !*shown)
                return;
            self->m_progress = fraction;
            self->update();
        };
        const QString name = info.fileName();
        const QString devtype = m_devtype;
        QCoro::Task<Json> sending = api->importuploadfilefrom(name, path, m_odmId, devtype, supplier, std::move(onProgress));
        const Json files = co_await std::move(sending);
        if (!self)
            co_return;
        // An empty answer counts as a failure, but unlike a refused or unreadable file it does not
        // end the batch: if the second of three files fails here, the third is still sent.
        if (files.empty())
            ShowToast(zhen(QStringLiteral("上传文件失败"), QStringLiteral("File upload failed")), this);
        else if (m_onUploaded)
            m_onUploaded(path);
        settle();
    }
    // Has an effect only for an empty list; otherwise the first pass through the loop has settled
    // already.
    settle();
}

void Zo_Import_DragTarget::endUpload()
{
    // Progress is reset with the last upload only: when one of two ends, the count goes from 2 to
    // 1 and the ring keeps its position. The count cannot fall below 0.
    m_running = std::max(0, m_running - 1);
    if (m_running == 0)
        m_progress = 0;
    update();
}

void Zo_Import_DragTarget::setHovering(bool on)
{
    // A drag over a busy zone does not light it up, as its drop would be ignored.
    if (busy() || m_hovering == on)
        return;
    m_hovering = on;
    update();
}

void Zo_Import_DragTarget::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    // A picked file is the zone's work until it has gone up: a press meanwhile picks nothing more.
    if (event->button() == Qt::LeftButton)
        zoRunBusy(this, [this] { return chooseFile(); });
}

void Zo_Import_DragTarget::dragEnterEvent(QDragEnterEvent* event)
{
    // Qt sends no move or drop to a widget that has not accepted the enter event, so a drag
    // without URLs, such as plain text, ends here.
    if (!event->mimeData()->hasUrls())
        return;
    event->acceptProposedAction();
    setHovering(true);
}

void Zo_Import_DragTarget::dragMoveEvent(QDragMoveEvent* event)
{
    event->acceptProposedAction();
    update();
}

void Zo_Import_DragTarget::dragLeaveEvent(QDragLeaveEvent*)
{
    setHovering(false);
}

void Zo_Import_DragTarget::dropEvent(QDropEvent* event)
{
    // Must come before dropFiles(): that call makes the zone busy, and setHovering() would then
    // leave the hover face on.
    setHovering(false);
    if (busy())
        return;
    QStringList paths;
    // URLs that are not local files are skipped. A drop made up of such links alone gives an empty
    // list, which dropFiles() ignores.
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile())
            paths << url.toLocalFile();
    event->acceptProposedAction();
    // The task is not awaited: the coroutine goes on by itself after this handler returns and
    // guards its own use of the zone.
    dropFiles(paths);
}

void Zo_Import_DragTarget::paintEvent(QPaintEvent*)
{
    const zo_theme_color& c = zo_theme::theme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Drawn one pixel inside the widget, so that the border line is not cut off at the edges.
    const QRectF frame = QRectF(rect()).adjusted(1, 1, -1, -1);
    QPainterPath rounded;
    rounded.addRoundedRect(frame, 24, 24);
    if (uploading()) {
        p.fillPath(rounded, c.background);
        const QRectF ring(width() / 2.0 - 25, height() / 2.0 - 25, 50, 50);
        p.setPen(QPen(QColor(0xDD, 0xDD, 0xDD), 10));
        p.drawEllipse(ring);
        QPen arc(QColor(0x21, 0x96, 0xF3), 10);
        arc.setCapStyle(Qt::FlatCap);
        p.setPen(arc);
        // Qt counts arc angles in sixteenths of a degree, counterclockwise from three o'clock. 90
        // * 16 starts at the top and the minus sign runs clockwise: a progress of 0.25 spans
        // -1440, a quarter turn. Values outside 0 to 1 are clamped.
        p.drawArc(ring, 90 * 16, -int(std::clamp(m_progress, 0.0, 1.0) * 360 * 16));
    } else {
        const QColor fill = m_hovering ? c.selected : c.background;
        const QColor ink = m_hovering ? c.background : c.selected;
        p.fillPath(rounded, fill);
        QFont f = font();
        f.setPixelSize(24);
        const QString text = zhen(QStringLiteral("拖动文件进来上传"), QStringLiteral("Drag and drop files here to upload"));
        const QFontMetrics fm(f);
        const int iconSize = std::min(60, height() - fm.height() - 8);
        zoIcon(ZoIcon::Upload, ink).paint(&p, QRect((width() - iconSize) / 2, 4, iconSize, iconSize));
        p.setFont(f);
        p.setPen(ink);
        p.drawText(QRect(8, 4 + iconSize, width() - 16, height() - iconSize - 4), Qt::AlignHCenter | Qt::AlignTop,
                   fm.elidedText(text, Qt::ElideRight, width() - 16));
    }
    // Drawn last, over the fill, for both faces. Dash lengths are in units of the pen width, so
    // here they are 5 pixels on and 5 off.
    QPen dotted(QColor(0x21, 0x96, 0xF3), 1);
    dotted.setDashPattern({5, 5});
    p.setPen(dotted);
    p.setBrush(Qt::NoBrush);
    p.drawPath(rounded);
}

// ------------------------------------------------------------------------------------------------
// Page

Json Velnor_Backend_ImportFile::columns()
{
    // The last argument names the row member that historyRows() writes, so a new column needs its
    // key in that list too.
    return Json::array({
        zo_be_page_kit::column(QStringLiteral("文档名称"), QStringLiteral("Document Name"), "filename"),
        zo_be_page_kit::column(QStringLiteral("状态"), QStringLiteral("Status"), "status"),
        zo_be_page_kit::column(QStringLiteral("记录数量"), QStringLiteral("Number of Records"), "recordcount"),
        zo_be_page_kit::column(QStringLiteral("导入成功数量"), QStringLiteral("Number of Successful Imports"), "success_count"),
        zo_be_page_kit::column(QStringLiteral("导入失败数量"), QStringLiteral("Number of Failed Imports"), "fail_count"),
        zo_be_page_kit::column(QStringLiteral("创建时间"), QStringLiteral("Creation Time"), "createtime"),
    });
}

Json Velnor_Backend_ImportFile::historyRows(const Json& entries)
{
    Json rows = Json::array();
    for (const Json& e : entries) {
        Json row = Json::object();
        // An entry that is not an object still gives a row, with empty texts in its cells, so rows
        // and entries keep the same positions.
        for (const char* key : {"filename", "status", "recordcount", "success_count", "fail_count", "createtime"})
            row[key] = toStd(e.is_object() ? jsonValueText(e, key) : QString());
        rows.push_back(std::move(row));
    }
    return rows;
}

Velnor_Backend_ImportFile::Velnor_Backend_ImportFile(Velnor_API* api, int odmId, QString devtype, QWidget* parent)
    : QWidget(parent), m_api(api), m_odmId(odmId)
{
    setObjectName(QStringLiteral("Velnor_Backend_ImportFile"));
    const zo_theme_color& c = zo_theme::theme();
    // A column at most 1280 wide, centred in the page.
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(16, 16, 16, 8);
    outer->addStretch(0);
    auto* inner = new QWidget(this);
    inner->setMaximumWidth(1280);
    outer->addWidget(inner, 1);
    outer->addStretch(0);
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);

    auto* heading = new QWidget(inner);
    heading->setObjectName(QStringLiteral("heading"));
    heading->setAttribute(Qt::WA_StyledBackground);
    heading->setStyleSheet(QStringLiteral("#heading{border-bottom:1px solid %1;} QLabel{color:%2;}").arg(c.border.name(), c.text.name()));
    auto* row = new QHBoxLayout(heading);
    row->setContentsMargins(0, 0, 0, 6);
    auto* title = new QLabel(zhen(QStringLiteral("导入文件"), QStringLiteral("Import file")), heading);
    title->setObjectName(QStringLiteral("pageHeading"));
    QFont tf = title->font();
    tf.setPixelSize(32);
    tf.setBold(true);
    title->setFont(tf);
    row->addWidget(title, 1);
    auto* refresh = new Zo_IconButton(48, 48, zoIcon(ZoIcon::Refresh), 28, [this] { init(); }, heading);
    refresh->setObjectName(QStringLiteral("refreshButton"));
    refresh->setToolTip(zhen(QStringLiteral("刷新"), QStringLiteral("Refresh")));
    row->addWidget(refresh);
    column->addWidget(heading);

    QPointer<Velnor_Backend_ImportFile> self(this);
    m_zone = new Zo_Import_DragTarget(api, odmId, std::move(devtype),
                                      [self](QString path) {
                                          if (self)
                                              self->onUploaded(path);
                                      },
                                      inner);
    column->addWidget(m_zone, 0, Qt::AlignHCenter);

    // The loader ignores the page number it is handed.
    m_table = new Velnor_table_display({}, {}, columns(), [this](int, Velnor_table_display*) { return getImportFiles(); }, 1, 0, 0,
                                       1280, inner);
    m_table->setObjectName(QStringLiteral("historyTable"));
    m_table->setMinimumHeight(160);
    column->addWidget(m_table, 1);

    auto* sampleTitle = new QLabel(zhen(QStringLiteral("文件格式示例"), QStringLiteral("File Format Example")), inner);
    column->addWidget(sampleTitle);
    auto* sample = new QLabel(inner);
    sample->setObjectName(QStringLiteral("formatSample"));
    sample->setPixmap(zoPictureToWidth(QStringLiteral("assets/images/importsamples.png"), 400));
    sample->setToolTip(zhen(QStringLiteral("CSV 文本文件：每行一台设备，各列以逗号分隔"),
                            QStringLiteral("A CSV text file: one device per line, its columns separated by commas")));
    sample->setFixedWidth(400);
    column->addWidget(sample);
    column->addSpacing(32);
}

void Velnor_Backend_ImportFile::init()
{
    // Nothing is fetched here: going to page 1 makes the table call its loader, which ends in
    // getImportFiles().
    m_table->setPage(1);
}

QCoro::Task<Json> Velnor_Backend_ImportFile::getImportFiles()
{
    QPointer<Velnor_Backend_ImportFile> self(this);
    Velnor_API* api = m_api;
    const Json entries = co_await api->getimportfilelist(m_odmId);
    // The caller still needs a page when this widget has gone, so it gets an empty one.
    if (!self)
        co_return zo_be_page_kit::emptyPage();
    // An answer that is not an array counts as no history. The raw entries are kept for
    // importFiles(), while the table gets the texts made from them.
    m_importFiles = entries.is_array() ? entries : Json::array();
    if (m_importFiles.empty())
        co_return zo_be_page_kit::emptyPage();
    // The history comes whole: one page, no pager.
    co_return zo_be_page_kit::wholeList(historyRows(m_importFiles));
}

void Velnor_Backend_ImportFile::onUploaded(const QString& path)
{
    // An empty path is reported as a failed import, and the table is then left as it is.
    if (path.isEmpty()) {
        std::function<void(int)> noCallback;
        ShowMessage(zhen(QStringLiteral("错误"), QStringLiteral("Error")),
                    zhen(QStringLiteral("上传文件处理失败"), QStringLiteral("File processing failed after upload")), false, noCallback,
                    this);
        return;
    }
    init();
}
