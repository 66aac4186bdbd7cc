// ctest-label: webengine
// ctest-cost: 30
// The embedded web view on the real engine when what draws its page goes: the web host ended
// between pages, under a page and while one loads, its own end after the last view closed while
// the next one opens, the page's own process ended; and theme switches and resizes around a load.
// Each time the view shows its page, its loading surface or its failure with a "try again" that
// works: never a blank area.

#include "dialog_helpers.h"
#include "fixture.h"
#include "screen_check.h"

#include "kit/zo_common_dialogs.h"
#include "kit/zo_common_overlay.h"
#include "kit/zo_theme.h"
#include "kit/zo_web.h"
#include "service/zo_globalvar.h"
#include "velnor/plugin_registry.h"
#include "velnor/web_view.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>
#include <csignal>
#include <unistd.h>

using namespace testsupport;

namespace {

// How long the engine may take to start, load or draw a page beside a loaded machine.
constexpr int kRecoveryWait = 120000;
const QColor kGreen(0x3a, 0x7f, 0x5c);

// The share of the widget's pixels on screen within a few steps of `colour`.
double shareShown(QWidget* widget, const QColor& colour)
{
    const QPoint at = widget->mapToGlobal(QPoint(0, 0));
    const QImage shot = widget->screen()->grabWindow(0, at.x(), at.y(), widget->width(), widget->height()).toImage();
    int hits = 0;
    int all = 0;
    for (int y = 4; y < shot.height(); y += 8)
        for (int x = 4; x < shot.width(); x += 8) {
            const QRgb p = shot.pixel(x, y);
            hits += qAbs(qRed(p) - colour.red()) < 3 && qAbs(qGreen(p) - colour.green()) < 3 && qAbs(qBlue(p) - colour.blue()) < 3;
            ++all;
        }
    return all ? double(hits) / all : 0;
}

// The share of the widget's pixels that the screen shows as the program paints them (the widget
// drawn in software, where a page's window draws nothing): its loading or failure surface.
double shownAsPaintedShare(QWidget* widget)
{
    return testsupport::shownAsPainted(widget, widget->rect(), 6, 2);
}

// The page processes of the web host `host`: forked by the engine's zygote for pages (the one
// without "--no-zygote-sandbox"), keeping its command line.
QList<pid_t> pageProcessesOf(pid_t host)
{
    QMap<pid_t, pid_t> parents;
    QMap<pid_t, QByteArray> lines;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const pid_t pid = pid_t(entry.toInt(&number));
        if (!number)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (!stat.open(QIODevice::ReadOnly) || !cmdline.open(QIODevice::ReadOnly))
            continue;
        const QByteArray s = stat.readAll();
        const QList<QByteArray> fields = s.mid(s.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1)
            parents[pid] = pid_t(fields[1].toInt());
        lines[pid] = cmdline.readAll();
    }
    QList<pid_t> out;
    for (auto it = parents.cbegin(); it != parents.cend(); ++it) {
        const pid_t zygote = it.value();
        const QByteArray line = lines.value(zygote);
        if (parents.value(zygote) == host && line.contains("--type=zygote") && !line.contains("--no-zygote-sandbox"))
            out << it.key();
    }
    return out;
}

}  // namespace

class TestWebEngineRecovery : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void hostEnded_data();
    void hostEnded();
    void hostsIdleEndAsAViewOpens_data();
    void hostsIdleEndAsAViewOpens();
    void pageProcessEnded_data();
    void pageProcessEnded();
    void themeAndSizeAroundALoad();
    void pageRefusedOnce();
    void consentOnlyToAShownPolicy();

private:
    // A view of the stand-in's green page in the window's column.
    Zo_Web* openGreen();
    // Waits until the view shows its page; false (with the test failed) otherwise.
    bool showsPage(Zo_Web* web, const char* when);
    // Waits until the view shows its failure as painted; then presses its "try again".
    bool showsFailure(Zo_Web* web, const char* when);

    std::unique_ptr<ServiceFixture> m_f;
    std::unique_ptr<QWidget> m_window;
};

void TestWebEngineRecovery::initTestCase()
{
    g_uiLanguage = QStringLiteral("en");
    velnor::PluginRegistry::instance().add(velnor::plugin_keys::WebView, new velnor::QtWebEngineView);
    zo_theme::followInApplication();
}

