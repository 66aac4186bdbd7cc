// Importing a pen's drive as the user waits for it (every file converted into the record folder
// and given its cache copy: the progress dialog's whole run, until it says done) against a plain
// unsynced `cp -r` of the drive, and for comparison a `cp -r` that syncs what it copied; also one
// file's conversion against a plain copy of the same bytes.

#include "bench_goal.h"
#include "records/zo_fileimport.h"
#include "records/zo_pen_drive.h"
#include "service/zo_paths.h"

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QProcess>
#include <QElapsedTimer>
#include <QFile>
#include <QFuture>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtConcurrent/QtConcurrentRun>
#include <cstdio>

namespace {

constexpr qint64 kBytes = 160LL * 400000;  // 64 MB of pen records

// A plain copy of one file, unsynced, in 1 MiB pieces.
double copyMs(const QString& from, const QString& to)
{
    QFile::remove(to);
    QElapsedTimer t;
    t.start();
    QFuture<bool> done = QtConcurrent::run([from, to] {
        QFile in(from);
        QFile out(to);
        if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly))
            return false;
        QByteArray buf(1 << 20, Qt::Uninitialized);
        for (;;) {
            const qint64 n = in.read(buf.data(), buf.size());
            if (n < 0)
                return false;
            if (n == 0)
                return true;
            if (out.write(buf.constData(), n) != n)
                return false;
        }
    });
    done.waitForFinished();
    return double(t.nsecsElapsed()) / 1e6;
}

// One file's conversion as the import does it, into a plain file, unsynced.
double convertMs(const QString& from, const QString& to, const QByteArray& key)
{
    QFile::remove(to);
    QElapsedTimer t;
    t.start();
    QFuture<bool> done = QtConcurrent::run([from, to, key] {
        QFile out(to);
        return out.open(QIODevice::WriteOnly) && velnor::pendrive::convertFile(from, out, key).ok && out.flush();
    });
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

// A pen's drive: recordings of 1 to 4 MB (a few minutes to an hour of speech each) in four day
// folders.
constexpr int kDriveFiles = 32;
constexpr qint64 driveFileBytes(int i)
{
    return 160LL * 6250 * (1 + i % 4);
}

QStringList makeDrive(const QString& root, qint64* bytes)
{
    QStringList paths;
    *bytes = 0;
    for (int i = 0; i < kDriveFiles; ++i) {
        const QString p = QStringLiteral("/2026-12-1%1/%2.asr").arg(i % 4).arg(727367400 + i);
        QDir().mkpath(root + QStringLiteral("/record/2026-12-1") + QString::number(i % 4));
        writeRecords(root + QStringLiteral("/record") + p, driveFileBytes(i), quint32(i + 2));
        *bytes += driveFileBytes(i);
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
    copyMs(source, dir.path() + QStringLiteral("/copy"));
    convertMs(source, dir.path() + QStringLiteral("/pen.mp3"), key);
    double copy = 1e9, convert = 1e9;
    for (int i = 0; i < 3; ++i) {
        copy = std::min(copy, copyMs(source, dir.path() + QStringLiteral("/copy")));
        convert = std::min(convert, convertMs(source, dir.path() + QStringLiteral("/pen.mp3"), key));
    }
    std::printf("pen import: one file of %.0f MB converted in %.1f ms, copied in %.1f ms: %.2fx a plain copy\n",
                kBytes / 1e6, convert, copy, copy / convert);

    // The whole import of a drive against `cp -r` of it, on the same disk.
    const QString drive = dir.path() + QStringLiteral("/drive");
    const QString documents = dir.path() + QStringLiteral("/documents");
    velnor::setDocumentsDir(documents);
    qint64 driveBytes = 0;
    const QStringList paths = makeDrive(drive, &driveBytes);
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
                kDriveFiles, driveBytes / 1e6, imported, cpMs, cpMs / imported);
    std::printf("pen import: cp -r with every copied file synced in %.1f ms: the import at %.2fx its speed\n", syncedCpMs,
                syncedCpMs / imported);
    reportGoal("pen import", "importing a drive runs at least 0.5x a plain cp -r of it", imported <= 2 * cpMs);
    return 0;
}
