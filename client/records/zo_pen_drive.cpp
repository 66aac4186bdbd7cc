#include "zo_pen_drive.h"

#include "zo_recording_names.h"
#include "service/zo_aes_library.h"
#include "service/zo_picked_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <cstring>
#include <memory>

namespace velnor::pendrive {

namespace {

struct CtxFree {
    const ZoAesLibrary* aes;
    void operator()(EVP_CIPHER_CTX* c) const { aes->ctxFree(c); }
};

bool isKeySize(qsizetype keyBytes)
{
    return keyBytes == 16 || keyBytes == 24 || keyBytes == 32;
}

// CBC deciphers a block as D(C[i]) xor C[i-1] (the IV before the first): the blocks of many
// records go through the block cipher in one call, and the chaining is done per record.
const EVP_CIPHER* cipherFor(const ZoAesLibrary& aes, qsizetype keyBytes)
{
    switch (keyBytes) {
    case 16:
        return aes.aes128ecb();
    case 24:
        return aes.aes192ecb();
    case 32:
        return aes.aes256ecb();
    default:
        return nullptr;
    }
}

QString badKeyError()
{
    return QStringLiteral("the recording key must be 16, 24 or 32 bytes long");
}

// Records read and written per pass: reads large enough to cost little each, buffers small
// enough to stay in the processor's cache between the read, the conversion and the write.
constexpr qint64 kRecordsPerChunk = 1024;

// One record's MP3 bytes from the record and its deciphered blocks: each block of the cipher's
// output XOR the block before it in the record (the IV, then the first ciphertext block), then
// the clear bytes. Word by word: this loop is most of the conversion's own time.
inline void convertRecord(const unsigned char* record, const unsigned char* deciphered, unsigned char* out, size_t clear)
{
    quint64 d[4], chain[4];
    memcpy(d, deciphered, sizeof d);
    memcpy(chain, record, sizeof chain);
    for (int i = 0; i < 4; ++i)
        d[i] ^= chain[i];
    memcpy(out, d, sizeof d);
    memcpy(out + kSealedBytes, record + kIvBytes + kSealedBytes, clear);
}

}  // namespace

bool isUsableKey(const QByteArray& key)
{
    return isKeySize(key.size());
}

Conversion convertRecords(QIODevice& in, QIODevice& out, const QByteArray& key)
{
    Conversion result;
    if (!isKeySize(key.size())) {
        result.error = badKeyError();
        return result;
    }
    const ZoAesLibrary* aes = zoAesLibrary();
    if (!aes) {
        result.error = QStringLiteral("the crypto library cannot be loaded");
        return result;
    }
    const EVP_CIPHER* cipher = cipherFor(*aes, key.size());
    std::unique_ptr<EVP_CIPHER_CTX, CtxFree> ctx(aes->ctxNew(), CtxFree{aes});
    const auto* k = reinterpret_cast<const unsigned char*>(key.constData());
    if (!ctx || aes->cipherInit(ctx.get(), cipher, nullptr, k, nullptr, 0) != 1) {
        result.error = QStringLiteral("cannot set up the cipher");
        return result;
    }
    aes->setPadding(ctx.get(), 0);

    QByteArray chunk(kRecordsPerChunk * kRecordBytes, Qt::Uninitialized);
    QByteArray sealed(kRecordsPerChunk * kSealedBytes, Qt::Uninitialized);  // deciphered in place
    QByteArray converted(kRecordsPerChunk * kOutputBytes, Qt::Uninitialized);
    for (;;) {
        // Fill the chunk; only the end of the file leaves it short.
        qint64 have = 0;
        while (have < chunk.size()) {
            const qint64 n = in.read(chunk.data() + have, chunk.size() - have);
            if (n < 0) {
                result.error = QStringLiteral("cannot read: ") + in.errorString();
                return result;
            }
            if (n == 0)
                break;
            have += n;
        }
        if (have == 0)
            break;
        // Records with their whole enciphered part; a last one that ends inside it gives nothing.
        qint64 records = have / kRecordBytes;
        if (have % kRecordBytes >= kIvBytes + kSealedBytes)
            ++records;
        const auto* c = reinterpret_cast<const unsigned char*>(chunk.constData());
        auto* s = reinterpret_cast<unsigned char*>(sealed.data());
        for (qint64 r = 0; r < records; ++r)
            memcpy(s + r * kSealedBytes, c + r * kRecordBytes + kIvBytes, size_t(kSealedBytes));
        int deciphered = 0;
        if (records > 0 && (aes->cipherUpdate(ctx.get(), s, &deciphered, s, int(records * kSealedBytes)) != 1 ||
                            deciphered != records * kSealedBytes)) {
            result.error = QStringLiteral("the cipher failed");
            return result;
        }
        auto* o = reinterpret_cast<unsigned char*>(converted.data());
        const qint64 whole = have / kRecordBytes;
        for (qint64 r = 0; r < whole; ++r)
            convertRecord(c + r * kRecordBytes, s + r * kSealedBytes, o + r * kOutputBytes, kClearBytes);
        qint64 produced = whole * kOutputBytes;
        if (records > whole) {
            const qint64 clear = have - whole * kRecordBytes - kIvBytes - kSealedBytes;
            convertRecord(c + whole * kRecordBytes, s + whole * kSealedBytes, o + produced, size_t(clear));
            produced += kSealedBytes + clear;
        }
        if (out.write(converted.constData(), produced) != produced) {
            result.error = QStringLiteral("cannot write: ") + out.errorString();
            return result;
        }
        result.written += produced;
        if (have < chunk.size())
            break;
    }
    result.ok = true;
    return result;
}

Conversion convertFile(const QString& source, QIODevice& out, const QByteArray& key)
{
    Conversion result;
    if (!isUsableKey(key)) {
        result.error = badKeyError();
        return result;
    }
    // Only a regular file: a pipe or a device named ".asr" is never waited on or read.
    QFile in;
    if (const velnor::PickedFileCheck opened = velnor::openPickedFile(source, velnor::kNoPickedBound, in, QIODevice::Unbuffered);
        !opened) {
        result.error = QStringLiteral("cannot open %1: %2").arg(source, opened.error.isEmpty() ? QStringLiteral("not a regular file") : opened.error);
        return result;
    }
    return convertRecords(in, out, key);
}

Conversion decryptFile(const QString& source, const QString& output, const QByteArray& key)
{
    Conversion result;
    if (!isUsableKey(key)) {
        result.error = badKeyError();
        return result;
    }
    QSaveFile out(output);
    if (!out.open(QIODevice::WriteOnly)) {
        result.error = QStringLiteral("cannot write %1: %2").arg(output, out.errorString());
        return result;
    }
    result = convertFile(source, out, key);
    if (!result.ok) {
        out.cancelWriting();
        out.commit();  // drops the temporary file
        return result;
    }
    if (!out.commit()) {
        result.ok = false;
        result.error = QStringLiteral("cannot write %1: %2").arg(output, out.errorString());
    }
    return result;
}

bool isPenDriveRoot(const QString& root)
{
    if (root.isEmpty())
        return false;
    const QFileInfo id(root + QStringLiteral("/devid.txt"));
    const QFileInfo record(root + QStringLiteral("/record"));
    return id.isFile() && !id.isSymLink() && record.isDir() && !record.isSymLink();
}

namespace {

// The id that the whole of "devid.txt" names: empty unless it can name one plain folder.
QString deviceIdOf(const QByteArray& bytes)
{
    const QString id = QString::fromUtf8(bytes);
    return velnor::recording::isDeviceFolderName(id) && id.toUtf8() == bytes ? id : QString();
}

}  // namespace

QString readDeviceId(const QString& root)
{
    const QString path = root + QStringLiteral("/devid.txt");
    if (QFileInfo(path).isSymLink())
        return QString();
    // Read whole, as the pen wrote it: a line break or a blank is part of the id. A regular file
    // only, and no longer than an id may be.
    const velnor::PickedFileRead read = velnor::readPickedFile(path, kMaxDeviceIdBytes);
    return read.check ? deviceIdOf(read.bytes) : QString();
}

PenDriveLook lookAtPenDrive(const QString& root)
{
    using Problem = PenDriveLook::Problem;
    PenDriveLook look;
    look.idPath = root + QStringLiteral("/devid.txt");
    if (QFileInfo(look.idPath).isSymLink()) {
        look.problem = Problem::IdFileLink;
        return look;
    }
    const velnor::PickedFileRead read = velnor::readPickedFile(look.idPath, kMaxDeviceIdBytes);
    look.idFile = read.check;
    if (!read.check) {
        look.problem = Problem::IdFile;
        return look;
    }
    const QFileInfo record(root + QStringLiteral("/record"));
    if (!record.isDir() || record.isSymLink()) {
        look.problem = Problem::NoRecordFolder;
        return look;
    }
    look.id = deviceIdOf(read.bytes);
    return look;
}

QString mp3Name(const QString& name)
{
    if (name.endsWith(QLatin1String(".asr")))
        return name.left(name.size() - 4) + QStringLiteral(".mp3");
    return name + QStringLiteral(".mp3");
}

void listFiles(const QString& directory, const QString& prefix, std::vector<ListedFile>& result,
               const QStringList& extensions, const std::function<bool(const QString& folderName)>& keep)
{
    const QDir dir(directory);
    const QFileInfoList entries =
        dir.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks, QDir::Name);
    for (const QFileInfo& info : entries) {
        if (info.isSymLink())
            continue;
        const QString name = info.fileName();
        if (info.isDir()) {
            if (keep && keep(name))
                listFiles(info.filePath(), prefix + QLatin1Char('/') + name, result, extensions, keep);
        } else {
            const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
            if (dot >= 0 && extensions.contains(QStringView(name).mid(dot + 1)))
                result.push_back({prefix + QLatin1Char('/') + name, info});
        }
    }
}

void listFiles(const QString& directory, const QString& prefix, QStringList& result, const QStringList& extensions,
               const std::function<bool(const QString& folderName)>& keep)
{
    std::vector<ListedFile> listed;
    listFiles(directory, prefix, listed, extensions, keep);
    result.reserve(result.size() + qsizetype(listed.size()));
    for (ListedFile& f : listed)
        result << std::move(f.relative);
}

}  // namespace velnor::pendrive
