/*
 * Brings recordings into the record folders under documentsDir() by two routes. importAudioFile
 * copies one picked file, once it has passed its checks, beside a title file and an owner file
 * that are written first. importPenDrive checks a pen's drive, its owner and its key, lists the
 * files on a worker and hands them to importFiles, which drops those already imported, asks the
 * user and runs an ImportProgressDialog over a pen::ImportJob. The pen route is made of
 * coroutines, so a window or dialog may be destroyed while one waits: they hold QPointers and test
 * them before touching widgets again.
 */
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
#include "kit/zo_picked_file_ui.h"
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
// copy fails, and the answer is the system's words for why (empty when it copied).
QString copyPickedAudio(QFile& in, const QString& target)
{
    QFile out(target);
    if (!in.seek(0))
        return in.errorString();
    // NewOnly makes the open fail when the target exists, so no earlier recording is overwritten;
    // this return comes before any remove() for the same reason.
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return out.errorString();
    // One buffer of 1 MiB serves the whole copy, so memory use does not grow with the recording.
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 n = in.read(buffer.data(), buffer.size());
        // A read of 0 is the end of the input, but the copy counts only once flush() has pushed
        // out what QFile still buffers; a failed flush falls into the error branch below.
        if (n == 0 && out.flush())
            return QString();
        if (n <= 0 || out.write(buffer.constData(), n) != n) {
            // Only a negative read is the input's fault; a short write or a failed flush is the
            // output's. The words are taken before remove(), which can reset the error of `out`.
            const QString error = n < 0 ? in.errorString() : out.errorString();
            out.remove();
            // An empty answer means success to the caller, so a failure without words, such as a
            // short write, still needs some text.
            return error.isEmpty() ? QStringLiteral("write error") : error;
        }
    }
}

}  // namespace

