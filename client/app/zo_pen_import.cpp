#include "zo_pen_import.h"

#include "zo_pen_drive.h"

#include "common/zo_log.h"
#include "common/zo_paths.h"

#include <QFile>
#include <QFileInfo>
#include <QPromise>
#include <QSaveFile>
#include <QTemporaryFile>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <vector>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#endif

using velnor::print;

namespace velnor::pendrive {

namespace {

// Converted files wait for their sync so that the file system commits many at once: the
// syncing worker takes them together once enough bytes wait or the first has waited a while (so
// the progress still moves). The waiting bytes and open files stay bounded.
constexpr size_t kWaitingFiles = 64;
constexpr qint64 kWaitingBytes = 256LL << 20;
constexpr qint64 kBatchBytes = 128LL << 20;
constexpr std::chrono::milliseconds kBatchDelay{250};

// Starts writing a converted file's bytes to the disk, without waiting for them: by the time its
// sync comes, most of them are there.
void startImportWriteback(QFileDevice& file)
{
    file.flush();
#ifdef Q_OS_LINUX
    ::sync_file_range(file.handle(), 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
}

// Waits for a file's bytes to be on the disk.
bool syncImportData(QFileDevice& file)
{
    if (!file.flush())
        return false;
#ifdef Q_OS_UNIX
    return ::fdatasync(file.handle()) == 0;
#else
    return true;
#endif
}

// Gives a converted file whose bytes are on the disk its name, in place of a file there.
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

// Makes a folder's entries durable. A file system that cannot sync a folder has nothing to do.
bool syncImportFolder(const QString& path)
{
#ifdef Q_OS_UNIX
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0 || errno == EINVAL || errno == EROFS;
    ::close(fd);
    return ok;
#else
    Q_UNUSED(path);
    return true;
#endif
}

// A durable copy of `from` at `to`, for file systems without a second name.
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

// The cache copy of a record copy that is on the disk: a second name of the same bytes where the
// file system has them (on the same disk, so it is as durable as the first once its folder is
// synced), else a synced copy.
bool placeCacheCopy(const QString& recordOut, const QString& cacheOut)
{
    QFile::remove(cacheOut);
#ifdef Q_OS_UNIX
    if (::link(QFile::encodeName(recordOut).constData(), QFile::encodeName(cacheOut).constData()) == 0)
        return true;
#endif
    return copyImportedFile(recordOut, cacheOut);
}

// Waits on a condition inside a pool's thread, lending that thread to the pool meanwhile: the
// other worker of the job may be waiting for one.
template <typename Ready>
void waitInPool(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, Ready ready,
                std::chrono::steady_clock::time_point until = std::chrono::steady_clock::time_point::max())
{
    if (ready())
        return;
    QThreadPool::globalInstance()->releaseThread();
    if (until == std::chrono::steady_clock::time_point::max())
        cv.wait(lock, ready);
    else
        cv.wait_until(lock, until, ready);
    QThreadPool::globalInstance()->reserveThread();
}

}  // namespace

struct ImportJob::State {
    QList<ImportItem> items;
    QByteArray key;
    QString documentsRoot;
    Trace trace;
    std::vector<QPromise<ImportResult>> results;
    QPromise<void> finished;
    std::atomic<bool> cancelled{false};

    struct Converted {
        qsizetype index = 0;
        std::unique_ptr<QTemporaryFile> file;  // beside the record copy, removed unless named
        qint64 bytes = 0;
    };
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Converted> waiting;  // guarded by mutex
    qint64 waitingBytes = 0;        // guarded by mutex
    bool converting = true;         // guarded by mutex

    void report(qsizetype i, ImportResult r)
    {
        results[size_t(i)].addResult(r);
        results[size_t(i)].finish();
    }

    void step(Step s, const QString& path) const
    {
        if (trace)
            trace(s, path);
    }

