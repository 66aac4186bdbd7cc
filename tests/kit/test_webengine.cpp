// ctest-label: webengine
// ctest-cost: 20
// The embedded web view on the real engine, against the stand-in over plain HTTP.

#include "dialog_helpers.h"
#include "fixture.h"
#include "open_watch.h"
#include "real_input.h"

#include "kit/zo_web.h"
#include "shop/zo_orders.h"
#include "kit/zo_common_overlay.h"
#include "service/zo_globalvar.h"
#include "kit/zo_theme.h"
#include "velnor/plugin_registry.h"
#include "velnor/web_auth.h"

#include "state/root_state.h"

#include <QCursor>
#include <QApplication>
#include <QElapsedTimer>
#include <QScreen>
#include <QLabel>
#include <QVBoxLayout>
#include <QPointer>
#include <QProgressBar>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableWidget>
#include <QPushButton>
#include <httplib.h>
#include <csignal>
#include <unistd.h>

using namespace testsupport;

namespace {

// How long the engine may take to start, load or draw a page. Alone it takes a few seconds; beside
// a loaded machine (every core busy, a whole suite running) a fresh engine process has been seen
// to need more than thirty.
constexpr int kEngineWait = 120000;

// Notes the geometry of every window cover shown.
class CoverWatch : public QObject {
public:
    QList<QRect> shown;

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::Show && o->objectName() == QLatin1String("windowCover"))
            shown << static_cast<QWidget*>(o)->geometry();
        return false;
    }
};

// The screen's pixels in `area` (global coordinates).
QImage screenIn(const QRect& area)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen || area.isEmpty())
        return {};
    return screen->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
}

// The share of the picture's pixels within a few steps of `colour`.
double shareInImage(const QImage& shot, const QColor& colour)
{
    int hits = 0;
    int all = 0;
    for (int y = 8; y < shot.height(); y += 8)
        for (int x = 0; x < shot.width(); x += 8) {
            const QRgb p = shot.pixel(x, y);
            hits += qAbs(qRed(p) - colour.red()) < 3 && qAbs(qGreen(p) - colour.green()) < 3 &&
                    qAbs(qBlue(p) - colour.blue()) < 3;
            ++all;
        }
    return all ? double(hits) / all : 0;
}

// The share of the screen's pixels in `area` (global coordinates) within a few steps of `colour`.
double shareInArea(const QRect& area, const QColor& colour)
{
    return shareInImage(screenIn(area), colour);
}

// The share of the widget's pixels on screen within a few steps of `colour`.
double shareOnScreen(QWidget* widget, const QColor& colour)
{
    return shareInArea(QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size()), colour);
}

// Shows `window` at 800 x 600 with a column for views, as the program's window for dialogs.
bool showColumnWindow(QWidget& window)
{
    window.resize(800, 600);
    window.setLayout(new QVBoxLayout);
    window.show();
    g_navigatorKey = &window;
    return QTest::qWaitForWindowExposed(&window);
}

void useTheme(bool dark)
{
    if ((rootStore().state().theme.brightness == Brightness::Dark) != dark)
        rootStore().dispatch(ChangeThemeEvent());
}

}  // namespace

class TestWebEngine : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void engineThatCannotStartIsNeverStarted();
    void pageLoadsPopupsDeniedPermissionAsked();
    void loadingShowsUntilContentInBothThemes();
    void loadingGivesWayOnlyToThePagesFirstFrame();
    void viewsOutliveTheirWindowAndTheEnginesEnd();
    void viewUnderALogoInAPagerStaysLive_data();
    void viewUnderALogoInAPagerStaysLive();
    void signInWindowEndsOnEscape();
    void dialogOverAViewTakesEveryInput();
    void dialogKeysWithThePointerOverItsPage();
    void pageTooltipShowsAsTyped();
    void viewInAScrolledDialogStaysInItsPlace();
    void callErrorOverTheShopShowsThePageDimmed();
};

void TestWebEngine::initTestCase()
{
    g_uiLanguage = QStringLiteral("en");
    velnor::PluginRegistry::instance().add(velnor::plugin_keys::WebView, new velnor::QtWebEngineView);
}

// As root without the sandbox switch the engine would end the process: the view shows why instead
// and the sign-in window answers "nothing", and the program goes on.
void TestWebEngine::engineThatCannotStartIsNeverStarted()
{
    if (::geteuid() != 0)
        QSKIP("only a root process is refused by the engine");
    const QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    qunsetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    qunsetenv("QTWEBENGINE_DISABLE_SANDBOX");
    QWidget window;
    window.resize(700, 500);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto* web = new Zo_Web(QStringLiteral("http://127.0.0.1:1/x.html"), {}, &window);
    QCOMPARE(web->controller(), nullptr);
    ZoDialog* dialog = nullptr;
    QTRY_VERIFY((dialog = window.findChild<ZoDialog*>()) != nullptr);
    QVERIFY(testsupport::messageText(dialog).contains("unavailable"));

    velnor::QtWebAuth auth;
    std::optional<std::optional<QUrl>> answer;
    auth.authenticate(QUrl("https://accounts.example/auth"), "https://x/", [&](std::optional<QUrl> u) { answer = u; });
    QVERIFY(answer.has_value());
    QVERIFY(!answer->has_value());
    for (QWidget* w : QApplication::allWidgets())
        QVERIFY(!w->inherits("QWebEngineView"));
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
}

