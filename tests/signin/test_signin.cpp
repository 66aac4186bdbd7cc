// ctest-label: screen
// ctest-cost: 30
// The sign-in gate, the login page's ways in, the password form with its captcha, registration
// and recovery, and signing out — driven through the widgets against the stand-in.

#include "dialog_helpers.h"
#include "kit/zo_common_controls.h"
#include "fake_web_view.h"
#include "fixture.h"

#include "smartchat/zo_chat.h"
#include "records/zo_filelist.h"
#include "smartchat/zo_chat_state.h"
#include "devices/zo_devices.h"
#include "account/zo_register.h"
#include "account/zo_settings.h"
#include "account/zo_unregister_user.h"
#include "kit/restartwidget.h"
#include "kit/zo_common_page.h"
#include "kit/zo_common.h"
#include "service/zo_globalvar.h"
#include "signin/zo_mobile_wechatlogin.h"
#include "service/zo_prefs.h"
#include "kit/zo_common_toast.h"
#include "service/zo_task.h"
#include "signin/zo_user_login.h"
#include "main/velnor_homepage.h"

#include "velnor/plugin_registry.h"
#include "velnor/web_auth.h"

#include <QBuffer>
#include <QDir>
#include <QTimer>
#include <QUrlQuery>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QToolButton>

using namespace testsupport;
using velnor::Preferences;

namespace {

// A web-authentication window that answers with a prepared redirect.
class FakeWebAuth : public velnor::WebAuth {
public:
    using velnor::WebAuth::WebAuth;
    std::optional<QUrl> answer;
    QUrl opened;
    QString prefix;
    bool fail = false;  // the window cannot open
    bool staysOpen = false;  // the user has not finished with the window yet
    int opens = 0;
    int cancels = 0;
    void authenticate(const QUrl& url, const QString& redirectPrefix, std::function<void(std::optional<QUrl>)> done) override
    {
        if (fail)
            throw std::runtime_error("the window cannot open");
        ++opens;
        opened = url;
        prefix = redirectPrefix;
        if (staysOpen)
            m_open = std::move(done);
        else
            QTimer::singleShot(0, [done, a = answer] { done(a); });
    }
    void cancel() override
    {
        ++cancels;
        if (auto done = std::exchange(m_open, nullptr))
            done(std::nullopt);
    }

private:
    std::function<void(std::optional<QUrl>)> m_open;
};

// The home page in a window of its own, pointed at the stand-in.
// Keeps a picture of a page under artefacts/signin for a person to look at.
void keepPicture(QWidget* w, const QString& name)
{
    const QString dir = QDir(QCoreApplication::applicationDirPath() + "/../artefacts/signin").absolutePath();
    QDir().mkpath(dir);
    w->grab().save(dir + "/" + name + ".png");
}

struct Home {
    explicit Home(ServiceFixture& f)
    {
        g_host = f.host();
        velnor::overrideHosts(f.host(), f.host(), f.host());
        g_region = "zh";
        g_uiLanguage = "zh";
        g_debugMode = false;
        window.resize(1000, 800);
        page = new VelnorHomePage(f.api.get(), "PendrelCloud", &window);
        page->resize(1000, 800);
        window.show();
    }
    ~Home() { velnor::overrideHosts({}, {}, {}); }
    QWidget window;
    VelnorHomePage* page;
};

}  // namespace

class TestSignin : public QObject {
    Q_OBJECT
private slots:
    void init();
    void savedTokenOpensMainPage();
    void mainPageFirstFrameBeforeItsLists();
    void refusedTokenShowsLogin();
    void passwordSignIn();
    void refusedPasswordKeepsDialog();
    void captchaRenewal();
    void captchaShowsItsKeysImageOrRetry();
    void captchaPictureWithinBound_data();
    void captchaPictureWithinBound();
    void busySpinners();
    void registrationBusyClosesConsentRow();
    void backOfficeLogoutEndsSavedSignIn();
    void registrationLocalChecks_data();
    void registrationLocalChecks();
    void registrationAndRecovery();
    void registrationLongEmailEndsInEllipsis();
    void registrationHandsTheKeyboardBack();
    void registrationClosedWhileItRunsStillReports_data();
    void registrationClosedWhileItRunsStillReports();
    void appleUrlRule_data();
    void appleUrlRule();
    void loginModes();
    void googleWindowClosed();
    void googleGivenUp_data();
    void googleGivenUp();
    void googleErrorPaths_data();
    void googleErrorPaths();
    void failedLogoutStillSignsOut();
    void cancelledAccountSignsOutWithoutTheDeadToken();
    void lostSignInShowsLogin();
    void areaChangeEndsSignedOut_data();
    void areaChangeEndsSignedOut();
};

void TestSignin::init()
{
    // The home page's own check would otherwise race the tests that sign in by hand.
    velnor::PluginRegistry::instance().clear();
}

void TestSignin::savedTokenOpensMainPage()
{
    ServiceFixture f;
    f.signInDemo();
    Home h(f);
    QList<int> pages;
    connect(h.page, &VelnorHomePage::pageIndexChanged, [&](int i) { pages << i; });
    QVERIFY(!h.page->isLoaded());
    QTRY_VERIFY(h.page->isLoaded());
    QCOMPARE(pages, QList<int>{1});
    QVERIFY(h.page->mainPage());
    QVERIFY(h.page->mainPage()->isVisible());
    QVERIFY(!h.page->loginPage());  // never shown, so never built
    QVERIFY(qobject_cast<Velnor_Chat*>(h.page->mainPage()->page(1)));
    keepPicture(&h.window, "main_page");
    h.page->mainPage()->selectTab(1);
    // The tree loads and the last chat opens.
    Velnor_ChatState* chat = qobject_cast<Velnor_Chat*>(h.page->mainPage()->page(1))->state();
    QTRY_VERIFY(chat->treeReady && !chat->isLoading);
    keepPicture(&h.window, "smart_chat");
    // The bottom bar switches tabs at once.
    QTest::mouseClick(h.page->mainPage()->findChild<QToolButton*>("tabProfile"), Qt::LeftButton);
    QCOMPARE(h.page->mainPage()->selectedIndex(), 2);
    // ... and never holds the keyboard, so a space typed anywhere cannot switch them.
    for (const char* tab : {"tabRecording", "tabChat", "tabProfile"})
        QCOMPARE(h.page->mainPage()->findChild<QToolButton*>(tab)->focusPolicy(), Qt::NoFocus);
}

namespace {
// The main page as its first frame paints it: where it and its tab bar are, and what its first
// tab has loaded by then.
class MainPageFirstFrame : public QObject {
public:
    MainPageFirstFrame() { qApp->installEventFilter(this); }
    bool seen = false;
    QRect page, firstTab;
    int pens = -1;
    bool listLoading = false;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (seen || e->type() != QEvent::Paint || !watched->isWidgetType())
            return false;
        QWidget* w = static_cast<QWidget*>(watched);
        while (w && !qobject_cast<Velnor_main*>(w))
            w = w->parentWidget();
        if (!w)
            return false;
        seen = true;
        page = w->geometry();
        auto* tab = w->findChild<QToolButton*>("tabRecording");
        firstTab = QRect(tab->mapTo(w, QPoint()), tab->size());
        pens = w->findChild<Velnor_Devices*>()->deviceCount();
        listLoading = w->findChild<Velnor_FileList*>()->isLoading();
        return false;
    }
};
}  // namespace