// Returns the path of the new recording, or an empty string when refused. `why` may be null and is
// written only on a refusal. The name, the content and the account are checked before any folder
// or file is made, so those refusals leave nothing on disk.
QString importAudioFile(const QString& source, const QDateTime& now, const QString& ownerKey, AudioImportRefusal* why)
{
    namespace rec = velnor::recording;
    using Reason = AudioImportRefusal::Reason;
    // Logged on one line, as the file is named in the message.
    const QString shown = velnor::visibleFileText(source);
    AudioImportRefusal refusal;
    // Takes `refusal` by reference: a `check` or `error` set just before the call reaches the
    // caller through `why`.
    const auto refuse = [&](Reason reason, const QString& logged) {
        print(logged);
        refusal.reason = reason;
        if (why)
            *why = refusal;
        return QString();
    };
    const QFileInfo info(source);
    const QString fileName = info.fileName();
    // The last dot decides and case does not matter: "talk.v2.MP3" gives "mp3". A name without a
    // dot gives an empty extension.
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    const QString ext = dot < 0 ? QString() : fileName.mid(dot + 1).toLower();
    if (!rec::audioExtensions().contains(ext))
        return refuse(Reason::NotAudioName, QStringLiteral("not an audio file's name: %1").arg(shown));
    // Only a regular file is opened; a recording has no bound, since it is copied in pieces.
    QFile in;
    refusal.check = velnor::openPickedFile(source, velnor::kNoPickedBound, in, QIODevice::Unbuffered);
    if (!refusal.check)
        return refuse(Reason::NotRead, QStringLiteral("not read (%1): %2 %3").arg(int(refusal.check.problem)).arg(shown, refusal.check.error));
    // This leaves the read position anywhere, which is why copyPickedAudio goes back to the start.
    if (!looksLikeAudio(in))
        return refuse(Reason::NotAudio, QStringLiteral("not an audio file: %1").arg(shown));
    if (ownerKey.isEmpty())
        return refuse(Reason::NoAccount, QStringLiteral("no account to import %1 for").arg(shown));
    // The day is taken in the recordings' own zone, whatever zone `now` carries.
    const QString day = rec::dayKey(now.toTimeZone(rec::localZone()));
    const QString folder = velnor::documentsDir() + QStringLiteral("/PendrelCloud/record/APP/") + day;
    if (!velnor::makeDocumentsFolder(folder)) {
        refusal.error = QStringLiteral("cannot create ") + folder;
        return refuse(Reason::NotCopied, QStringLiteral("cannot create %1").arg(folder));
    }
    // Two files imported within one second would get the same number: the later one takes the
    // next free second (a smaller number is a later time).
    qint64 n = rec::kBase2050 - now.toSecsSinceEpoch();
    const QDir dir(folder);
    // The pattern matches any extension, since the title and the recording share the number: with
    // 500.wav in the folder, an import that computes 500 takes 499, even for an mp3. Hidden and
    // system entries count as taken too.
    while (!dir.entryList({QString::number(n) + QStringLiteral(".*")}, QDir::Files | QDir::System | QDir::Hidden).isEmpty())
        --n;
    const QString stem = folder + QLatin1Char('/') + QString::number(n);
    const QString target = stem + QLatin1Char('.') + ext;
    QFile title(stem + QStringLiteral(".title"));
    // The title is the name up to its first dot, unlike the extension: "talk.v2.mp3" is titled
    // "talk". Only a negative write is an error, so a name that begins with a dot gives an empty
    // title file.
    if (!title.open(QIODevice::WriteOnly) || title.write(fileName.section(QLatin1Char('.'), 0, 0).toUtf8()) < 0) {
        refusal.error = title.errorString();
        title.remove();
        return refuse(Reason::NotCopied, QStringLiteral("cannot write %1: %2").arg(title.fileName(), refusal.error));
    }
    // Closing writes the title out before the recording exists beside it.
    title.close();
    // The owner is known before the recording exists: a scan never sees it without one.
    if (!rec::writeOwner(target, ownerKey)) {
        title.remove();
        refusal.error = QStringLiteral("cannot write ") + rec::ownerFilePath(target);
        return refuse(Reason::NotCopied, refusal.error);
    }
    // The very file that was checked is copied: one swapped in meanwhile is never read.
    refusal.error = copyPickedAudio(in, target);
    if (!refusal.error.isEmpty()) {
        // copyPickedAudio removes its own partial copy, so only the two companion files are left
        // to take back here.
        title.remove();
        QFile::remove(rec::ownerFilePath(target));
        return refuse(Reason::NotCopied, QStringLiteral("cannot copy %1 to %2: %3").arg(shown, target, refusal.error));
    }
    return target;
}

// Its place matters beyond the cache: ImportProgressDialog::run finds the record folder as the
// sibling of this one.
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
    // Each way out sets this answer: either button, a dismissal, or the dialog's destruction. The
    // coroutine waits on nothing else.
    ZoPending<bool> answer;
    dialog->addButton(zhen(QStringLiteral("开始导入"), QStringLiteral("Start Import")), QStringLiteral("startImport"),
                      [dialog, answer] { dialog->finish([answer] { answer.set(true); }); });
    dialog->addButton(zhen(QStringLiteral("取消"), QStringLiteral("Cancel")), QStringLiteral("cancelImport"),
                      [dialog, answer] { dialog->finish([answer] { answer.set(false); }); });
    dialog->onDismiss = [answer] { answer.set(false); };
    // Covers a dialog destroyed without a button or a dismissal; otherwise the wait below would
    // have nothing to end it.
    QObject::connect(dialog, &QObject::destroyed, [answer] { answer.set(false); });
    // Enter in a one-line field presses it.
    dialog->setDefaultButton(dialog->findChild<QPushButton*>(QStringLiteral("startImport")));
    dialog->open();
    const bool start = co_await answer;
    co_return start;
}

}  // namespace

// Only stores the inputs and builds the bar; nothing is imported before run(). Each path is
// relative to penRecordFolder and must begin with a slash, because run() joins the two without a
// separator.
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

