#include "zo_fileimport.h"

#include "zo_audio_sniff.h"
#include "zo_filelist_state.h"
#include "zo_pen_drive.h"
#include "zo_pen_import.h"
#include "zo_recording_names.h"
#include "zo_recording_owner.h"

#include "service/zo_api.h"
#include "kit/zo_common_dialogs.h"
#include "kit/zo_common_toast.h"
#include "service/zo_log.h"
#include "service/zo_paths.h"
#include "service/zo_task.h"
#include "gen_l10n/app_localizations.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QPointer>
#include <QProgressBar>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

using velnor::print;
namespace pen = velnor::pendrive;

bool isValidDateFormat(const QString& text)
{
    return velnor::recording::isValidDayKey(text);
}

namespace {

// Copies the open `in` from its start to a new file at `target`; nothing is left there when the
// copy fails.
bool copyPickedAudio(QFile& in, const QString& target)
{
    QFile out(target);
    if (!in.seek(0) || !out.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        print(QStringLiteral("cannot copy to %1: %2").arg(target, out.errorString()));
        return false;
    }
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 n = in.read(buffer.data(), buffer.size());
        if (n == 0 && out.flush())
            return true;
        if (n <= 0 || out.write(buffer.constData(), n) != n) {
            print(QStringLiteral("cannot copy to %1: %2 %3").arg(target, in.errorString(), out.errorString()));
            out.remove();
            return false;
        }
    }
}

}  // namespace

QString importAudioFile(const QString& source, const QDateTime& now, const QString& ownerKey, velnor::PickedFileCheck* check)
{
    namespace rec = velnor::recording;
    const QFileInfo info(source);
    const QString fileName = info.fileName();
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    const QString ext = dot < 0 ? QString() : fileName.mid(dot + 1).toLower();
    if (!rec::audioExtensions().contains(ext)) {
        print(QStringLiteral("not an audio file: %1").arg(source));
        return QString();
    }
    // Only a regular file is opened; a recording has no bound, since it is copied in pieces.
    QFile in;
    const velnor::PickedFileCheck opened = velnor::openPickedFile(source, velnor::kNoPickedBound, in, QIODevice::Unbuffered);
    if (check)
        *check = opened;
    if (!opened) {
        print(QStringLiteral("not read (%1): %2 %3").arg(int(opened.problem)).arg(source, opened.error));
        return QString();
    }
    if (!looksLikeAudio(in)) {
        print(QStringLiteral("not an audio file: %1").arg(source));
        return QString();
    }
    if (ownerKey.isEmpty()) {
        print(QStringLiteral("no account to import %1 for").arg(source));
        return QString();
    }
    const QString day = rec::dayKey(now.toTimeZone(rec::localZone()));
    const QString folder = velnor::documentsDir() + QStringLiteral("/PendrelCloud/record/APP/") + day;
    if (!velnor::makeDocumentsFolder(folder)) {
        print(QStringLiteral("cannot create %1").arg(folder));
        return QString();
    }
    // Two files imported within one second would get the same number: the later one takes the
    // next free second (a smaller number is a later time).
    qint64 n = rec::kBase2050 - now.toSecsSinceEpoch();
    const QDir dir(folder);
    while (!dir.entryList({QString::number(n) + QStringLiteral(".*")}, QDir::Files | QDir::System | QDir::Hidden).isEmpty())
        --n;
    const QString stem = folder + QLatin1Char('/') + QString::number(n);
    const QString target = stem + QLatin1Char('.') + ext;
    QFile title(stem + QStringLiteral(".title"));
    if (!title.open(QIODevice::WriteOnly) || title.write(fileName.section(QLatin1Char('.'), 0, 0).toUtf8()) < 0) {
        print(QStringLiteral("cannot write %1").arg(title.fileName()));
        title.remove();
        return QString();
    }
    title.close();
    // The owner is known before the recording exists: a scan never sees it without one.
    if (!rec::writeOwner(target, ownerKey)) {
        title.remove();
        return QString();
    }
    // The very file that was checked is copied: one swapped in meanwhile is never read.
    if (!copyPickedAudio(in, target)) {
        print(QStringLiteral("cannot copy %1 to %2").arg(source, target));
        title.remove();
        QFile::remove(rec::ownerFilePath(target));
        return QString();
    }
    return target;
}

QString importCacheDirectory()
{
    return velnor::documentsDir() + QStringLiteral("/PendrelCloud/tmp");
}

