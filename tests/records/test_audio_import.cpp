// The single-file import on real recordings: each kind that recorders, editors and taggers write
// (made here with ffmpeg) is copied into the record folder and decodes from its copy; documents
// and pictures renamed as recordings are refused and leave nothing behind.

#include "fixture.h"
#include "records/zo_audio_sniff.h"
#include "records/zo_fileimport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

namespace {

// A file that cannot be opened reads as empty, just like an empty one. The comparisons below still
// catch a missing file where they expect some content, such as the .title file.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Empty content counts as written, since 0 bytes equal a size of 0; the empty FLAC row needs that.
// The file closes on return, so the next reader sees all of it.
bool writeAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Runs ffmpeg quietly; its error output when it fails, empty when it succeeds.
QString ffmpeg(const QStringList& args, QByteArray* out = nullptr)
{
    QProcess p;
    // -y overwrites an existing output instead of asking, and -nostdin keeps ffmpeg from waiting
    // on input. With -v error the error output holds only what explains a failure.
    p.start(QStringLiteral("ffmpeg"), QStringList{"-nostdin", "-v", "error", "-y"} + args);
    // This is also false when the program could not be started, so the message covers both cases.
    if (!p.waitForFinished(120000))
        return QStringLiteral("ffmpeg did not finish");
    if (out)
        *out = p.readAllStandardOutput();
    // An exit code means something only after a normal exit, so a crash is tested first. The
    // prefix keeps the result non-empty even if ffmpeg printed nothing.
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QStringLiteral("ffmpeg failed: ") + QString::fromUtf8(p.readAllStandardError());
    return QString();
}

// An APEv2 tag with one item, with its header and footer.
QByteArray apeTag()
{
    // The item is a value length of 6 and flags of 0, four bytes each, then the key with its
    // ending zero, then the value: 8 + 7 + 6 = 21 bytes. The explicit lengths keep the zero bytes,
    // at which a plain C string would end.
    const QByteArray item = QByteArray("\x06\0\0\0\0\0\0\0", 8) + QByteArray("Artist\0", 7) + "Velnor";
    auto block = [&item](bool header) {
        QByteArray b("APETAGEX");
        char fields[16];
        qToLittleEndian<quint32>(2000, fields);
        // An APEv2 size counts the items and the footer but not the header: 21 + 32 = 53. Header
        // and footer carry the same number.
        qToLittleEndian<quint32>(quint32(item.size() + 32), fields + 4);
        qToLittleEndian<quint32>(1, fields + 8);
        // Bit 31 says that the tag has a header, bit 29 that this block is the header. So the
        // header gets 0xA0000000 and the footer 0x80000000.
        qToLittleEndian<quint32>(0x80000000u | (header ? 0x20000000u : 0), fields + 12);
        return b + QByteArray(fields, 16) + QByteArray(8, '\0');
    };
    return block(true) + item + block(false);
}

// Bytes that are neither a tag nor a frame, as an editor may leave before the first frame; with
// 0xFF bytes among them.
QByteArray junk()
{
    // The fixed seed gives the same bytes on every run, so a failure can be repeated.
    QRandomGenerator rng(77);
    QByteArray b(3000, '\0');
    for (char& c : b)
        c = char(rng.bounded(256));
    b[100] = char(0xFF);
    b[101] = char(0xFB);  // a lone frame header, with no frame after it
    return b;
}

}  // namespace

// Qt Test calls initTestCase once, then each test function once for every row of its _data
// function. The rows share the work folder and the three source files made at the start, but each
// builds its own file there and has its own Profile.
class TestAudioImport : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void realRecordingsAreImportedAndPlay_data();
    void realRecordingsAreImportedAndPlay();
    void renamedFilesAreRefused_data();
    void renamedFilesAreRefused();

private:
    // Makes the row's file in the work folder; empty when that failed.
    QString make(const QString& recipe, const QString& name);
    // Files of earlier rows stay here until the object goes, so each row needs a name of its own,
    // different also from the three source files. QFile::copy, for one, fails when its target
    // exists.
    QTemporaryDir m_work;
    QString m_wav;    // one second of a tone, 44.1 kHz stereo
    QString m_cover;  // a 1000 by 1000 picture, larger than the bytes the check reads
    QString m_mp3;    // the tone from LAME, without a tag
};

