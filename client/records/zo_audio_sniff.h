#pragma once
// Whether a file's first bytes are those of a recording in one of the audio list's formats, so a
// document renamed ".mp3" is refused while every real recording goes through.

#include <QByteArray>
#include <QString>

class QIODevice;

namespace velnor::audiosniff {

// Bytes read from a file's start (after a leading APE tag) to decide.
inline constexpr qsizetype kWindow = 64 * 1024;

// True when `head`, a file's first bytes, starts as one of the audio formats of the audio list:
// RIFF or RF64 WAVE, Ogg whose first packet names an audio codec, FLAC with its stream's
// description, an MPEG-4 container ("ftyp"), ASF (WMA), or MPEG audio: a frame header after zero
// padding, or, after other bytes that are no frame (junk left by an editor, a broken tag), three
// frames in a row, each where the one before it ends. ID3v2 tags may lead it; a tag that runs past
// `head` counts as audio.
bool looksLikeAudioHead(const QByteArray& head);

// The size of an ID3v2 tag that `head` starts with (its header, frames and footer), 0 when it does
// not start with a valid tag header.
qint64 leadingId3TagSize(const QByteArray& head);

// The size of an APEv2 tag that `head` starts with (its header, items and footer), 0 when it does
// not start with one.
qint64 leadingApeTagSize(const QByteArray& head);

}  // namespace velnor::audiosniff

// looksLikeAudioHead on the file's start, after the APE tags and the ID3v2 tags longer than the
// bytes read that lead it. `file` is open for reading and seekable (a picked file, opened as
// service/zo_picked_file.h says); it is read from its start and left anywhere.
bool looksLikeAudio(QIODevice& file);
