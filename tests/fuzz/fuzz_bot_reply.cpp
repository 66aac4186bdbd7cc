// fuzz-sources: client/chat/zo_bot_chat.cpp client/service/zo_log.cpp client/service/zo_paths.cpp
// fuzz-runs: 6600
// The bot panel's reply lines and the text its bubbles are measured on: whatever the service
// streams, the reply record keeps its shape (a text "content", tool calls with unique names),
// a code-1 line leaves exactly its text, and stripping images, audio and links never grows a text.

#include "chat/zo_bot_chat.h"
#include "fuzz_support.h"

#include <QSet>

namespace {

void checkShape(const Json& reply)
{
    FUZZ_CHECK(reply.is_object());
    FUZZ_CHECK(reply.contains("content") && reply["content"].is_string());
    if (!reply.contains("function_call"))
        return;
    const Json& calls = reply["function_call"];
    FUZZ_CHECK(calls.is_array() && !calls.empty());
    QSet<QString> names;
    for (const Json& call : calls) {
        FUZZ_CHECK(call.is_object() && call["finished"].is_boolean() && call["name"].is_string());
        const QString name = jsonString(call, "name");
        FUZZ_CHECK(!names.contains(name));
        names.insert(name);
    }
}

}  // namespace

FUZZ_TARGET(data, size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    Json reply = botchat::textMessage("BOT", QString(), QString());
    for (const QByteArray& raw : bytes.split('\n')) {
        const QString line = QString::fromUtf8(raw);
        botchat::applyReplyLine(reply, line);
        checkShape(reply);
        // A text line of code 1 sets the content to exactly its text.
        const Json obj = parseJson(raw);
        if (obj.is_object() && obj.contains("code") && obj["code"].is_number() && obj["code"].get<double>() == 1
            && obj.contains("msg") && obj["msg"].is_string())
            FUZZ_CHECK(reply["content"] == obj["msg"]);
    }
    const QString text = QString::fromUtf8(bytes);
    FUZZ_CHECK(botchat::removeImagesAudioAndLinks(text).size() <= text.size());
    for (const QString& link : botchat::extractAllLinkTextsBetweenBrackets(text))
        FUZZ_CHECK(link.size() < text.size());
    return 0;
}
