#pragma once
// One line of a streamed Smart Chat answer, read and checked before the tab acts on it.

#include "service/zo_json.h"

#include <QString>
#include <optional>

namespace chat_reply {

struct Line {
    int code = 0;
    // Code 1: the next piece of the answer and the reply's id ("respid", an integer or a text).
    QString content;
    std::optional<QString> respId;
    // Code 0: the chat's name and id, and the id the answered message takes.
    QString chatName;
    std::optional<int> chatId;
    std::optional<qint64> msgId;
    // Below 0: why the answer failed. Another code with a text "msg": why the service refused
    // the request.
    QString msg;
};

// Nothing for a malformed line: no JSON object, no "code" that is a whole number an int holds,
// or a member the code uses that has the wrong type. Members that are missing stay empty.
std::optional<Line> readLine(const QString& line);

}  // namespace chat_reply
