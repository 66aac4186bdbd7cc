// The host's window-system-free decisions: command-line text conversion, DPI scaling, the title
// bar's theme, the plugin order that both hosts register in, and the audio plugins' library
// loaded only once a player is made.

#include "host_logic.h"
#include "velnor/audio_playback.h"
#include "velnor/audio_recorder.h"
#include "velnor/plugin_keys.h"
#include "velnor/plugin_registry.h"
#include "velnor/register_plugins.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <dlfcn.h>
#include <QWidget>
#include <QTest>

// addColumn and QFETCH carry a test row's values by meta type, so std::u16string is declared as
// one here.
Q_DECLARE_METATYPE(std::u16string)

using velnor::host::DarkTitleBarFor;
using velnor::host::ScaleFactorForDpi;
using velnor::host::ScaleLogical;
using velnor::host::Utf16ToUtf8;

// QtTest runs the slots in this order in one process, so the audio slot's first check also notices
// a library that the registration before it left loaded.
class TestHostLogic : public QObject {
    Q_OBJECT
private slots:
    void utf16ToUtf8_data();
    void utf16ToUtf8();
    void scaling_data();
    void scaling();
    void titleBarTheme();
    void linuxHostRegistersInSharedOrder();
    void audioLibraryLoadsAtFirstUse();
};

void TestHostLogic::utf16ToUtf8_data()
{
    QTest::addColumn<std::u16string>("text");
    QTest::addColumn<QByteArray>("utf8");
    QTest::newRow("empty") << std::u16string() << QByteArray();
    QTest::newRow("ascii") << std::u16string(u"--flag=1") << QByteArray("--flag=1");
    QTest::newRow("two and three bytes") << std::u16string(u"h\u00e9 \u4e2d") << QByteArray("h\xc3\xa9 \xe4\xb8\xad");
    // One code point from two units: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600,
    // which takes four bytes in UTF-8.
    QTest::newRow("surrogate pair") << std::u16string(u"\U0001F600") << QByteArray("\xf0\x9f\x98\x80");
    QTest::newRow("highest code point") << std::u16string(u"\U0010FFFF") << QByteArray("\xf4\x8f\xbf\xbf");
    // Not valid UTF-16: the whole text is dropped, not just the bad unit.
    QTest::newRow("lone high in the middle") << std::u16string{u'a', 0xD800, u'b'} << QByteArray();
    QTest::newRow("lone low") << std::u16string{u'a', 0xDC00} << QByteArray();
    // The text ends where the low half should follow, so there is no next unit to look at.
    QTest::newRow("high at the end") << std::u16string{u'a', 0xDBFF} << QByteArray();
    QTest::newRow("low before high") << std::u16string{0xDC00, 0xD800} << QByteArray();
    // The last two units would make a valid pair, but the first high stays unpaired and that alone
    // drops the text.
    QTest::newRow("two highs") << std::u16string{0xD800, 0xD800, 0xDC00} << QByteArray();
}

void TestHostLogic::utf16ToUtf8()
{
    QFETCH(std::u16string, text);
    QFETCH(QByteArray, utf8);
    // Rejected text and empty text both come back empty, so the result alone does not tell them
    // apart.
    QCOMPARE(QByteArray::fromStdString(Utf16ToUtf8(text)), utf8);
}

void TestHostLogic::scaling_data()
{
    QTest::addColumn<unsigned>("dpi");
    QTest::addColumn<int>("logical");
    QTest::addColumn<int>("physical");
    QTest::newRow("96 keeps") << 96u << 1920 << 1920;
    QTest::newRow("144 width") << 144u << 1920 << 2880;
    QTest::newRow("144 height") << 144u << 1080 << 1620;
    QTest::newRow("120 height") << 120u << 1080 << 1350;
    // 110/96 has no exact binary form, yet 1920 * 110 / 96 is exactly 2200: a product falling just
    // short would be cut to 2199.
    QTest::newRow("110 width exact") << 110u << 1920 << 2200;
    // 1080 * 110 / 96 is 1237.5; rounding would give 1238.
    QTest::newRow("110 height truncated") << 110u << 1080 << 1237;
    // A monitor left of the primary one has negative coordinates: towards zero, not down.
    QTest::newRow("110 negative origin") << 110u << -10 << -11;
}

