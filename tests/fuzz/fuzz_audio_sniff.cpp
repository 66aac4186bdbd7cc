// fuzz-sources: client/records/zo_audio_sniff.cpp
// fuzz-runs: 60000
// The audio check of the single-file import on any first bytes: it never reads past them, a
// leading APE tag's size is 0 or at least its header and footer, what looks like audio still does
// with more bytes after it, bytes that end inside a leading ID3v2 tag are no recording (the file's
// check reads on after the tag), "ID3" followed by any bytes is no recording unless they make a tag
// header, and the answer is the same twice.

#include "records/zo_audio_sniff.h"
#include "fuzz_support.h"

FUZZ_TARGET(data, size)
{
    namespace sniff = velnor::audiosniff;
    FuzzedDataProvider in(data, size);
    const std::string tail = in.ConsumeRandomLengthString(64);
    const std::string rest = in.ConsumeRemainingBytesAsString();
    // A copy of exactly the input's size, so a read past its end shows.
    const QByteArray head(rest.data(), qsizetype(rest.size()));

    const bool audio = sniff::looksLikeAudioHead(head);
    const qint64 ape = sniff::leadingApeTagSize(head);
    FUZZ_CHECK(ape == 0 || ape >= 64);
    FUZZ_CHECK(ape == 0 || head.startsWith("APETAGEX"));
    const qint64 id3 = sniff::leadingId3TagSize(head);
    FUZZ_CHECK(id3 == 0 || (id3 >= 10 && head.startsWith("ID3")));
    // Whether the leading ID3v2 tags run past the bytes.
    bool tagsRunPast = false;
    qsizetype from = 0;
    for (qint64 tag; !tagsRunPast && (tag = sniff::leadingId3TagSize(head.mid(from))) > 0; from += qsizetype(tag))
        tagsRunPast = tag > head.size() - from;
    if (audio && !tagsRunPast)
        FUZZ_CHECK(sniff::looksLikeAudioHead(head + QByteArray(tail.data(), qsizetype(tail.size()))));
    // Led by tags that run past the bytes, nothing is found to be audio.
    if (tagsRunPast)
        FUZZ_CHECK(!audio);
    FUZZ_CHECK(sniff::looksLikeAudioHead(head) == audio);
    return 0;
}
