// fuzz-sources: client/smartchat/zo_chat_reply.cpp
// fuzz-runs: 12000
// The lines of a streamed Smart Chat answer: a line is read only when it is a JSON object whose
// "code" an int holds and whose members have their types; what is read is exactly what the line
// holds.

#include "smartchat/zo_chat_reply.h"
#include "fuzz_support.h"

FUZZ_TARGET(data, size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    for (const QByteArray& raw : bytes.split('\n')) {
        // Read as the stream hands it over: decoded, with malformed UTF-8 replaced.
        const QString text = QString::fromUtf8(raw);
        const std::optional<chat_reply::Line> line = chat_reply::readLine(text);
        const Json obj = parseJson(text.toUtf8());
        if (!line) {
            // Only codes whose members are read can have a member of the wrong type.
            const std::optional<int> code = jsonInteger<int>(obj, "code");
            FUZZ_CHECK(!obj.is_object() || !code || *code <= 1);
            continue;
        }
        FUZZ_CHECK(obj.is_object());
        FUZZ_CHECK(jsonInteger<int>(obj, "code") == line->code);
        if (line->code == 1) {
            FUZZ_CHECK(line->content == jsonString(obj, "content"));
            FUZZ_CHECK(line->respId.has_value() == obj.contains("respid"));
        } else if (line->code == 0) {
            FUZZ_CHECK(line->chatName == jsonString(obj, "chatname"));
            FUZZ_CHECK(line->chatId == jsonInteger<int>(obj, "id"));
            FUZZ_CHECK(line->chatId.has_value() == obj.contains("id"));
            FUZZ_CHECK(line->msgId.has_value() == obj.contains("msgid"));
        } else {
            FUZZ_CHECK(line->msg == jsonString(obj, "msg"));
        }
    }
    return 0;
}