    void convertAll();
    void commitAll();
    void commitBatch(std::deque<Converted>& batch, QStringList& cacheFolders);
    bool placeOne(const ImportItem& item);
};

void ImportJob::State::convertAll()
{
    for (qsizetype i = 0; i < items.size() && !cancelled; ++i) {
        const ImportItem& item = items[i];
        print(QStringLiteral("-----") + item.cacheOut);
        print(QStringLiteral("-----") + item.recordOut);
        const QFileInfo info(item.source);
        if (!info.isFile() || info.isSymLink()) {
            report(i, ImportResult::Skipped);
            continue;
        }
        velnor::makeUserOnlyPath(QFileInfo(item.cacheOut).path(), documentsRoot);
        velnor::makeUserOnlyPath(QFileInfo(item.recordOut).path(), documentsRoot);
        const QFileInfo out(item.recordOut);
        auto file = std::make_unique<QTemporaryFile>(out.path() + QStringLiteral("/.") + out.fileName() + QStringLiteral(".XXXXXX"));
        Conversion c;
        if (!file->open())
            c.error = QStringLiteral("cannot write %1: %2").arg(item.recordOut, file->errorString());
        else
            c = convertFile(item.source, *file, key);
        if (!c.ok) {
            print(QStringLiteral("文件解密失败: ") + c.error);
            report(i, ImportResult::Failed);
            continue;
        }
        startImportWriteback(*file);
        std::unique_lock lock(mutex);
        waitInPool(changed, lock, [this] {
            return waiting.empty() || (waiting.size() < kWaitingFiles && waitingBytes < kWaitingBytes) || cancelled;
        });
        waiting.push_back({i, std::move(file), c.written});
        waitingBytes += c.written;
        changed.notify_all();
    }
    std::lock_guard lock(mutex);
    converting = false;
    changed.notify_all();
}

// The cache copy of a record copy whose name is on the disk; a file that fails leaves neither.
bool ImportJob::State::placeOne(const ImportItem& item)
{
    print(QStringLiteral("文件解密成功并保存到: ") + item.recordOut);
    if (!placeCacheCopy(item.recordOut, item.cacheOut)) {
        print(QStringLiteral("文件解密失败: cannot write ") + item.cacheOut);
        QFile::remove(item.cacheOut);
        QFile::remove(item.recordOut);
        return false;
    }
    step(Step::CachePlaced, item.cacheOut);
    print(QStringLiteral("文件解密成功并保存到: ") + item.cacheOut);
    print(QStringLiteral("copy ") + item.source + QStringLiteral(" to ") + item.cacheOut + QStringLiteral(" and ") +
          item.recordOut);
    return true;
}

// Bytes first, then names, then the names' folders, and only then the cache copies that mark the
// files imported: a crash never leaves a short file under a record's name, nor a file marked
// imported without its record copy.
void ImportJob::State::commitBatch(std::deque<Converted>& batch, QStringList& cacheFolders)
{
    // The first sync commits what the file system holds for all of them; the others only wait for
    // their own bytes.
    std::vector<bool> synced;
    for (Converted& c : batch)
        synced.push_back(syncImportData(*c.file));
    QList<qsizetype> saved;
    QStringList recordFolders;
    for (size_t k = 0; k < batch.size(); ++k) {
        Converted& c = batch[k];
        const ImportItem& item = items[c.index];
        QString error = c.file->errorString();
        if (!synced[k] || !nameImportedFile(*c.file, item.recordOut, &error)) {
            print(QStringLiteral("文件解密失败: cannot write %1: %2").arg(item.recordOut, error));
            report(c.index, ImportResult::Failed);
            continue;
        }
        saved << c.index;
        step(Step::RecordSaved, item.recordOut);
        const QString folder = QFileInfo(item.recordOut).path();
        if (!recordFolders.contains(folder))
            recordFolders << folder;
    }
    batch.clear();  // removes the files that got no name
    QStringList unsynced;
    for (const QString& folder : std::as_const(recordFolders)) {
        if (syncImportFolder(folder)) {
            step(Step::RecordFolderSynced, folder);
        } else {
            print(QStringLiteral("文件解密失败: cannot sync ") + folder);
            unsynced << folder;
        }
    }
    for (const qsizetype i : std::as_const(saved)) {
        const ImportItem& item = items[i];
        bool ok = !unsynced.contains(QFileInfo(item.recordOut).path());
        if (!ok)
            QFile::remove(item.recordOut);
        ok = ok && placeOne(item);
        if (ok && !cacheFolders.contains(QFileInfo(item.cacheOut).path()))
            cacheFolders << QFileInfo(item.cacheOut).path();
        report(i, ok ? ImportResult::Imported : ImportResult::Failed);
    }
}

void ImportJob::State::commitAll()
{
    QStringList cacheFolders;
    for (;;) {
        std::deque<Converted> batch;
        {
            std::unique_lock lock(mutex);
            waitInPool(changed, lock, [this] { return !waiting.empty() || !converting; });
            if (waiting.empty())
                break;
            waitInPool(
                changed, lock,
                [this] {
                    return !converting || cancelled || waiting.size() >= kWaitingFiles || waitingBytes >= kBatchBytes;
                },
                std::chrono::steady_clock::now() + kBatchDelay);
            batch.swap(waiting);
            waitingBytes = 0;
            changed.notify_all();
        }
        if (cancelled) {
            for (const Converted& c : batch)
                report(c.index, ImportResult::Failed);
            continue;  // never committed: their temporary files go with them
        }
        commitBatch(batch, cacheFolders);
    }
    // The cache copies' names: the import is not done before they are on the disk.
    for (const QString& folder : std::as_const(cacheFolders)) {
        if (!syncImportFolder(folder))
            print(QStringLiteral("cannot sync ") + folder);
        step(Step::CacheFolderSynced, folder);
    }
    // Items a cancel left unconverted.
    for (qsizetype i = 0; i < items.size(); ++i)
        if (!results[size_t(i)].future().isFinished())
            report(i, ImportResult::Failed);
    finished.finish();
}

std::shared_ptr<ImportJob> ImportJob::start(QList<ImportItem> items, QByteArray key, QString documentsRoot, Trace trace)
{
    auto state = std::make_shared<State>();
    state->items = std::move(items);
    state->key = std::move(key);
    state->documentsRoot = std::move(documentsRoot);
    state->trace = std::move(trace);
    state->results.resize(size_t(state->items.size()));
    for (auto& r : state->results)
        r.start();
    state->finished.start();
    (void)QtConcurrent::run([state] { state->convertAll(); });
    (void)QtConcurrent::run([state] { state->commitAll(); });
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
    std::lock_guard lock(m_state->mutex);
    m_state->cancelled = true;
    m_state->changed.notify_all();
}

}  // namespace velnor::pendrive
