// ctest-label: webengine
// ctest-cost: 10
// The program velnor as a user runs it, on the X server: with a sign-in window open or on its way
// (Google's window, the WeChat code), closing the main window ends the program and every window
// it opened. A Google sign-in given up with Escape while its button turns never
// opens its window. The stand-in answers on the program's own service ports, in a network of the
// test's own, so copies of the test run side by side.

#include "real_input.h"
#include "standin.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <xcb/xcb.h>

using testsupport::RealInput;

namespace {

// Why the test has no network of its own; empty when it has one.
QString& noNetworkOfItsOwn()
{
    static QString why;
    return why;
}

bool writeText(const char* path, const std::string& text)
{
    const int fd = ::open(path, O_WRONLY);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    ::close(fd);
    return ok;
}

// Moves the process into a network of its own, with its loopback up: the service ports the
// program is built with are then this test's alone.
void enterNetworkOfItsOwn()
{
    if (::unshare(CLONE_NEWNET) != 0) {
        // Not allowed to as this user: as the owner of a user namespace of its own.
        const uid_t uid = ::getuid();
        const gid_t gid = ::getgid();
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
            noNetworkOfItsOwn() = QStringLiteral("no network namespace: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
            return;
        }
        writeText("/proc/self/setgroups", "deny");
        writeText("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1");
        writeText("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
    }
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    const bool up = fd >= 0 && ::ioctl(fd, SIOCGIFFLAGS, &request) == 0 && (request.ifr_flags |= IFF_UP) &&
                    ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    if (!up)
        noNetworkOfItsOwn() = QStringLiteral("the loopback of the new network does not come up: %1")
                                  .arg(QString::fromLocal8Bit(std::strerror(errno)));
    if (fd >= 0)
        ::close(fd);
}

// The program's ports, as the build sets them (cmake/BuildSettings.cmake): the two service areas,
// the debug host, WeChat's code page and its status poll.
constexpr int kServicePorts[] = {18443, 18444, 18445, 18446, 18447};

// The X server as a window manager sees it: the top-level windows, their names, and the windows
// mapped since the watch began.
class XServer {
public:
    XServer()
    {
        m_c = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(m_c))
            return;
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_c, m_root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(m_c);
        m_protocols = atom("WM_PROTOCOLS");
        m_delete = atom("WM_DELETE_WINDOW");
        m_netName = atom("_NET_WM_NAME");
        m_utf8 = atom("UTF8_STRING");
    }
    ~XServer() { xcb_disconnect(m_c); }
    bool usable() const { return m_root != 0; }

    struct Window {
        xcb_window_t id = 0;
        QString name;
        QRect geometry;
    };

    // The windows of the program (the main window's, the web host's) that the screen shows.
    QList<Window> programWindows()
    {
        takeEvents();
        QList<Window> out;
        auto* tree = xcb_query_tree_reply(m_c, xcb_query_tree(m_c, m_root), nullptr);
        if (!tree)
            return out;
        const xcb_window_t* children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree); ++i)
            if (viewable(children[i]) && ofTheProgram(children[i]))
                out << Window{children[i], name(children[i]), geometry(children[i])};
        free(tree);
        return out;
    }
    // The main window: the program's largest window on show.
    Window mainWindow()
    {
        Window best;
        for (const Window& w : programWindows())
            if (w.geometry.width() * w.geometry.height() > best.geometry.width() * best.geometry.height())
                best = w;
        return best;
    }
    bool shows(const QString& namePrefix)
    {
        for (const Window& w : programWindows())
            if (w.name.startsWith(namePrefix))
                return true;
        return false;
    }
    // The names of the program's windows mapped since the watch began, one entry per window.
    QStringList mappedSinceStart()
    {
        takeEvents();
        return m_mapped.values();
    }
    // Closes a window as its close button does: the window manager's request to delete it.
    void close(xcb_window_t window)
    {
        xcb_client_message_event_t e{};
        e.response_type = XCB_CLIENT_MESSAGE;
        e.window = window;
        e.format = 32;
        e.type = m_protocols;
        e.data.data32[0] = m_delete;
        e.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(m_c, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&e));
        xcb_flush(m_c);
    }

