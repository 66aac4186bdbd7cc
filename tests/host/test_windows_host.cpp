// ctest-cost: 50
// The Windows host velnor.exe, cross built and run under wine with a fake UI engine and stub
// plugin libraries that write a trace (tests/host/wine). Each run starts the program through a
// launcher that passes an exact UTF-16 command line; the wine prefix is made for this test and
// thrown away after it.
// ctest-label: wine

#include "velnor/plugin_keys.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

QString windowsPath(const QString& path)
{
    return QStringLiteral("Z:") + QDir::toNativeSeparators(path).replace(QLatin1Char('/'), QLatin1Char('\\'));
}

QString hexUtf16(const QString& text)
{
    QString hex;
    for (QChar c : text)
        hex += QStringLiteral("%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
    return hex;
}

QString hexUtf8(const QByteArray& bytes)
{
    return bytes.isEmpty() ? QStringLiteral("-") : QString::fromLatin1(bytes.toHex());
}

struct Run {
    int exitCode = -1;
    QStringList trace;
    QString output;

    bool has(const QString& line) const { return trace.contains(line); }
    int indexOf(const QString& line) const { return trace.indexOf(line); }
    // The first line from `from` on that starts with `prefix`.
    QString firstAfter(const QString& prefix, int from) const
    {
        for (int i = qMax(from, 0); i < trace.size(); ++i)
            if (trace[i].startsWith(prefix))
                return trace[i];
        return {};
    }
    QStringList startingWith(const QString& prefix) const
    {
        QStringList found;
        for (const QString& line : trace)
            if (line.startsWith(prefix))
                found << line;
        return found;
    }
    QByteArray dump() const
    {
        return (QStringLiteral("exit code %1\n").arg(exitCode) + trace.join(QLatin1Char('\n')) + "\n---\n" + output).toUtf8();
    }
};

}  // namespace

class TestWindowsHost : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void startsHiddenAndShowsOnFirstFrame();
    void projectComesFromProgramFolder();
    void pluginsRegisteredInOrderBeforeFirstFrame();
    void arguments_data();
    void arguments();
    void dpiScaling_data();
    void dpiScaling();
    void messagesReachEngineThenWindow();
    void messageHandledByEngine_data();
    void messageHandledByEngine();
    void creationFailure_data();
    void creationFailure();
    void console();
    void windowBaseClassAndResources();
    void pushCoreAnswersTheStart();
    void importsLoadOnFirstWindows7();

private:
    Run run(const QStringList& launchArguments, const QMap<QString, QString>& extra = {});
    Run launchHost(const QString& commandLineTail, const QMap<QString, QString>& extra = {}, bool console = false);
    bool wine(const QStringList& arguments, int timeoutMs, QString* output = nullptr);
    bool wineserver(const QString& option, int timeoutMs);

    QTemporaryDir m_root;
    QString m_program;  // the program's folder
    QString m_work;     // the working folder, elsewhere
    QProcessEnvironment m_env;
    Run m_default;
    int m_runs = 0;
};

namespace {
// On a busy machine wine now and then fails to load its X11 driver for a new process (its
// desktop process times out) and says so; such a start says nothing about the program and is
// made again.
bool wineLostItsDisplay(const QString& output)
{
    return output.contains(QLatin1String("nodrv_CreateWindow"));
}
// The launcher's first line: a run without it ended before wine started the launcher, whatever
// the program would have done.
constexpr const char* kLauncherStarted = "launcher-start";
constexpr int kWineStarts = 3;
}  // namespace

bool TestWindowsHost::wine(const QStringList& arguments, int timeoutMs, QString* output)
{
    for (int start = 1;; ++start) {
        QProcess p;
        p.setProcessEnvironment(m_env);
        p.setWorkingDirectory(m_work);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QStringLiteral(VELNOR_WINE), arguments);
        const bool finished = p.waitForFinished(timeoutMs);
        if (!finished)
            p.kill();
        const QString said = QString::fromUtf8(p.readAll());
        if (wineLostItsDisplay(said) && start < kWineStarts) {
            qInfo("wine could not load its display driver; starting again");
            continue;
        }
        if (output)
            *output = said;
        return finished && p.exitStatus() == QProcess::NormalExit;
    }
}