void TestSignin::mainPageFirstFrameBeforeItsLists()
{
    ServiceFixture f;
    f.signInDemo();
    MainPageFirstFrame first;
    Home h(f);
    QTRY_VERIFY_WITH_TIMEOUT(first.seen, 10000);
    // Laid out in the whole page, the tab bar along its bottom edge...
    QCOMPARE(first.page, QRect(QPoint(0, 0), h.page->size()));
    QCOMPARE(first.firstTab.left(), 0);
    QCOMPARE(first.firstTab.bottom(), first.page.bottom());
    // ... and still loading: the pens and recordings the tab asked for fill it in after.
    QCOMPARE(first.pens, 0);
    QVERIFY(first.listLoading);
    QTRY_VERIFY(h.page->mainPage()->findChild<Velnor_Devices*>()->deviceCount() > 0);
    QTRY_VERIFY(!h.page->mainPage()->findChild<Velnor_FileList*>()->isLoading());
}

void TestSignin::refusedTokenShowsLogin()
{
    ServiceFixture f;
    f.api->accessToken = "stale";
    Home h(f);
    QTRY_VERIFY(h.page->isLoaded());
    QCOMPARE(h.page->pageIndex(), 0);
    QVERIFY(h.page->loginPage()->isVisible());
    QCOMPARE(f.api->protocol, QStringLiteral("https"));
    QVERIFY(!topDialog(&h.window));  // no message for a stale token
    keepPicture(&h.window, "login_page");
}

namespace {
Zo_User_login* openPasswordForm(Home& h, ServiceFixture& f)
{
    QTest::mouseClick(h.page->loginPage()->findChild<QPushButton*>("passwordLogin"), Qt::LeftButton);
    auto* form = h.window.findChild<Zo_User_login*>();
    if (!form)
        return nullptr;
    auto loaded = [&] {
        return f.standin.withData([&](standin::Json& d) { return d["captchas"].contains(form->captchaKey().toStdString()); });
    };
    return QTest::qWaitFor(loaded, 30000) ? form : nullptr;
}

void fillForm(Zo_User_login* form, ServiceFixture& f, const QString& email, const QString& password)
{
    const std::string captcha =
        f.standin.withData([&](standin::Json& d) { return d["captchas"][form->captchaKey().toStdString()].get<std::string>(); });
    form->findChild<QLineEdit*>("email")->setText(email);
    form->findChild<QLineEdit*>("password")->setText(password);
    form->findChild<QLineEdit*>("captchaText")->setText(QString::fromStdString(captcha));
}
}  // namespace

// "Register User" clicked on the sign-in form, the registration done and its message confirmed:
// the keyboard is back in the form's e-mail field, ready to sign in.
void TestSignin::registrationHandsTheKeyboardBack()
{
    ServiceFixture f;
    Home h(f);
    g_uiLanguage = "en";
    QTRY_VERIFY(h.page->isLoaded());
    Zo_User_login* form = openPasswordForm(h, f);
    QVERIFY(form);
    auto* email = form->findChild<QLineEdit*>("email");
    QVERIFY(email);
    // Clicked where they show in the window, as a pointer would (a click moves the keyboard).
    auto click = [&h](QWidget* w) {
        QVERIFY(w);
        QTest::mouseClick(h.window.windowHandle(), Qt::LeftButton, {}, w->mapTo(&h.window, w->rect().center()));
    };
    click(email);
    QTRY_COMPARE(h.window.focusWidget(), static_cast<QWidget*>(email));
    click(form->findChild<QPushButton*>("registerUser"));
    RegisterDialog* reg = nullptr;
    QTRY_VERIFY((reg = h.window.findChild<RegisterDialog*>()));
    reg->findChild<QLineEdit*>("regEmail")->setText("fresh@velnor.test");
    reg->findChild<QCheckBox*>("regConsent")->setChecked(true);
    reg->findChild<QPushButton*>("regNext")->click();
    QTRY_COMPARE(reg->step(), 2);
    const std::string code = f.standin.withData([](standin::Json& d) { return d["emailcodes"]["fresh@velnor.test"].get<std::string>(); });
    reg->findChild<QLineEdit*>("regCode")->setText(QString::fromStdString(code));
    reg->findChild<QLineEdit*>("regNickname")->setText("Fresh");
    reg->findChild<QLineEdit*>("regPassword")->setText("Fresh1234");
    reg->findChild<QLineEdit*>("regConfirm")->setText("Fresh1234");
    reg->findChild<QPushButton*>("regNext")->click();
    QTRY_VERIFY(dialogText(topDialog(&h.window)).contains("User registered successfully"));
    QTest::keyClick(h.window.windowHandle(), Qt::Key_Return);  // Confirm
    QTRY_VERIFY(!h.window.findChild<RegisterDialog*>() || !h.window.findChild<RegisterDialog*>()->isVisible());
    QVERIFY(form->isVisible());
    QTRY_COMPARE(h.window.focusWidget(), static_cast<QWidget*>(email));
}

void TestSignin::passwordSignIn()
{
    ServiceFixture f;
    Home h(f);
    QTRY_VERIFY(h.page->isLoaded());
    Zo_User_login* form = openPasswordForm(h, f);
    QVERIFY(form);
    QTRY_COMPARE(requestsUnderWay(form), 0);  // the captcha image has arrived
    keepPicture(&h.window, "password_dialog");
    fillForm(form, f, "demo@velnor.test", "Demo1234");
    const QString key = form->captchaKey();
    QPointer<Zo_User_login> formGuard(form);
    auto* login = form->findChild<QPushButton*>("loginButton");
    QTest::mouseClick(login, Qt::LeftButton);
    QTest::mouseClick(login, Qt::LeftButton);  // a second press while the first runs sends nothing
    QTRY_COMPARE(h.page->pageIndex(), 1);
    QCOMPARE(f.standin.count("/login"), 1);
    QTRY_VERIFY(!topDialog(&h.window));  // the password dialog closed itself
    QTRY_VERIFY(!formGuard);               // ... and is gone, form and all
    QCOMPARE(Preferences::instance().getString("loginmode").value_or(""), QStringLiteral("demo@velnor.test"));
    // The login carried the key whose image is on screen.
    auto seen = standin::Json::parse(f.standin.lastRequest("/login")->body);
    QCOMPARE(QString::fromStdString(seen["captcha_key"]), key);
}