void TestHostLogic::scaling()
{
    QFETCH(unsigned, dpi);
    QFETCH(int, logical);
    QFETCH(int, physical);
    QCOMPARE(ScaleLogical(logical, ScaleFactorForDpi(dpi)), physical);
}

void TestHostLogic::titleBarTheme()
{
    QCOMPARE(DarkTitleBarFor(0u), std::optional<bool>(true));
    QCOMPARE(DarkTitleBarFor(1u), std::optional<bool>(false));
    QCOMPARE(DarkTitleBarFor(2u), std::optional<bool>(false));
    // Without a value there is no decision either, which differs from a decision for the light
    // bar.
    QCOMPARE(DarkTitleBarFor(std::nullopt), std::optional<bool>());
}

void TestHostLogic::linuxHostRegistersInSharedOrder()
{
    auto& registry = velnor::PluginRegistry::instance();
    // The registry is one shared instance, so it is emptied first: the keys compared below then
    // come from this registration alone.
    registry.clear();
    QWidget window;
    velnor::RegisterAllPlugins(&window);
    QStringList expected;
    for (const char* key : velnor::kPluginOrder)
        expected << QString::fromLatin1(key);
    QCOMPARE(expected.size(), 15);
    // A key listed twice would keep the list at 15 but shrink the set to 14. A plugin added to
    // kPluginOrder needs both numbers raised.
    QCOMPARE(QSet<QString>(expected.begin(), expected.end()).size(), 15);
    QCOMPARE(registry.keys(), expected);
    for (const QString& key : expected)
        QVERIFY2(registry.get(key), qPrintable(key));
    // Cleared while the window given to the registration still exists.
    registry.clear();
}

void TestHostLogic::audioLibraryLoadsAtFirstUse()
{
    // Beside the plugins' own library.
    Dl_info plugins{};
    // dladdr names the library file that holds this function, wherever the build put it.
    QVERIFY(dladdr(reinterpret_cast<void*>(&velnor::RegisterAllPlugins), &plugins) && plugins.dli_fname);
    const QByteArray module = QFile::encodeName(QFileInfo(QFile::decodeName(plugins.dli_fname)).absolutePath() +
                                                "/velnor_multimedia.so");
    // With a wrong path loaded() would always say no, and the check before first use would pass
    // without proving anything.
    QVERIFY(QFile::exists(QFile::decodeName(module)));
    auto loaded = [&] {
        // RTLD_NOLOAD gives a handle only if the library is already in the process, so asking does
        // not load it. A handle obtained still counts as a reference, which dlclose gives back.
        void* handle = dlopen(module.constData(), RTLD_LAZY | RTLD_NOLOAD);
        if (handle)
            dlclose(handle);
        return handle != nullptr;
    };
    // The media backend the program chooses (GStreamer's crashes without its own plugins).
    if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND"))
        qputenv("QT_MEDIA_BACKEND", "ffmpeg");
    velnor::QtAudioPlayback playback;
    velnor::QtAudioRecording recording;
    // Making the two factory objects must not load the library; the first createRecorder call
    // does.
    QVERIFY(!loaded());
    std::unique_ptr<velnor::AudioRecorderHandle> recorder(recording.createRecorder(nullptr));
    QVERIFY(loaded());
    QCOMPARE(recorder->errorString(), QString());  // not the fallback for a missing library
    std::unique_ptr<velnor::AudioPlayerHandle> player(playback.createPlayer(nullptr));
    QVERIFY(player);
    QCOMPARE(player->state(), velnor::PlayerState::Stopped);
}

// QTEST_MAIN rather than the guiless form: the registration test makes a QWidget, which needs a
// QApplication.
QTEST_MAIN(TestHostLogic)
#include "test_host_logic.moc"