void TestWebEngineRecovery::init()
{
    m_f = std::make_unique<ServiceFixture>(false);
    m_f->standin.route("GET", "/green.html", [](standin::Call& c) {
        c.replyText("<!doctype html><html><body style=\"margin:0;background:#3a7f5c\"></body></html>", "text/html");
    });
    m_window = std::make_unique<QWidget>();
    m_window->resize(700, 500);
    m_window->setLayout(new QVBoxLayout);
    m_window->show();
    g_navigatorKey = m_window.get();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void TestWebEngineRecovery::cleanup()
{
    m_window.reset();
    m_f.reset();
    velnor::setWebHostIdleTime(120000);
    velnor::overrideWebsite({});
}

Zo_Web* TestWebEngineRecovery::openGreen()
{
    auto* web = new Zo_Web(QStringLiteral("http://") + m_f->host() + "/green.html", {}, m_window.get());
    m_window->layout()->addWidget(web);
    return web;
}

bool TestWebEngineRecovery::showsPage(Zo_Web* web, const char* when)
{
    [&] {
        QVERIFY2(web, when);
        QTRY_VERIFY2_WITH_TIMEOUT(web->state() == Zo_Web::State::Shown && shareShown(web, kGreen) > 0.8,
                                  qPrintable(QStringLiteral("%1: state %2, page colour on %3 of the view")
                                                 .arg(QLatin1String(when))
                                                 .arg(int(web->state()))
                                                 .arg(shareShown(web, kGreen), 0, 'f', 2)),
                                  kRecoveryWait);
    }();
    return !QTest::currentTestFailed();
}

bool TestWebEngineRecovery::showsFailure(Zo_Web* web, const char* when)
{
    [&] {
        QVERIFY2(web, when);
        QTRY_VERIFY2_WITH_TIMEOUT(web->state() == Zo_Web::State::Failed, when, kRecoveryWait);
        QVERIFY2(web->failureSurface()->isVisible() && !web->loadingSurface()->isVisible(), when);
        // The failure as the program paints it, over the whole view: no page, no blank.
        QTRY_VERIFY2(shownAsPaintedShare(web) > 0.95,
                     qPrintable(QStringLiteral("%1: %2 of the view as painted").arg(QLatin1String(when)).arg(shownAsPaintedShare(web), 0, 'f', 2)));
        web->failureSurface()->tryAgainButton()->click();
        QCOMPARE(web->state(), Zo_Web::State::Loading);
    }();
    return !QTest::currentTestFailed();
}

void TestWebEngineRecovery::hostEnded_data()
{
    QTest::addColumn<QString>("when");
    QTest::newRow("between pages") << "between";
    QTest::newRow("under a page") << "shown";
    QTest::newRow("while a page loads") << "loading";
}

// The web host killed: between two pages the next one starts a new host; under a page, or while
// one loads, the view shows its failure, and "try again" shows the page from a new host.
void TestWebEngineRecovery::hostEnded()
{
    QFETCH(QString, when);
    if (when == QLatin1String("loading"))
        m_f->standin.hold("/green.html");
    const int asked = m_f->standin.count("/green.html");
    QPointer<Zo_Web> web = openGreen();
    if (when == QLatin1String("loading")) {
        QTRY_VERIFY_WITH_TIMEOUT(m_f->standin.count("/green.html") > asked, kRecoveryWait);
        QCOMPARE(web->state(), Zo_Web::State::Loading);
    } else if (!showsPage(web, "first page")) {
        return;
    }
    const qint64 host = velnor::webHostProcessId();
    QVERIFY(host > 0);
    if (when == QLatin1String("between"))
        delete web.data();
    QVERIFY(::kill(pid_t(host), SIGKILL) == 0);
    QTRY_COMPARE_WITH_TIMEOUT(velnor::webHostProcessId(), 0, kRecoveryWait);
    if (when == QLatin1String("between")) {
        web = openGreen();
    } else {
        if (when == QLatin1String("loading"))
            m_f->standin.release("/green.html");
        if (!showsFailure(web, "host ended"))
            return;
    }
    if (!showsPage(web, "after the host ended"))
        return;
    QVERIFY(velnor::webHostProcessId() > 0 && velnor::webHostProcessId() != host);
}

void TestWebEngineRecovery::hostsIdleEndAsAViewOpens_data()
{
    QTest::addColumn<int>("idleMs");
    QTest::addColumn<bool>("shownLater");
    QTest::newRow("opened as the host ends") << 0 << false;
    QTest::newRow("opened a moment before it ends") << 40 << false;
    QTest::newRow("made before it ends, shown after") << 0 << true;
}

// The host ends once the last view has closed, after its idle time: a view made or shown around
// that moment shows its page, from the host that runs or from a new one.
void TestWebEngineRecovery::hostsIdleEndAsAViewOpens()
{
    QFETCH(int, idleMs);
    QFETCH(bool, shownLater);
    QPointer<Zo_Web> first = openGreen();
    if (!showsPage(first, "first page"))
        return;
    velnor::setWebHostIdleTime(idleMs);
    delete first.data();  // the idle time starts
    QWidget* holder = m_window.get();
    std::unique_ptr<QWidget> hidden;
    if (shownLater) {
        hidden = std::make_unique<QWidget>();
        hidden->setLayout(new QVBoxLayout);
        holder = hidden.get();
    }
    QPointer<Zo_Web> next = new Zo_Web(QStringLiteral("http://") + m_f->host() + "/green.html", {}, holder);
    holder->layout()->addWidget(next);
    if (shownLater) {
        QTRY_COMPARE_WITH_TIMEOUT(velnor::webHostProcessId(), 0, kRecoveryWait);
        m_window->layout()->addWidget(next);
    }
    if (!showsPage(next, "next page"))
        return;
    // With no view left the host ends again.
    delete next.data();
    QTRY_COMPARE_WITH_TIMEOUT(velnor::webHostProcessId(), 0, kRecoveryWait);
}

void TestWebEngineRecovery::pageProcessEnded_data()
{
    QTest::addColumn<bool>("underAPage");
    QTest::newRow("under a page") << true;
    QTest::newRow("between pages") << false;
}

// The page's own process ended (crashed, or ended by the system for its memory): under a shown
// page the view shows its failure, and "try again" shows the page again; between pages (the
// host keeps the last view for the next one) the next view shows its page.
void TestWebEngineRecovery::pageProcessEnded()
{
    QFETCH(bool, underAPage);
    QPointer<Zo_Web> web = openGreen();
    if (!showsPage(web, "first page"))
        return;
    const QList<pid_t> pages = pageProcessesOf(pid_t(velnor::webHostProcessId()));
    QVERIFY(!pages.isEmpty());
    if (!underAPage)
        delete web.data();
    for (pid_t page : pages)
        ::kill(page, SIGKILL);
    if (!underAPage) {
        // Once the engine has seen its page processes go.
        QTRY_VERIFY_WITH_TIMEOUT([&] {
            const QList<pid_t> now = pageProcessesOf(pid_t(velnor::webHostProcessId()));
            return std::none_of(pages.cbegin(), pages.cend(), [&](pid_t p) { return now.contains(p); });
        }(), kRecoveryWait);
        web = openGreen();
    } else if (!showsFailure(web, "page's process ended")) {
        return;
    }
    showsPage(web, underAPage ? "tried again" : "next page");
}

// A theme switch and a resize while the page loads, and again once it shows: the loading surface
// follows the theme, and the page shows at the end.
void TestWebEngineRecovery::themeAndSizeAroundALoad()
{
    m_f->standin.hold("/green.html");
    const int asked = m_f->standin.count("/green.html");
    QPointer<Zo_Web> web = openGreen();
    QTRY_VERIFY_WITH_TIMEOUT(m_f->standin.count("/green.html") > asked, kRecoveryWait);
    {
        ThemeFor dark(true);
        m_window->resize(600, 560);
        QTRY_VERIFY(shareShown(web, zo_theme::theme().panel) > 0.8);
        m_f->standin.release("/green.html");
        if (!showsPage(web, "loaded in dark after a resize"))
            return;
        m_window->resize(720, 480);
    }
    showsPage(web, "back in light, resized again");
}

// A page the service could not give (an error status) shows the failure, not the engine's error
// page; "try again" shows it once the service gives it.
void TestWebEngineRecovery::pageRefusedOnce()
{
    standin::Fault refused;
    refused.status = 503;
    refused.body = "busy";
    m_f->standin.fault("/green.html", refused);
    QPointer<Zo_Web> web = openGreen();
    if (!showsFailure(web, "refused"))
        return;
    showsPage(web, "given");
}

// The privacy consent on the real engine: Agree waits for the policy to show; the policy lost
// (its host ended) shows its failure and takes Agree away until it shows again.
void TestWebEngineRecovery::consentOnlyToAShownPolicy()
{
    velnor::overrideWebsite(QStringLiteral("http://") + m_f->host());
    m_f->standin.hold("/privacy_en.html");
    const int asked = m_f->standin.count("/privacy_en.html");
    auto consent = ShowPrivacy(nullptr, m_window.get());
    ZoDialog* dialog = topDialog(m_window.get());
    QVERIFY(dialog);
    auto* agree = dialog->findChild<QPushButton*>(QStringLiteral("agree"));
    auto* web = dialog->findChild<Zo_Web*>();
    QVERIFY(agree && web);
    QTRY_VERIFY_WITH_TIMEOUT(m_f->standin.count("/privacy_en.html") > asked, kRecoveryWait);
    QVERIFY(!agree->isEnabled());
    m_f->standin.release("/privacy_en.html");
    QTRY_VERIFY_WITH_TIMEOUT(web->state() == Zo_Web::State::Shown, kRecoveryWait);
    QVERIFY(agree->isEnabled());

    QVERIFY(::kill(pid_t(velnor::webHostProcessId()), SIGKILL) == 0);
    QTRY_VERIFY_WITH_TIMEOUT(web->state() == Zo_Web::State::Failed, kRecoveryWait);
    QVERIFY(!agree->isEnabled());
    if (!showsFailure(web, "policy lost"))
        return;
    QTRY_VERIFY_WITH_TIMEOUT(web->state() == Zo_Web::State::Shown, kRecoveryWait);
    QVERIFY(agree->isEnabled());
    agree->click();
    QCOMPARE(QCoro::waitFor(std::move(consent)), true);
}

QTEST_MAIN(TestWebEngineRecovery)
#include "test_webengine_recovery.moc"