void TestSignin::refusedPasswordKeepsDialog()
{
    ServiceFixture f;
    Home h(f);
    QTRY_VERIFY(h.page->isLoaded());
    Zo_User_login* form = openPasswordForm(h, f);
    QVERIFY(form);
    fillForm(form, f, "demo@velnor.test", "wrong");
    // Enter in a field signs in as the button does; Enter closes the message.
    QTest::keyClick(form->findChild<QLineEdit*>("password"), Qt::Key_Return);
    QTRY_VERIFY(dialogText(topDialog(&h.window)).contains("登录失败用户名或密码错误"));
    QCOMPARE(f.standin.count("/login"), 1);
    ZoDialog* message = topDialog(&h.window);
    QVERIFY(dialogText(message).contains("错误"));
    QTest::keyClick(message->focusWidget() ? message->focusWidget() : message, Qt::Key_Return);
    QTRY_VERIFY(topDialog(&h.window) && topDialog(&h.window) != message);  // the password dialog is still open
    QVERIFY(h.window.findChild<Zo_User_login*>());
    QCOMPARE(h.page->pageIndex(), 0);
    QVERIFY(form->findChild<QPushButton*>("loginButton")->isEnabled());
    QCOMPARE(form->findChild<QLineEdit*>("password")->text(), QStringLiteral("wrong"));

    // The image on screen still answers: the right password with the same captcha signs in.
    const QString key = form->captchaKey();
    form->findChild<QLineEdit*>("password")->setText("Demo1234");
    QTest::mouseClick(form->findChild<QPushButton*>("loginButton"), Qt::LeftButton);
    QTRY_COMPARE(h.page->pageIndex(), 1);
    QCOMPARE(QString::fromStdString(standin::Json::parse(f.standin.lastRequest("/login")->body)["captcha_key"]), key);
}

void TestSignin::captchaRenewal()
{
    ServiceFixture f;
    Home h(f);
    QTRY_VERIFY(h.page->isLoaded());
    Zo_User_login* form = openPasswordForm(h, f);
    QVERIFY(form);
    const QString first = form->captchaKey();
    QCOMPARE(first.size(), 16);
    auto* image = form->findChild<QToolButton*>("captchaImage");
    QTRY_VERIFY(form->captchaShown());
    f.standin.hold("/backend/captcha");
    QTest::mouseClick(image, Qt::LeftButton);
    const QString second = form->captchaKey();
    QVERIFY(second != first);
    // Tapped again while the new picture loads: no other key is asked for.
    QTRY_COMPARE(f.standin.held("/backend/captcha"), 1);
    QTest::mouseClick(image, Qt::LeftButton);
    QCOMPARE(form->captchaKey(), second);
    f.standin.release("/backend/captcha");
    QTRY_VERIFY(form->captchaShown());
    QCOMPARE(f.standin.count("/backend/captcha"), 2);
    QCOMPARE(QString::fromStdString(f.standin.lastRequest("/backend/captcha")->param("rkey").value_or("")), second);
}

// What stands beside the captcha field is the picture of the key that is sent, or a word: while
// the new picture loads, and a visible "tap to retry" when none came.
void TestSignin::captchaShowsItsKeysImageOrRetry()
{
    ServiceFixture f;
    Home h(f);
    QTRY_VERIFY(h.page->isLoaded());
    Zo_User_login* form = openPasswordForm(h, f);
    QVERIFY(form);
    auto* image = form->findChild<QToolButton*>("captchaImage");
    QTRY_VERIFY(form->captchaShown());
    QVERIFY(!image->icon().isNull());
    // The keyboard starts in the e-mail field, not on the back arrow.
    QTRY_COMPARE(QApplication::focusWidget(), form->findChild<QLineEdit*>("email"));

    // A tap: the old picture goes at once, before the new one arrives.
    f.standin.hold("/backend/captcha");
    QTest::mouseClick(image, Qt::LeftButton);
    const QString key = form->captchaKey();
    QVERIFY(!form->captchaShown());
    QVERIFY(image->icon().isNull());
    QCOMPARE(image->text(), QStringLiteral("加载中…"));
    QTRY_COMPARE(f.standin.held("/backend/captcha"), 1);
    f.standin.release("/backend/captcha");
    QTRY_VERIFY(form->captchaShown());
    QVERIFY(!image->icon().isNull());
    QVERIFY(image->text().isEmpty());
    QCOMPARE(QString::fromStdString(f.standin.lastRequest("/backend/captcha")->param("rkey").value_or("")), key);

    // The service is down: the area asks for a tap, and the tap brings a picture once it is back.
    f.standin.fault("/backend/captcha", standin::Fault{503, "down", 0, false, 1});
    QTest::mouseClick(image, Qt::LeftButton);
    QTRY_COMPARE(image->text(), QStringLiteral("点击重试"));
    QVERIFY(image->icon().isNull());
    QVERIFY(!form->captchaShown());
    QTest::mouseClick(image, Qt::LeftButton);
    QTRY_VERIFY(form->captchaShown());
    QVERIFY(!image->icon().isNull());

    // The digits of the picture on screen sign in.
    fillForm(form, f, "demo@velnor.test", "Demo1234");
    QTest::mouseClick(form->findChild<QPushButton*>("loginButton"), Qt::LeftButton);
    QTRY_COMPARE(h.page->pageIndex(), 1);
}

// A blank picture file of `size` (small: one bit a pixel, compressed).
static std::string signinBlankPng(QSize size)
{
    QImage image(size, QImage::Format_Mono);
    image.fill(1);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

void TestSignin::captchaPictureWithinBound_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("shown");
    QTest::newRow("usual") << QByteArray::fromStdString(signinBlankPng(QSize(120, 40))) << true;
    // At the bound of source pixels: decoded, and shown at the area's size.
    QTest::newRow("tall strip") << QByteArray::fromStdString(signinBlankPng(QSize(400, 80000))) << true;
    QTest::newRow("over the bound") << QByteArray::fromStdString(signinBlankPng(QSize(6000, 6000))) << false;
    QTest::newRow("a document") << QByteArray("<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'/>") << false;
    QTest::newRow("not a picture") << QByteArray("{\"code\": 0}") << false;
}

// The captcha's picture is shown at most at the size of its area, however large its source; one
// over the bound on pixels, or no picture at all, asks for a tap as a failed one does.
void TestSignin::captchaPictureWithinBound()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, shown);
    ServiceFixture f;
    Home h(f);
    QTRY_VERIFY(h.page->isLoaded());
    Zo_User_login* form = openPasswordForm(h, f);
    QVERIFY(form);
    auto* image = form->findChild<QToolButton*>("captchaImage");
    QVERIFY(image);
    QTRY_VERIFY(form->captchaShown());
    f.standin.fault("/backend/captcha", standin::Fault{0, body.toStdString(), 0, false, 1});
    QTest::mouseClick(image, Qt::LeftButton);
    if (shown) {
        QTRY_VERIFY(form->captchaShown());
        QVERIFY(image->text().isEmpty());
        const QList<QSize> sizes = image->icon().availableSizes();
        QCOMPARE(sizes.size(), 1);
        QVERIFY2(sizes[0].width() <= image->iconSize().width() && sizes[0].height() <= image->iconSize().height(),
                 qPrintable(QStringLiteral("%1 x %2").arg(sizes[0].width()).arg(sizes[0].height())));
    } else {
        QTRY_COMPARE(image->text(), QStringLiteral("点击重试"));
        QVERIFY(image->icon().isNull());
        QVERIFY(!form->captchaShown());
    }
    // A tap brings the service's own picture again.
    QTest::mouseClick(image, Qt::LeftButton);
    QTRY_VERIFY(form->captchaShown());
}

