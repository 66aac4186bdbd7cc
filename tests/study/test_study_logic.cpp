// Study history logic: file names and times, day grouping over pages, the texts the summary page
// sends, and the stand-in's paged study list.

#include "study/zo_study_logic.h"
#include "fixture.h"

#include <QTest>
#include <ctime>

using namespace study;

namespace {

// Makes a list entry whose "file" already starts with the device folder. The tests pass the device
// name to adddevappfile as well, which is why the expected paths read "P1/P1/...".
Json entry(const QString& name)
{
    const std::string file = "P1/" + name.toStdString();
    return Json{{"file", file}, {"url", "http://h/" + file}, {"size", 1}};
}

}  // namespace

// Qt Test runs each private slot as a test; one with a partner ending in "_data" runs once for
// each row that the partner adds.
class TestStudyLogic : public QObject {
    Q_OBJECT
public:
    // Before the application: the day groups and times below are those of UTC.
    static void initMain()
    {
        // The C library reads TZ again only when tzset is called. On a machine in another zone the
        // expected labels and the borders between days would shift.
        qputenv("TZ", "UTC");
        tzset();
    }

private slots:
    // A heading is expected where the speaker changes, not for each sentence, and its number is
    // spk plus one: 0 reads "Speaker1" and 2 reads "说话人3". A sentence without a speaker stays
    // under the heading before it, so "C" joins "B" in the fourth row.
    void speakerHeadings_data()
    {
        QTest::addColumn<QString>("sentences");
        QTest::addColumn<bool>("zh");
        QTest::addColumn<QString>("expected");
        QTest::newRow("example") << R"([{"text":"A","spk":0},{"text":"B","spk":0},{"text":"C","spk":1}])" << false
                                 << QStringLiteral("Speaker1：\nAB\nSpeaker2：\nC");
        QTest::newRow("chinese") << R"([{"text":"A","spk":2}])" << true << QStringLiteral("说话人3：\nA");
        QTest::newRow("no speakers") << R"([{"text":"A"},{"text":"B"}])" << false << QStringLiteral("AB");
        QTest::newRow("speaker after plain text") << R"([{"text":"A"},{"text":"B","spk":0},{"text":"C"}])" << false
                                                  << QStringLiteral("A\nSpeaker1：\nBC");
        QTest::newRow("back to a speaker") << R"([{"text":"A","spk":0},{"text":"B","spk":1},{"text":"C","spk":0}])" << false
                                           << QStringLiteral("Speaker1：\nA\nSpeaker2：\nB\nSpeaker1：\nC");
    }
    void speakerHeadings()
    {
        QFETCH(QString, sentences);
        QFETCH(bool, zh);
        QFETCH(QString, expected);
        QCOMPARE(getSentenceTextWithSpk(parseJson(sentences.toUtf8()), zh), expected);
    }

    void pieces()
    {
        // A piece holds at most 1000 UTF-16 units: exactly 1000 stay one piece, one more starts a
        // second, and an empty text gives no piece at all.
        QCOMPARE(splitStringByLength(QString(1000, QLatin1Char('a'))).size(), 1);
        const QStringList two = splitStringByLength(QString(1001, QLatin1Char('a')));
        QCOMPARE(two.size(), 2);
        QCOMPARE(two[1].size(), 1);
        QVERIFY(splitStringByLength(QString()).isEmpty());
        // An emoji across the cut moves whole into the next piece.
        const QString pair = QString::fromUcs4(U"\U0001F600");
        const QStringList cut = splitStringByLength(QString(999, QLatin1Char('a')) + pair);
        QCOMPARE(cut.size(), 2);
        QCOMPARE(cut[1], pair);
    }