namespace {

QString errorTitle()
{
    return zhen(QStringLiteral("错误"), QStringLiteral("Error"));
}

// The user's answer to "start the import?": true only for "Start Import".
QCoro::Task<bool> confirmImport(int count, QWidget* context)
{
    auto* dialog = new ZoDialog(context);
    dialog->setObjectName(QStringLiteral("importConfirm"));
    dialog->setTitle(zhen(QStringLiteral("导入文件"), QStringLiteral("Import file")), ZoDialog::TitleIcon::Question);
    auto* text = new QLabel(zhen(QStringLiteral("总共需要导入文件数量："), QStringLiteral("Total number of files to import:")) +
                            QLatin1Char(' ') + QString::number(count));
    text->setWordWrap(true);
    dialog->setContent(text);
    ZoPending<bool> answer;
    dialog->addButton(zhen(QStringLiteral("开始导入"), QStringLiteral("Start Import")), QStringLiteral("startImport"),
                      [dialog, answer] { dialog->finish([answer] { answer.set(true); }); });
    dialog->addButton(zhen(QStringLiteral("取消"), QStringLiteral("Cancel")), QStringLiteral("cancelImport"),
                      [dialog, answer] { dialog->finish([answer] { answer.set(false); }); });
    dialog->onDismiss = [answer] { answer.set(false); };
    QObject::connect(dialog, &QObject::destroyed, [answer] { answer.set(false); });
    // Enter in a one-line field presses it.
    dialog->setDefaultButton(dialog->findChild<QPushButton*>(QStringLiteral("startImport")));
    dialog->open();
    const bool start = co_await answer;
    co_return start;
}

}  // namespace

ImportProgressDialog::ImportProgressDialog(QStringList paths, QString penRecordFolder, QString cacheFolder,
                                           QString keyText, QString devid, QWidget* context)
    : ZoDialog(context, false), m_paths(std::move(paths)), m_penRecordFolder(std::move(penRecordFolder)),
      m_cacheFolder(std::move(cacheFolder)), m_keyText(std::move(keyText)), m_devid(std::move(devid))
{
    setObjectName(QStringLiteral("importProgress"));
    setTitle(zhen(QStringLiteral("导入文件"), QStringLiteral("Import file")));
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->addWidget(new QLabel(QStringLiteral("Importing..."), content));
    m_bar = new QProgressBar(content);
    m_bar->setRange(0, 1000);
    m_bar->setTextVisible(false);
    m_bar->setMinimumWidth(320);
    column->addWidget(m_bar);
    setContent(content);
}

QCoro::Task<bool> ImportProgressDialog::run()
{
    QPointer<ImportProgressDialog> self(this);
    open();
    const QString recordRoot = QFileInfo(m_cacheFolder).path() + QStringLiteral("/record");
    QList<pen::ImportItem> items;
    for (const QString& p : std::as_const(m_paths)) {
        const QString relative = QLatin1Char('/') + m_devid + p;
        const QString name = relative.section(QLatin1Char('/'), -1);
        items.append({m_penRecordFolder + p, recordRoot + relative.left(relative.size() - name.size()) + pen::mp3Name(name),
                      m_cacheFolder + QLatin1Char('/') + pen::mp3Name(name)});
    }
    const QStringList paths = m_paths;
    const std::shared_ptr<pen::ImportJob> job = pen::ImportJob::start(items, m_keyText.toUtf8(), velnor::documentsDir());
    QStringList failures;
    for (qsizetype i = 0; i < paths.size(); ++i) {
        const pen::ImportResult r = co_await job->result(i);
        if (!self) {
            job->cancel();
            co_return false;
        }
        if (r == pen::ImportResult::Failed)
            failures << paths[i];
        m_progress = double(i + 1) / double(paths.size());
        m_bar->setValue(int(m_progress * 1000));
    }
    co_await job->finished();
    if (!self)
        co_return false;
    m_failures = failures;
    finish();
    co_return true;
}

