// Importing a pen's drive as the user waits for it (every file converted into the record folder,
// made durable and given its cache copy: the progress dialog's whole run, until it says done)
// against a plain unsynced `cp -r` of the drive; also one file's conversion against plain and
// synced copies of the same bytes.

#include "bench_goal.h"
#include "app/zo_fileimport.h"
#include "app/zo_pen_drive.h"
#include "common/zo_paths.h"

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QProcess>
#include <QElapsedTimer>
#include <QFile>
#include <QFuture>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QtConcurrent/QtConcurrentRun>
#include <cstdio>

namespace {

constexpr qint64 kBytes = 160LL * 400000;  // 64 MB of pen records

double copyMs(const QString& from, const QString& to, bool safe)
{
    QFile::remove(to);
    QElapsedTimer t;
    t.start();
    QFuture<bool> done = QtConcurrent::run([from, to, safe] {
        QFile in(from);
        QFile plainOut(to);
        QSaveFile safeOut(to);
        QFileDevice& out = safe ? static_cast<QFileDevice&>(safeOut) : plainOut;
        if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly))
            return false;
        QByteArray buf(1 << 20, Qt::Uninitialized);
        for (;;) {
            const qint64 n = in.read(buf.data(), buf.size());
            if (n < 0)
                return false;
            if (n == 0)
                return safe ? safeOut.commit() : true;
            if (out.write(buf.constData(), n) != n)
                return false;
        }
    });
    done.waitForFinished();
    return double(t.nsecsElapsed()) / 1e6;
}

double convertMs(const QString& from, const QString& to, const QByteArray& key)
{
    QFile::remove(to);
    QElapsedTimer t;
    t.start();
    QFuture<bool> done = QtConcurrent::run([from, to, key] { return velnor::pendrive::decryptFile(from, to, key).ok; });
    done.waitForFinished();
    if (!done.result())
        std::printf("pen import: the conversion failed\n");
    return double(t.nsecsElapsed()) / 1e6;
}

void writeRecords(const QString& path, qint64 bytes, quint32 seed)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    QByteArray block(1 << 20, Qt::Uninitialized);
    QRandomGenerator gen(seed);
    for (qint64 done = 0; done < bytes; done += block.size()) {
        gen.fillRange(reinterpret_cast<quint32*>(block.data()), block.size() / 4);
        f.write(block.constData(), std::min<qint64>(block.size(), bytes - done));
    }
}

constexpr int kDriveFiles = 16;
constexpr qint64 kDriveFileBytes = 160LL * 25000;  // 4 MB each

// A drive of kDriveFiles recordings in two day folders.
QStringList makeDrive(const QString& root)
{
    QStringList paths;
    for (int i = 0; i < kDriveFiles; ++i) {
        const QString p = QStringLiteral("/72740%1/%2.asr").arg(i % 2).arg(727367400 + i);
        QDir().mkpath(root + QStringLiteral("/record/72740") + QString::number(i % 2));
        writeRecords(root + QStringLiteral("/record") + p, kDriveFileBytes, quint32(i + 2));
        paths << p;
    }
    return paths;
}

// Writes out what earlier runs left unwritten, so that no run pays for another's bytes.
void settleDisk()
{
    QProcess::execute(QStringLiteral("sync"), {});
}

// `cp -r` of the drive; `synced`: and `sync` of every file and folder copied, the least a
// durable import must also wait for.
double plainCopyMs(const QString& root, const QString& to, bool synced = false)
{
    QDir(to).removeRecursively();
    settleDisk();
    QElapsedTimer t;
    t.start();
    QProcess cp;
    if (synced)
        cp.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("cp -r \"$1\" \"$2\" && find \"$2\" -print0 | xargs -0 sync"),
                                        QStringLiteral("sh"), root, to});
    else
        cp.start(QStringLiteral("cp"), {QStringLiteral("-r"), root, to});
    cp.waitForFinished(-1);
    const double ms = double(t.nsecsElapsed()) / 1e6;
    if (cp.exitCode() != 0)
        std::printf("pen import: cp -r failed\n");
    return ms;
}

double importMs(const QString& root, const QStringList& paths, const QString& documents)
{
    QDir(documents + QStringLiteral("/PendrelCloud")).removeRecursively();
    settleDisk();
    QWidget host;
    QElapsedTimer t;
    t.start();
    auto* dialog = new ImportProgressDialog(paths, root + QStringLiteral("/record"), importCacheDirectory(),
                                            QStringLiteral("0123456789abcdef"), QStringLiteral("1234567890"), &host);
    const bool done = QCoro::waitFor(dialog->run());
    const double ms = double(t.nsecsElapsed()) / 1e6;
    if (!done || !dialog->failures().isEmpty())
        std::printf("pen import: the import failed\n");
    delete dialog;
    return ms;
}

}  // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM") && !qEnvironmentVariableIsSet("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const QString source = dir.path() + QStringLiteral("/pen.asr");
    writeRecords(source, kBytes, 1);
    const QByteArray key("0123456789abcdef");
    // Warm the page cache and the cipher, then take the better of three runs of each.
    copyMs(source, dir.path() + QStringLiteral("/copy"), true);
    convertMs(source, dir.path() + QStringLiteral("/pen.mp3"), key);
    double copy = 1e9, safeCopy = 1e9, convert = 1e9;
    for (int i = 0; i < 3; ++i) {
        copy = std::min(copy, copyMs(source, dir.path() + QStringLiteral("/copy"), false));
        safeCopy = std::min(safeCopy, copyMs(source, dir.path() + QStringLiteral("/copy"), true));
        convert = std::min(convert, convertMs(source, dir.path() + QStringLiteral("/pen.mp3"), key));
    }
    std::printf("pen import: %.0f MB converted in %.1f ms; copied in %.1f ms synced and renamed (ratio %.2f), "
                "%.1f ms plain (ratio %.2f)\n",
                kBytes / 1e6, convert, safeCopy, convert / safeCopy, copy, convert / copy);
    std::printf("pen import: one file converted at %.2fx a synced copy\n", safeCopy / convert);

    // The whole import of a drive against `cp -r` of it, on the same disk.
    const QString drive = dir.path() + QStringLiteral("/drive");
    const QString documents = dir.path() + QStringLiteral("/documents");
    velnor::setDocumentsDir(documents);
    const QStringList paths = makeDrive(drive);
    plainCopyMs(drive, dir.path() + QStringLiteral("/drivecopy"));
    importMs(drive, paths, documents);
    // The better of five runs of each: the disk is shared with whatever else runs.
    double cpMs = 1e9, syncedCpMs = 1e9, imported = 1e9;
    for (int i = 0; i < 5; ++i) {
        cpMs = std::min(cpMs, plainCopyMs(drive, dir.path() + QStringLiteral("/drivecopy")));
        syncedCpMs = std::min(syncedCpMs, plainCopyMs(drive, dir.path() + QStringLiteral("/drivecopy"), true));
        imported = std::min(imported, importMs(drive, paths, documents));
    }
    std::printf("pen import: a drive of %d files (%.0f MB) imported in %.1f ms, cp -r in %.1f ms: %.2fx its speed\n",
                kDriveFiles, kDriveFiles * kDriveFileBytes / 1e6, imported, cpMs, cpMs / imported);
    std::printf("pen import: cp -r with every copied file synced in %.1f ms: the import at %.2fx its speed\n", syncedCpMs,
                syncedCpMs / imported);
    reportGoal("pen import", "importing a drive runs at least 0.5x a plain cp -r of it", imported <= 2 * cpMs);
    return 0;
}