    // The rows fix the fallbacks. A number that cannot be read, or does not fit into 64 bits,
    // gives the start of 1970 but keeps its length in seconds and its extension. Without a dash
    // the length reads 0; without an extension the digit is missing altogether.
    void names_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("day");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("ext");
        QTest::newRow("13-digit number") << "1234567800001-12.mp3" << "2024-08-10" << QStringLiteral("18:38:42 时长12秒") << "mp3";
        QTest::newRow("5-digit number: time 0") << "00001-3.mp3" << "1970-01-01" << QStringLiteral("00:00:00 时长3秒") << "mp3";
        QTest::newRow("no dash") << "1234567800001.json" << "2024-08-10" << QStringLiteral("18:38:42 时长0秒") << "json";
        QTest::newRow("not a number") << "abcdefgh00001-4.txt" << "1970-01-01" << QStringLiteral("00:00:00 时长4秒") << "txt";
        QTest::newRow("no extension") << "1234567800001" << "2024-08-10" << QStringLiteral("18:38:42 时长秒") << "";
        QTest::newRow("number too large") << "99999999999999999999999900001-1.mp3" << "1970-01-01"
                                          << QStringLiteral("00:00:00 时长1秒") << "mp3";
    }
    void names()
    {
        QFETCH(QString, name);
        QFETCH(QString, day);
        QFETCH(QString, label);
        QFETCH(QString, ext);
        const StudyName n = parseStudyName(name);
        QCOMPARE(n.dayLabel, day);
        QCOMPARE(n.label, label);
        QCOMPARE(n.ext, ext);
    }

    // Days A, B, A give three day nodes; a ".txt" finds its recording only after it; a record's
    // text URL is its own URL; only the first three days open.
    void grouping()
    {
        StudyTree tree;
        int made = 0;
        // Counts the calls for file nodes, so the test also sees files that must not produce one.
        tree.onFileNode = [&](const TreeNodePtr&) { ++made; };
        TreeNodePtr root = tree.makeRoot(QStringLiteral("Pen"));
        const Json page = Json::array({entry("1000000000001.json"),          // day A
                                       entry("1000000000002-5.txt"),         // before its recording: dropped
                                       entry("1000000000002-5.mp3"),
                                       entry("1000000000002-5.txt"),
                                       entry("1020000000001.json"),          // day B
                                       entry("1000000000003.wav"),           // day A again, no file node
                                       entry("1000000000004.json"),
                                       entry("1040000000001.json")});       // day C
        // Traced through the page: day A gets the first record and the mp3, day B one record, the
        // second day A the record ending in 4, and day C one. That makes four day nodes and the
        // five file nodes counted below; the two txt entries and the wav add none.
        tree.adddevappfile(QStringLiteral("P1"), *root, page);
        QCOMPARE(root->children.size(), size_t(4));
        // Two nodes with the same label show that a file is compared with the latest day only, not
        // with all the days before.
        QCOMPARE(root->children[0]->label, root->children[2]->label);
        QCOMPARE(root->children[0]->children.size(), size_t(2));
        QCOMPARE(root->children[2]->children.size(), size_t(1));
        QVERIFY(root->children[2]->expanded);
        QVERIFY(!root->children[3]->expanded);
        QCOMPARE(made, 5);
        const TreeNodePtr record = root->children[0]->children[0];
        QCOMPARE(record->textUrl, record->audioUrl);
        QCOMPARE(record->filePath, QStringLiteral("P1/P1/1000000000001.json"));
        const TreeNodePtr audio = root->children[0]->children[1];
        // The address comes from the second txt entry, the one after the mp3; the recording did
        // not exist yet when the first was read.
        QCOMPARE(audio->textUrl, QStringLiteral("http://h/P1/1000000000002-5.txt"));
        QCOMPARE(audio->parent, root->children[0].get());

        // The next page continues the last day instead of making a second node for it.
        const QString start = StudyTree::getlastnode({root})->filePath;
        tree.adddevappfile(QStringLiteral("P1"), *root, Json::array({entry("1040000000002.json"), entry("1060000000001.json")}), start);
        QCOMPARE(root->children.size(), size_t(5));
        QCOMPARE(root->children[3]->children.size(), size_t(2));

        // Ticked files go; their days stay.
        root->children[2]->children[0]->checked = true;
        audio->checked = true;
        const QStringList ticked = StudyTree::getcheckedfile({root});
        // The paths come in tree order, not in the order of ticking: the record was ticked first
        // but lies in a later day than the recording.
        QCOMPARE(ticked, QStringList({audio->filePath, root->children[2]->children[0]->filePath}));
        StudyTree::removeFiles({root}, ticked);
        QCOMPARE(root->children[0]->children.size(), size_t(1));
        QVERIFY(root->children[2]->children.empty());
        QCOMPARE(root->children.size(), size_t(5));
    }

    // The source text takes the place of the label and the translation goes into the text behind a
    // prefix. Empty input, an array, a missing srcText and one that is no string must all return
    // false and leave the node untouched.
    void recordText()
    {
        TreeNodeData node;
        node.label = QStringLiteral("09:00:00 时长0秒");
        QVERIFY(applyRecordText(node, QStringLiteral(R"({"srcText":"hello","transText":"你好"})"), true));
        QCOMPARE(node.label, QStringLiteral("hello"));
        QCOMPARE(node.text, QStringLiteral("译文:你好"));
        TreeNodeData other;
        other.label = QStringLiteral("keep");
        for (const char* bad : {"", "[1]", R"({"transText":"x"})", R"({"srcText":3})"})
            QVERIFY(!applyRecordText(other, QString::fromUtf8(bad), false));
        QCOMPARE(other.label, QStringLiteral("keep"));
        QVERIFY(other.text.isEmpty());
    }

    // The seeded dictionary pen lists a hundred entries a page, each page after the start file.
    void standinPages()
    {
        testsupport::ServiceFixture fx;
        fx.signInDemo();
        const QString pen = QStringLiteral("SPT000042");
        QVERIFY(testsupport::wait(fx.api->getfilelist(pen, QString(), 100)));
        QCOMPARE(fx.api->recordFileList.size(), size_t(100));
        // The start file is given with the pen's name in front, while the list entries are read
        // from "file" alone, so the test joins the two.
        const QString last = pen + QLatin1Char('/') + jsonString(fx.api->recordFileList.back(), "file");
        QVERIFY(testsupport::wait(fx.api->getfilelist(pen, last, 100)));
        QCOMPARE(fx.api->recordFileList.size(), size_t(100));
        // section from 1 drops the pen's name again. The start file must not be repeated as the
        // first entry of the next page.
        QVERIFY(jsonString(fx.api->recordFileList.front(), "file") != last.section(QLatin1Char('/'), 1));
        const QString url = jsonString(fx.api->recordFileList.front(), "url");
        QVERIFY(url.startsWith(QStringLiteral("http")));
        const QString first = pen + QLatin1Char('/') + jsonString(fx.api->recordFileList.front(), "file");
        // Deletes the entry right after the start file, then asks for the same page again. The
        // start file itself still exists, so a different first entry can only come from the
        // deletion.
        QVERIFY(testsupport::wait(fx.api->delrecordfiles({first})));
        QVERIFY(testsupport::wait(fx.api->getfilelist(pen, last, 100)));
        QVERIFY(pen + QLatin1Char('/') + jsonString(fx.api->recordFileList.front(), "file") != first);
        // The recordings of other pens are still listed by the records area.
        QVERIFY(testsupport::wait(fx.api->getfilelist(QStringLiteral("ZO02A0001"), QString(), 100)));
        QVERIFY(!fx.api->recordFileList.empty());
    }

    void storedSummaryFailureIsNotEmpty()
    {
        testsupport::ServiceFixture fx;
        fx.signInDemo();
        const QString none = QStringLiteral("SPT000042/SPT000042/x.json");
        // A summary that was not stored is a successful answer with an empty text, whereas the
        // forced status 500 below has to give no value. Callers rely on has_value to tell the two
        // apart.
        const auto empty = testsupport::wait(fx.api->loadstoredsummary(none, QStringLiteral("word_list"), false));
        QVERIFY(empty.has_value() && empty->isEmpty());
        fx.standin.fault("/getsummary", standin::Fault{500, "oops"});
        QVERIFY(!testsupport::wait(fx.api->loadstoredsummary(none, QStringLiteral("word_list"), false)).has_value());
    }
};

// Writes main(), which calls initMain before it creates the application. The moc file has to be
// included after it because the class with Q_OBJECT is defined in a source file, not in a header.
QTEST_MAIN(TestStudyLogic)
#include "test_study_logic.moc"
