#include "zo_pen_import.h"

#include "zo_pen_drive.h"

#include "service/zo_log.h"
#include "service/zo_paths.h"

#include <QFile>
#include <QFileInfo>
#include <QPromise>
#include <QSaveFile>
#include <QTemporaryFile>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <vector>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

using velnor::print;

namespace velnor::pendrive {

namespace {

// Files converted side by side: a drive of many recordings goes through a few cores that much
// sooner, and even on two cores one worker converts while the other reads or writes; more than
// four would only crowd the memory and the disk.
int importWorkers(qsizetype files)
{
    const int cores = std::clamp(QThread::idealThreadCount(), 2, 4);
    return int(std::min<qsizetype>(cores, std::max<qsizetype>(files, 1)));
}

// Gives a converted file its name, in place of a file there.
bool nameImportedFile(QTemporaryFile& file, const QString& name, QString* error)
{
    const std::filesystem::path from(QFile::encodeName(file.fileName()).toStdString());
    const std::filesystem::path to(QFile::encodeName(name).toStdString());
    file.close();
    std::error_code ec;
    std::filesystem::rename(from, to, ec);
    if (ec) {
        *error = QString::fromStdString(ec.message());
        return false;
    }
    file.setAutoRemove(false);
    return true;
}

// Waits until a file's bytes are on the disk.
bool syncImportedFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
#ifdef Q_OS_UNIX
    return ::fdatasync(file.handle()) == 0;
#else
    return true;
#endif
}

// A durable copy of `from` at `to`.
bool copyImportedFile(const QString& from, const QString& to)
{
    QFile in(from);
    QSaveFile out(to);
    if (!in.open(QIODevice::ReadOnly | QIODevice::Unbuffered) || !out.open(QIODevice::WriteOnly))
        return false;
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 n = in.read(buffer.data(), buffer.size());
        if (n < 0)
            return false;
        if (n == 0)
            return out.commit();
        if (out.write(buffer.constData(), n) != n)
            return false;
    }
}

// The cache copy of a whole record copy: a second name of the same bytes where the file system
// has them, else a copy made once the record copy is on the disk (see the header).
bool placeCacheCopy(const QString& recordOut, const QString& cacheOut)
{
    QFile::remove(cacheOut);
#ifdef Q_OS_UNIX
    if (::link(QFile::encodeName(recordOut).constData(), QFile::encodeName(cacheOut).constData()) == 0)
        return true;
#endif
    return syncImportedFile(recordOut) && copyImportedFile(recordOut, cacheOut);
}

}  // namespace

bool isImported(const QString& source, const QString& cacheOut)
{
    const QFileInfo cached(cacheOut);
    const QFileInfo pen(source);
    return cached.isFile() && !cached.isSymLink() && pen.isFile() && cached.size() == convertedBytes(pen.size());
}

struct ImportJob::State {
    QList<ImportItem> items;  // read only once the workers run
    QByteArray key;
    QString documentsRoot;
    std::vector<QPromise<ImportResult>> results;
    QPromise<void> finished;
    std::atomic<bool> cancelled{false};
    std::atomic<qsizetype> next{0};  // the next item a worker takes
    std::atomic<int> working{0};     // workers still running

    void report(qsizetype i, ImportResult r)
    {
        results[size_t(i)].addResult(r);
        results[size_t(i)].finish();
    }

    ImportResult importOne(const ImportItem& item);
    void work();
};

// Converts a pen file into its record copy and places its cache copy; a file that fails leaves
// neither.
ImportResult ImportJob::State::importOne(const ImportItem& item)
{
    print(QStringLiteral("-----") + item.cacheOut);
    print(QStringLiteral("-----") + item.recordOut);
    const QFileInfo info(item.source);
    if (!info.isFile() || info.isSymLink())
        return ImportResult::Skipped;
    velnor::makeUserOnlyPath(QFileInfo(item.cacheOut).path(), documentsRoot);
    velnor::makeUserOnlyPath(QFileInfo(item.recordOut).path(), documentsRoot);
    const QFileInfo out(item.recordOut);
    QTemporaryFile file(out.path() + QStringLiteral("/.") + out.fileName() + QStringLiteral(".XXXXXX"));
    Conversion c;
    if (!file.open())
        c.error = QStringLiteral("cannot write %1: %2").arg(item.recordOut, file.errorString());
    else
        c = convertFile(item.source, file, key);
    if (c.ok && !file.flush())
        c = {false, c.written, QStringLiteral("cannot write %1: %2").arg(item.recordOut, file.errorString())};
    QString error;
    if (c.ok && !nameImportedFile(file, item.recordOut, &error))
        c = {false, c.written, QStringLiteral("cannot write %1: %2").arg(item.recordOut, error)};
    if (!c.ok) {
        print(QStringLiteral("文件解密失败: ") + c.error);
        return ImportResult::Failed;
    }
    print(QStringLiteral("文件解密成功并保存到: ") + item.recordOut);
    if (!placeCacheCopy(item.recordOut, item.cacheOut)) {
        print(QStringLiteral("文件解密失败: cannot write ") + item.cacheOut);
        QFile::remove(item.cacheOut);
        QFile::remove(item.recordOut);
        return ImportResult::Failed;
    }
    print(QStringLiteral("文件解密成功并保存到: ") + item.cacheOut);
    print(QStringLiteral("copy ") + item.source + QStringLiteral(" to ") + item.cacheOut + QStringLiteral(" and ") +
          item.recordOut);
    return ImportResult::Imported;
}

void ImportJob::State::work()
{
    for (;;) {
        const qsizetype i = next++;
        if (i >= items.size())
            break;
        // Read only, so that no worker detaches the list that the others read.
        report(i, cancelled ? ImportResult::Failed : importOne(std::as_const(items)[i]));
    }
    if (--working == 0)
        finished.finish();
}

std::shared_ptr<ImportJob> ImportJob::start(QList<ImportItem> items, QByteArray key, QString documentsRoot)
{
    auto state = std::make_shared<State>();
    state->items = std::move(items);
    state->key = std::move(key);
    state->documentsRoot = std::move(documentsRoot);
    state->results.resize(size_t(state->items.size()));
    for (auto& r : state->results)
        r.start();
    state->finished.start();
    const int workers = importWorkers(state->items.size());
    state->working = workers;
    for (int w = 0; w < workers; ++w)
        (void)QtConcurrent::run([state] { state->work(); });
    return std::shared_ptr<ImportJob>(new ImportJob(state));
}

ImportJob::ImportJob(std::shared_ptr<State> state) : m_state(std::move(state)) {}

ImportJob::~ImportJob()
{
    cancel();
}

QFuture<ImportResult> ImportJob::result(qsizetype i) const
{
    return m_state->results[size_t(i)].future();
}

QFuture<void> ImportJob::finished() const
{
    return m_state->finished.future();
}

void ImportJob::cancel()
{
    m_state->cancelled = true;
}

}  // namespace velnor::pendrive