void TestWebEngine::pageLoadsPopupsDeniedPermissionAsked()
{
    ServiceFixture f(false);
    f.standin.route("GET", "/popup.html", [](standin::Call& c) {
        c.replyText("<!doctype html><html><body><script>"
                    "var w = window.open('/privacy_en.html', '_blank');"
                    "location.hash = w ? 'opened' : 'blocked';"
                    "navigator.geolocation.getCurrentPosition(function(){}, function(){});"
                    "</script></body></html>",
                    "text/html");
    });
    QWidget window;
    window.resize(900, 700);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    g_navigatorKey = &window;
    const int windowsBefore = int(QApplication::topLevelWidgets().size());

    auto engineViews = [] {
        int n = 0;
        for (QWidget* w : QApplication::allWidgets())
            n += w->inherits("QWebEngineView") ? 1 : 0;
        return n;
    };
    QCOMPARE(velnor::webHostProcessId(), 0);  // nothing of the engine until a screen opens a view

    QStringList urls;
    const QString base = QStringLiteral("http://") + f.host();
    auto* web = new Zo_Web(base + "/popup.html", [&](const QString& u) { urls << u; }, &window);
    auto* bar = web->findChild<QProgressBar*>("loadingBar");
    QVERIFY(web->isLoading());  // from the request on, while the engine starts
    // The engine starts only once the view is on screen: a view never shown costs nothing.
    QCoreApplication::processEvents();
    QCOMPARE(velnor::webHostProcessId(), 0);
    QCOMPARE(f.standin.count("/popup.html"), 0);
    CoverWatch covers;
    qApp->installEventFilter(&covers);
    window.setLayout(new QVBoxLayout);
    window.layout()->addWidget(web);
    // Shown, it has the engine started in a process of its own, which draws the page into a
    // window the view holds: this process makes no engine view, and its window is not remade
    // for the engine's drawing (nothing covers it meanwhile).
    QTRY_VERIFY_WITH_TIMEOUT(velnor::webHostProcessId() != 0, kEngineWait);
    QTRY_VERIFY_WITH_TIMEOUT(urls.contains(base + "/popup.html#blocked"), kEngineWait);
    QTRY_VERIFY_WITH_TIMEOUT(!web->isLoading() && !bar->isVisible(), kEngineWait);
    QVERIFY(web->findChild<QWidget*>("webViewWindow")->isVisible());
    QCOMPARE(engineViews(), 0);
    QVERIFY(!window.findChild<QWidget*>("webViewCompositionKeeper"));
    qApp->removeEventFilter(&covers);
    QVERIFY(covers.shown.isEmpty());
    QVERIFY(!urls.contains(base + "/popup.html#opened"));
    QCOMPARE(int(QApplication::topLevelWidgets().size()), windowsBefore);
    QCOMPARE(f.standin.count("/privacy_en.html"), 0);

    // The page's location request is put to the user, naming the page.
    ZoDialog* prompt = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((prompt = window.findChild<ZoDialog*>()) != nullptr, kEngineWait);
    const QString text = testsupport::messageText(prompt);
    QVERIFY2(text.contains("'geoLocation'") && text.contains(base), qPrintable(text));
    // The page's window is drawn above the program's own drawing: while the prompt lies over the
    // view, the page's window stands aside (a picture of the page stands in), and it comes back
    // once the prompt has gone.
    auto* pageWindow = web->findChild<QWidget*>("webViewWindow");
    auto* holder = pageWindow->parentWidget();
    QTRY_VERIFY(!pageWindow->geometry().intersects(holder->rect()));
    prompt->findChild<QPushButton*>("deny")->click();
    QTRY_COMPARE(pageWindow->geometry(), holder->rect());
    delete web;
    QVERIFY(!window.findChild<QWidget*>("webViewWindow"));
}

// While the page has not arrived the view shows the theme's panel colour with a moving
// indicator, never a blank white or black area or what an earlier view showed; the page's own
// colour follows once it has loaded. The second view reuses what the first one started; the
// window is never covered.
void TestWebEngine::loadingShowsUntilContentInBothThemes()
{
    ServiceFixture f(false);
    f.standin.route("GET", "/green.html", [](standin::Call& c) {
        c.replyText("<!doctype html><html><body style=\"margin:0;background:#3a7f5c\"></body></html>", "text/html");
    });
    const QString url = QStringLiteral("http://") + f.host() + "/green.html";
    const QColor pageColour(0x3a, 0x7f, 0x5c);
    QWidget window;
    QVERIFY(showColumnWindow(window));
    CoverWatch covers;
    qApp->installEventFilter(&covers);

    for (const bool dark : {false, true}) {
        useTheme(dark);
        f.standin.hold("/green.html");
        const int asked = f.standin.count("/green.html");
        auto* web = new Zo_Web(url, {}, &window);
        window.layout()->addWidget(web);
        Zo_WebLoading* surface = web->loadingSurface();
        QTRY_VERIFY_WITH_TIMEOUT(f.standin.count("/green.html") > asked, kEngineWait);
        QVERIFY2(surface->isVisible() && web->isLoading(), dark ? "dark" : "light");
        // The indicator and the bar over the top edge move.
        auto* bar = web->findChild<QProgressBar*>("loadingBar");
        QVERIFY(bar->isVisible());
        const int phase = surface->phase();
        const int value = bar->value();
        QTRY_VERIFY(surface->phase() >= phase + 3 && bar->value() != value);
        QTRY_VERIFY2_WITH_TIMEOUT(shareOnScreen(web, zo_theme::theme().panel) > 0.8, dark ? "dark" : "light", kEngineWait);
        QVERIFY(shareOnScreen(web, pageColour) < 0.05);
        f.standin.release("/green.html");
        QTRY_VERIFY_WITH_TIMEOUT(!web->isLoading(), kEngineWait);
        QVERIFY(!surface->isVisible());
        QTRY_VERIFY2_WITH_TIMEOUT(shareOnScreen(web, pageColour) > 0.8, dark ? "dark" : "light", kEngineWait);
        delete web;
    }
    qApp->removeEventFilter(&covers);
    QVERIFY(covers.shown.isEmpty());
    useTheme(false);
}