bool TestWindowsHost::wineserver(const QString& option, int timeoutMs)
{
    QProcess server;
    server.setProcessEnvironment(m_env);
    server.start(QStringLiteral(VELNOR_WINESERVER), {option});
    return server.waitForFinished(timeoutMs);
}

Run TestWindowsHost::run(const QStringList& launchArguments, const QMap<QString, QString>& extra)
{
    Run result;
    const QString tracePath = m_root.filePath(QStringLiteral("trace-%1.txt").arg(++m_runs));
    QProcessEnvironment saved = m_env;
    m_env.insert(QStringLiteral("VELNOR_TRACE"), windowsPath(tracePath));
    for (auto it = extra.begin(); it != extra.end(); ++it)
        m_env.insert(it.key(), it.value());
    for (int start = 1;; ++start) {
        QFile::remove(tracePath);
        QProcess p;
        p.setProcessEnvironment(m_env);
        p.setWorkingDirectory(m_work);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QStringLiteral(VELNOR_WINE), launchArguments);
        if (!p.waitForFinished(60000))
            p.kill();
        result.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        result.output = QString::fromUtf8(p.readAll());
        result.trace.clear();
        QFile trace(tracePath);
        if (trace.open(QIODevice::ReadOnly))
            result.trace = QString::fromUtf8(trace.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        if (start == kWineStarts)
            break;
        if (wineLostItsDisplay(result.output)) {
            qInfo("wine could not load its display driver; starting again");
        } else if (!result.has(QLatin1String(kLauncherStarted))) {
            // Seen once in many hundred runs on a loaded machine: wine ended with exit code 1
            // and said nothing, and neither the launcher nor the program had run.
            qInfo("wine ended (exit code %d) before the launcher started; starting again. It said: %s", result.exitCode,
                  qPrintable(result.output));
        } else {
            break;
        }
    }
    m_env = saved;
    return result;
}

Run TestWindowsHost::launchHost(const QString& commandLineTail, const QMap<QString, QString>& extra, bool console)
{
    QStringList arguments{windowsPath(m_program + QStringLiteral("/launch.exe"))};
    if (console)
        arguments << QStringLiteral("--console");
    arguments << windowsPath(m_program + QStringLiteral("/velnor.exe"));
    if (!commandLineTail.isEmpty())
        arguments << hexUtf16(commandLineTail);
    return run(arguments, extra);
}

