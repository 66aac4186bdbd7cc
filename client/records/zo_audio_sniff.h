#pragma once
// Whether a file's first bytes are those of a recording in one of the audio list's formats, so a
// document renamed ".mp3" is refused while every real recording goes through.

#include <QByteArray>
#include <QString>

namespace velnor::audiosniff {

// Bytes read from a file's start (after a leading APE tag) to decide.
inline constexpr qsizetype kWindow = 64 * 1024;

// True when `head`, a file's first bytes, starts as one of the audio formats of the audio list:
// RIFF or RF64 WAVE, Ogg, FLAC, an MPEG-4 container ("ftyp"), ASF (WMA), an ID3v2 tag, or MPEG
// audio: a frame header after zero padding, or, after other bytes that are no frame (junk left by
// an editor, a broken tag), three frames in a row, each where the one before it ends.
bool looksLikeAudioHead(const QByteArray& head);

// The size of an APEv2 tag that `head` starts with (its header, items and footer), 0 when it does
// not start with one.
qint64 leadingApeTagSize(const QByteArray& head);

}  // namespace velnor::audiosniff

// looksLikeAudioHead on the file's start, after an APE tag that leads it.
bool looksLikeAudio(const QString& path);
