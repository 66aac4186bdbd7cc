/*
 * Builds the JSON maps of a bot chat, folds the bot's reply lines into one message, and finds or
 * strips the markup in message texts. The functions keep no chat state of their own:
 * applyReplyLine() changes the reply it is given, and the others return new values. shownContent()
 * writes attachments in the same markup that the patterns below recognise, so the two must change
 * together.
 */
#include "zo_bot_chat.h"

#include "service/zo_log.h"

#include <QRegularExpression>

using velnor::print;

namespace botchat {

namespace {

const QRegularExpression& imageRe()
{
    static const QRegularExpression re(QStringLiteral(R"(!\[.*?\]\((.*?)\))"));
    return re;
}

// Matches the opening tag only, which is all that shownContent() writes.
const QRegularExpression& audioRe()
{
    static const QRegularExpression re(QStringLiteral(R"(<audio[^>]*>)"));
    return re;
}

// Also matches the tail of an image, from its "[" on, so images have to be removed before this is
// applied.
const QRegularExpression& linkRe()
{
    static const QRegularExpression re(QStringLiteral(R"(\[.*?\]\((.*?)\))"));
    return re;
}

// Runs up to the next whitespace, taking punctuation that touches the address with it.
const QRegularExpression& urlRe()
{
    static const QRegularExpression re(QStringLiteral(R"((https?:\/\/[^\s]+))"));
    return re;
}

const QRegularExpression& linkTextRe()
{
    // The lookbehind skips image labels. No "(target)" is required, so a plain "[note]" counts as
    // well.
    static const QRegularExpression re(QStringLiteral(R"((?<!\!)\[(.*?)\])"));
    return re;
}

// A value of a reply line as text: texts as they are, other values as JSON, null as "".
QString valueText(const Json& line, const char* key)
{
    auto it = line.find(key);
    if (it == line.end() || it->is_null())
        return {};
    if (it->is_string())
        return toQString(it->get<std::string>());
    return toQString(it->dump());
}

QString two(int v)
{
    return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0'));
}

}  // namespace

// The year is not padded, the other parts are: 2024-03-05 07:08:09. The time is written in its own
// zone, without conversion.
QString formatDateTime(const QDateTime& time)
{
    const QDate d = time.date();
    const QTime t = time.time();
    return QString::number(d.year()) + QLatin1Char('-') + two(d.month()) + QLatin1Char('-') + two(d.day()) + QLatin1Char(' ')
           + two(t.hour()) + QLatin1Char(':') + two(t.minute()) + QLatin1Char(':') + two(t.second());
}

Json textMessage(const char* src, const QString& content, const QString& time)
{
    Json m{{"src", src}, {"content_type", "TEXT"}, {"content", toStd(content)}};
    if (!time.isEmpty())
        m["time"] = toStd(time);
    return m;
}

// An extension added here also needs a branch in attachmentType() unless it is an image, the type
// given to whatever is not listed there.
const QStringList& attachmentExtensions()
{
    static const QStringList list{QStringLiteral("pdf"),  QStringLiteral("docx"), QStringLiteral("pptx"), QStringLiteral("png"),
                                  QStringLiteral("jpg"),  QStringLiteral("webp"), QStringLiteral("gif"),  QStringLiteral("bmp"),
                                  QStringLiteral("mp3"),  QStringLiteral("wav"),  QStringLiteral("m4a"),  QStringLiteral("ogg")};
    return list;
}

// Only the part after the last dot counts, in any case: "a.b.PDF" is a document. A name without a
// dot is an image.
QString attachmentType(const QString& fileName)
{
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    const QString ext = dot < 0 ? QString() : fileName.mid(dot + 1).toLower();
    if (ext == QLatin1String("pdf") || ext == QLatin1String("docx") || ext == QLatin1String("pptx"))
        return QStringLiteral("document");
    if (ext == QLatin1String("wav") || ext == QLatin1String("mp3") || ext == QLatin1String("m4a") || ext == QLatin1String("ogg"))
        return QStringLiteral("audio");
    return QStringLiteral("image");
}

Json newAttachment(const QString& fileName, const QString& type)
{
    return Json{{"filename", toStd(fileName)}, {"url", ""}, {"type", toStd(type)}, {"uploading", true}, {"progress", 0.0}};
}

// "see" with an image a.png at address u becomes "see", a blank line, then "![a.png](u)". Types
// other than image and audio become plain links.
QString shownContent(const QString& text, const Json& attachments)
{
    if (!attachments.is_array() || attachments.empty())
        return text;
    QString out = text + QStringLiteral("\n\n");
    for (const Json& a : attachments) {
        const QString type = jsonString(a, "type");
        const QString name = jsonString(a, "filename");
        const QString url = jsonString(a, "url");
        if (type == QLatin1String("image"))
            out += QStringLiteral("![") + name + QStringLiteral("](") + url + QStringLiteral(")\n");
        else if (type == QLatin1String("audio"))
            out += QStringLiteral("<audio src=\"") + url + QStringLiteral("\">\n");
        else
            out += QLatin1Char('[') + name + QStringLiteral("](") + url + QStringLiteral(")\n");
    }
    return out;
}

// The prompt is the bare text, without the attachment markup; "files" is left out when there are
// none.
Json requestBody(const QString& text, const Json& attachments)
{
    Json body{{"prompt", toStd(text)}};
    if (attachments.is_array() && !attachments.empty())
        body["files"] = attachments;
    return body;
}

// Returns true when the line was applied to the reply, false when it was ignored. Code 1 and
// negative codes replace the content whole, so "He" followed by "Hello" leaves "Hello". Code 2
// enters a function call as unfinished, code 3 marks it finished, and other codes are ignored.
bool applyReplyLine(Json& reply, const QString& line)
{
    const Json obj = parseJson(line.toUtf8());
    if (!obj.is_object()) {
        print(QStringLiteral("bot reply: a line that is not a JSON object: %1").arg(line.left(200)));
        return false;
    }
    auto code = obj.find("code");
    if (code == obj.end() || !code->is_number())
        return false;
    const double c = code->get<double>();
    const QString msg = valueText(obj, "msg");
    if (c == 1) {
        print(QStringLiteral("----------------------"));
        reply["content"] = toStd(msg);
        return true;
    }
    if (c == 2) {
        const Json call{{"name", toStd(msg)}, {"finished", false}};
        auto calls = reply.find("function_call");
        if (calls == reply.end() || !calls->is_array()) {
            reply["function_call"] = Json::array({call});
            return true;
        }
        // Calls are told apart by name alone, so a repeated start adds no second entry. That lets
        // code 3 stop at the first match.
        for (const Json& entry : *calls)
            if (jsonString(entry, "name") == msg)
                return false;
        calls->push_back(call);
        return true;
    }
    if (c == 3) {
        auto calls = reply.find("function_call");
        // A finish without a recorded start has nothing to mark.
        if (calls == reply.end() || !calls->is_array())
            return false;
        for (Json& entry : *calls) {
            if (jsonString(entry, "name") == msg) {
                entry["finished"] = true;
                return true;
            }
        }
        return false;
    }
    if (c < 0) {
        reply["content"] = toStd(msg);
        return true;
    }
    return false;
}

// The order matters. With links first, "![a](u)" would leave "!u". A link is cut down to its
// target, which urlRe() then removes if it is a web address; "[a](b.pdf)" leaves "b.pdf".
QString removeImagesAudioAndLinks(const QString& text)
{
    QString out = text;
    out.remove(imageRe());
    out.remove(audioRe());
    out.replace(linkRe(), QStringLiteral("\\1"));
    out.remove(urlRe());
    return out;
}

// "[a](x) ![b](y) [c]" gives "a" and "c".
QStringList extractAllLinkTextsBetweenBrackets(const QString& text)
{
    QStringList out;
    auto it = linkTextRe().globalMatch(text);
    while (it.hasNext())
        out << it.next().captured(1);
    return out;
}

bool hasAudioTag(const QString& text)
{
    return audioRe().match(text).hasMatch();
}

bool hasImage(const QString& text)
{
    return imageRe().match(text).hasMatch();
}

bool hasLinkText(const QString& text)
{
    return linkTextRe().match(text).hasMatch();
}

}  // namespace botchat