void TestWindowsHost::initTestCase()
{
    QVERIFY(m_root.isValid());
    m_program = m_root.filePath(QStringLiteral("program"));
    m_work = m_root.filePath(QStringLiteral("work"));
    QVERIFY(QDir().mkpath(m_program + QStringLiteral("/data/engine_assets")));
    QVERIFY(QDir().mkpath(m_work));
    const QDir built(QStringLiteral(VELNOR_WINDOWS_BIN_DIR));
    const QStringList files = built.entryList({QStringLiteral("*.exe"), QStringLiteral("*.dll")}, QDir::Files);
    QVERIFY2(files.contains(QStringLiteral("velnor.exe")), qPrintable(built.path()));
    for (const QString& file : files)
        QVERIFY(QFile::copy(built.filePath(file), m_program + QLatin1Char('/') + file));
    for (const char* name : {"app.so", "icudtl.dat"}) {
        QFile f(m_program + QStringLiteral("/data/") + QLatin1String(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    // A library planted in the working folder under a name the fake engine asks for.
    QVERIFY(QFile::copy(built.filePath(QStringLiteral("utility_plugin.dll")), m_work + QStringLiteral("/velnor_probe.dll")));

    m_env = QProcessEnvironment::systemEnvironment();
    for (const QString& key : m_env.keys())
        if (key.startsWith(QStringLiteral("VELNOR_")) || key.startsWith(QStringLiteral("WINE")))
            m_env.remove(key);
    m_env.insert(QStringLiteral("WINEPREFIX"), m_root.filePath(QStringLiteral("prefix")));
    // Only wine's errors: its word that it could not bring up its display driver (see run), and
    // what it says of a run that fails.
    m_env.insert(QStringLiteral("WINEDEBUG"), QStringLiteral("-all,err+all"));
    // No prompts to install the .NET and HTML engines into the throwaway prefix, and no menu
    // entries written into the user's desktop.
    m_env.insert(QStringLiteral("WINEDLLOVERRIDES"), QStringLiteral("mscoree,mshtml=,winemenubuilder.exe=d"));
    QString output;
    QVERIFY2(wine({QStringLiteral("wineboot"), QStringLiteral("-i")}, 180000, &output), qPrintable(output));
    // The new prefix goes on setting itself up in the background; runs meanwhile stall for seconds.
    QVERIFY(wineserver(QStringLiteral("-w"), 180000));
    // Xvfb runs no window manager: windows that wine leaves to one wait seconds for it on closing.
    QVERIFY2(wine({QStringLiteral("reg"), QStringLiteral("add"), QStringLiteral("HKCU\\Software\\Wine\\X11 Driver"),
                   QStringLiteral("/v"), QStringLiteral("Managed"), QStringLiteral("/d"), QStringLiteral("N"),
                   QStringLiteral("/f")},
                  60000, &output),
             qPrintable(output));
    // One wine server for the runs that follow each other, gone half a minute after the last one
    // (also when this test is stopped before it cleans up). It starts once the server of the
    // setup above has gone: a second server exits at once, leaving the one that ends three
    // seconds after its last run, and on a busy machine the next run could then reach it as
    // it went ("recvmsg: Connection reset by peer").
    QVERIFY(wineserver(QStringLiteral("-w"), 60000));
    QVERIFY(wineserver(QStringLiteral("-p30"), 30000));

    m_default = launchHost(QString());
}

void TestWindowsHost::cleanupTestCase()
{
    wineserver(QStringLiteral("-k"), 30000);
}

void TestWindowsHost::startsHiddenAndShowsOnFirstFrame()
{
    const Run& r = m_default;
    QVERIFY2(r.has("frame visible-before 0"), r.dump());
    // Shown in its normal state with the program's title and icon; the view fills it and has focus.
    QVERIFY2(r.has("shown visible 1 zoomed 0 title PendrelCloud icon 1"), r.dump());
    QVERIFY(r.has("content-fills 1"));
    QVERIFY(r.has("focus-on-view 1"));
    // Closing the window releases the engine, ends the loop and the program with 0.
    QVERIFY(r.indexOf("offered WM_DESTROY") < r.indexOf("controller-destroyed"));
    QVERIFY2(r.exitCode == 0, r.dump());
}

void TestWindowsHost::projectComesFromProgramFolder()
{
    const Run& r = m_default;
    const QString data = windowsPath(m_program + QStringLiteral("/data"));
    QVERIFY2(r.has("asset " + data + "\\engine_assets"), r.dump());
    QVERIFY(r.has("icu " + data + "\\icudtl.dat"));
    QVERIFY(r.has("app " + data + "\\app.so"));
    QVERIFY(r.has("entry (default)"));
    QVERIFY(r.has("data-found 1"));
    // The working folder is not searched for libraries; the planted one loads only by full path.
    QVERIFY(r.has("probe-by-name 0"));
    QVERIFY(r.has("probe-by-path 1"));
}

void TestWindowsHost::pluginsRegisteredInOrderBeforeFirstFrame()
{
    const Run& r = m_default;
    const QStringList registrars = r.startingWith("registrar ");
    QCOMPARE(registrars.size(), int(velnor::kPluginOrder.size()));
    for (std::size_t i = 0; i < velnor::kPluginOrder.size(); ++i) {
        const QString key = QString::fromLatin1(velnor::kPluginOrder[i]);
        const QString registrar = registrars[int(i)];
        QCOMPARE(registrar.section(' ', 1, 1), key);
        const int at = r.indexOf(registrar);
        QVERIFY(at < r.indexOf("frame-callback-set"));
        // Each plugin library gets its own key's registrar right away; the push core is built in
        // and answers on its channel.
        if (key != QLatin1String(velnor::plugin_keys::PushCore))
            QCOMPARE(r.trace.value(at + 1), "plugin " + key + ' ' + registrar.section(' ', 2, 2));
        else
            QCOMPARE(r.trace.value(at + 1), "handler " + key + " set");
    }
}

void TestWindowsHost::arguments_data()
{
    QTest::addColumn<QString>("commandLine");
    QTest::addColumn<QList<QByteArray>>("expected");
    QTest::newRow("none") << QString() << QList<QByteArray>();
    QTest::newRow("two, one quoted") << QStringLiteral("\"first one\" second") << QList<QByteArray>{"first one", "second"};
    QTest::newRow("non-ASCII") << QStringLiteral("h\u00e9 \u4e2d\u6587 \U0001F600")
                               << QList<QByteArray>{"h\xc3\xa9", "\xe4\xb8\xad\xe6\x96\x87", "\xf0\x9f\x98\x80"};
    const QString lone = QStringLiteral("a x") + QChar(0xD800) + QStringLiteral("y c");
    QTest::newRow("unpaired surrogate in the middle") << lone << QList<QByteArray>{"a", "", "c"};
}

void TestWindowsHost::arguments()
{
    QFETCH(QString, commandLine);
    QFETCH(QList<QByteArray>, expected);
    const Run r = commandLine.isEmpty() ? m_default : launchHost(commandLine);
    QVERIFY2(r.exitCode == 0, r.dump());
    const QString argc = QStringLiteral("argc %1 argv %2").arg(expected.size()).arg(expected.isEmpty() ? "null" : "set");
    QVERIFY2(r.has(argc), r.dump());
    QStringList args = r.startingWith("arg ");
    QStringList want;
    for (int i = 0; i < expected.size(); ++i)
        want << QStringLiteral("arg %1 %2").arg(i).arg(hexUtf8(expected[i]));
    QCOMPARE(args, want);
}

void TestWindowsHost::dpiScaling_data()
{
    QTest::addColumn<QString>("dpi");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::newRow("144") << "144" << 2880 << 1620;
    QTest::newRow("120") << "120" << 2400 << 1350;
    QTest::newRow("110") << "110" << 2200 << 1237;
}

void TestWindowsHost::dpiScaling()
{
    QFETCH(QString, dpi);
    QFETCH(int, width);
    QFETCH(int, height);
    const Run r = launchHost(QString(), {{"VELNOR_FAKE_DPI", dpi}});
    QVERIFY2(r.exitCode == 0, r.dump());
    QVERIFY2(r.has(QStringLiteral("window 0 0 %1 %2").arg(width).arg(height)), r.dump());
    // The engine's view is made at the client area, in physical pixels.
    const QStringList client = r.startingWith("client ");
    QCOMPARE(client.size(), 1);
    QVERIFY(r.has("controller " + client[0].section(' ', 3, 4)));
    QVERIFY(r.indexOf("dpi-asked") < r.indexOf("engine-create"));
}

void TestWindowsHost::messagesReachEngineThenWindow()
{
    const Run r = launchHost(QString(), {{"VELNOR_FAKE_SCRIPT", "fontchange,resize,activate,dpichanged,close"}});
    QVERIFY2(r.exitCode == 0, r.dump());
    const int font = r.indexOf("action fontchange");
    QVERIFY2(font >= 0, r.dump());
    QCOMPARE(r.trace.mid(font + 1, 2), (QStringList{"offered WM_FONTCHANGE", "fonts-reloaded"}));
    const int resize = r.indexOf("action resize");
    QVERIFY(resize > font);
    QCOMPARE(r.firstAfter("content-fills", resize), "content-fills 1");
    const int activate = r.indexOf("action activate");
    QVERIFY(activate > resize);
    QCOMPARE(r.firstAfter("focus-on-view", activate), "focus-on-view 1");
    const int dpi = r.indexOf("action dpichanged");
    QVERIFY(dpi > activate);
    QCOMPARE(r.firstAfter("window ", dpi), "window 10 20 1200 800");
}

void TestWindowsHost::messageHandledByEngine_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("notExpected");
    QTest::addColumn<QString>("expected");
    QTest::newRow("font change") << "WM_FONTCHANGE" << "fontchange" << "fonts-reloaded" << "claimed WM_FONTCHANGE";
    // The base class never sees the size change, so the view keeps its old size.
    QTest::newRow("size") << "WM_SIZE" << "resize" << "content-fills 1" << "content-fills 0";
}

void TestWindowsHost::messageHandledByEngine()
{
    QFETCH(QString, message);
    QFETCH(QString, action);
    QFETCH(QString, notExpected);
    QFETCH(QString, expected);
    const Run r = launchHost(QString(), {{"VELNOR_FAKE_SCRIPT", action + ",close"}, {"VELNOR_FAKE_CLAIM", message}});
    QVERIFY2(r.exitCode == 0, r.dump());
    const QStringList after = r.trace.mid(r.indexOf("action " + action));
    QVERIFY2(after.contains(expected), r.dump());
    QVERIFY2(!after.mid(0, after.indexOf("action close")).contains(notExpected), r.dump());
}

void TestWindowsHost::creationFailure_data()
{
    QTest::addColumn<QString>("failing");
    QTest::newRow("engine") << "engine";
    QTest::newRow("view") << "view";
}

void TestWindowsHost::creationFailure()
{
    QFETCH(QString, failing);
    const Run r = launchHost(QString(), {{"VELNOR_FAKE_FAIL", failing}});
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.has(failing + "-failed"), r.dump());
    QVERIFY(r.startingWith("registrar ").isEmpty());
    QVERIFY(!r.has("frame-callback-set"));
    QVERIFY(r.startingWith("shown ").isEmpty());
}

void TestWindowsHost::console()
{
    // Started without a console (as from the desktop, no debugger): none is attached or made.
    QVERIFY2(!m_default.has("resync"), m_default.dump());
    // Started from a console: the program attaches to it, reopens its standard streams there and
    // points the engine's output at them.
    const Run r = launchHost(QString(), {}, true);
    QVERIFY2(r.exitCode == 0, r.dump());
    QVERIFY2(r.has("launcher-console 1"), r.dump());
    QVERIFY2(r.has("resync"), r.dump());
    QVERIFY(r.indexOf("resync") < r.indexOf("engine-create"));
}

void TestWindowsHost::windowBaseClassAndResources()
{
    QString output;
    QVERIFY(wine({windowsPath(m_program + "/window_checks.exe"), windowsPath(m_program + "/velnor.exe")}, 60000,
                 &output));
    QVERIFY2(output.contains("0 failures"), qPrintable(output));
}

// The app's start calls the cloud-messaging core: without the SDK it answers "unavailable" to
// the instance's creation (the start then goes on without it) and the rest as a core without
// instances; every call gets exactly one answer.
void TestWindowsHost::pushCoreAnswersTheStart()
{
    const Run r = launchHost(QString(), {{"VELNOR_FAKE_SCRIPT", "pushcore,close"}});
    QVERIFY2(r.exitCode == 0, r.dump());
    const QStringList expected = {
        "call push_core initializeApp error 1 unavailable: push messaging is not part of this program",
        "call push_core apps success 1 []",
        "call push_core defaultOptions success 1 null",
        "call push_core setAutomaticDataCollectionEnabled success 1 false",
        "call push_core setAutomaticResourceManagementEnabled success 1 false",
        "call push_core deleteApp success 1 false",
        "call push_core getToken not-implemented 1 ",
    };
    QCOMPARE(r.startingWith("call "), expected);
}

namespace {

// The functions velnor.exe imports by name, as "dll!function" (the DLL name in lower case), read
// from its PE32+ import directory; empty when the file is not such a program.
QStringList importedFunctions(const QByteArray& pe)
{
    auto u16 = [&](qint64 at) { return at + 2 <= pe.size() ? quint16(quint8(pe[at]) | quint8(pe[at + 1]) << 8) : quint16(0); };
    auto u32 = [&](qint64 at) { return at + 4 <= pe.size() ? quint32(u16(at) | quint32(u16(at + 2)) << 16) : 0u; };
    auto u64 = [&](qint64 at) { return quint64(u32(at)) | quint64(u32(at + 4)) << 32; };
    const qint64 nt = u32(0x3C);
    if (u32(nt) != 0x4550 || u16(nt + 24) != 0x20B)
        return {};
    const int sections = u16(nt + 6);
    const qint64 optional = nt + 24;
    const qint64 sectionTable = optional + u16(nt + 20);
    auto fileOffset = [&](quint32 rva) -> qint64 {
        for (int i = 0; i < sections; ++i) {
            const qint64 s = sectionTable + 40 * i;
            const quint32 va = u32(s + 12), size = std::max(u32(s + 8), u32(s + 16)), raw = u32(s + 20);
            if (rva >= va && rva < va + size)
                return qint64(raw) + (rva - va);
        }
        return -1;
    };
    auto text = [&](qint64 at) { return at < 0 ? QString() : QString::fromLatin1(pe.constData() + at); };
    QStringList out;
    for (qint64 d = fileOffset(u32(optional + 112 + 8)); d >= 0 && u32(d + 12) != 0; d += 20) {
        const QString dll = text(fileOffset(u32(d + 12))).toLower();
        const quint32 thunks = u32(d) ? u32(d) : u32(d + 16);
        for (qint64 t = fileOffset(thunks); t >= 0 && u64(t) != 0; t += 8)
            if (!(u64(t) >> 63))
                out << dll + '!' + text(fileOffset(quint32(u64(t))) + 2);
    }
    return out;
}

}  // namespace

// The manifest names Windows 7: nothing Windows 7 as first released lacks may be bound when the
// program loads (such calls are looked up at run time).
void TestWindowsHost::importsLoadOnFirstWindows7()
{
    QFile exe(m_program + QStringLiteral("/velnor.exe"));
    QVERIFY(exe.open(QIODevice::ReadOnly));
    const QStringList imports = importedFunctions(exe.readAll());
    QVERIFY(imports.contains("kernel32.dll!GetProcAddress"));
    QVERIFY(imports.contains("user32.dll!CreateWindowExW"));
    const QStringList later = {"SetDefaultDllDirectories", "AddDllDirectory", "RemoveDllDirectory",
                               "GetSystemTimePreciseAsFileTime", "EnableNonClientDpiScaling", "GetDpiForWindow",
                               "GetDpiForSystem", "GetDpiForMonitor", "SetProcessDpiAwareness",
                               "SetProcessDpiAwarenessContext", "SetThreadDpiAwarenessContext", "AdjustWindowRectExForDpi",
                               "GetSystemMetricsForDpi", "SystemParametersInfoForDpi", "SetThreadDescription"};
    for (const QString& import : imports)
        QVERIFY2(!later.contains(import.section('!', 1)) && !import.startsWith("api-ms-win-") && !import.startsWith("shcore.dll"),
                 qPrintable(import));
}

QTEST_GUILESS_MAIN(TestWindowsHost)
#include "test_windows_host.moc"