// A page whose first frame comes well after its load has ended (once loaded it is busy for a
// while, then paints its colour) keeps the loading surface up until that frame: from the moment
// the surface gives way, each frame shows the surface's colour or the page's, never a white or
// blank area, and the page's colour follows.
void TestWebEngine::loadingGivesWayOnlyToThePagesFirstFrame()
{
    ServiceFixture f(false);
    f.standin.route("GET", "/busy.html", [](standin::Call& c) {
        c.replyText("<!doctype html><html><body style=\"margin:0\"><script>"
                    "window.addEventListener('load',function(){setTimeout(function(){"
                    "var t=Date.now();while(Date.now()-t<1500){}"
                    "document.documentElement.style.background='#2a4d8f';},0);});"
                    "</script></body></html>",
                    "text/html");
    });
    const QString url = QStringLiteral("http://") + f.host() + "/busy.html";
    const QColor pageColour(0x2a, 0x4d, 0x8f);
    QWidget window;
    QVERIFY(showColumnWindow(window));

    // The screen where the view is, read as the surface hides (the host's window has been moved
    // over the view by then) and with each turn of the event loop after it.
    struct Frame {
        double white = 0;
        double page = 0;
        double surface = 0;
        QColor sample;  // a pixel away from the indicator
    };
    class HandOverWatch : public QObject {
    public:
        std::function<void()> onHide;

    protected:
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::Hide && onHide)
                onHide();
            return false;
        }
    };

    for (const bool dark : {false, true}) {
        const char* theme = dark ? "dark" : "light";
        useTheme(dark);
        const QColor panel = zo_theme::theme().panel;
        auto* web = new Zo_Web(url, {}, &window);
        window.layout()->addWidget(web);
        Zo_WebLoading* surface = web->loadingSurface();
        QVERIFY2(surface, theme);
        QList<Frame> frames;
        const auto read = [&] {
            const QImage shot = screenIn(QRect(web->mapToGlobal(QPoint(0, 0)), web->size()));
            frames << Frame{shareInImage(shot, Qt::white), shareInImage(shot, pageColour), shareInImage(shot, panel),
                            shot.isNull() ? QColor() : QColor(shot.pixel(shot.width() / 4, shot.height() / 4))};
        };
        HandOverWatch watch;
        watch.onHide = read;
        surface->installEventFilter(&watch);
        QTRY_VERIFY2(surface->isVisible(), theme);
        QTRY_VERIFY2_WITH_TIMEOUT(!frames.isEmpty(), theme, kEngineWait);
        QVERIFY2(!web->isLoading(), theme);
        surface->removeEventFilter(&watch);
        // The frames until the page's colour has shown for a while (on a loaded machine the page's
        // window may take a while to be drawn where it now is: meanwhile the surface's last
        // picture stays).
        QElapsedTimer since;
        since.start();
        int pageFrames = 0;
        while (pageFrames < 20 && since.elapsed() < kEngineWait) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            read();
            pageFrames += frames.last().page > 0.8 ? 1 : 0;
        }
        for (qsizetype i = 0; i < frames.size(); ++i) {
            const Frame& frame = frames.at(i);
            const QByteArray what = QByteArray(theme) + ", frame " + QByteArray::number(i) + " after the hand-over: white " +
                                    QByteArray::number(frame.white, 'f', 2) + ", page " + QByteArray::number(frame.page, 'f', 2) +
                                    ", surface " + QByteArray::number(frame.surface, 'f', 2) + ", at a quarter " +
                                    frame.sample.name().toLatin1();
            QVERIFY2(frame.white < 0.2, what.constData());
            QVERIFY2(frame.page + frame.surface > 0.8, what.constData());
        }
        QVERIFY2(pageFrames == 20, theme);
        delete web;
    }
    useTheme(false);
}