// While a sign-in runs, the Google button and the password form show a spinner.
void TestSignin::busySpinners()
{
    ServiceFixture f;
    Home h(f);
    QTRY_VERIFY(h.page->isLoaded());
    Zo_Mobile_login* login = h.page->loginPage();
    auto* spinner = login->findChild<QWidget*>("googleSpinner");
    QVERIFY(spinner && !spinner->isVisible());
    QCOMPARE(login->findChild<QLabel*>("googleText")->text(), QStringLiteral("Google 登录"));
    f.standin.fault("/getstate", standin::Fault{0, R"({"code":1,"msg":"no"})", 0, false, 1});
    f.standin.hold("/getstate");
    QTest::mouseClick(login->findChild<QPushButton*>("googleLogin"), Qt::LeftButton);
    QVERIFY(login->googleBusy());
    QVERIFY(spinner->isVisible());
    QCOMPARE(spinner->size(), QSize(24, 24));
    QCOMPARE(login->findChild<QLabel*>("googleText")->text(), QStringLiteral("Google 登录"));  // the label stays
    f.standin.release("/getstate");
    QTRY_VERIFY(!login->googleBusy());
    QVERIFY(!spinner->isVisible());
    QTRY_VERIFY(topDialog(&h.window));
    QVERIFY(pressInDialog(&h.window, "confirm"));
    QTRY_VERIFY(!topDialog(&h.window));

    Zo_User_login* form = openPasswordForm(h, f);
    QVERIFY(form);
    auto* formSpinner = form->findChild<QWidget*>("loginSpinner");
    QVERIFY(!formSpinner->isVisible());
    fillForm(form, f, "demo@velnor.test", "Demo1234");
    f.standin.hold("/login");
    QTest::mouseClick(form->findChild<QPushButton*>("loginButton"), Qt::LeftButton);
    QTRY_COMPARE(f.standin.held("/login"), 1);
    QVERIFY(formSpinner->isVisible());
    QVERIFY(!form->findChild<QPushButton*>("loginButton")->isEnabled());
    // Centred over the form.
    QVERIFY(qAbs(formSpinner->geometry().center().x() - form->rect().center().x()) <= 1);
    QVERIFY(qAbs(formSpinner->geometry().center().y() - form->rect().center().y()) <= 1);
    f.standin.release("/login");
    QTRY_COMPARE(h.page->pageIndex(), 1);
}

// While registration asks the service, its button and the whole consent row are closed, and a
// small spinner stands beside what is running.
void TestSignin::registrationBusyClosesConsentRow()
{
    ServiceFixture f;
    g_uiLanguage = "en";
    QWidget window;
    window.resize(800, 700);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    showRegistrationDialog(&window, f.api.get(), false);
    auto* reg = window.findChild<RegisterDialog*>();
    QVERIFY(reg);
    // Enter in the e-mail field presses "Next Step"; without consent it says so.
    auto* email = reg->findChild<QLineEdit*>("regEmail");
    QTRY_COMPARE(QApplication::focusWidget(), email);
    email->setText("fresh@velnor.test");
    QTest::keyClick(email, Qt::Key_Return);
    QTRY_VERIFY(dialogText(topDialog(&window)).contains("Please agree to the user privacy Agreement"));
    QVERIFY(pressInDialog(&window, "confirm"));
    QTRY_COMPARE(inTopDialog<RegisterDialog>(&window), reg);  // back to the registration

    auto* consent = reg->findChild<QCheckBox*>("regConsent");
    auto* privacy = reg->findChild<QPushButton*>("regPrivacy");
    auto* next = reg->findChild<QPushButton*>("regNext");
    auto* busyRow = reg->findChild<QWidget*>("regBusyRow");
    consent->setChecked(true);
    QVERIFY(!busyRow->isVisibleTo(reg));
    f.standin.hold("/checkreguserexists");
    next->click();
    QTRY_COMPARE(f.standin.held("/checkreguserexists"), 1);
    QVERIFY(reg->isBusy());
    QVERIFY(!next->isEnabled());
    QVERIFY(!consent->isEnabled());
    QVERIFY(!privacy->isEnabled());
    QVERIFY(busyRow->isVisibleTo(reg));
    QCOMPARE(reg->findChild<QWidget*>("regBusySpinner")->size(), QSize(15, 15));
    QCOMPARE(reg->findChild<QLabel*>("regBusy")->text(), QStringLiteral("Check if email exists"));
    // A tap on the closed link opens nothing.
    QTest::mouseClick(privacy, Qt::LeftButton);
    QCOMPARE(inTopDialog<RegisterDialog>(&window), reg);  // no privacy dialog over it
    f.standin.release("/checkreguserexists");
    QTRY_COMPARE(reg->step(), 2);
    QVERIFY(!reg->isBusy());
    QVERIFY(next->isEnabled() && consent->isEnabled() && privacy->isEnabled());
    QVERIFY(!busyRow->isVisibleTo(reg));
}

// A logout from the back office ends the saved sign-in as one from the user's side does: the
// next start opens the login page.
void TestSignin::backOfficeLogoutEndsSavedSignIn()
{
    ServiceFixture f;
    f.signInDemo();
    {
        Home h(f);
        QTRY_COMPARE(h.page->pageIndex(), 1);
        Preferences::instance().setString("backend_accessToken", "backoffice-token");
        f.api->backendMode = true;
        QCoro::waitFor(h.page->logout(false));
        QCOMPARE(h.page->pageIndex(), 0);
        f.api->backendMode = false;
    }
    QCOMPARE(Preferences::instance().getString("backend_accessToken").value_or("x"), QString());
    QCOMPARE(Preferences::instance().getString("accessToken").value_or("x"), QString());
    // The next start: a new client reads what was saved.
    Velnor_API next(f.host());
    next.protocol = QStringLiteral("https");
    QTRY_VERIFY(next.prefs != nullptr);
    QVERIFY(next.accessToken.isEmpty());
    g_host = f.host();
    velnor::overrideHosts(f.host(), f.host(), f.host());
    QWidget window;
    window.resize(1000, 800);
    auto* page = new VelnorHomePage(&next, "PendrelCloud", &window);
    page->resize(1000, 800);
    window.show();
    QTRY_VERIFY(page->isLoaded());
    QCOMPARE(page->pageIndex(), 0);
    QVERIFY(page->loginPage()->isVisible());
    velnor::overrideHosts({}, {}, {});
}

void TestSignin::registrationLocalChecks_data()
{
    QTest::addColumn<bool>("recovery");
    QTest::addColumn<QString>("email");
    QTest::addColumn<bool>("consent");
    QTest::addColumn<QString>("expected");
    QTest::newRow("no @") << false << "demo.velnor.test" << true << "无效的邮箱";
    QTest::newRow("empty") << true << "" << false << "无效的邮箱";
    QTest::newRow("no consent") << false << "new@velnor.test" << false << "请同意用户隐私协议";
    QTest::newRow("recovery, unknown user") << true << "nobody@velnor.test" << false << "用户不存在";
    QTest::newRow("registration, known user") << false << "demo@velnor.test" << true << "用户已经存在";
}

