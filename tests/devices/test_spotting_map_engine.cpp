// ctest-label: webengine
// ctest-cost: 35
// The dictionary pen's map page on the real web engine, as the X server shows it.

#include "fixture.h"
#include "screen_check.h"

#include "devices/zo_spotting_pen.h"
#include "devices/zo_spotting_pen_location.h"
#include "service/zo_globalvar.h"
#include "kit/zo_common_overlay.h"
#include "kit/zo_theme.h"
#include "kit/zo_web.h"
#include "state/root_state.h"
#include "velnor/plugin_registry.h"
#include "velnor/web_view.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>

using namespace testsupport;

namespace {

const char* const kPen = "SPT000042";
// How long the engine may take to start, load and draw the map beside a loaded machine (a cold
// build's disk and memory load included).
constexpr int kMapWait = 120000;

// The share of the view's pixels on screen in the map's ground colour (#eef3ea).
double mapShare(QWidget* view)
{
    const QPoint at = view->mapToGlobal(QPoint(0, 0));
    const QImage shot = view->screen()->grabWindow(0, at.x(), at.y(), view->width(), view->height()).toImage();
    int hits = 0;
    int all = 0;
    for (int y = 0; y < shot.height(); y += 8)
        for (int x = 0; x < shot.width(); x += 8) {
            const QRgb p = shot.pixel(x, y);
            hits += qAbs(qRed(p) - 0xee) < 6 && qAbs(qGreen(p) - 0xf3) < 6 && qAbs(qBlue(p) - 0xea) < 6 ? 1 : 0;
            ++all;
        }
    return all ? double(hits) / all : 0;
}

// Counts the frames the engine hands to the window: the paints of its own drawing widget.
class FrameCounter : public QObject {
public:
    int frames = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && watched->inherits("QQuickWidget"))
            ++frames;
        return false;
    }
};

}  // namespace

class TestSpottingMapEngine : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void mapStaysOnScreenOnceLoaded();
    void infoBoxReadableInBothThemes();
};

void TestSpottingMapEngine::initTestCase()
{
    g_uiLanguage = QStringLiteral("en");
    velnor::PluginRegistry::instance().add(velnor::plugin_keys::WebView, new velnor::QtWebEngineView);
}

// The page shows and stays once loaded, on the first view of the window (whose composition turns
// to OpenGL for it) and on the views after it; it used to turn blank with the engine's next frame
// after loading, now and then.
void TestSpottingMapEngine::mapStaysOnScreenOnceLoaded()
{
    ServiceFixture f(false);
    f.signInDemo();
    QWidget window;
    window.resize(1000, 700);
    auto* column = new QVBoxLayout(&window);
    column->addWidget(new QLabel(QStringLiteral("main page")));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    g_navigatorKey = &window;
    FrameCounter counter;
    qApp->installEventFilter(&counter);

    for (int round = 0; round < 5; ++round) {
        QPointer<Velnor_Spotting_Pen> pen =
            openSpottingPen(&window, f.api.get(), QString::fromLatin1(kPen), QStringLiteral("Dictionary pen"), {});
        auto* location = qobject_cast<Velnor_Spotting_pen_Localtion*>(pen->currentPage());
        QVERIFY(location);
        Zo_Web* web = location->web();
        const int requests = f.standin.count("/map.html");
        QTRY_VERIFY_WITH_TIMEOUT(f.standin.count("/map.html") > requests, kMapWait);
        QTRY_VERIFY_WITH_TIMEOUT(!web->isLoading(), kMapWait);
        // The engine's next frame after the load is where the page used to go: the check waits for
        // it (a page that sends none is checked as it stands).
        const int framesAtLoad = counter.frames;
        QTest::qWaitFor([&] { return counter.frames > framesAtLoad; }, 5000);
        QTRY_VERIFY2_WITH_TIMEOUT(mapShare(web) > 0.5, qPrintable(QStringLiteral("round %1").arg(round)), kMapWait);
        delete pen->parentWidget();
        QVERIFY(!pen);
    }
}

// The map page paints its own ground and boxes and leaves their text to the default: in the dark
// theme, opened there or switched to with the page open, that text stays dark on the light box
// (read from the screen, at least 4.5:1).
void TestSpottingMapEngine::infoBoxReadableInBothThemes()
{
    auto setDark = [](bool dark) {
        if ((rootStore().state().theme.brightness == Brightness::Dark) != dark)
            rootStore().dispatch(ChangeThemeEvent());
    };
    zo_theme::followInApplication();
    setDark(true);
    ServiceFixture f(false);
    f.signInDemo();
    QWidget window;
    window.resize(1000, 700);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    g_navigatorKey = &window;
    QPointer<Velnor_Spotting_Pen> pen =
        openSpottingPen(&window, f.api.get(), QString::fromLatin1(kPen), QStringLiteral("Dictionary pen"), {});
    QVERIFY(pen);
    auto* location = qobject_cast<Velnor_Spotting_pen_Localtion*>(pen->currentPage());
    QVERIFY(location);
    Zo_Web* web = location->web();
    QVERIFY(web);
    QTRY_VERIFY_WITH_TIMEOUT(!web->isLoading(), kMapWait);
    QTRY_VERIFY_WITH_TIMEOUT(mapShare(web) > 0.5, kMapWait);
    // The box "SPT000042 · 40 m" at the page's top left (16, 12): its text against its fill.
    auto infoContrast = [web] {
        const QPoint at = web->mapToGlobal(QPoint(20, 16));
        const QImage shot = web->screen()->grabWindow(0, at.x(), at.y(), 110, 18).toImage();
        const QColor back = dominantColour(shot, shot.rect());
        double best = 1;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                best = std::max(best, contrastRatio(QColor(shot.pixel(x, y)), back));
        return best;
    };
    QTRY_VERIFY2_WITH_TIMEOUT(infoContrast() >= 4.5, qPrintable(QStringLiteral("dark: %1:1").arg(infoContrast())), 10000);
    for (const bool dark : {false, true}) {
        setDark(dark);
        QTRY_VERIFY2_WITH_TIMEOUT(infoContrast() >= 4.5,
                                  qPrintable(QStringLiteral("%1 after a switch: %2:1").arg(dark ? "dark" : "light").arg(infoContrast())), 10000);
    }
    setDark(false);
    delete pen->parentWidget();
}

QTEST_MAIN(TestSpottingMapEngine)
#include "test_spotting_map_engine.moc"
