// fuzz-sources: client/records/zo_pen_drive.cpp client/records/zo_recording_names.cpp client/service/zo_aes_library.cpp client/service/zo_picked_file.cpp
// fuzz-runs: 2000
// The pen drive: any pen file converts to 144 bytes per whole record plus what a short last
// record holds, every whole record's clear part arrives unchanged, and a converted file is
// either complete or absent; any "devid.txt" gives nothing or its whole text, one plain folder name.

#include "records/zo_pen_drive.h"
#include "fuzz_support.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace pen = velnor::pendrive;

FUZZ_TARGET(data, size)
{
    static QTemporaryDir dir;
    FuzzedDataProvider in(data, size);
    const int keyChoice = in.ConsumeIntegralInRange<int>(0, 4);
    const int keyBytes[] = {16, 24, 32, 15, 0};
    const std::string keyText = in.ConsumeBytesAsString(size_t(keyBytes[keyChoice]));
    const QByteArray key(keyText.data(), qsizetype(keyText.size()));
    const std::string devid = in.ConsumeRandomLengthString(40);
    const std::string file = in.ConsumeRemainingBytesAsString();
    const QByteArray bytes(file.data(), qsizetype(file.size()));

    // The record converter on its own.
    QBuffer source;
    source.setData(bytes);
    source.open(QIODevice::ReadOnly);
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    const pen::Conversion c = pen::convertRecords(source, out, key);
    FUZZ_CHECK(c.ok == pen::isUsableKey(key));
    if (c.ok) {
        const qint64 whole = bytes.size() / pen::kRecordBytes;
        const qint64 rest = bytes.size() % pen::kRecordBytes;
        const qint64 expected = whole * pen::kOutputBytes + (rest >= 48 ? rest - 16 : 0);
        FUZZ_CHECK(c.written == expected && out.data().size() == expected && pen::convertedBytes(bytes.size()) == expected);
        for (qint64 r = 0; r < whole; ++r)
            FUZZ_CHECK(out.data().mid(r * pen::kOutputBytes + 32, pen::kClearBytes) ==
                       bytes.mid(r * pen::kRecordBytes + 48, pen::kClearBytes));
    }

    // Files on disk: the conversion leaves a whole file or none.
    const QString asr = dir.path() + QStringLiteral("/in.asr");
    const QString mp3 = dir.path() + QStringLiteral("/out.mp3");
    QFile::remove(mp3);
    {
        QFile f(asr);
        FUZZ_CHECK(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    const pen::Conversion d = pen::decryptFile(asr, mp3, key);
    FUZZ_CHECK(d.ok == c.ok);
    FUZZ_CHECK(QFileInfo::exists(mp3) == d.ok);
    if (d.ok)
        FUZZ_CHECK(QFileInfo(mp3).size() == c.written);

    // A drive's "devid.txt".
    const QString root = dir.path() + QStringLiteral("/drive");
    QDir().mkpath(root + QStringLiteral("/record"));
    {
        QFile f(root + QStringLiteral("/devid.txt"));
        FUZZ_CHECK(f.open(QIODevice::WriteOnly));
        f.write(devid.data(), qint64(devid.size()));
    }
    FUZZ_CHECK(pen::isPenDriveRoot(root));
    const QString id = pen::readDeviceId(root);
    FUZZ_CHECK(id.isEmpty() || id.toUtf8() == QByteArray(devid.data(), qsizetype(devid.size())));
    FUZZ_CHECK(id.size() <= 64 && id != QLatin1String(".") && id != QLatin1String(".."));
    for (QChar ch : id)
        FUZZ_CHECK(ch != QLatin1Char('/') && ch != QLatin1Char('\\') && ch != QLatin1Char(':') && ch.unicode() >= 0x20 &&
                   ch.unicode() != 0x7f);
    if (!id.isEmpty())
        FUZZ_CHECK(QDir(dir.path()).filePath(id).section(QLatin1Char('/'), -1) == id);
    FUZZ_CHECK(pen::mp3Name(id + QStringLiteral(".asr")).endsWith(QLatin1String(".mp3")));
    return 0;
}
