// The records of a bot conversation: attachment types, what the user's bubble shows, the request
// body, the reply lines and the text the bubble width is measured on.

#include "chat/zo_bot_chat.h"

#include <QFloat16>  // QCOMPARE on JSON values weighs the qfloat16 overload: it must be complete
#include <QTest>

using namespace botchat;

namespace {
// Gives a record the compact one-line form of a stream line, without a trailing newline.
QString line(const Json& j)
{
    return toQString(j.dump());
}
}  // namespace

// Qt Test runs the private slots in declared order. A slot ending in _data fills a table first,
// and the slot of the same name then runs once per row, with QFETCH reading the columns by name.
class TestBotChat : public QObject {
    Q_OBJECT
private slots:
    void attachmentTypes_data();
    void attachmentTypes();
    void offeredExtensions();
    void contentAndBodyWithFiles();
    void replyLines_data();
    void replyLines();
    void textForWidth();
    void dateFormat();
};

// Case does not matter and the part after the last dot decides, so v1.2.final.pdf is a document.
// What is neither document nor audio falls back to image, even a name without an extension.
void TestBotChat::attachmentTypes_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("type");
    QTest::newRow("pdf in capitals") << "Report.PDF" << "document";
    QTest::newRow("docx") << "a.docx" << "document";
    QTest::newRow("pptx") << "slides.PpTx" << "document";
    QTest::newRow("mp3") << "voice.mp3" << "audio";
    QTest::newRow("wav") << "x.WAV" << "audio";
    QTest::newRow("m4a") << "x.m4a" << "audio";
    QTest::newRow("ogg") << "x.ogg" << "audio";
    QTest::newRow("webp") << "pic.webp" << "image";
    QTest::newRow("png") << "pic.png" << "image";
    QTest::newRow("jpeg, never offered, still an image") << "pic.jpeg" << "image";
    QTest::newRow("no extension") << "README" << "image";
    QTest::newRow("dots in the name") << "v1.2.final.pdf" << "document";
}

void TestBotChat::attachmentTypes()
{
    QFETCH(QString, name);
    QFETCH(QString, type);
    QCOMPARE(attachmentType(name), type);
}

void TestBotChat::offeredExtensions()
{
    const QStringList& ext = attachmentExtensions();
    // The offered list and the type mapping are separate rules: jpeg maps to image above yet is
    // not offered. Offering another extension changes this count.
    QCOMPARE(ext.size(), 12);
    QVERIFY(ext.contains("webp"));
    QVERIFY(!ext.contains("jpeg"));
}

void TestBotChat::contentAndBodyWithFiles()
{
    // Without files the text passes through unchanged, and the body has no files key at all rather
    // than an empty array.
    QCOMPARE(shownContent("T", Json::array()), QStringLiteral("T"));
    QCOMPARE(requestBody("T", Json::array()), (Json{{"prompt", "T"}}));

    Json image = newAttachment("F.png", "image");
    image["url"] = "U";
    image["uploading"] = false;
    image["progress"] = 1.0;
    Json audio = newAttachment("c.mp3", "audio");
    audio["url"] = "V";
    Json doc = newAttachment("d.pdf", "document");
    doc["url"] = "W";
    const Json files = Json::array({image, audio, doc});
    // A blank line parts the text from the files, then comes one line per file in the order given.
    // The audio tag drops the file name, and the last line ends in a newline too.
    QCOMPARE(shownContent("T", files), QStringLiteral("T\n\n![F.png](U)\n<audio src=\"V\">\n[d.pdf](W)\n"));
    const Json body = requestBody("T", files);
    QCOMPARE(body["prompt"], "T");
    // Every key of every entry goes along, in order.
    QCOMPARE(body["files"], files);
    // The upload state is not stripped before sending: uploading and progress stay beside the
    // name, address and type.
    QCOMPARE(body["files"][0],
             (Json{{"filename", "F.png"}, {"url", "U"}, {"type", "image"}, {"uploading", false}, {"progress", 1.0}}));
}

using Lines = QStringList;

