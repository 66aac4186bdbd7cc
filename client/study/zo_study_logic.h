#pragma once
// A dictionary pen's study history: reading its file names, grouping its files into day and
// file nodes, and the texts that its summary page sends.

#include "service/zo_json.h"
#include "kit/zo_treeview.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

namespace study {

// What a dictionary pen's file name says: "<number>-<duration>.<ext>" or "<number>.<ext>".
struct StudyName {
    QString dayKey;    // yyyyMMdd in local time
    QString dayLabel;  // yyyy-MM-dd
    QString clock;     // HH:mm:ss
    QString duration;
    QString ext;
    QString label;     // clock, " 时长", duration, "秒"
};

// The seconds since the epoch that a name's number part gives (0 when it cannot be read).
qint64 studyTime(const QString& name);
StudyName parseStudyName(const QString& name);
// The name of an entry's "file": its second "/"-piece.
QString entryName(const QString& file);

// The sentences' texts with a speaker heading wherever the speaker changes.
QString getSentenceTextWithSpk(const Json& sentences, bool zh);
// Consecutive pieces of at most `length` UTF-16 code units, never ending inside a surrogate pair.
QStringList splitStringByLength(const QString& text, int length = 1000);

// Fills a record's node from its JSON text ({"srcText", "transText"}); false (node unchanged)
// when the text is not such a record.
bool applyRecordText(TreeNodeData& node, const QString& jsonText, bool zh);

// The day and file nodes of one pen.
class StudyTree {
public:
    // Called for every new file node (the page adds its row menu there).
    std::function<void(const TreeNodePtr&)> onFileNode;

    int gettreeid() { return ++m_id; }
    TreeNodePtr makeRoot(const QString& deviceName);
    // Turns a page of entries into day and file nodes under the root. With a start path (the
    // path of the last file already listed) the entries continue the root's last day.
    void adddevappfile(const QString& devid, TreeNodeData& root, const Json& entries, const QString& startPath = {});

    // The first file node labelled `label`: days in order, each day's files from the last.
    static TreeNodePtr getnode(const TreeNodeData& root, const QString& label);
    // The deepest last node of the last root.
    static TreeNodePtr getlastnode(const std::vector<TreeNodePtr>& roots);
    // The last file node that has a path (where the next page starts), or null.
    static TreeNodePtr lastFileNode(const std::vector<TreeNodePtr>& roots);
    static QStringList getcheckedfile(const std::vector<TreeNodePtr>& roots);
    // Removes the file nodes whose path is listed; day nodes stay.
    static void removeFiles(const std::vector<TreeNodePtr>& roots, const QStringList& paths);

private:
    int m_id = 0;
};

}  // namespace study
