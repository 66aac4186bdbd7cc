#pragma once
// The work of a pen drive's import, off the user-interface thread: one worker converts the pen
// files one after the other into the local record folder, a second one makes the converted files
// durable (all that wait at once, so the file system commits them together), gives them their
// names and adds their cache copies, while the first converts the next ones.
//
// A file's cache copy marks it imported (a later import leaves it out), so it appears only after
// the record copy's bytes and name are on the disk: a crash can cost the work of an import, never
// a recording, since the pen keeps its own files. The cache copy is a second name of the record
// copy where the file system allows it (neither is ever rewritten in place; the cache's downloads
// replace a file by renaming), else a copy.

#include <QByteArray>
#include <QFuture>
#include <QList>
#include <QString>
#include <functional>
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

class ImportJob {
public:
    // The steps that make a file safe, in their order, for whoever must check that order.
    enum class Step {
        RecordSaved,         // the record copy's bytes are synced and it has its name
        RecordFolderSynced,  // that name is on the disk
        CachePlaced,         // the cache copy is there
        CacheFolderSynced,   // the cache copies' names are on the disk (once, at the end)
    };
    using Trace = std::function<void(Step, const QString& path)>;

    // Starts at once. Folders are created below `documentsRoot` with the owner's rights only.
    static std::shared_ptr<ImportJob> start(QList<ImportItem> items, QByteArray key, QString documentsRoot,
                                            Trace trace = {});
    ~ImportJob();

    // Ready when item `i` is in place, skipped or has failed.
    QFuture<ImportResult> result(qsizetype i) const;
    // Ready when every item is done and every name written is on the disk.
    QFuture<void> finished() const;
    // No further item is converted; those converted but not yet in place are dropped (their
    // results say Failed). What is in place stays.
    void cancel();

    struct State;

private:
    explicit ImportJob(std::shared_ptr<State> state);
    std::shared_ptr<State> m_state;
};

}  // namespace velnor::pendrive