void TestBotChat::replyLines_data()
{
    QTest::addColumn<Lines>("lines");
    QTest::addColumn<QString>("expected");  // the reply record's JSON text afterwards

    auto l = [](const Json& j) { return line(j); };
    // Code 1 carries the whole text so far, so "A" followed by "AB" must give "AB" and not "AAB".
    QTest::newRow("code 1 replaces, not appends")
        << Lines{l({{"code", 1}, {"msg", "A"}}), l({{"code", 1}, {"msg", "AB"}})}
        << R"({"src":"BOT","content_type":"TEXT","content":"AB"})";
    // Code 2 opens a call under its name and code 3 finishes it. A repeated opening of S must not
    // add a second entry.
    QTest::newRow("tool call begins twice, ends once")
        << Lines{l({{"code", 2}, {"msg", "S"}}), l({{"code", 2}, {"msg", "S"}}), l({{"code", 3}, {"msg", "S"}})}
        << R"({"src":"BOT","content_type":"TEXT","content":"","function_call":[{"name":"S","finished":true}]})";
    QTest::newRow("two calls in the order they began")
        << Lines{l({{"code", 2}, {"msg", "a"}}), l({{"code", 2}, {"msg", "b"}}), l({{"code", 3}, {"msg", "b"}})}
        << R"({"src":"BOT","content_type":"TEXT","content":"","function_call":[{"name":"a","finished":false},{"name":"b","finished":true}]})";
    // The function_call key must not appear, not even as an empty array.
    QTest::newRow("an end without calls changes nothing")
        << Lines{l({{"code", 3}, {"msg", "S"}})} << R"({"src":"BOT","content_type":"TEXT","content":""})";
    QTest::newRow("an error replaces the text")
        << Lines{l({{"code", 1}, {"msg", "partial"}}), QStringLiteral(R"({"code":-5,"msg":"Call fail"})")}
        << R"({"src":"BOT","content_type":"TEXT","content":"Call fail"})";
    // The code has to be a number, so the string "1" is ignored, and [1,2] is valid JSON but no
    // object. None of these lines may throw or touch the record.
    QTest::newRow("not JSON, no code, code 0 and other codes change nothing")
        << Lines{QStringLiteral("{broken"), l({{"msg", "x"}}), l({{"code", "1"}, {"msg", "x"}}), l({{"code", 0}, {"msg", "ok"}}),
                 l({{"code", 7}, {"msg", "x"}}), QStringLiteral("[1,2]")}
        << R"({"src":"BOT","content_type":"TEXT","content":""})";
}

void TestBotChat::replyLines()
{
    QFETCH(Lines, lines);
    QFETCH(QString, expected);
    // Null strings give an empty content and no time key, which is the record the rows start from.
    Json reply = textMessage("BOT", QString(), QString());
    for (const QString& l : lines)
        applyReplyLine(reply, l);
    // Compared as text, so the order of the keys counts as well as their values.
    QCOMPARE(toQString(reply.dump()), expected);
}

void TestBotChat::textForWidth()
{
    const QString text = QStringLiteral("see ![pic](http://x/p.png) and <audio src=\"u\"> then [doc](http://x/d.pdf) or https://a.b/c end");
    // The spaces around a removed piece stay, hence the double gaps. A link to a web address
    // vanishes whole, while below a link to a plain word leaves that word.
    QCOMPARE(removeImagesAudioAndLinks(text), QStringLiteral("see  and  then  or  end"));
    QCOMPARE(removeImagesAudioAndLinks(QStringLiteral("[name](target)")), QStringLiteral("target"));
    QCOMPARE(extractAllLinkTextsBetweenBrackets(text), QStringList{QStringLiteral("doc")});
    // Brackets count without a target after them, and empty ones give an empty string. The
    // brackets of a picture are left out.
    QCOMPARE(extractAllLinkTextsBetweenBrackets(QStringLiteral("[a] and [] ![b](c)")), (QStringList{"a", ""}));
    QVERIFY(hasAudioTag(text));
    QVERIFY(hasImage(text));
    QVERIFY(hasLinkText(text));
    QVERIFY(!hasLinkText(QStringLiteral("![only](an image)")));
}

void TestBotChat::dateFormat()
{
    QCOMPARE(formatDateTime(QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7))), QStringLiteral("2026-03-04 05:06:07"));
    // Month, day and time are padded to two digits, but the year is not padded to four: 987 stays
    // 987.
    QCOMPARE(formatDateTime(QDateTime(QDate(987, 12, 31), QTime(23, 59, 0))), QStringLiteral("987-12-31 23:59:00"));
    QCOMPARE(textMessage("APP", "x", QString()).contains("time"), false);
}

// These checks need no widgets, so a QCoreApplication is enough and no screen is required.
QTEST_GUILESS_MAIN(TestBotChat)
#include "test_bot_chat.moc"