void TestAudioImport::initTestCase()
{
    // A failure here keeps the test functions from running, so a missing ffmpeg is reported once
    // and not for every row.
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
        QFAIL("ffmpeg is needed (scripts/setup installs it)");
    QVERIFY(m_work.isValid());
    m_wav = m_work.filePath(QStringLiteral("tone.wav"));
    m_cover = m_work.filePath(QStringLiteral("cover.png"));
    m_mp3 = m_work.filePath(QStringLiteral("lame.mp3"));
    QCOMPARE(ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=1:sample_rate=44100", "-ac", "2", m_wav}), QString());
    QCOMPARE(ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=1000x1000", "-frames:v", "1", m_cover}), QString());
    // The cover row is meant to push the first MP3 frame beyond the window. With a smaller picture
    // it would still pass but no longer test that.
    QVERIFY(QFileInfo(m_cover).size() > velnor::audiosniff::kWindow);
    // Version 0 leaves the ID3v2 tag out, so the file starts with a frame. The junk and APE
    // recipes rely on this to put their bytes directly before the first frame.
    QCOMPARE(ffmpeg({"-i", m_wav, "-c:a", "libmp3lame", "-id3v2_version", "0", m_mp3}), QString());
}

QString TestAudioImport::make(const QString& recipe, const QString& name)
{
    const QString out = m_work.filePath(name);
    QString failed;
    // ffmpeg applies options to the file named after them, so they stand between input and output.
    // The container follows from the output's suffix, which makes the row's name part of the
    // recipe.
    auto encode = [&](const QStringList& options) { failed = ffmpeg(QStringList{"-i", m_wav} + options + QStringList{out}); };
    auto withCover = [&](const QStringList& options) {
        // The maps take the sound from the first input and the picture from the second. Copying
        // the video stream keeps the PNG as it is, with the size checked in initTestCase.
        failed = ffmpeg(QStringList{"-i", m_wav, "-i", m_cover, "-map", "0:a", "-map", "1:v", "-c:v", "copy"} + options
                        + QStringList{out});
    };
    if (recipe == "lame")
        failed = QFile::copy(m_mp3, out) ? QString() : QStringLiteral("cannot copy");
    else if (recipe == "id3")
        encode({"-c:a", "libmp3lame", "-metadata", "title=Lecture"});
    else if (recipe == "id3 cover")
        withCover({"-c:a", "libmp3lame", "-id3v2_version", "3", "-metadata:s:v", "comment=Cover (front)"});
    else if (recipe == "junk")
        failed = writeAll(out, junk() + readAll(m_mp3)) ? QString() : QStringLiteral("cannot write");
    else if (recipe == "ape after")
        failed = writeAll(out, readAll(m_mp3) + apeTag()) ? QString() : QStringLiteral("cannot write");
    else if (recipe == "ape before")
        failed = writeAll(out, apeTag() + readAll(m_mp3)) ? QString() : QStringLiteral("cannot write");
    else if (recipe == "pcm")
        encode({"-c:a", "pcm_s16le"});
    else if (recipe == "rf64")
        encode({"-c:a", "pcm_s16le", "-rf64", "always"});
    else if (recipe == "extensible")
        encode({"-c:a", "pcm_s24le"});
    else if (recipe == "flac picture")
        withCover({"-disposition:v", "attached_pic"});
    else if (recipe == "vorbis")
        encode({"-c:a", "libvorbis"});
    else if (recipe == "opus")
        encode({"-c:a", "libopus"});
    else if (recipe == "aac")
        encode({"-c:a", "aac"});
    else if (recipe == "wma")
        encode({"-c:a", "wmav2"});
    else
        failed = QStringLiteral("no recipe ") + recipe;
    // The cause is printed here because the caller sees only an empty path and reports just the
    // recipe.
    if (!failed.isEmpty()) {
        qWarning().noquote() << failed;
        return QString();
    }
    return out;
}

void TestAudioImport::realRecordingsAreImportedAndPlay_data()
{
    QTest::addColumn<QString>("recipe");
    QTest::addColumn<QString>("name");
    // What the file must hold for the row to be what it says: bytes at an offset (-1: anywhere).
    QTest::addColumn<QByteArray>("mark");
    QTest::addColumn<int>("markAt");
    // An empty mark skips the check of the fixture; the junk row has no fixed bytes to look for.
    const QByteArray none;
    QTest::newRow("MP3 from LAME, no tag") << "lame" << "plain.mp3" << QByteArray("\xFF", 1) << 0;
    QTest::newRow("MP3 led by an ID3v2 tag") << "id3" << "tagged.mp3" << QByteArray("ID3") << 0;
    QTest::newRow("MP3 whose ID3v2 tag holds a large cover") << "id3 cover" << "cover.mp3" << QByteArray("APIC") << -1;
    QTest::newRow("MP3 with junk before its first frame") << "junk" << "junk.mp3" << none << 0;
    // The upper-case suffix is deliberate: the copy's suffix is expected in lower case.
    QTest::newRow("MP3 with an APE tag at its end") << "ape after" << "ape_end.MP3" << QByteArray("APETAGEX") << -1;
    QTest::newRow("MP3 led by an APE tag") << "ape before" << "ape_start.mp3" << QByteArray("APETAGEX") << 0;
    QTest::newRow("WAV, PCM") << "pcm" << "pcm.wav" << QByteArray("RIFF") << 0;
    QTest::newRow("RF64 WAV") << "rf64" << "broadcast.wav" << QByteArray("RF64") << 0;
    // The format tag follows 12 bytes of RIFF header and 8 of chunk header, hence offset 20. It is
    // 0xFFFE, stored low byte first.
    QTest::newRow("WAVE_FORMAT_EXTENSIBLE WAV") << "extensible" << "studio.wav" << QByteArray("\xFE\xFF", 2) << 20;
    QTest::newRow("FLAC with a picture block") << "flac picture" << "album.flac" << QByteArray("image/png") << -1;
    QTest::newRow("Ogg Vorbis") << "vorbis" << "vorbis.ogg" << QByteArray("vorbis") << -1;
    QTest::newRow("Ogg Opus") << "opus" << "voice.ogg" << QByteArray("OpusHead") << -1;
    QTest::newRow("M4A (AAC)") << "aac" << "memo.m4a" << QByteArray("ftyp") << 4;
    QTest::newRow("WMA") << "wma" << "old.wma" << QByteArray::fromHex("3026B2758E66CF11") << 0;
}

void TestAudioImport::realRecordingsAreImportedAndPlay()
{
    QFETCH(QString, recipe);
    QFETCH(QString, name);
    QFETCH(QByteArray, mark);
    QFETCH(int, markAt);
    testsupport::Profile profile;
    const QString source = make(recipe, name);
    QVERIFY2(!source.isEmpty(), qPrintable(recipe));
    const QByteArray bytes = readAll(source);
    // This guards against an ffmpeg that writes something else than the row's name says, which
    // would let the row pass without testing its kind.
    if (!mark.isEmpty())
        QVERIFY2(markAt < 0 ? bytes.contains(mark) : bytes.mid(markAt, mark.size()) == mark, "the fixture is not what the row says");

    const QString copy = importAudioFile(source, QDateTime::currentDateTime(), QStringLiteral("owner"));
    QVERIFY2(!copy.isEmpty(), qPrintable(name + QStringLiteral(" was refused")));
    QVERIFY(copy.startsWith(profile.documents() + QStringLiteral("/PendrelCloud/record/APP/")));
    QCOMPARE(QFileInfo(copy).suffix(), QFileInfo(name).suffix().toLower());
    QCOMPARE(readAll(copy), bytes);
    QCOMPARE(readAll(QFileInfo(copy).path() + QLatin1Char('/') + QFileInfo(copy).completeBaseName() + QStringLiteral(".title")),
             QFileInfo(name).baseName().toUtf8());

    // The copy plays: it decodes to about its second of sound (encoders add a little padding).
    QByteArray pcm;
    QCOMPARE(ffmpeg({"-i", copy, "-f", "s16le", "-ac", "1", "-ar", "8000", "-"}, &pcm), QString());
    // Two bytes a sample at 8000 samples a second make 16000 bytes a second, so the limits below
    // accept between 14400 and 19200 bytes.
    const double seconds = pcm.size() / 2.0 / 8000.0;
    QVERIFY2(seconds > 0.9 && seconds < 1.2, qPrintable(QString::number(seconds)));
}

void TestAudioImport::renamedFilesAreRefused_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("name");
    QTest::newRow("PDF as mp3") << QByteArray("%PDF-1.4\n1 0 obj\n<<>>\nendobj\n%%EOF\n") << "report.mp3";
    // "cover" here and "ape" below are keywords, which the test function replaces with the real
    // picture and tag.
    QTest::newRow("picture as mp3") << QByteArray("cover") << "picture.mp3";
    QTest::newRow("text as wav") << QByteArray("meeting notes\n") << "notes.wav";
    QTest::newRow("empty flac") << QByteArray() << "empty.flac";
    QTest::newRow("an APE tag and nothing after it") << QByteArray("ape") << "tag only.mp3";
    // A format's mark and nothing of the format after it.
    QTest::newRow("FLAC's mark alone") << QByteArray("fLaC") << "four bytes.flac";
    QTest::newRow("Ogg's mark and zeros") << QByteArray("OggS").append(60, '\0') << "zeros.ogg";
    QTest::newRow("ID3 and text") << QByteArray("ID3 tags name the song; this file is about them.\n") << "id3.mp3";
    // The tag is well formed: its size of 4 covers "tag." exactly, so plain text stands where the
    // first frame would be.
    QTest::newRow("an ID3 tag and text after it") << QByteArrayLiteral("ID3\x04\0\0\0\0\0\x04tag.then some text") << "tag text.mp3";
    // Heads that name a format, with text where the format's own description must follow.
    const QByteArray text("this is a text file, not audio\n");
    QByteArray emptyApeTags;
    for (int i = 0; i < 8; ++i)
        emptyApeTags += QByteArray("APETAGEX\xD0\x07\0\0", 12) + QByteArray(20, '\0');
    // Tag sizes use seven bits a byte, so four times 0x7F claims 268435455 bytes, while only 620
    // bytes of text follow. The eight tags before it take 32 bytes each.
    QTest::newRow("empty APE tags, then an ID3 tag claiming 256 MB")
        << emptyApeTags + QByteArray("ID3\x04\0\0\x7F\x7F\x7F\x7F", 10) + text.repeated(20) << "tags.mp3";
    // Three segments of 255 claim a page body of 765 bytes, but only 650 follow: 30 for the Vorbis
    // header, zero after its name, and 620 of text.
    QTest::newRow("an Ogg page naming Vorbis, its lengths lying")
        << QByteArray("OggS\0\x02", 6) + QByteArray(8, '\0') + QByteArray("\x01\0\0\0", 4) + QByteArray(8, '\0')
               + QByteArray("\x03\xFF\xFF\xFF\x01vorbis", 11) + QByteArray(23, '\0') + text.repeated(20)
        << "lying.ogg";
    QTest::newRow("RIFF WAVE and text") << QByteArray("RIFF\xFF\0\0\0WAVE", 12) + text.repeated(8) << "riff.wav";
    // The box size 0x18 is 24, the length of this array, so the text begins where the next box
    // should. The literal is split because \x18 would otherwise take the f of ftyp as another hex
    // digit.
    QTest::newRow("ftyp and text") << QByteArray("\0\0\0\x18" "ftypM4A \0\0\0\0M4A isom", 24) + text.repeated(8) << "ftyp.m4a";
    // This header describes a frame of 417 bytes (128 kbit/s at 44.1 kHz). The file is 624 bytes
    // long, so the place of the next header lies inside it and holds text.
    QTest::newRow("one MPEG frame header and text") << QByteArray("\xFF\xFB\x90\x64", 4) + text.repeated(20) << "frame.mp3";
    QTest::newRow("ASF's mark and text") << QByteArray::fromHex("3026B2758E66CF11A6D900AA0062CE6C") + text << "asf.wma";
}

void TestAudioImport::renamedFilesAreRefused()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, name);
    testsupport::Profile profile;
    if (content == "cover")
        content = readAll(m_cover);
    else if (content == "ape")
        content = apeTag();
    const QString source = m_work.filePath(name);
    QVERIFY(writeAll(source, content));
    QCOMPARE(importAudioFile(source, QDateTime::currentDateTime(), QStringLiteral("owner")), QString());
    const QDir app(profile.documents() + QStringLiteral("/PendrelCloud/record/APP"));
    const QStringList left = app.exists() ? app.entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name) : QStringList();
    QVERIFY2(left.isEmpty(), qPrintable(left.join(QLatin1Char(' '))));
    // A refused import may leave a day folder, but it must be empty. If the APP folder was never
    // made, the list is empty and the loop does nothing.
    for (const QString& day : app.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        QVERIFY2(QDir(app.filePath(day)).isEmpty(), qPrintable(day));
}

QTEST_MAIN(TestAudioImport)
#include "test_audio_import.moc"
