// fuzz-sources: client/records/zo_audio_sniff.cpp
// fuzz-runs: 60000
// The audio check of the single-file import on any first bytes: it never reads past them, a
// leading APE tag's size is 0 or at least its header, what looks like audio still does with more
// bytes after it, anything led by an ID3v2 tag looks like audio, and the answer is the same twice.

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
    FUZZ_CHECK(ape == 0 || ape >= 32);
    FUZZ_CHECK(ape == 0 || head.startsWith("APETAGEX"));
    if (audio)
        FUZZ_CHECK(sniff::looksLikeAudioHead(head + QByteArray(tail.data(), qsizetype(tail.size()))));
    FUZZ_CHECK(sniff::looksLikeAudioHead(QByteArray("ID3") + head));
    FUZZ_CHECK(sniff::looksLikeAudioHead(head) == audio);
    return 0;
}
