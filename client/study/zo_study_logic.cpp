/*
 * Turns the service's flat list of study files into a tree of device, days and records, and
 * searches and prunes that tree. The day, clock time, duration and type are read from each file's
 * name. adddevappfile() parses the names in order, opens a day node when the day changes and hangs
 * the records below it; applyRecordText() later puts a record's own text into its node. The label
 * made from a name is also the key by which a text file finds its recording.
 */
#include "zo_study_logic.h"

#include "service/zo_log.h"
#include "records/zo_translate_widget.h"

#include <QDateTime>
#include <QSet>

using velnor::print;

namespace study {

namespace {

constexpr qint64 kBase = 1735660800;  // 2025-01-01 00:00 at UTC+8

// The name's two pieces: number part and "<duration>.<ext>".
QStringList namePieces(const QString& name)
{
    QStringList pieces = name.split(QLatin1Char('-'));
    // A name without a dash has no duration, so 0 is put in: "360012345.json" becomes "360012345"
    // and "0.json".
    if (pieces.size() == 1) {
        pieces = name.split(QLatin1Char('.'));
        if (pieces.size() == 2)
            pieces[1] = QStringLiteral("0.") + pieces[1];
    }
    return pieces;
}

QString stampOf(const QString& name)
{
    // Local time, so the machine's time zone decides which day a record falls under.
    QString stamp = QDateTime::fromSecsSinceEpoch(studyTime(name)).toLocalTime().toString(QStringLiteral("yyyyMMddHHmmss"));
    // parseStudyName() cuts the stamp at fixed places, so it must have exactly 14 digits.
    if (stamp.size() != 14)  // a time outside the range of dates
        stamp = QDateTime::fromSecsSinceEpoch(0).toLocalTime().toString(QStringLiteral("yyyyMMddHHmmss"));
    return stamp;
}

bool isFile(const TreeNodeData& node) { return !node.audioUrl.isEmpty(); }

}  // namespace

// The number counts seconds back from kBase, so a larger one is earlier. "360012345-30.mp3" loses
// its last five digits, leaving 3600, and gives 1735657200, which is 23:00 on 2024-12-31 at UTC+8.
qint64 studyTime(const QString& name)
{
    const QString first = namePieces(name).value(0);
    // left() with a negative length returns the whole string, so without the floor of 0 a short
    // name such as "123" would pass as a number.
    const QString number = first.left(std::max<qsizetype>(0, first.size() - 5));
    bool ok = false;
    const qint64 n = number.toLongLong(&ok);
    // toLongLong() accepts a leading plus sign, which is refused here. The 0 returned files such
    // names under the day of the epoch.
    if (!ok || number.startsWith(QLatin1Char('+'))) {
        print(QStringLiteral("study file name without a number: ") + name);
        return 0;
    }
    return kBase - n;
}

// At UTC+8, "360012345-30.mp3" gives the day key 20241231, the clock 23:00:00, the duration 30 and
// the type mp3. Missing pieces become empty strings, so a strange name yields an empty type rather
// than a failure.
StudyName parseStudyName(const QString& name)
{
    StudyName out;
    const QString stamp = stampOf(name);
    out.dayKey = stamp.left(8);
    out.dayLabel = out.dayKey.left(4) + QLatin1Char('-') + out.dayKey.mid(4, 2) + QLatin1Char('-') + out.dayKey.mid(6, 2);
    out.clock = stamp.mid(8, 2) + QLatin1Char(':') + stamp.mid(10, 2) + QLatin1Char(':') + stamp.mid(12, 2);
    const QStringList tail = namePieces(name).value(1).split(QLatin1Char('.'));
    out.duration = tail.value(0);
    out.ext = tail.value(1);
    out.label = out.clock + QStringLiteral(" 时长") + out.duration + QStringLiteral("秒");
    return out;
}

// Takes the second part of the path: "a/360012345-30.mp3" gives "360012345-30.mp3".
QString entryName(const QString& file) { return file.section(QLatin1Char('/'), 1, 1); }

QString getSentenceTextWithSpk(const Json& sentences, bool zh)
{
    QString out;
    if (!sentences.is_array())
        return out;
    // A heading is written only when the speaker changes. Speakers 0, 0 and 1 saying "Hi", "
    // there" and "Yes" give "Speaker1：", "Hi there", "Speaker2：" and "Yes" on four lines. A
    // sentence without a speaker number runs on under the current heading.
    int last = -1;
    for (const Json& s : sentences) {
        if (!s.is_object())
            continue;
        auto spk = s.find("spk");
        if (spk != s.end() && spk->is_number_integer() && spk->get<int>() != last) {
            const int v = spk->get<int>();
            if (!out.isEmpty())
                out += QLatin1Char('\n');
            out += (zh ? QStringLiteral("说话人") : QStringLiteral("Speaker")) + QString::number(v + 1) + QStringLiteral("：\n");
            last = v;
        }
        auto text = s.find("text");
        if (text != s.end() && text->is_string())
            out += toQString(text->get<std::string>());
    }
    return out;
}

QStringList splitStringByLength(const QString& text, int length)
{
    // The study summary sends its pieces as the translation sheet does.
    return kavo::splitStringByLength(text, length);
}

bool applyRecordText(TreeNodeData& node, const QString& jsonText, bool zh)
{
    const Json j = parseJson(jsonText.toUtf8());
    // Checked before anything is written, so a failed call leaves the node as it was.
    if (!j.is_object() || !j.contains("srcText") || !j["srcText"].is_string()) {
        print(QStringLiteral("study record without text: ") + node.textUrl);
        return false;
    }
    node.label = jsonString(j, "srcText");
    // The prefix keeps the text non-empty even when the translation is empty, and getNodeText()
    // relies on that to know the record is loaded.
    node.text = (zh ? QStringLiteral("译文") : QStringLiteral("Translation")) + QLatin1Char(':') + jsonString(j, "transText");
    return true;
}

TreeNodePtr StudyTree::makeRoot(const QString& deviceName)
{
    auto root = std::make_shared<TreeNodeData>();
    root->label = deviceName;
    root->expanded = true;
    root->id = gettreeid();
    return root;
}

void StudyTree::adddevappfile(const QString& devid, TreeNodeData& root, const Json& entries, const QString& startPath)
{
    TreeNodeData* day = nullptr;
    QString dayKey;
    // When a page is continued, the last day stays open, so entries of the same day join its node
    // instead of starting a second one.
    if (!startPath.isEmpty() && !root.children.empty()) {
        day = root.children.back().get();
        // A stored path begins with the device id, so the name is the third part here, where
        // entryName() takes the second.
        dayKey = parseStudyName(startPath.section(QLatin1Char('/'), 2, 2)).dayKey;
    }
    if (!entries.is_array())
        return;
    for (const Json& e : entries) {
        const QString file = e.is_object() ? jsonString(e, "file") : QString();
        const QString url = e.is_object() ? jsonString(e, "url") : QString();
        const StudyName n = parseStudyName(entryName(file));
        // Only neighbouring entries are compared, so the list has to come grouped by day. The node
        // is made before the type is looked at, so a day can stand without records.
        if (!day || n.dayKey != dayKey) {
            auto node = std::make_shared<TreeNodeData>();
            node->label = n.dayLabel;
            node->level = 1;
            node->id = gettreeid();
            // The first three days start open. The count runs over the whole root, so days from
            // later pages start closed once three are there.
            node->expanded = root.children.size() < 3;
            day = root.addChild(node).get();
            dayKey = n.dayKey;
        }
        if (n.ext == QLatin1String("mp3") || n.ext == QLatin1String("m3u8") || n.ext == QLatin1String("json")) {
            auto node = std::make_shared<TreeNodeData>();
            node->label = n.label;
            node->level = 2;
            node->id = gettreeid();
            node->expanded = true;
            node->audioUrl = url;
            node->filePath = devid + QLatin1Char('/') + file;
            // A JSON record is its own text source; a recording gets its textUrl from a text entry
            // further down the list.
            if (n.ext == QLatin1String("json"))
                node->textUrl = url;
            day->addChild(node);
            // Called last, when the node has its place in the tree and its URLs and path are set.
            if (onFileNode)
                onFileNode(node);
        } else if (n.ext == QLatin1String("txt")) {
            // Matches through the label, so "360012345-30.txt" finds "360012345-30.mp3". The
            // recording must have been added before; otherwise the text entry is dropped.
            if (TreeNodePtr target = getnode(root, n.label))
                target->textUrl = url;
        }
    }
}

// Within a day the search runs backwards, so the record added last wins. It compares the label as
// it stands, and applyRecordText() replaces that with the record's own text.
TreeNodePtr StudyTree::getnode(const TreeNodeData& root, const QString& label)
{
    for (const auto& day : root.children)
        for (auto it = day->children.rbegin(); it != day->children.rend(); ++it)
            if ((*it)->label == label)
                return *it;
    return nullptr;
}

// Follows the last child at each level, so it returns a day or the device when nothing hangs below
// it.
TreeNodePtr StudyTree::getlastnode(const std::vector<TreeNodePtr>& roots)
{
    if (roots.empty())
        return nullptr;
    TreeNodePtr node = roots.back();
    while (node && !node->children.empty())
        node = node->children.back();
    return node;
}

// Looks exactly three levels down, device, day and record, and passes over days without records.
TreeNodePtr StudyTree::lastFileNode(const std::vector<TreeNodePtr>& roots)
{
    for (auto r = roots.rbegin(); r != roots.rend(); ++r)
        for (auto d = (*r)->children.rbegin(); d != (*r)->children.rend(); ++d)
            for (auto f = (*d)->children.rbegin(); f != (*d)->children.rend(); ++f)
                if (!(*f)->filePath.isEmpty())
                    return *f;
    return nullptr;
}

namespace {
void getsubcheckedfile(const TreeNodeData& node, QStringList& out)
{
    for (const auto& child : node.children) {
        // Only nodes without an audio URL are searched further, so ticks on device or day nodes
        // are never read.
        if (!isFile(*child))
            getsubcheckedfile(*child, out);
        else if (child->checked)
            out << child->filePath;
    }
}
}  // namespace

QStringList StudyTree::getcheckedfile(const std::vector<TreeNodePtr>& roots)
{
    QStringList out;
    for (const auto& r : roots)
        getsubcheckedfile(*r, out);
    return out;
}

void StudyTree::removeFiles(const std::vector<TreeNodePtr>& roots, const QStringList& paths)
{
    const QSet<QString> set(paths.begin(), paths.end());
    for (const auto& r : roots)
        for (const auto& day : r->children) {
            auto& files = day->children;
            // Runs from the back, so an erase does not shift the entries still to be visited.
            // Testing before the decrement ends the loop at 0 and skips an empty day. Days stay in
            // the tree even when their last record goes.
            for (auto i = files.size(); i-- > 0;)
                if (isFile(*files[i]) && set.contains(files[i]->filePath))
                    files.erase(files.begin() + qsizetype(i));
        }
}

}  // namespace study