private:
    xcb_atom_t atom(const char* name)
    {
        auto* r = xcb_intern_atom_reply(m_c, xcb_intern_atom(m_c, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t a = r ? r->atom : 0;
        free(r);
        return a;
    }
    QByteArray property(xcb_window_t w, xcb_atom_t name, xcb_atom_t type)
    {
        auto* r = xcb_get_property_reply(m_c, xcb_get_property(m_c, 0, w, name, type, 0, 256), nullptr);
        QByteArray out;
        if (r)
            out = QByteArray(static_cast<const char*>(xcb_get_property_value(r)), xcb_get_property_value_length(r));
        free(r);
        return out;
    }
    QString name(xcb_window_t w)
    {
        const QByteArray utf8 = property(w, m_netName, m_utf8);
        return QString::fromUtf8(utf8.isEmpty() ? property(w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING) : utf8);
    }
    // WM_CLASS holds the instance and the class; the class of the program's windows is "velnor".
    bool ofTheProgram(xcb_window_t w)
    {
        const QList<QByteArray> parts = property(w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING).split('\0');
        return parts.size() >= 2 && parts[1] == "velnor";
    }
    bool viewable(xcb_window_t w)
    {
        auto* r = xcb_get_window_attributes_reply(m_c, xcb_get_window_attributes(m_c, w), nullptr);
        const bool out = r && r->map_state == XCB_MAP_STATE_VIEWABLE;
        free(r);
        return out;
    }
    QRect geometry(xcb_window_t w)
    {
        auto* r = xcb_get_geometry_reply(m_c, xcb_get_geometry(m_c, w), nullptr);
        const QRect out = r ? QRect(r->x, r->y, r->width, r->height) : QRect();
        free(r);
        return out;
    }
    void takeEvents()
    {
        while (xcb_generic_event_t* e = xcb_poll_for_event(m_c)) {
            if ((e->response_type & 0x7f) == XCB_MAP_NOTIFY) {
                const xcb_window_t w = reinterpret_cast<xcb_map_notify_event_t*>(e)->window;
                if (ofTheProgram(w))
                    m_mapped.insert(w, name(w));
            }
            free(e);
        }
    }

    xcb_connection_t* m_c = nullptr;
    xcb_window_t m_root = 0;
    xcb_atom_t m_protocols = 0, m_delete = 0, m_netName = 0, m_utf8 = 0;
    QMap<xcb_window_t, QString> m_mapped;
};

// The login page's buttons, found on the screen in a column left of the main window's middle
// (clear of their pictures and texts): each a run of pixels unlike the page around them, from the
// top. The Apple button is the black one; WeChat's stands above it, Google's below it.
struct LoginButtons {
    QPoint wechat, apple, google;
    bool found() const { return !apple.isNull() && !google.isNull(); }
};

LoginButtons findLoginButtons(const QRect& window)
{
    LoginButtons out;
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect shown = window.intersected(screen ? screen->geometry() : QRect());
    if (shown.isEmpty())
        return out;
    const QImage image = screen->grabWindow(0, shown.x(), shown.y(), shown.width(), shown.height()).toImage();
    const int x = window.center().x() - 130 - shown.x();
    if (x < 0 || x >= image.width())
        return out;
    const QRgb page = image.pixel(x, 8);
    auto unlike = [](QRgb a, QRgb b) {
        return qAbs(qRed(a) - qRed(b)) + qAbs(qGreen(a) - qGreen(b)) + qAbs(qBlue(a) - qBlue(b)) > 24;
    };
    struct Run {
        int top, bottom;
        QRgb middle;
    };
    QList<Run> runs;
    for (int y = 0; y < image.height(); ++y) {
        if (!unlike(image.pixel(x, y), page))
            continue;
        int end = y;
        while (end + 1 < image.height() && unlike(image.pixel(x, end + 1), page))
            ++end;
        if (end - y >= 30)  // a button is 45 high; a picture's stray lines are not buttons
            runs << Run{y, end, image.pixel(x, (y + end) / 2)};
        y = end;
    }
    for (qsizetype i = 0; i < runs.size(); ++i) {
        const QRgb c = runs[i].middle;
        if (qRed(c) > 40 || qGreen(c) > 40 || qBlue(c) > 40)
            continue;
        auto centre = [&](const Run& r) { return QPoint(window.center().x(), shown.y() + (r.top + r.bottom) / 2); };
        out.apple = centre(runs[i]);
        if (i > 0)
            out.wechat = centre(runs[i - 1]);
        if (i + 1 < runs.size())
            out.google = centre(runs[i + 1]);
        break;
    }
    return out;
}

}  // namespace