// A view whose window closes under it leaves nothing behind that breaks the next one; the
// engine's process ending under a view (a crash) is told in the view, as its failure with a way to
// try again, and the next view starts it again.
void TestWebEngine::viewsOutliveTheirWindowAndTheEnginesEnd()
{
    ServiceFixture f(false);
    f.standin.route("GET", "/green.html", [](standin::Call& c) {
        c.replyText("<!doctype html><html><body style=\"margin:0;background:#3a7f5c\"></body></html>", "text/html");
    });
    const QString url = QStringLiteral("http://") + f.host() + "/green.html";
    const QColor pageColour(0x3a, 0x7f, 0x5c);
    auto openIn = [&](QWidget& window) {
        window.resize(600, 400);
        window.setLayout(new QVBoxLayout);
        auto* web = new Zo_Web(url, {}, &window);
        window.layout()->addWidget(web);
        window.show();
        return web;
    };
    {
        QWidget window;
        Zo_Web* web = openIn(window);
        QTRY_VERIFY_WITH_TIMEOUT(!web->isLoading() && shareOnScreen(web, pageColour) > 0.8, kEngineWait);
    }
    QWidget window;
    g_navigatorKey = &window;
    QPointer<Zo_Web> web = openIn(window);
    QTRY_VERIFY_WITH_TIMEOUT(!web->isLoading() && shareOnScreen(web, pageColour) > 0.8, kEngineWait);

    const qint64 host = velnor::webHostProcessId();
    QVERIFY(host > 0);
    QVERIFY(::kill(pid_t(host), SIGKILL) == 0);
    QTRY_VERIFY_WITH_TIMEOUT(web->state() == Zo_Web::State::Failed, kEngineWait);
    QVERIFY(web->failureSurface()->isVisible() && web->failureSurface()->tryAgainButton()->isVisible());
    QVERIFY(!window.findChild<ZoDialog*>());
    QCOMPARE(velnor::webHostProcessId(), 0);
    delete web.data();

    web = new Zo_Web(url, {}, &window);
    window.layout()->addWidget(web);
    QTRY_VERIFY_WITH_TIMEOUT(!web->isLoading() && shareOnScreen(web, pageColour) > 0.8, kEngineWait);
    QVERIFY(velnor::webHostProcessId() > 0 && velnor::webHostProcessId() != host);
}

void TestWebEngine::viewUnderALogoInAPagerStaysLive_data()
{
    QTest::addColumn<bool>("scrolls");
    QTest::newRow("on the page") << false;
    // In a scroll area the view's window is held by a native window of its own.
    QTest::newRow("in a scroll area") << true;
}

// A view on a pager's page with a logo over a corner of it (as the first-run wizard has) shows the
// live page everywhere but under the logo, which stays in sight as painted (never the black of the
// window that holds the page); after another page and back, and after a resize, it shows the live
// page again, never a picture of the other page.
void TestWebEngine::viewUnderALogoInAPagerStaysLive()
{
    QFETCH(bool, scrolls);
    ServiceFixture f(false);
    f.standin.route("GET", "/green.html", [](standin::Call& c) {
        c.replyText("<!doctype html><html><body style=\"margin:0;background:#3a7f5c\"></body></html>", "text/html");
    });
    const QColor green(0x3a, 0x7f, 0x5c);
    const QColor red(0xc0, 0x20, 0x20);
    const QColor magenta(0xe0, 0x10, 0xe0);
    QWidget window;
    window.resize(800, 600);
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    auto* pager = new QStackedWidget(&window);
    column->addWidget(pager);
    auto* other = new QWidget;
    other->setAutoFillBackground(true);
    QPalette otherPalette = other->palette();
    otherPalette.setColor(QPalette::Window, red);
    other->setPalette(otherPalette);
    pager->addWidget(other);
    auto* page = new QWidget;
    auto* pageColumn = new QVBoxLayout(page);
    pageColumn->setContentsMargins(40, 40, 40, 40);
    auto* web = new Zo_Web(QStringLiteral("http://") + f.host() + "/green.html", {}, page);
    pageColumn->addWidget(web);
    if (scrolls) {
        auto* scroll = new QScrollArea;
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setWidget(page);
        pager->addWidget(scroll);
    } else {
        pager->addWidget(page);
    }
    QPixmap logoPicture(100, 100);
    logoPicture.fill(magenta);
    auto* logo = new QLabel(&window);
    logo->setPixmap(logoPicture);
    logo->adjustSize();
    const auto placeLogo = [&] { logo->move(window.width() - logo->width() - 24, 16); };
    placeLogo();
    logo->raise();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    g_navigatorKey = &window;

    // The view's area beside the logo, and the logo, on screen.
    const auto viewArea = [&] {
        const QRect r(web->mapToGlobal(QPoint(0, 0)), web->size());
        return r.adjusted(0, 0, -(logo->width() + 40), 0);
    };
    const auto logoArea = [&] { return QRect(logo->mapToGlobal(QPoint(0, 0)), logo->size()).adjusted(8, 8, -8, -8); };
    // The page's own window over the view's place (not aside, with a picture standing in), the page
    // in sight around the logo, the logo over it.
    const auto livePage = [&](const char* when) {
        QVERIFY2(QRect(logo->mapTo(&window, QPoint()), logo->size()).intersects(QRect(web->mapTo(&window, QPoint()), web->size())), when);
        QTRY_VERIFY2_WITH_TIMEOUT(!web->isLoading(), when, kEngineWait);
        QWidget* holder = web->findChild<QWidget*>(QStringLiteral("webViewHolder"));
        QVERIFY2(holder, when);
        QTRY_VERIFY2_WITH_TIMEOUT(holder->findChild<QWidget*>(QStringLiteral("webViewWindow")), when, kEngineWait);
        QWidget* pageWindow = holder->findChild<QWidget*>(QStringLiteral("webViewWindow"));
        QVERIFY2(pageWindow, when);
        QTRY_VERIFY2_WITH_TIMEOUT(pageWindow->isVisible() && pageWindow->geometry() == holder->rect(), when, kEngineWait);
        // Once the page's window is in place no picture stands in for it (one shows only while it
        // stands aside); what a resize newly uncovers shows what was on screen there until the
        // page's window and the program's have drawn it: the live page, with nothing of the other
        // page left, is waited for.
        QTRY_VERIFY2_WITH_TIMEOUT(shareInArea(viewArea(), green) > 0.8 && shareInArea(viewArea(), red) < 0.05, when, kEngineWait);
        QTRY_VERIFY2_WITH_TIMEOUT(shareInArea(logoArea(), magenta) > 0.9, when, kEngineWait);
        QVERIFY2(shareInArea(viewArea(), red) < 0.05, when);
    };

    pager->setCurrentIndex(1);
    livePage("first shown");
    pager->setCurrentIndex(0);
    QTRY_VERIFY_WITH_TIMEOUT(shareInArea(QRect(pager->mapToGlobal(QPoint(0, 0)), pager->size()).adjusted(0, 120, 0, 0), red) > 0.9, kEngineWait);
    pager->setCurrentIndex(1);
    livePage("shown again");
    window.resize(700, 640);
    placeLogo();
    livePage("resized");
}

