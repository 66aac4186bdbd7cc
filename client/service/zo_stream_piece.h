#pragma once
// One piece of a summary, study summary or translation stream, read and checked before a screen
// acts on it.

#include "zo_json.h"

#include <QString>
#include <optional>

namespace stream_piece {

enum class Kind {
    Text,       // "code" 1: the next text, in "data"
    End,        // "code" 0: this request's text is complete
    Failed,     // "code" -1: the service refused; "msg" says why
    Broken,     // "code" -5: the stream failed or did not start
    Cancelled,  // "code" -6: the user cancelled
    Other,      // any other code: nothing to do
};

struct Piece {
    Kind kind = Kind::Other;
    int code = 0;
    QString text;  // Text: "data"
    QString msg;   // "msg" when it is a text
};

// Nothing for a piece that cannot be handled: no JSON object, no "code" that is a whole number
// an int holds, or a code-1 piece whose "data" is no text.
std::optional<Piece> readPiece(const QString& line);

}  // namespace stream_piece