class TestSigninWindows : public QObject {
    Q_OBJECT
public:
    static void initMain() { enterNetworkOfItsOwn(); }

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void closingTheMainWindowEndsEverything_data();
    void closingTheMainWindowEndsEverything();

private:
    // Starts the program on a fresh profile and waits for its login page on the screen.
    void start();
    // What the program printed, for a failure's message.
    QByteArray output() const;

    std::unique_ptr<standin::Standin> m_standin;
    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<QProcess> m_program;
    std::unique_ptr<XServer> m_x;
    LoginButtons m_buttons;
};

void TestSigninWindows::initTestCase()
{
    if (!noNetworkOfItsOwn().isEmpty())
        QSKIP(qPrintable(noNetworkOfItsOwn()));
    if (!RealInput::instance().usable())
        QSKIP("the X server's test extension is not at hand");
}

void TestSigninWindows::init()
{
    m_standin = std::make_unique<standin::Standin>();
    QVERIFY(m_standin->start(true, kServicePorts[0]) > 0);
    for (int port : kServicePorts)
        if (port != kServicePorts[0])
            QVERIFY(m_standin->listenAlso(port) > 0);
    m_x = std::make_unique<XServer>();
    QVERIFY(m_x->usable());
}

void TestSigninWindows::cleanup()
{
    if (m_program && m_program->state() != QProcess::NotRunning) {
        m_program->kill();
        m_program->waitForFinished(10000);
    }
    m_program.reset();
    if (m_standin) {
        m_standin->release("/getstate");
        m_standin->stop();
    }
    m_standin.reset();
    m_x.reset();
    m_home.reset();
}

QByteArray TestSigninWindows::output() const
{
    QFile log(m_home->filePath("velnor.out"));
    return log.open(QIODevice::ReadOnly) ? log.readAll().right(3000) : QByteArray("(no output)");
}

void TestSigninWindows::start()
{
    m_home = std::make_unique<QTemporaryDir>();
    QVERIFY(m_home->isValid());
    const QString home = m_home->path();
    // A newcomer at the login page of the China area (where WeChat signs in too), in English.
    QVERIFY(QDir().mkpath(home + "/config/velnor"));
    QVERIFY(QDir().mkpath(home + "/Documents"));
    QFile prefs(home + "/config/velnor/preferences.ini");
    QVERIFY(prefs.open(QIODevice::WriteOnly));
    prefs.write("[General]\nfirstrun=false\nlocal=en\nuselocal=zh\n");
    prefs.close();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home);
    env.insert("XDG_CONFIG_HOME", home + "/config");
    env.insert("XDG_DATA_HOME", home + "/data");
    env.insert("XDG_CACHE_HOME", home + "/cache");
    env.insert("DBUS_SESSION_BUS_ADDRESS", "disabled:");
    env.insert("VELNOR_TRUSTED_CA", QString::fromStdString(standin::Standin::caPath()));
    env.remove("VELNOR_REPORT_FIRST_FRAME");
    m_program = std::make_unique<QProcess>();
    m_program->setProcessEnvironment(env);
    m_program->setWorkingDirectory(home);
    m_program->setProcessChannelMode(QProcess::MergedChannels);
    m_program->setStandardOutputFile(m_home->filePath("velnor.out"));
    m_program->start(QCoreApplication::applicationDirPath() + "/../bin/velnor");
    QVERIFY2(m_program->waitForStarted(30000), qPrintable(m_program->errorString()));
    m_buttons = {};
    const bool shown = QTest::qWaitFor(
        [&] {
            const XServer::Window main = m_x->mainWindow();
            if (main.id)
                m_buttons = findLoginButtons(main.geometry);
            return m_buttons.found() || m_program->state() == QProcess::NotRunning;
        },
        60000);
    QVERIFY2(shown && m_buttons.found(), "the login page did not show:\n" + output());
}