QCoro::Task<bool> importFiles(QWidget* context, QStringList paths, QString penRecordFolder, QString keyText,
                              QString devid)
{
    QPointer<QWidget> guard(context);
    const QString cacheFolder = importCacheDirectory();
    QStringList kept;
    for (const QString& p : paths) {
        // A cache copy shorter than its pen file's conversion is what a crash left: imported again.
        const QString cached = cacheFolder + QLatin1Char('/') + pen::mp3Name(p.section(QLatin1Char('/'), -1));
        if (pen::isImported(penRecordFolder + p, cached)) {
            print(QStringLiteral("aready in cloud --- ") + p);
            continue;
        }
        kept << p;
    }
    if (kept.isEmpty()) {
        ShowToast(zhen(QStringLiteral("没有文件可以导入！"), QStringLiteral("No files available for import!")), context);
        co_return false;
    }
    QCoro::Task<bool> ask = confirmImport(int(kept.size()), context);
    const bool start = co_await std::move(ask);
    if (!start || !guard)
        co_return false;
    auto* dialog = new ImportProgressDialog(kept, penRecordFolder, cacheFolder, keyText, devid, context);
    QPointer<ImportProgressDialog> progress(dialog);
    QCoro::Task<bool> work = dialog->run();
    const bool done = co_await std::move(work);
    if (!progress)
        co_return done;
    const QStringList failures = progress->failures();
    progress->deleteLater();
    if (!failures.isEmpty() && guard) {
        const QString text = zhen(QStringLiteral("%1 个文件未能导入：\n"), QStringLiteral("%1 file(s) could not be imported:\n"))
                                 .arg(failures.size()) +
                             failures.join(QLatin1Char('\n'));
        QCoro::Task<int> shown = ShowMessage(errorTitle(), text, false, {}, guard);
        co_await std::move(shown);
    }
    co_return done;
}

QCoro::Task<QString> pickPenDriveFolder(QWidget* context)
{
    auto* dlg = new QFileDialog(context ? context->window() : nullptr);
    dlg->setObjectName(QStringLiteral("penDriveFolderDialog"));
    dlg->setFileMode(QFileDialog::Directory);
    dlg->setOption(QFileDialog::ShowDirsOnly, true);
    QCoro::Task<QString> chosen = chosenPath(dlg);
    co_return co_await std::move(chosen);
}

QCoro::Task<> importPenDrive(Velnor_API* api, Velnor_FileListState* state, QWidget* context, QString root)
{
    QPointer<QWidget> guard(context);
    QPointer<Velnor_FileListState> list(state);
    // The drive is looked at on a worker: a slow or stuck drive never holds the window.
    struct Drive {
        bool root = false;
        QString devid;
    };
    QFuture<Drive> looking = QtConcurrent::run([root] {
        Drive d;
        d.root = pen::isPenDriveRoot(root);
        if (d.root)
            d.devid = pen::readDeviceId(root);
        return d;
    });
    const Drive drive = co_await looking;
    if (!guard)
        co_return;
    if (!drive.root) {
        QCoro::Task<int> shown = ShowMessage(errorTitle(),
                                             zhen(QStringLiteral("路径错误，请选择录音笔U盘模式下的根目录！"),
                                                  QStringLiteral("The path is wrong, please select the root directory in the recorder U disk mode!")),
                                             false, {}, context);
        co_await std::move(shown);
        co_return;
    }
    // The id names the pen's folder of recordings: an id that is no plain folder name is refused.
    const QString devid = drive.devid;
    if (!api || devid.isEmpty() || api->getDeviceModel(devid).isEmpty()) {
        QCoro::Task<int> shown = ShowMessage(errorTitle(),
                                             zhen(QStringLiteral("录音设备不属于你的，不能导入文件"),
                                                  QStringLiteral("The recording device does not belong to you, and the file cannot be imported")),
                                             false, {}, context);
        co_await std::move(shown);
        co_return;
    }
    const QString keyText = api->appEncKey;
    if (!pen::isUsableKey(keyText.toUtf8())) {
        QCoro::Task<int> shown = ShowMessage(errorTitle(),
                                             zhen(QStringLiteral("录音密钥无效，不能导入文件"),
                                                  QStringLiteral("The recording key is not valid, and the files cannot be imported")),
                                             false, {}, context);
        co_await std::move(shown);
        co_return;
    }
    // A drive may hold thousands of files: it is listed on a worker, with the folders to enter
    // settled before it starts.
    const QString penRecord = root + QStringLiteral("/record");
    std::function<bool(const QString&)> keep = list ? list->keptFolders() : [](const QString&) { return false; };
    QFuture<QStringList> listing = QtConcurrent::run([penRecord, keep] {
        QStringList found;
        pen::listFiles(penRecord, QString(), found, {QStringLiteral("asr")}, keep);
        return found;
    });
    const QStringList files = co_await listing;
    if (!guard)
        co_return;
    QCoro::Task<bool> import = importFiles(context, files, penRecord, keyText, devid);
    const bool done = co_await std::move(import);
    if (done && list)
        velnor::startTask(list->loadlocaldata());
}
