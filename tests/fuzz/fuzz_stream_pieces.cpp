// fuzz-sources: client/service/zo_stream_piece.cpp client/service/zo_stream.cpp
// fuzz-runs: 10000
// The pieces of the summary, study summary and translation streams, as lines and as the objects
// the summary connection cuts at braces: a piece is read only when it is a JSON object whose
// "code" an int holds (a text piece with a text "data"), its kind follows its code, and what is
// read is exactly what the piece holds.

#include "service/zo_stream.h"
#include "service/zo_stream_piece.h"
#include "fuzz_support.h"

namespace {

void check(const QString& text)
{
    using stream_piece::Kind;
    const std::optional<stream_piece::Piece> piece = stream_piece::readPiece(text);
    const Json obj = parseJson(text.toUtf8());
    const std::optional<int> code = jsonInteger<int>(obj, "code");
    if (!piece) {
        FUZZ_CHECK(!obj.is_object() || !code || (*code == 1 && !(obj.contains("data") && obj["data"].is_string())));
        return;
    }
    FUZZ_CHECK(obj.is_object() && code == piece->code);
    FUZZ_CHECK(piece->msg == jsonString(obj, "msg"));
    switch (piece->kind) {
    case Kind::Text:
        FUZZ_CHECK(piece->code == 1 && piece->text == toQString(obj["data"].get<std::string>()));
        break;
    case Kind::End: FUZZ_CHECK(piece->code == 0); break;
    case Kind::Failed: FUZZ_CHECK(piece->code == -1); break;
    case Kind::Broken: FUZZ_CHECK(piece->code == -5); break;
    case Kind::Cancelled: FUZZ_CHECK(piece->code == -6); break;
    case Kind::Other:
        FUZZ_CHECK(piece->code != 1 && piece->code != 0 && piece->code != -1 && piece->code != -5 && piece->code != -6);
        break;
    }
}

}  // namespace

FUZZ_TARGET(data, size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    for (const QByteArray& raw : bytes.split('\n'))
        check(QString::fromUtf8(raw));
    JsonProcessor cutter(1 << 20);
    cutter.processData(QString::fromUtf8(bytes), [](const QString& object) { check(object); });
    return 0;
}