void TestSigninWindows::closingTheMainWindowEndsEverything_data()
{
    QTest::addColumn<QString>("open");
    QTest::newRow("Google's window") << "google";
    QTest::newRow("Google's window on its way") << "google pending";
    QTest::newRow("Google sign-in given up with Escape") << "google given up";
    QTest::newRow("the WeChat code") << "wechat";
}

void TestSigninWindows::closingTheMainWindowEndsEverything()
{
    QFETCH(QString, open);
    RealInput& input = RealInput::instance();
    const bool pending = open == QLatin1String("google pending") || open == QLatin1String("google given up");
    if (pending)
        m_standin->hold("/getstate");
    start();
    if (QTest::currentTestFailed())
        return;
    const xcb_window_t main = m_x->mainWindow().id;
    const QString signIn = QStringLiteral("Sign in");

    if (open.startsWith(QLatin1String("google"))) {
        input.click(m_buttons.google);
        if (pending)
            QTRY_VERIFY2_WITH_TIMEOUT(m_standin->held("/getstate") == 1, "the Google button asked for no login state:\n" + output(), 30000);
        else
            QTRY_VERIFY2_WITH_TIMEOUT(m_x->shows(signIn), "Google's window did not open:\n" + output(), 60000);
    }
    if (open == QLatin1String("google given up")) {
        // Escape while the button turns, then the button again: it takes the press at once.
        input.key(RealInput::kEscape);
        input.click(m_buttons.google);
        QTRY_VERIFY2_WITH_TIMEOUT(m_standin->count("/getstate") == 2,
                                  "after Escape the Google button did not sign in again:\n" + output(), 30000);
        // Both answers come; only the second sign-in opens its window, once.
        m_standin->release("/getstate");
        QTRY_VERIFY2_WITH_TIMEOUT(m_x->shows(signIn), "Google's window did not open:\n" + output(), 60000);
    }
    if (open == QLatin1String("wechat")) {
        QVERIFY(!m_buttons.wechat.isNull());
        input.click(m_buttons.wechat);
        QTRY_VERIFY2_WITH_TIMEOUT(m_standin->count("/connect/qrconnect") > 0, "the WeChat code was not asked for:\n" + output(), 30000);
    }

    m_x->close(main);
    QVERIFY2(m_program->waitForFinished(60000), "the program still runs after its main window closed:\n" + output());
    QCOMPARE(m_program->exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_program->exitCode(), 0);
    // Nothing of the program stays on the screen.
    QTRY_VERIFY_WITH_TIMEOUT(m_x->programWindows().isEmpty(), 60000);
    const QStringList signInWindows = m_x->mappedSinceStart().filter(QRegularExpression(QStringLiteral("^Sign in")));
    QCOMPARE(signInWindows.size(), open == QLatin1String("google pending") ? 0 : open.startsWith(QLatin1String("google")) ? 1 : 0);
    if (open == QLatin1String("google pending"))
        QCOMPARE(m_standin->held("/getstate"), 1);  // still asked for when the program ended
}

QTEST_MAIN(TestSigninWindows)
#include "test_signin_windows.moc"