void TestSignin::registrationLocalChecks()
{
    QFETCH(bool, recovery);
    QFETCH(QString, email);
    QFETCH(bool, consent);
    QFETCH(QString, expected);
    ServiceFixture f;
    g_uiLanguage = "zh";
    QWidget window;
    window.resize(800, 700);
    window.show();
    showRegistrationDialog(&window, f.api.get(), recovery);
    auto* reg = window.findChild<RegisterDialog*>();
    QVERIFY(reg);
    reg->findChild<QLineEdit*>("regEmail")->setText(email);
    QCOMPARE(reg->findChild<QCheckBox*>("regConsent")->isVisibleTo(reg), !recovery);
    if (consent)
        reg->findChild<QCheckBox*>("regConsent")->setChecked(true);
    reg->findChild<QPushButton*>("regNext")->click();
    QTRY_VERIFY(dialogText(topDialog(&window)).contains(expected));
    QCOMPARE(reg->step(), 1);
    QCOMPARE(f.standin.count("/sendemailcode"), 0);
}

// Step 2 names the address the code went to; one too long for the dialog ends in "…" instead of
// being cut off mid-letter, and the dialog keeps its width.
void TestSignin::registrationLongEmailEndsInEllipsis()
{
    ServiceFixture f;
    g_uiLanguage = "en";
    QWidget window;
    window.resize(700, 700);
    window.show();
    ZoDialog* dialog = showRegistrationDialog(&window, f.api.get(), false);
    QVERIFY(dialog);
    auto* reg = window.findChild<RegisterDialog*>();
    QVERIFY(reg);
    const QString email = "a.very.long.name.of.a.department.that.registers.pens@subsidiary-of-a-large-company.example.com";
    reg->findChild<QLineEdit*>("regEmail")->setText(email);
    reg->findChild<QCheckBox*>("regConsent")->setChecked(true);
    const int wide = dialog->width();
    reg->findChild<QPushButton*>("regNext")->click();
    QTRY_COMPARE(reg->step(), 2);
    auto* sentTo = reg->findChild<ZoElidedLabel*>("regSentTo");
    QVERIFY(sentTo);
    QTRY_VERIFY(sentTo->isVisible());
    QCOMPARE(sentTo->text(), "Registration Email:" + email);
    const QString shown = sentTo->shownText();
    QVERIFY2(shown.startsWith("Registration Email:a.very") && shown.endsWith(QChar(0x2026)), qPrintable(shown));
    QVERIFY(sentTo->fontMetrics().horizontalAdvance(shown) <= sentTo->contentsRect().width());
    QVERIFY(reg->rect().contains(QRect(sentTo->mapTo(reg, QPoint(0, 0)), sentTo->size())));
    QCOMPARE(dialog->width(), wide);
}

void TestSignin::registrationAndRecovery()
{
    ServiceFixture f;
    g_uiLanguage = "en";
    QWidget window;
    window.resize(800, 700);
    window.show();
    ZoDialog* dialog = showRegistrationDialog(&window, f.api.get(), false);
    auto* reg = window.findChild<RegisterDialog*>();
    reg->findChild<QLineEdit*>("regEmail")->setText("new@velnor.test");
    reg->findChild<QCheckBox*>("regConsent")->setChecked(true);
    reg->findChild<QPushButton*>("regNext")->click();
    QTRY_COMPARE(reg->step(), 2);
    QVERIFY(reg->findChild<QLineEdit*>("regNickname")->isVisibleTo(reg));
    // Different passwords stop before any request.
    reg->findChild<QLineEdit*>("regCode")->setText("0000");
    reg->findChild<QLineEdit*>("regNickname")->setText("New & Co");
    reg->findChild<QLineEdit*>("regPassword")->setText("p&ss=1 +");
    reg->findChild<QLineEdit*>("regConfirm")->setText("other");
    reg->findChild<QPushButton*>("regNext")->click();
    QTRY_VERIFY(dialogText(topDialog(&window)).contains("Passwords do not match"));
    QVERIFY(pressInDialog(&window, QString()));
    QCOMPARE(f.standin.count("/registeruser"), 0);

    const std::string code = f.standin.withData([](standin::Json& d) { return d["emailcodes"]["new@velnor.test"].get<std::string>(); });
    reg->findChild<QLineEdit*>("regCode")->setText(QString::fromStdString(code));
    reg->findChild<QLineEdit*>("regConfirm")->setText("p&ss=1 +");
    QTRY_VERIFY(!topDialog(&window) || topDialog(&window) == dialog);
    reg->findChild<QPushButton*>("regNext")->click();
    QTRY_VERIFY(dialogText(topDialog(&window)).contains("User registered successfully"));
    QVERIFY(f.standin.withData([](standin::Json& d) {
        for (auto& u : d["users"])
            if (u["email"] == "new@velnor.test")
                return u["password"] == "p&ss=1 +" && u["username"] == "New & Co";
        return false;
    }));
    QVERIFY(pressInDialog(&window, QString()));  // confirming closes the registration
    QTRY_VERIFY(!topDialog(&window));

    // Recovery of the same account: no consent, no nickname.
    ZoDialog* recovery = showRegistrationDialog(&window, f.api.get(), true);
    auto* rec = recovery->findChild<RegisterDialog*>();
    QVERIFY(rec);
    rec->findChild<QLineEdit*>("regEmail")->setText("new@velnor.test");
    rec->findChild<QPushButton*>("regNext")->click();
    QTRY_COMPARE(rec->step(), 2);
    QVERIFY(!rec->findChild<QLineEdit*>("regNickname")->isVisibleTo(rec));
    const std::string code2 = f.standin.withData([](standin::Json& d) { return d["emailcodes"]["new@velnor.test"].get<std::string>(); });
    rec->findChild<QLineEdit*>("regCode")->setText(QString::fromStdString(code2));
    rec->findChild<QLineEdit*>("regPassword")->setText("renewed");
    rec->findChild<QLineEdit*>("regConfirm")->setText("renewed");
    rec->findChild<QPushButton*>("regNext")->click();
    QTRY_VERIFY(dialogText(topDialog(&window)).contains("Password reset successful"));
    QVERIFY(f.standin.withData([](standin::Json& d) {
        for (auto& u : d["users"])
            if (u["email"] == "new@velnor.test")
                return u["password"] == "renewed";
        return false;
    }));
}

void TestSignin::registrationClosedWhileItRunsStillReports_data()
{
    QTest::addColumn<bool>("recovery");
    QTest::addColumn<bool>("rightCode");
    QTest::addColumn<bool>("escape");  // else a tap outside
    QTest::addColumn<QString>("said");
    QTest::newRow("registered, closed with Escape") << false << true << true << "User registered successfully";
    QTest::newRow("refused, closed by a tap outside") << false << false << false << "wrong verification code";
    QTest::newRow("password reset, closed with Escape") << true << true << true << "Password reset successful";
}