// Escape gives up on the sign-in window as closing it does, and the window takes its page down
// before the page's profile.
void TestWebEngine::signInWindowEndsOnEscape()
{
    ServiceFixture f(false);
    f.standin.route("GET", "/auth.html", [](standin::Call& c) {
        c.replyText("<!doctype html><html><body><input autofocus></body></html>", "text/html");
    });
    QTest::failOnWarning(QRegularExpression(QStringLiteral("Release of profile requested")));
    velnor::QtWebAuth auth;
    std::optional<std::optional<QUrl>> answer;
    auth.authenticate(QUrl(QStringLiteral("http://") + f.host() + "/auth.html"), "https://x/",
                      [&](std::optional<QUrl> u) { answer = u; });
    QWidget* window = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT(f.standin.count("/auth.html") > 0, kEngineWait);
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->windowTitle() == QLatin1String("Sign in"))
            window = w;
    QVERIFY(window);
    QPointer<QWidget> guard(window);
    QVERIFY(!answer.has_value());
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
    QTest::keyClick(window, Qt::Key_Escape);
    QTRY_VERIFY(answer.has_value());
    QVERIFY(!answer->has_value());
    QTRY_VERIFY(!guard);
}

// A dialog whose body holds a web view (in a scroll area, as the shop's give mode has it) over a
// table: a click and a wheel where its page is, given through the X server as a user gives them,
// reach nothing behind it while the page loads (the loading surface shows), when the table's
// window lies above the dialog's for the server, and after the view has failed.
void TestWebEngine::dialogOverAViewTakesEveryInput()
{
    testsupport::RealInput& input = testsupport::RealInput::instance();
    if (!input.usable())
        QSKIP("the X server's test extension is not at hand");
    ServiceFixture f(false);
    f.standin.route("GET", "/green.html", [](standin::Call& c) {
        c.replyText("<!doctype html><html><body style=\"margin:0;background:#3a7f5c\"></body></html>", "text/html");
    });
    QWidget window;
    window.resize(900, 700);
    auto* column = new QVBoxLayout(&window);
    auto* table = new QTableWidget(200, 3, &window);
    for (int r = 0; r < 200; ++r)
        for (int c = 0; c < 3; ++c) {
            auto* item = new QTableWidgetItem(QStringLiteral("row %1").arg(r));
            item->setToolTip(QStringLiteral("row %1").arg(r));
            table->setItem(r, c, item);
        }
    column->addWidget(table);
    QStringList reached;  // what the table was given
    class Seen : public QObject {
    public:
        explicit Seen(QStringList& out) : m_out(out) {}

    protected:
        bool eventFilter(QObject* o, QEvent* e) override
        {
            if (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::Wheel || e->type() == QEvent::ToolTip)
                m_out << QStringLiteral("%1 on %2").arg(int(e->type())).arg(o->objectName());
            return false;
        }
        QStringList& m_out;
    } seen(reached);
    table->viewport()->installEventFilter(&seen);
    table->installEventFilter(&seen);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    g_navigatorKey = &window;

    f.standin.hold("/green.html");
    auto* dialog = new ZoDialog(&window);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    auto* content = new QWidget;
    auto* inner = new QVBoxLayout(content);
    auto* web = new Zo_Web(QStringLiteral("http://") + f.host() + "/green.html", {}, content);
    web->setFixedHeight(420);
    inner->addWidget(web);
    inner->addStretch(1);
    scroll->setWidget(content);
    scroll->setFixedSize(520, 500);
    dialog->setContent(scroll);
    dialog->addButton("Cancel", "cancel", [dialog] { dialog->finish(); });
    QPointer<ZoDialog> guard(dialog);
    dialog->open();

    const auto pointAt = [&](const char* when) {
        const QPoint centre = web->mapToGlobal(web->rect().center());
        const int scrolled = table->verticalScrollBar()->value();
        input.moveTo(centre + QPoint(-30, 10));
        input.click(centre);
        input.wheel(centre, true);
        input.wheel(centre, true);
        input.moveTo(centre + QPoint(20, 20));
        // The tooltip's wait, and the events' way through the server.
        QTest::qWait(1500);
        QVERIFY2(reached.isEmpty(), qPrintable(QString::fromLatin1(when) + ": " + reached.join(", ")));
        QVERIFY2(table->verticalScrollBar()->value() == scrolled, when);
        QVERIFY2(guard && !guard->isFinished(), when);
    };

    // Loading, before and after the host's window has come: the loading surface shows.
    pointAt("before the page's window came");
    if (QTest::currentTestFailed())
        return;
    QTRY_VERIFY_WITH_TIMEOUT(web->findChild<QWidget*>("webViewWindow"), kEngineWait);
    QTRY_VERIFY_WITH_TIMEOUT(f.standin.count("/green.html") > 0, kEngineWait);
    QVERIFY(web->isLoading() && web->loadingSurface()->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(shareOnScreen(web, zo_theme::theme().panel) > 0.8, kEngineWait);
    pointAt("loading");
    if (QTest::currentTestFailed())
        return;

    // The table's native window put above the dialog's for the server.
    if (QWindow* tableWindow = table->internalWinId() ? table->windowHandle() : nullptr) {
        tableWindow->raise();
        // The raise done by the server before the input, which goes by another connection: asking
        // the server where the pointer is waits for its answer, which comes after the raise.
        (void)QCursor::pos();
        pointAt("the table's window above the dialog's");
        if (QTest::currentTestFailed())
            return;
    }

    // The engine gone: the view shows its failure, the dialog stays.
    f.standin.release("/green.html");
    const qint64 host = velnor::webHostProcessId();
    QVERIFY(host > 0);
    QVERIFY(::kill(pid_t(host), SIGKILL) == 0);
    QTRY_VERIFY_WITH_TIMEOUT(web->state() == Zo_Web::State::Failed, kEngineWait);
    pointAt("failed");
    if (QTest::currentTestFailed())
        return;
    delete guard.data();
}

// Enter and Escape reach a dialog while the pointer rests over the page in it (a consent dialog
// opens under the pointer, over its policy text), given through the X server as a user gives them.
void TestWebEngine::dialogKeysWithThePointerOverItsPage()
{
    testsupport::RealInput& input = testsupport::RealInput::instance();
    if (!input.usable())
        QSKIP("the X server's test extension is not at hand");
    ServiceFixture f(false);
    f.standin.route("GET", "/green.html", [](standin::Call& c) {
        c.replyText("<!doctype html><html><body style=\"margin:0;background:#3a7f5c\"><input autofocus></body></html>",
                    "text/html");
    });
    QWidget window;
    QVERIFY(showColumnWindow(window));
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    for (const unsigned long key : {testsupport::RealInput::kReturn, testsupport::RealInput::kEscape}) {
        const char* name = key == testsupport::RealInput::kReturn ? "Enter" : "Escape";
        auto* dialog = new ZoDialog(&window);
        auto* web = new Zo_Web(QStringLiteral("http://") + f.host() + "/green.html");
        web->setFixedSize(480, 300);
        dialog->setContent(web);
        QString pressed;
        dialog->setCancelButton(dialog->addButton("Decline", "decline", [&, dialog] { pressed = "decline"; dialog->finish(); }));
        dialog->setDefaultButton(dialog->addButton("Agree", "agree", [&, dialog] { pressed = "agree"; dialog->finish(); }));
        QPointer<ZoDialog> guard(dialog);
        dialog->open();
        QTRY_VERIFY2_WITH_TIMEOUT(!web->isLoading() && shareOnScreen(web, QColor(0x3a, 0x7f, 0x5c)) > 0.6, name, kEngineWait);
        const QPoint over = web->mapToGlobal(web->rect().center());
        input.moveTo(over);
        // The server has the pointer over the page before the key.
        QTRY_COMPARE(QCursor::pos(), over);
        input.key(key);
        QTRY_VERIFY2(!guard || guard->isFinished(), name);
        QCOMPARE(pressed, QString::fromLatin1(key == testsupport::RealInput::kReturn ? "agree" : "decline"));
        QTRY_VERIFY(!guard);
    }
}

// A page's tooltip (an element's title) shows as typed where the page shows, in the web host as in
// the program: markup in it is never laid out, so a picture it names is never read.
void TestWebEngine::pageTooltipShowsAsTyped()
{
    testsupport::RealInput& input = testsupport::RealInput::instance();
    if (!input.usable())
        QSKIP("the X server's test extension is not at hand");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString picture = dir.filePath(QStringLiteral("seen.png"));
    QImage red(8, 8, QImage::Format_RGB32);
    red.fill(Qt::red);
    QVERIFY(red.save(picture));
    testsupport::OpenWatch watch(picture);
    QVERIFY(watch.ok());
    ServiceFixture f(false);
    const std::string page = "<!doctype html><html><body style=\"margin:0\"><div title=\"<img src=" + picture.toStdString() +
                             "> <b>x</b>\" style=\"height:100vh;background:#3a7f5c\"></div></body></html>";
    f.standin.route("GET", "/titled.html", [page](standin::Call& c) { c.replyText(page, "text/html"); });
    const QColor green(0x3a, 0x7f, 0x5c);
    QWidget window;
    QVERIFY(showColumnWindow(window));
    auto* web = new Zo_Web(QStringLiteral("http://") + f.host() + "/titled.html");
    web->setFixedSize(480, 300);
    window.layout()->addWidget(web);
    QTRY_VERIFY_WITH_TIMEOUT(!web->isLoading() && shareOnScreen(web, green) > 0.6, kEngineWait);
    // A click makes the page's window the active one, where tooltips show; then the pointer rests
    // until the tooltip covers the page just below it.
    const QPoint over = web->mapToGlobal(web->rect().center());
    input.click(over);
    bool shown = false;
    for (int i = 1; i <= 5 && !shown; ++i) {
        const QPoint at = over + QPoint(8 * i, 4 * i);
        input.moveTo(at);
        shown = QTest::qWaitFor([&] { return shareInArea(QRect(at + QPoint(6, 20), QSize(40, 24)), green) < 0.5; }, 3000);
    }
    QVERIFY2(shown, "no tooltip shows over the page");
    QVERIFY2(!watch.opened(), "the page's tooltip read the picture it names");
}

// A dialog whose body scrolls a box above a web view (as the back office's recharge dialog has the
// member heading above the shop's page): at every scroll position the page shows only where the
// viewport shows it, never over the box, the dialog's buttons or outside the viewport; a message
// opened over it with the page half scrolled away shows the page dimmed beneath.
void TestWebEngine::viewInAScrolledDialogStaysInItsPlace()
{
    ServiceFixture f(false);
    f.standin.route("GET", "/green.html", [](standin::Call& c) {
        c.replyText("<!doctype html><html><body style=\"margin:0;background:#3a7f5c\"></body></html>", "text/html");
    });
    const QColor green(0x3a, 0x7f, 0x5c);
    const QColor magenta(0xe0, 0x10, 0xe0);
    QWidget window;
    QVERIFY(showColumnWindow(window));
    auto* dialog = new ZoDialog(&window);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    auto* content = new QWidget;
    auto* inner = new QVBoxLayout(content);
    auto* box = new QWidget(content);
    box->setAutoFillBackground(true);
    QPalette boxPalette = box->palette();
    boxPalette.setColor(QPalette::Window, magenta);
    box->setPalette(boxPalette);
    box->setFixedHeight(150);
    inner->addWidget(box);
    auto* web = new Zo_Web(QStringLiteral("http://") + f.host() + "/green.html", {}, content);
    web->setFixedHeight(400);
    inner->addWidget(web);
    auto* below = new QWidget(content);
    below->setAutoFillBackground(true);
    below->setPalette(boxPalette);
    below->setFixedHeight(300);
    inner->addWidget(below);
    scroll->setWidget(content);
    scroll->setFixedSize(480, 360);
    dialog->setContent(scroll);
    QPushButton* cancel = dialog->addButton("Cancel", "cancel", [dialog] { dialog->finish(); });
    QPointer<ZoDialog> guard(dialog);
    dialog->open();
    QTRY_VERIFY_WITH_TIMEOUT(!web->isLoading() && shareOnScreen(web, green) > 0.2, kEngineWait);

    const auto global = [](QWidget* w, const QRect& r) { return QRect(w->mapToGlobal(r.topLeft()), r.size()); };
    QScrollBar* bar = scroll->verticalScrollBar();
    for (const int step : {0, 1, 2, 3, 4, 5, 6}) {
        bar->setValue(bar->maximum() * step / 6);
        const QByteArray when = "scrolled to " + QByteArray::number(bar->value()) + " of " + QByteArray::number(bar->maximum());
        const QRect viewport = global(scroll->viewport(), scroll->viewport()->rect());
        const QRect boxShown = global(box, box->rect()) & viewport;
        const QRect belowShown = global(below, below->rect()) & viewport;
        const QRect pageShown = global(web, web->rect()) & viewport;
        // The page live where it is in sight, the boxes beside it as they are.
        if (pageShown.height() > 16)
            QTRY_VERIFY2_WITH_TIMEOUT(shareInArea(pageShown.adjusted(0, 4, 0, -4), green) > 0.9, when.constData(), kEngineWait);
        for (const QRect& r : {boxShown, belowShown})
            if (r.height() > 16)
                QTRY_VERIFY2_WITH_TIMEOUT(shareInArea(r.adjusted(0, 4, 0, -4), magenta) > 0.95, when.constData(), kEngineWait);
        // Nothing of the page outside the viewport: the card's margins above and below it, the buttons.
        const QRect card = global(scroll->parentWidget(), scroll->parentWidget()->rect());
        const QRect aboveViewport(card.left(), card.top(), card.width(), viewport.top() - card.top());
        const QRect belowViewport(card.left(), viewport.bottom() + 1, card.width(), card.bottom() - viewport.bottom());
        for (const QRect& r : {aboveViewport, belowViewport, global(cancel, cancel->rect())})
            QVERIFY2(shareInArea(r, green) < 0.02, when.constData());
    }

    // Half of the page scrolled away above the viewport, a message over the dialog.
    bar->setValue(box->height() + web->height() / 2);
    const QRect pageShown = global(web, web->rect()) & global(scroll->viewport(), scroll->viewport()->rect());
    QTRY_VERIFY_WITH_TIMEOUT(shareInArea(pageShown, green) > 0.9, kEngineWait);
    auto* message = new ZoDialog(&window);
    message->setTitle("Call Error");
    message->addButton("OK", "ok", [message] { message->finish(); });
    message->open();
    const auto shaded = [](int c) { return c * (255 - 110) / 255; };
    const QColor dimmed(shaded(green.red()), shaded(green.green()), shaded(green.blue()));
    const QRect card = global(message, message->findChild<QWidget*>(QStringLiteral("zo_dialog_card"))->geometry());
    const QRect beside = QRect(pageShown.left(), pageShown.top(), pageShown.width(), card.top() - pageShown.top()) & pageShown;
    // Drawn once the program's window has painted the overlay: a loaded machine may take seconds.
    QTRY_VERIFY2_WITH_TIMEOUT(shareInArea(beside, dimmed) > 0.9,
                              qPrintable(QStringLiteral("%1 of the page beside the message dimmed, %2 at its corner")
                                             .arg(shareInArea(beside, dimmed), 0, 'f', 2)
                                             .arg(QColor(screenIn(beside).pixel(4, 4)).name())),
                              kEngineWait);
    message->finish();
    QTRY_VERIFY_WITH_TIMEOUT(shareInArea(pageShown, green) > 0.9, kEngineWait);
    delete guard.data();
}

// The area "en" shop: Buy Now, then Confirm ends with the message "Call Error" (the desktop has no
// store), opened as the confirmation closes and the busy veil comes and goes. Under it the page
// shows dimmed as it was, its text and cards in place, never a plain area.
void TestWebEngine::callErrorOverTheShopShowsThePageDimmed()
{
    const QString region = g_region;
    g_region = QStringLiteral("en");
    const auto restore = qScopeGuard([&] { g_region = region; });
    ServiceFixture f;
    f.signInDemo();
    QWidget window;
    window.resize(1000, 800);
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    auto* shop = new Zo_ChatOrders(f.api.get(), false, QStringLiteral("null"), &window);
    column->addWidget(shop);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    g_navigatorKey = &window;
    QTRY_VERIFY_WITH_TIMEOUT(!shop->isLoading() && shop->buyButton()->isVisible(), kEngineWait);
    auto* web = shop->findChild<Zo_Web*>(QStringLiteral("embeddedPage"));
    QVERIFY(web);
    QTRY_VERIFY_WITH_TIMEOUT(!web->isLoading(), kEngineWait);
    QWidget* holder = web->findChild<QWidget*>(QStringLiteral("webViewHolder"));
    QVERIFY(holder);
    QTRY_VERIFY_WITH_TIMEOUT(holder->findChild<QWidget*>(QStringLiteral("webViewWindow")), kEngineWait);
    QWidget* pageWindow = holder->findChild<QWidget*>(QStringLiteral("webViewWindow"));
    QTRY_VERIFY_WITH_TIMEOUT(pageWindow->geometry() == holder->rect(), kEngineWait);
    // The page as it shows, once its drawing has settled (two readings a moment apart agree and
    // show more than a plain ground: the page's text and cards).
    const QRect area = QRect(holder->mapToGlobal(QPoint(0, 0)), holder->size()) &
                       QRect(window.mapToGlobal(QPoint(0, 0)), window.size());
    QImage page;
    const auto plainShare = [](const QImage& shot) {
        return shot.isNull() ? 1.0 : shareInImage(shot, QColor(shot.pixel(2, 2)));
    };
    QTRY_VERIFY_WITH_TIMEOUT([&] {
        const QImage before = screenIn(area);
        QTest::qWait(150);
        page = screenIn(area);
        return !page.isNull() && page == before && plainShare(page) < 0.9;
    }(), kEngineWait);

    shop->buyButton()->click();
    ZoDialog* confirm = topDialog(&window);
    QVERIFY(confirm && dialogText(confirm).contains("Confirm Purchase"));
    auto* confirmButton = confirm->findChild<QPushButton*>("confirm");
    QVERIFY(confirmButton);
    // Read while the confirmation shows, so that the page's picture has been taken.
    QTest::qWait(300);
    confirmButton->click();
    ZoDialog* message = nullptr;
    QTRY_VERIFY((message = topDialog(&window)) != nullptr && message != confirm && dialogText(message).contains("Call Error"));
    QPointer<ZoDialog> guard(message);
    const QWidget* card = message->findChild<QWidget*>(QStringLiteral("zo_dialog_card"));
    QVERIFY(card);
    const QRect cardArea(card->mapToGlobal(QPoint(0, 0)), card->size());
    // The share of the page's pixels (where it shows more than its ground) that show dimmed by
    // the message's shade where they were, beside the message's card.
    const auto dimmedShare = [&] {
        const QImage now = screenIn(area);
        if (now.isNull() || now.size() != page.size())
            return 0.0;
        const QRgb ground = page.pixel(2, 2);
        int matched = 0;
        int all = 0;
        for (int y = 0; y < page.height(); y += 3)
            for (int x = 0; x < page.width(); x += 3) {
                const QRgb was = page.pixel(x, y);
                if (was == ground || cardArea.adjusted(-4, -4, 4, 4).contains(area.topLeft() + QPoint(x, y)))
                    continue;
                const QRgb is = now.pixel(x, y);
                const auto shaded = [](int c) { return c * (255 - 110) / 255; };
                matched += qAbs(qRed(is) - shaded(qRed(was))) < 6 && qAbs(qGreen(is) - shaded(qGreen(was))) < 6 &&
                           qAbs(qBlue(is) - shaded(qBlue(was))) < 6;
                ++all;
            }
        return all ? double(matched) / all : 0.0;
    };
    QTRY_VERIFY2_WITH_TIMEOUT(dimmedShare() > 0.9, qPrintable(QStringLiteral("%1 of the page shows dimmed").arg(dimmedShare(), 0, 'f', 2)),
                              kEngineWait);
    // And it stays so while the message shows.
    QTest::qWait(500);
    QVERIFY2(dimmedShare() > 0.9, qPrintable(QStringLiteral("%1 of the page shows dimmed").arg(dimmedShare(), 0, 'f', 2)));
    QVERIFY(guard);
    guard->findChild<QPushButton*>("confirm")->click();
    QTRY_VERIFY(!guard);
    QTRY_COMPARE(pageWindow->geometry(), holder->rect());
}

QTEST_MAIN(TestWebEngine)
#include "test_webengine.moc"
