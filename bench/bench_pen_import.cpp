// Converting a pen's recording file into MP3 against a plain copy of the same bytes, both from
// and to files in one temporary folder, on a worker thread as the import runs it. The conversion
// writes a temporary file that it syncs and renames when whole; the copy it is held to does the
// same (a copy without that is printed too).

#include "bench_goal.h"
#include "app/zo_pen_drive.h"

#include <QCoreApplication>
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

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString source = dir.path() + QStringLiteral("/pen.asr");
    {
        QFile f(source);
        f.open(QIODevice::WriteOnly);
        QByteArray block(1 << 20, Qt::Uninitialized);
        QRandomGenerator gen(1);
        for (qint64 done = 0; done < kBytes; done += block.size()) {
            gen.fillRange(reinterpret_cast<quint32*>(block.data()), block.size() / 4);
            f.write(block.constData(), std::min<qint64>(block.size(), kBytes - done));
        }
    }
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
    reportGoal("pen import", "converting runs at least half as fast as a copy written the same way", convert <= 2 * safeCopy);
    return 0;
}
