#include "zo_pen_import.h"

#include "zo_pen_drive.h"

#include "common/zo_log.h"
#include "common/zo_paths.h"

#include <QFile>
#include <QFileInfo>
#include <QPromise>
#include <QSaveFile>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <atomic>
#include <condition_variable>
#include <deque>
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

// Converted files waiting for their sync: enough to keep both workers busy, few enough that
// the bytes not yet on the disk (and the open files) stay bounded.
constexpr size_t kWaitingFiles = 3;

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
void waitInPool(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, Ready ready)
{
    if (ready())
        return;
    QThreadPool::globalInstance()->releaseThread();
    cv.wait(lock, ready);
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
        std::unique_ptr<QSaveFile> file;
    };
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Converted> waiting;  // guarded by mutex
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
    bool commitOne(Converted& c);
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
        auto file = std::make_unique<QSaveFile>(item.recordOut);
        const Conversion c = convertToSaveFile(item.source, *file, key);
        if (!c.ok) {
            print(QStringLiteral("文件解密失败: ") + c.error);
            report(i, ImportResult::Failed);
            continue;
        }
        std::unique_lock lock(mutex);
        waitInPool(changed, lock, [this] { return waiting.size() < kWaitingFiles || cancelled; });
        waiting.push_back({i, std::move(file)});
        changed.notify_all();
    }
    std::lock_guard lock(mutex);
    converting = false;
    changed.notify_all();
}

bool ImportJob::State::commitOne(Converted& c)
{
    const ImportItem& item = items[c.index];
    // Bytes first, then the name: a crash never leaves a short file under the record's name.
    if (!c.file->commit()) {
        print(QStringLiteral("文件解密失败: cannot write %1: %2").arg(item.recordOut, c.file->errorString()));
        return false;
    }
    c.file.reset();
    step(Step::RecordSaved, item.recordOut);
    const QString recordFolder = QFileInfo(item.recordOut).path();
    if (!syncImportFolder(recordFolder)) {
        print(QStringLiteral("文件解密失败: cannot sync ") + recordFolder);
        QFile::remove(item.recordOut);
        return false;
    }
    step(Step::RecordFolderSynced, recordFolder);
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

void ImportJob::State::commitAll()
{
    QStringList cacheFolders;
    for (;;) {
        Converted c;
        {
            std::unique_lock lock(mutex);
            waitInPool(changed, lock, [this] { return !waiting.empty() || !converting; });
            if (waiting.empty())
                break;
            c = std::move(waiting.front());
            waiting.pop_front();
            changed.notify_all();
        }
        if (cancelled) {
            c.file.reset();  // never committed: its temporary file goes with it
            report(c.index, ImportResult::Failed);
            continue;
        }
        const bool ok = commitOne(c);
        if (ok) {
            const QString folder = QFileInfo(items[c.index].cacheOut).path();
            if (!cacheFolders.contains(folder))
                cacheFolders << folder;
        }
        report(c.index, ok ? ImportResult::Imported : ImportResult::Failed);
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
