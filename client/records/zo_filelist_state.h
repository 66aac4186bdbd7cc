#pragma once
// The model of the recordings tab: the service's recordings and the local record folder as one
// tree of days and recordings, and the uploads of local recordings that the service lacks.

#include "kit/zo_treeview.h"
#include "service/zo_api.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

class Velnor_API;
class ZoValueNotifier;

class Velnor_FileListState : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kPieceBytes = 1048576;
    static constexpr int kRingLingerMs = 500;
    static constexpr int kFileCount = 100;  // cloud files listed per reload
    // A list is read into the tree in slices of at least this many entries and about this long.
    static constexpr size_t kEntriesPerSlice = 512;
    static constexpr qint64 kSliceMs = 8;

    explicit Velnor_FileListState(Velnor_API* api, QObject* parent = nullptr);
    ~Velnor_FileListState() override;

    ZoTreeViewController* controller() const { return m_controller; }
    Velnor_API* api() const { return m_api; }

    // The day nodes in display order, newest first.
    std::vector<TreeNodePtr> roots;

    // Builds the tree anew: the service's list, then the local record folder; the tree shows the
    // result at the end. False when the service's list could not be had: the tree then shows the
    // local recordings only.
    QCoro::Task<bool> reload();
    // The two halves of a reload around the request for the service's list: the first empties
    // the tree and returns the reload's run; the second builds the tree from the list the client
    // then holds (`listed`) or without it, and shows it (nothing when another reload began since).
    int beginReload();
    QCoro::Task<bool> finishReload(int run, bool listed);
    // Adds the days and recordings of `Velnor_API::recordFileList`.
    QCoro::Task<> adddevappfile();
    // Merges the local record folder into the tree and starts the uploads it needs (not awaited);
    // while the last reload had no list of the service, nothing is uploaded.
    QCoro::Task<> loadlocaldata();
    bool cloudListFailed() const { return m_cloudListFailed; }

    TreeNodePtr getdaynode(const QString& day) const;
    // Where a new day goes: -1 first, -2 last, i >= 0 after position i.
    int getneardayindex(const QString& day) const;
    // The first recording node of the same owner and name stem as `path`.
    TreeNodePtr getnode(const QString& path) const;
    // Fetches the transcript preview of a recording once (again after its text was cleared).
    QCoro::Task<> getNodeText(TreeNodePtr node);
    // Sets a recording's preview (and transcript) from the text fetched at its transcript address.
    static void applyPreviewText(TreeNodeData& node, const QString& fetched);
    int gettreeid() { return ++m_treeId; }

    // Appends "prefix/name" for every file below `directory` with one of the extensions, entering
    // only kept folders (day keys, "APP", the user's pens with a model). Links are not followed.
    void getFilesRecursively(const QString& directory, const QString& prefix, QStringList& result,
                             const QStringList& extensions) const;
    bool isKeptFolder(const QString& name) const;
    // isKeptFolder for the pens known now, as a test that any thread may run.
    std::function<bool(const QString&)> keptFolders() const;

    // Sends a local recording in pieces of 1 MiB under its save path; true when every piece was
    // accepted. A second upload of a save path that is being sent joins the running one.
    QCoro::Task<bool> uploadfile(TreeNodePtr node);
    int runningUploads() const { return int(m_jobs.size()); }
    int runningPreviews() const { return m_previewsRunning; }

    // "owner/reversed day/name" for a payload's "cloudfile" "owner/day key/name"; empty when a
    // piece is not a plain name or the day is no day key.
    static QString savePathOf(const QString& cloudfile);
    // "PendrelCloud/record" in the Documents folder.
    static QString recordDirectory();
    // Deletes what this computer keeps of a deleted recording: the cache copy, the record copy
    // and its title file. `path` is a cloud path "owner/reversed day/name" or a local relative
    // path "/owner/day key/name"; every piece must be a plain name, the owner "APP" or a device
    // id, and each file must lie inside its folder, else nothing is deleted. Returns the number
    // of files deleted. A recording of the program's own folder ("APP") whose owner file names
    // another account than `accountKey` is that account's copy: nothing of it is deleted.
    static int deleteLocalCopies(const QString& path, const QString& accountKey, const QString& earlierKey = QString());
    // The day key of a reversed day of a cloud path; empty when it is not one.
    static QString dayKeyOfReversedDay(const QString& reversed);
    // Shows `roots` in the tree (not while a reload builds them).
    void rebuild();
    // Takes the recordings of these paths out of the tree, and the days they leave empty; shows
    // the tree. Returns the number of recordings taken out.
    int removeRecordings(const QStringList& paths);
    // The start of a recording, in seconds since the epoch, from the reversed timestamp its file
    // name starts with (2025-01-01 when the name holds none).
    static qint64 recordingSeconds(const QString& path);

signals:
    // An upload of a local recording failed; `name` is its file name.
    void uploadFailed(const QString& name);

private:
    struct UploadJob;
    class UploadLedger;

    TreeNodePtr addDayNode(const QString& day);
    // Puts a recording into its day among the others, newest first.
    void addRecording(TreeNodeData& day, const TreeNodePtr& node);
    // getnode and the index by a key of nodeKey.
    TreeNodePtr nodeOfKey(const QString& key) const;
    void indexNode(const TreeNodePtr& node, const QString& key);
    void startUpload(const TreeNodePtr& node);
    static QString nodeKey(const QString& path);
    void addRing(TreeNodeData& node, const std::shared_ptr<ZoValueNotifier>& notifier);
    // Whom the upload ledger's entries are kept for: the account's key, and what earlier
    // versions kept them under (the account's earlier key, and before that its name).
    struct LedgerAccount {
        QString key;
        QString earlierKey;
        QString name;
    };
    LedgerAccount ledgerAccount() const;

    QPointer<Velnor_API> m_api;
    ZoTreeViewController* m_controller;
    int m_treeId = 0;
    int m_run = 0;
    bool m_reloading = false;
    bool m_listFull = false;
    bool m_cloudListFailed = false;  // the last reload had no list of the service
    int m_scans = 0;
    bool m_rescanAfterReload = false;
    QHash<QString, TreeNodePtr> m_dayIndex;
    mutable QHash<QString, TreeNodePtr> m_nodeIndex;  // owner + "/" + stem
    QSet<int> m_previewTried;
    int m_previewsRunning = 0;
    QHash<QString, std::shared_ptr<UploadJob>> m_jobs;  // by save path
    std::unique_ptr<UploadLedger> m_ledger;
};
