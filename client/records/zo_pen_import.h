#pragma once
// The work of a pen drive's import, off the user-interface thread: a few workers convert the pen
// files side by side, each file once into the local record folder, its cache copy made from it.
//
// Crash safety. The pen keeps its own files (the import never deletes or changes anything on the
// drive), so a crash can cost the work of an import, never a recording, as long as no file that
// is not whole on the disk counts as imported. A file counts as imported when its cache copy is
// there and has the very length its pen file converts to (`isImported`): a crash before the
// bytes reached the disk leaves the copy shorter than that, or empty, and the next import converts
// the file again. Nothing is synced, then, and the user waits for no disk: the record copy is
// written under a temporary name and renamed when whole, and the cache copy is a second name of
// it (one file: both are whole or neither is; neither is ever rewritten in place, the cache's
// downloads replace a file by renaming). Where the file system has no second names, the cache
// copy is a copy made after the record copy's bytes are on the disk, so that a whole cache copy
// still means a whole record copy.

#include <QByteArray>
#include <QFuture>
#include <QList>
#include <QString>
#include <memory>

namespace velnor::pendrive {

struct ImportItem {
    QString source;     // the pen file
    QString recordOut;  // its MP3 in the local record folder
    QString cacheOut;   // its MP3 in the cache
};

enum class ImportResult {
    Imported,
    Skipped,  // the pen file is gone (or is no plain file): nothing written
    Failed,   // nothing left in either place
};

// True when the pen file has been imported: its cache copy is a plain file of the length the pen
// file converts to. A shorter one is what a crash during an earlier import left.
bool isImported(const QString& source, const QString& cacheOut);

class ImportJob {
public:
    // Starts at once. Folders are created below `documentsRoot` with the owner's rights only.
    static std::shared_ptr<ImportJob> start(QList<ImportItem> items, QByteArray key, QString documentsRoot);
    ~ImportJob();

    // Ready when item `i` is in place, skipped or has failed.
    QFuture<ImportResult> result(qsizetype i) const;
    // Ready when every item is done.
    QFuture<void> finished() const;
    // No further item is started (their results say Failed); those under way end as they would.
    // What is in place stays.
    void cancel();

    struct State;

private:
    explicit ImportJob(std::shared_ptr<State> state);
    std::shared_ptr<State> m_state;
};

}  // namespace velnor::pendrive
