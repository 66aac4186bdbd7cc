#pragma once
// What decoding a picture from outside would cost, read from its bytes before a decoder sees them:
// its format, the size the decoder builds, and how many times the decoder goes over its pixels.
// A picture's file is small; the pixels it claims, the scans of a JPEG and the frames of an
// animation need not be, and each of them is paid for in time as well as in memory.

#include <QByteArray>
#include <QSize>
#include <QString>

// A picture larger than this is not decoded (four bytes a pixel: 128 MB).
inline constexpr qint64 kZoMaxPictureSourcePixels = 32LL * 1024 * 1024;
// Frames composed on a canvas (an animated WebP's, a GIF's screen) are built at the canvas's full
// size, whatever size they are shown at, and copied once more when shown: a quarter of the bound.
inline constexpr qint64 kZoMaxPictureCanvasPixels = kZoMaxPictureSourcePixels / 4;
// Frames of an animation: each is listed before the first shows.
inline constexpr int kZoMaxPictureFrames = 10000;
// Scans of a JPEG: each goes over every pixel once more. Encoders write one to three for a
// sequential picture and about ten for a progressive one.
inline constexpr int kZoMaxJpegScans = 64;
// The work of one picture, in pixels gone over (see ZoPictureCost::work): a picture as large as
// the bound, with a JPEG's usual ten scans.
inline constexpr qint64 kZoMaxPictureWork = 4 * kZoMaxPictureSourcePixels;

struct ZoPictureCost {
    // "png", "jpeg", "gif", "webp" or "bmp" (the reader's names); empty when the bytes are none
    // of these.
    QByteArray format;
    // The size the decoder builds: the picture's, or the canvas its frames are composed on.
    QSize size;
    bool animated = false;  // frames composed on a canvas
    int frames = 0;         // counted until past the bound
    int scans = 0;          // a JPEG's, counted until past the bound
    // Pixels the decoder goes over: one for each pixel built, a quarter more for each scan of a
    // JPEG, twice the canvas of an animation and a little for each of its frames; none when the
    // picture is refused.
    qint64 work = 0;
    // Why the picture is not decoded; empty when it may be.
    QString refusal;
    bool ok() const { return refusal.isEmpty(); }
};

// Reads `bytes` no further than their end; never decodes a pixel.
ZoPictureCost zoPictureCost(const QByteArray& bytes);

// The bytes a decoder is given for a picture: the picture's own data, without what a decoder reads
// besides its pixels. A PNG leaves out its ancillary chunks but the transparency (text, colour
// profiles, camera data: its text and profiles are compressed, and a decoder inflates each to
// megabytes only to keep them beside the picture), a JPEG its comments and application segments
// but JFIF's and Adobe's (which say how its colours are stored). A GIF's extensions and a WebP's
// extra chunks are handed on as they are: their decoders read them as they stand, inflating
// nothing, and they count in the bytes. The cost of what is left is the cost of `bytes`.
QByteArray zoPictureDecoderBytes(const QByteArray& bytes);