// The registration (or recovery) has been asked for and the service is slow to answer; the
// dialog is closed meanwhile. The request runs to its end, and what it came to shows over the
// window all the same.
void TestSignin::registrationClosedWhileItRunsStillReports()
{
    QFETCH(bool, recovery);
    QFETCH(bool, rightCode);
    QFETCH(bool, escape);
    QFETCH(QString, said);
    ServiceFixture f;
    g_uiLanguage = "en";
    QWidget window;
    window.resize(800, 700);
    window.show();
    showRegistrationDialog(&window, f.api.get(), recovery);
    QPointer<RegisterDialog> reg = window.findChild<RegisterDialog*>();
    QVERIFY(reg);
    const std::string email = recovery ? "demo@velnor.test" : "fresh@velnor.test";
    reg->findChild<QLineEdit*>("regEmail")->setText(QString::fromStdString(email));
    reg->findChild<QCheckBox*>("regConsent")->setChecked(true);
    reg->findChild<QPushButton*>("regNext")->click();
    QTRY_COMPARE(reg->step(), 2);
    const std::string code = f.standin.withData([&](standin::Json& d) { return d["emailcodes"][email].get<std::string>(); });
    reg->findChild<QLineEdit*>("regCode")->setText(rightCode ? QString::fromStdString(code) : QStringLiteral("000000"));
    reg->findChild<QLineEdit*>("regNickname")->setText("Fresh");
    reg->findChild<QLineEdit*>("regPassword")->setText("Fresh1234");
    reg->findChild<QLineEdit*>("regConfirm")->setText("Fresh1234");
    const std::string path = recovery ? "/recoverpwd" : "/registeruser";
    f.standin.hold(path);
    reg->findChild<QPushButton*>("regNext")->click();
    QTRY_COMPARE(f.standin.held(path), 1);
    QVERIFY(reg->isBusy());
    if (escape)
        QTest::keyClick(&window, Qt::Key_Escape);
    else
        QVERIFY(dismissTopDialog(&window));
    QTRY_VERIFY(!reg);
    QCOMPARE(topDialog(&window), nullptr);

    f.standin.release(path);
    QTRY_VERIFY2(dialogText(topDialog(&window)).contains(said), qPrintable(dialogText(topDialog(&window))));
    const bool changed = f.standin.withData([&](standin::Json& d) {
        for (auto& u : d["users"])
            if (u["email"] == email)
                return u["password"] == "Fresh1234";
        return false;
    });
    QCOMPARE(changed, rightCode);
    QVERIFY(pressInDialog(&window, QString()));
    QTRY_COMPARE(topDialog(&window), nullptr);
}

void TestSignin::appleUrlRule_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("success");
    QTest::addColumn<bool>("failed");
    QTest::addColumn<QString>("token");
    const QString h = "https://127.0.0.1:18443";
    QTest::newRow("success") << h + "/applewebsignsuccess?accesstoken=TOKEN42" << true << false << "TOKEN42";
    QTest::newRow("no question mark") << h + "/applewebsignsuccess" << false << true << "";
    QTest::newRow("marker on another host") << "https://evil.example/applewebsignsuccess?accesstoken=X" << false << false << "";
    QTest::newRow("marker in a query value") << h + "/other?next=/applewebsignsuccess?accesstoken=X" << false << false << "";
    QTest::newRow("plain http") << "http://127.0.0.1:18443/applewebsignsuccess?accesstoken=X" << false << false << "";
    QTest::newRow("other port") << "https://127.0.0.1:9/applewebsignsuccess?accesstoken=X" << false << false << "";
    QTest::newRow("longer path") << h + "/applewebsignsuccess/x?accesstoken=X" << false << false << "";
    QTest::newRow("failure page") << h + "/applewebsignfail" << false << true << "";
    QTest::newRow("the sign-in page") << h + "/applewebsign" << false << false << "";
}

void TestSignin::appleUrlRule()
{
    QFETCH(QString, url);
    const auto outcome = Zo_Mobile_login::appleOutcome(QUrl(url), "127.0.0.1:18443");
    QTEST(outcome.success, "success");
    QTEST(outcome.failed, "failed");
    QTEST(outcome.token, "token");
}

void TestSignin::loginModes()
{
    ServiceFixture f;
    Home h(f);
    QTRY_VERIFY(h.page->isLoaded());
    auto& prefs = Preferences::instance();

    // WeChat: the authorisation code and the login state.
    f.standin.withData([](standin::Json& d) { d["wechat_codes"]["wx-code"] = "demo@velnor.test"; });
    QCoro::waitFor(h.page->onCode("wx-code", "state-1", std::nullopt));
    QCOMPARE(h.page->pageIndex(), 1);
    QCOMPARE(prefs.getString("loginmode").value_or(""), QStringLiteral("wechat"));
    QCoro::waitFor(h.page->logout(false));
    QCOMPARE(h.page->pageIndex(), 0);

    // Apple: the web view reaches the success page of the service host.
    auto* web = FakeWebView::install();
    QTest::mouseClick(h.page->loginPage()->findChild<QPushButton*>("appleLogin"), Qt::LeftButton);
    QVERIFY(web->last);
    QCOMPARE(web->last->loadedUrl.path(), QStringLiteral("/applewebsign"));
    const std::string token = f.standin.issueToken("demo@velnor.test");
    h.page->loginPage()->_onUrlChange("https://" + f.host() + "/applewebsignsuccess?accesstoken=" + QString::fromStdString(token));
    QTRY_COMPARE(h.page->pageIndex(), 1);
    QCOMPARE(prefs.getString("loginmode").value_or(""), QStringLiteral("appleweb"));
    QCoro::waitFor(h.page->logout(false));

    // Google: the window's redirect carries the tokens in its fragment.
    auto* auth = new FakeWebAuth(&h.window);
    velnor::PluginRegistry::instance().add(velnor::plugin_keys::WebAuth, auth);
    f.standin.withData([](standin::Json& d) { d["google_idtokens"]["ID-1"] = "demo@velnor.test"; });
    auth->answer = QUrl(Zo_Mobile_login::googleRedirectUri() + "#access_token=AT-1&id_token=ID-1&token_type=Bearer");
    QTest::mouseClick(h.page->loginPage()->findChild<QPushButton*>("googleLogin"), Qt::LeftButton);
    QTRY_COMPARE(h.page->pageIndex(), 1);
    QCOMPARE(prefs.getString("loginmode").value_or(""), QStringLiteral("googleoauth"));
    QTRY_VERIFY(!h.page->loginPage()->googleBusy());
    QCOMPARE(auth->prefix, Zo_Mobile_login::googleRedirectUri());
    const QUrlQuery q(auth->opened);
    QCOMPARE(q.queryItemValue("response_type", QUrl::FullyDecoded), QStringLiteral("token id_token"));
    QCOMPARE(q.queryItemValue("redirect_uri", QUrl::FullyDecoded), Zo_Mobile_login::googleRedirectUri());
    auto body = standin::Json::parse(f.standin.lastRequest("/googleoauthsign")->body);
    QCOMPARE(body["idtoken"], "ID-1");
    QVERIFY(!body["state"].get<std::string>().empty());
}