// Returns true once each file has had its turn, even when some failed; failures() names those.
// False means the dialog was destroyed on the way.
QCoro::Task<bool> ImportProgressDialog::run()
{
    QPointer<ImportProgressDialog> self(this);
    open();
    // The cache folder's parent plus "/record": ".../PendrelCloud/tmp" gives
    // ".../PendrelCloud/record".
    const QString recordRoot = QFileInfo(m_cacheFolder).path() + QStringLiteral("/record");
    // Built in the order of m_paths, so one index stands for the same file in the paths, the items
    // and the job's results.
    QList<pen::ImportItem> items;
    for (const QString& p : std::as_const(m_paths)) {
        const QString relative = QLatin1Char('/') + m_devid + p;
        const QString name = relative.section(QLatin1Char('/'), -1);
        // With the id "pen1" and the path "/day/a.x", `relative` is "/pen1/day/a.x" and `name` is
        // "a.x". Cutting the name off leaves "/pen1/day/", so the recording goes to
        // record/pen1/day/ under its mp3 name, while the cache copy lies directly in the cache
        // folder.
        items.append({m_penRecordFolder + p, recordRoot + relative.left(relative.size() - name.size()) + pen::mp3Name(name),
                      m_cacheFolder + QLatin1Char('/') + pen::mp3Name(name)});
    }
    const QStringList paths = m_paths;
    // The coroutine holds the job, not the dialog, so it can still be cancelled after the dialog
    // is gone.
    const std::shared_ptr<pen::ImportJob> job = pen::ImportJob::start(items, m_keyText.toUtf8(), velnor::documentsDir());
    QStringList failures;
    for (qsizetype i = 0; i < paths.size(); ++i) {
        const pen::ImportResult r = co_await job->result(i);
        // Members may not be touched after a wait until this test has passed.
        if (!self) {
            job->cancel();
            co_return false;
        }
        // A failed file is noted and the loop goes on with the next one.
        if (r == pen::ImportResult::Failed)
            failures << paths[i];
        // Files finished so far as a fraction, shown in thousandths: the second of four gives 0.5,
        // and the bar stands at 500.
        m_progress = double(i + 1) / double(paths.size());
        m_bar->setValue(int(m_progress * 1000));
    }
    co_await job->finished();
    if (!self)
        co_return false;
    // Stored before finish(), since importFiles reads failures() when this coroutine has returned.
    m_failures = failures;
    finish();
    co_return true;
}

// Each path begins with a slash and is relative to penRecordFolder. The answer is false when there
// is nothing to import, the user declines or the dialog is lost on the way; true means the import
// ran through, possibly with failures.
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
    // The window may have closed while the question was open; `context` is used again right below,
    // with no wait between.
    if (!start || !guard)
        co_return false;
    auto* dialog = new ImportProgressDialog(kept, penRecordFolder, cacheFolder, keyText, devid, context);
    QPointer<ImportProgressDialog> progress(dialog);
    QCoro::Task<bool> work = dialog->run();
    const bool done = co_await std::move(work);
    // Without the dialog the failures can no longer be read, so only the outcome is passed on.
    if (!progress)
        co_return done;
    const QStringList failures = progress->failures();
    progress->deleteLater();
    if (!failures.isEmpty() && guard) {
        // The count is filled in before the names are appended, so a file name that contains "%1"
        // stays as it is.
        const QString text = zhen(QStringLiteral("%1 个文件未能导入：\n"), QStringLiteral("%1 file(s) could not be imported:\n"))
                                 .arg(failures.size()) +
                             failures.join(QLatin1Char('\n'));
        QCoro::Task<int> shown = ShowMessage(errorTitle(), text, false, {}, guard);
        co_await std::move(shown);
    }
    co_return done;
}

// Only asks for a folder; importPenDrive judges it and takes an empty path as nothing chosen.
// `context` may be null, and the dialog then has no parent.
QCoro::Task<QString> pickPenDriveFolder(QWidget* context)
{
    auto* dlg = new QFileDialog(context ? context->window() : nullptr);
    dlg->setObjectName(QStringLiteral("penDriveFolderDialog"));
    dlg->setFileMode(QFileDialog::Directory);
    dlg->setOption(QFileDialog::ShowDirsOnly, true);
    QCoro::Task<QString> chosen = chosenPath(dlg);
    co_return co_await std::move(chosen);
}

