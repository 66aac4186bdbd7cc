/*
 * Parses one streamed line as JSON and sorts it by its "code", giving nothing when it cannot be
 * used. The line {"code":1,"data":"hi"} becomes a Text piece holding "hi".
 */
#include "zo_stream_piece.h"

namespace stream_piece {

std::optional<Piece> readPiece(const QString& line)
{
    const Json obj = parseJson(line.toUtf8());
    if (!obj.is_object())
        return std::nullopt;
    const std::optional<int> code = jsonInteger<int>(obj, "code");
    if (!code)
        return std::nullopt;
    Piece piece;
    // The raw number is kept, so a caller can still tell apart the codes that share Kind::Other.
    piece.code = *code;
    piece.msg = jsonString(obj, "msg");
    switch (*code) {
    case 1: {
        auto data = obj.find("data");
        if (data == obj.end() || !data->is_string())
            return std::nullopt;
        piece.kind = Kind::Text;
        piece.text = toQString(data->get_ref<const std::string&>());
        break;
    }
    case 0: piece.kind = Kind::End; break;
    case -1: piece.kind = Kind::Failed; break;
    case -5: piece.kind = Kind::Broken; break;
    case -6: piece.kind = Kind::Cancelled; break;
    default: piece.kind = Kind::Other; break;
    }
    return piece;
}

}  // namespace stream_piece
