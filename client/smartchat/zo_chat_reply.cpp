#include "zo_chat_reply.h"

namespace chat_reply {

namespace {

// A text member into `out`; false when the member is there but no text.
bool lineText(const Json& obj, const char* key, QString& out)
{
    auto it = obj.find(key);
    if (it == obj.end())
        return true;
    if (!it->is_string())
        return false;
    out = toQString(it->get_ref<const std::string&>());
    return true;
}

// A whole-number member into `out`; false when the member is there but no such number.
template <class T>
bool lineInteger(const Json& obj, const char* key, std::optional<T>& out)
{
    auto it = obj.find(key);
    if (it == obj.end())
        return true;
    out = jsonIntegerValue<T>(*it);
    return out.has_value();
}

}  // namespace

std::optional<Line> readLine(const QString& text)
{
    const Json obj = parseJson(text.toUtf8());
    if (!obj.is_object())
        return std::nullopt;
    const std::optional<int> code = jsonInteger<int>(obj, "code");
    if (!code)
        return std::nullopt;
    Line line;
    line.code = *code;
    bool ok = true;
    if (line.code == 1) {
        ok = lineText(obj, "content", line.content);
        auto respid = obj.find("respid");
        if (ok && respid != obj.end()) {
            if (respid->is_string())
                line.respId = toQString(respid->get_ref<const std::string&>());
            else if (const std::optional<qint64> n = jsonIntegerValue<qint64>(*respid))
                line.respId = QString::number(*n);
            else
                ok = false;
        }
    } else if (line.code == 0) {
        ok = lineText(obj, "chatname", line.chatName) && lineInteger(obj, "id", line.chatId) &&
             lineInteger(obj, "msgid", line.msgId);
    } else if (line.code < 0) {
        ok = lineText(obj, "msg", line.msg);
    } else {
        // Another code is no line of the answer; with a text "msg" it is the service refusing
        // the request (a token it no longer takes), and the text says why.
        QString msg;
        if (lineText(obj, "msg", msg))
            line.msg = msg;
    }
    if (!ok)
        return std::nullopt;
    return line;
}

}  // namespace chat_reply