void TestSignin::googleWindowClosed()
{
    ServiceFixture f;
    Home h(f);
    QTRY_VERIFY(h.page->isLoaded());
    auto* auth = new FakeWebAuth(&h.window);  // answers nothing: the user closed the window
    velnor::PluginRegistry::instance().add(velnor::plugin_keys::WebAuth, auth);
    QTest::mouseClick(h.page->loginPage()->findChild<QPushButton*>("googleLogin"), Qt::LeftButton);
    QTRY_VERIFY(dialogText(topDialog(&h.window)).contains("登录失败"));
    QVERIFY(!h.page->loginPage()->googleBusy());
    QCOMPARE(h.page->pageIndex(), 0);
}

// The system back while the Google button turns gives the sign-in up: the spinner goes at once,
// the login state asked for is dropped, and no window opens and no message shows, then or later;
// a window already open closes. The button signs in again at the next press.
void TestSignin::googleGivenUp_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("windowOpen");
    QTest::newRow("Escape while the state is asked for") << "escape" << false;
    QTest::newRow("mouse back while the state is asked for") << "mouse" << false;
    QTest::newRow("Escape with the window open") << "escape" << true;
}

void TestSignin::googleGivenUp()
{
    QFETCH(QString, how);
    QFETCH(bool, windowOpen);
    ServiceFixture f;
    Home h(f);
    QTRY_VERIFY(h.page->isLoaded());
    Zo_Mobile_login* login = h.page->loginPage();
    QVERIFY(login);
    auto* auth = new FakeWebAuth(&h.window);
    auth->staysOpen = true;
    velnor::PluginRegistry::instance().add(velnor::plugin_keys::WebAuth, auth);
    h.window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&h.window));
    auto* google = login->findChild<QPushButton*>("googleLogin");
    auto* spinner = login->findChild<QWidget*>("googleSpinner");
    if (!windowOpen)
        f.standin.hold("/getstate");
    QTest::mouseClick(google, Qt::LeftButton);
    if (windowOpen)
        QTRY_COMPARE(auth->opens, 1);
    else
        QTRY_COMPARE(f.standin.held("/getstate"), 1);
    QVERIFY(spinner->isVisible());
    if (how == "escape")
        QTest::keyClick(h.window.windowHandle(), Qt::Key_Escape);
    else
        QTest::mouseClick(login, Qt::BackButton);
    QVERIFY(!login->googleBusy());
    QVERIFY(!spinner->isVisible());
    QVERIFY(google->isEnabled());
    // Nothing of it is left to come back: the state's request is dropped, the window closed.
    QCOMPARE(requestsUnderWay(login, "/getstate"), 0);
    QCOMPARE(auth->cancels, windowOpen ? 1 : 0);
    f.standin.release("/getstate");
    QTRY_VERIFY(f.standin.lastRequest("/getstate") && f.standin.lastRequest("/getstate")->status != 0);
    QCOMPARE(auth->opens, windowOpen ? 1 : 0);
    QVERIFY(!topDialog(&h.window));
    QCOMPARE(h.page->pageIndex(), 0);
    // The keyboard is back on the button: a space signs in again.
    QCOMPARE(QApplication::focusWidget(), google);
    QTest::keyClick(google, Qt::Key_Space);
    QTRY_COMPARE(auth->opens, windowOpen ? 2 : 1);
    QVERIFY(login->googleBusy());
}

void TestSignin::failedLogoutStillSignsOut()
{
    ServiceFixture f;
    f.signInDemo();
    Home h(f);
    QTRY_COMPARE(h.page->pageIndex(), 1);
    QVERIFY(Preferences::instance().getString("accessToken").value_or("") != "");
    // The profile tab signs out with a confirmation; Cancel changes nothing.
    h.page->mainPage()->selectTab(2);
    h.page->mainPage()->findChild<QPushButton*>("logoutButton")->click();
    ZoDialog* logout = nullptr;
    QTRY_VERIFY((logout = topDialog(&h.window)));
    if (auto* cancel = logout->findChild<QPushButton*>("cancel"))
        cancel->click();
    else
        QTest::keyClick(logout, Qt::Key_Escape);
    QTRY_VERIFY(!topDialog(&h.window));
    QCOMPARE(h.page->pageIndex(), 1);

    // The service answers with a refusal: the toast says so, and the sign-in still ends here.
    standin::Fault fault;
    fault.status = 503;
    f.standin.fault("/logout", fault);
    // A page over the main page (the back office, whose user menu logs out) goes with the sign-in.
    QPointer<ZoFullPage> above = pushPage(h.page, new QWidget, "Backend Management");
    QCoro::waitFor(h.page->logout(false));
    QCOMPARE(h.page->pageIndex(), 0);
    QVERIFY(h.page->loginPage() && h.page->loginPage()->isVisible());
    QTRY_VERIFY(!above);
    QCOMPARE(Preferences::instance().getString("accessToken").value_or("x"), QString());
    QVERIFY(!Preferences::instance().contains("domain"));
    auto toasts = [&] {
        QStringList out;
        for (auto* t : h.window.findChildren<ZoToast*>())
            out << t->text();
        return out.join('|');
    };
    QVERIFY2(toasts().contains("拒绝"), qPrintable(toasts()));
    QVERIFY(!toasts().contains("未能连接"));
    QVERIFY(f.api->accessToken.isEmpty());  // the token in memory goes as well

    // Signed in again, and nothing answers at all.
    f.api->accessToken = QString::fromStdString(f.standin.issueToken("demo@velnor.test"));
    f.api->host = QStringLiteral("127.0.0.1:1");
    QCoro::waitFor(h.page->logout(false));
    QVERIFY2(toasts().contains("未能连接"), qPrintable(toasts()));
}

// Cancel Account from the profile tab, confirmed: both deletions go through, the login page shows
// saying the account was cancelled (no refusal), and nothing is sent with the dead token.
void TestSignin::cancelledAccountSignsOutWithoutTheDeadToken()
{
    ServiceFixture f;
    const QString token = f.signInDemo();
    Home h(f);
    QTRY_COMPARE(h.page->pageIndex(), 1);
    h.page->mainPage()->selectTab(2);
    auto* row = h.page->mainPage()->findChild<QPushButton*>("rowCancelAccount");
    QVERIFY(row);
    row->click();
    Velnor_Unregister_User* page = nullptr;
    QTRY_VERIFY((page = h.window.findChild<Velnor_Unregister_User*>()) && page->isVisible());
    QTRY_COMPARE(requestsUnderWay(f.api.get()), 0);  // the main page's lists are in
    page->applyButton()->click();
    QVERIFY(pressInDialog(&h.window, "confirm"));
    QTRY_COMPARE(h.page->pageIndex(), 0);
    QTRY_VERIFY(!h.window.findChild<Velnor_Unregister_User*>());
    QVERIFY(h.page->loginPage() && h.page->loginPage()->isVisible());
    QCOMPARE(f.standin.count("/deleteuser_dbdata"), 1);
    QCOMPARE(f.standin.count("/deleteuser_clouddata"), 1);
    QTRY_COMPARE(requestsUnderWay(f.api.get()), 0);
    QCOMPARE(f.standin.count("/logout"), 0);
    bool deleted = false;
    for (const standin::SeenRequest& r : f.standin.requests()) {
        if (deleted)
            QVERIFY2(r.target.find(token.toStdString()) == std::string::npos, r.target.c_str());
        deleted = deleted || r.path == "/deleteuser_clouddata";
    }
    const QString toasts = toastTexts(&h.window).join('|');
    QVERIFY2(toasts.contains("账户已注销"), qPrintable(toasts));
    QVERIFY2(!toasts.contains("拒绝") && !toasts.contains("未能连接"), qPrintable(toasts));
    QVERIFY(f.api->accessToken.isEmpty());
    QCOMPARE(Preferences::instance().getString("accessToken").value_or("x"), QString());
}