namespace {

// Why the folder chosen is no pen's drive, naming the file or folder that is wrong.
QString penDriveRefusal(const pen::PenDriveLook& drive)
{
    using Problem = pen::PenDriveLook::Problem;
    const QString id = zoPickedFileName(drive.idPath);
    // Only IdFile leaves the switch; its reason lies in the result of opening that file and is
    // told below.
    switch (drive.problem) {
    case Problem::None:
        return QString();
    case Problem::IdFileLink:
        return zhen(QStringLiteral("“%1”是链接，不是录音笔自己的文件"), QStringLiteral("\"%1\" is a link, not a file of the pen's own")).arg(id);
    case Problem::NoRecordFolder:
        return zhen(QStringLiteral("没有“record”文件夹"), QStringLiteral("There is no folder \"record\""));
    case Problem::IdFile:
        break;
    }
    if (drive.idFile.problem == velnor::PickedFileProblem::Folder)
        return zhen(QStringLiteral("“%1”是文件夹，不是文件"), QStringLiteral("\"%1\" is a folder, not a file")).arg(id);
    return zoPickedFileRefusal(drive.idPath, drive.idFile);
}

}  // namespace

// The checks run in order: the drive, the device's owner, the key. Each shows its own message and
// ends the import, so the files are listed only when all three have passed.
QCoro::Task<> importPenDrive(Velnor_API* api, Velnor_FileListState* state, QWidget* context, QString root)
{
    QPointer<QWidget> guard(context);
    // Guarded apart from the window: when the list is gone the import still runs, only without its
    // folder filter and the reload at the end.
    QPointer<Velnor_FileListState> list(state);
    // The drive is looked at on a worker: a slow or stuck drive never holds the window. Nothing
    // chosen is no drive either.
    QFuture<pen::PenDriveLook> looking = QtConcurrent::run([root] { return root.isEmpty() ? pen::PenDriveLook() : pen::lookAtPenDrive(root); });
    const pen::PenDriveLook drive = co_await looking;
    if (!guard)
        co_return;
    if (root.isEmpty() || drive.problem != pen::PenDriveLook::Problem::None) {
        // After the sentence, the file or folder that is wrong and why.
        QString text = zhen(QStringLiteral("路径错误，请选择录音笔U盘模式下的根目录！"),
                            QStringLiteral("The path is wrong, please select the root directory in the recorder U disk mode!"));
        // With nothing chosen the general sentence stands alone, as there is no file or folder to
        // name.
        if (!root.isEmpty()) {
            text += zhen(QString(), QStringLiteral(" ")) + penDriveRefusal(drive);
            print(QStringLiteral("not a pen's drive: %1 (%2)").arg(velnor::visibleFileText(root)).arg(int(drive.problem)));
        }
        QCoro::Task<int> shown = ShowMessage(errorTitle(), text, false, {}, context);
        co_await std::move(shown);
        co_return;
    }
    // The id names the pen's folder of recordings: an id that is no plain folder name is refused.
    const QString devid = drive.id;
    // The null test comes first, as the model is asked through `api`. An empty model is taken to
    // mean that the pen is not the user's.
    if (!api || devid.isEmpty() || api->getDeviceModel(devid).isEmpty()) {
        QCoro::Task<int> shown = ShowMessage(errorTitle(),
                                             zhen(QStringLiteral("录音设备不属于你的，不能导入文件"),
                                                  QStringLiteral("The recording device does not belong to you, and the file cannot be imported")),
                                             false, {}, context);
        co_await std::move(shown);
        co_return;
    }
    const QString keyText = api->appEncKey;
    // Tested as UTF-8 bytes, the form in which run() later hands the key to the job.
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
    // Without a list the filter answers false for each folder. The worker gets its own copy of the
    // filter and does not touch `list`.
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
    // The list is read again after an import that ran through, also one with failures, since other
    // files may have arrived.
    if (done && list)
        velnor::startTask(list->loadlocaldata());
}