// The service comes back without the sign-in (it was restarted): the recordings tab's next reload
// finds the token refused and the login page shows, saying why; the saved token is forgotten.
void TestSignin::lostSignInShowsLogin()
{
    ServiceFixture f;
    f.signInDemo();
    Home h(f);
    QTRY_COMPARE_WITH_TIMEOUT(h.page->pageIndex(), 1, 5000);
    auto* recordings = qobject_cast<Velnor_FileList*>(h.page->mainPage()->page(0));
    QVERIFY(recordings);
    QTRY_VERIFY(!recordings->isLoading());
    f.standin.withData([](standin::Json& d) { d["tokens"] = standin::Json::object(); });
    recordings->refresh();
    QTRY_COMPARE_WITH_TIMEOUT(h.page->pageIndex(), 0, 10000);
    QVERIFY(h.page->loginPage()->isVisible());
    QTRY_VERIFY(toastTexts(&h.window).contains(QStringLiteral("登录已失效，请重新登录")));
    QCOMPARE(Preferences::instance().getString("accessToken").value_or("x"), QString());
}

void TestSignin::areaChangeEndsSignedOut_data()
{
    QTest::addColumn<int>("status");  // of the logout's answer; 0 for the service's own
    QTest::newRow("slow logout") << 0;
    QTest::newRow("failing logout") << 503;
}

void TestSignin::areaChangeEndsSignedOut()
{
    QFETCH(int, status);
    ServiceFixture f;
    f.signInDemo();
    // In debug mode every area uses the test host, where the old token would still be good.
    g_host = f.host();
    velnor::overrideHosts(f.host(), f.host(), f.host());
    g_region = "zh";
    g_uiLanguage = "en";
    g_debugMode = true;
    QPointer<VelnorHomePage> home;
    int builds = 0;
    RestartWidget root([&](QWidget* parent) {
        ++builds;
        home = new VelnorHomePage(f.api.get(), "PendrelCloud", parent);
        return home.data();
    });
    root.resize(1000, 800);
    root.show();
    QTRY_COMPARE_WITH_TIMEOUT(home->pageIndex(), 1, 5000);
    QVERIFY(!Preferences::instance().getString("accessToken").value_or("").isEmpty());

    // The logout is held long enough to see the area change wait for it.
    standin::Fault held;
    held.delayMs = 1500;
    held.status = status;
    f.standin.fault("/logout", held);
    auto* settings = new Zo_ChatSettings(f.api.get());
    pushPage(home, settings, settings->title());
    emit settings->areaBox()->activated(1);
    QTRY_VERIFY(topDialog(&root));
    QVERIFY(pressInDialog(&root, "confirm"));
    QTRY_COMPARE(f.standin.count("/logout"), 1);
    QCOMPARE(builds, 1);  // still waiting for the logout

    // Restarted signed out: no token in memory or saved, and the new home page shows the login.
    QTRY_COMPARE_WITH_TIMEOUT(builds, 2, 10000);
    QCOMPARE(g_region, QStringLiteral("en"));
    QVERIFY(f.api->accessToken.isEmpty());
    QCOMPARE(Preferences::instance().getString("accessToken").value_or(""), QString());
    QTRY_VERIFY_WITH_TIMEOUT(home && home->isLoaded(), 5000);
    QCOMPARE(home->pageIndex(), 0);
    QCOMPARE(f.standin.lastRequest("/user")->param("access_token").value_or("x"), std::string());
    QCOMPARE(f.standin.count("/logout"), 1);
    g_debugMode = false;
    velnor::overrideHosts({}, {}, {});
}

void TestSignin::googleErrorPaths_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("pause");       // "Login failed" only after 3 s
    QTest::addColumn<bool>("signedIn");
    QTest::newRow("state refused") << "refused" << "链接服务器失败" << false << false;
    QTest::newRow("window throws") << "throws" << "登录失败" << false << false;
    QTest::newRow("only the ID token") << "idonly" << "" << false << true;
}

void TestSignin::googleErrorPaths()
{
    QFETCH(QString, how);
    QFETCH(QString, message);
    QFETCH(bool, pause);
    QFETCH(bool, signedIn);
    ServiceFixture f;
    Home h(f);
    QTRY_VERIFY(h.page->isLoaded());
    auto* auth = new FakeWebAuth(&h.window);
    velnor::PluginRegistry::instance().add(velnor::plugin_keys::WebAuth, auth);
    QStringList errors;
    velnor::setErrorHandler([&](const QString& e, const QString&) { errors << e; });
    if (how == "refused") {
        standin::Fault fault;
        fault.body = R"({"code":1,"msg":"no state"})";
        f.standin.fault("/getstate", fault);
    } else if (how == "unreachable") {
        f.standin.fault("/getstate", standin::Fault{0, "", 0, true, 1});
    } else if (how == "throws") {
        auth->fail = true;
    } else {
        f.standin.withData([](standin::Json& d) { d["google_idtokens"]["id-1"] = "demo@velnor.test"; });
        auth->answer = QUrl(Zo_Mobile_login::googleRedirectUri() + "#id_token=id-1");
    }
    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(h.page->loginPage()->findChild<QPushButton*>("googleLogin"), Qt::LeftButton);
    if (signedIn) {
        QTRY_COMPARE(h.page->pageIndex(), 1);
    } else if (pause) {
        QTRY_VERIFY(dialogText(topDialog(&h.window)).contains(message));
        QVERIFY(clock.elapsed() >= 3000);
        QCOMPARE(h.page->pageIndex(), 0);
    } else {
        // Without a pause the message is up as soon as the login state's reply has been read.
        QTRY_COMPARE(requestsUnderWay(h.page->loginPage(), "/getstate"), 0);
        QVERIFY2(dialogText(topDialog(&h.window)).contains(message), qPrintable(dialogText(topDialog(&h.window))));
        QCOMPARE(h.page->pageIndex(), 0);
    }
    QTRY_VERIFY(!h.page->loginPage()->googleBusy());
    // An error thrown inside the unawaited sign-in reaches the app's error handler.
    QCOMPARE(errors.join('|'), how == "throws" ? QStringLiteral("the window cannot open") : QString());
    velnor::setErrorHandler({});
}

QTEST_MAIN(TestSignin)
#include "test_signin.moc"
