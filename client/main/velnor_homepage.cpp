#include "velnor_homepage.h"

#include "smartchat/zo_chat.h"
#include "account/zo_me.h"
#include "account/zo_register.h"
#include "records/zo_filelist.h"
#include "build_settings.h"
#include "service/zo_api.h"
#include "service/zo_api_connect.h"
#include "kit/zo_busy.h"
#include "kit/zo_common_dialogs.h"
#include "kit/zo_common_overlay.h"
#include "kit/zo_common_page.h"
#include "kit/zo_first_paint.h"
#include "kit/zo_layers.h"
#include "service/zo_globalvar.h"
#include "service/zo_log.h"
#include "service/zo_memory.h"
#include "signin/zo_mobile_wechatlogin.h"
#include "service/zo_prefs.h"
#include "service/zo_task.h"
#include "gen_l10n/app_localizations.h"
#include "kit/zo_icons.h"
#include "kit/zo_progress.h"

#include <QButtonGroup>
#include <QEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QTimer>
#include <QHBoxLayout>
#include <QStackedLayout>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <cstdio>

using velnor::print;

namespace {
// The main page's first frame shows before the replies its tabs asked for are handled. The memory
// start-up used and freed on the way (the font list, parsed replies, the first frame's buffers)
// goes back to the system once those first replies are in too: a little after that frame.
constexpr int kSettledAfterFirstFrameMs = 2000;

// Start-up measurements of a signed-in start (VELNOR_REPORT_FIRST_FRAME=main) wait for the line
// this prints; the program then closes.
void onMainPageShown(QWidget* page)
{
    if (qgetenv("VELNOR_REPORT_FIRST_FRAME") == "main") {
        std::printf("velnor: main page first frame\n");
        std::fflush(stdout);
        QTimer::singleShot(0, page->window(), &QWidget::close);
    }
    QTimer::singleShot(kSettledAfterFirstFrameMs, page, [] { zoReleaseFreedMemory(); });
}
}  // namespace

// ------------------------------------------------------------------------------------------------
// Main page

Velnor_main::Velnor_main(Velnor_API* api, QWidget* parent)
    : QWidget(parent), m_api(api), m_pages(new QStackedWidget(this))
{
    setObjectName(QStringLiteral("Velnor_main"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Places for the three pages; the first is built at once, as it shows.
    for (int i = 0; i < 3; ++i) {
        auto* place = new QWidget(m_pages);
        place->setObjectName(QStringLiteral("tabPlaceholder"));
        m_pages->addWidget(place);
    }
    build(0);
    layout->addWidget(m_pages, 1);

    auto* bar = new QWidget(this);
    bar->setFixedHeight(60);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    m_tabs = new QButtonGroup(this);
    m_tabs->setExclusive(true);
    struct Entry {
        ZoIcon icon;
        QString zh, en, name;
    };
    const Entry entries[] = {{ZoIcon::AudioTrack, QStringLiteral("智能录音"), QStringLiteral("Smart Recording"), QStringLiteral("tabRecording")},
                             {ZoIcon::Chat, QStringLiteral("智能聊天"), QStringLiteral("Smart Chat"), QStringLiteral("tabChat")},
                             {ZoIcon::Person, QStringLiteral("我的"), QStringLiteral("Profile"), QStringLiteral("tabProfile")}};
    int index = 0;
    for (const Entry& e : entries) {
        auto* b = new QToolButton(bar);
        b->setObjectName(e.name);
        b->setCheckable(true);
        b->setAutoRaise(true);
        b->setIcon(zoIcon(e.icon));
        b->setIconSize(QSize(24, 24));
        b->setText(zhen(e.zh, e.en));
        b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        // The tabs are for the mouse: a typed space always goes to the text being written.
        b->setFocusPolicy(Qt::NoFocus);
        m_tabs->addButton(b, index++);
        row->addWidget(b);
    }
    m_tabs->button(0)->setChecked(true);
    connect(m_tabs, &QButtonGroup::idClicked, this, &Velnor_main::selectTab);
    layout->addWidget(bar);
}

void Velnor_main::prepare(const QWidget* context)
{
    // A font is matched against the system's fonts when text first measures in it, an icon's
    // glyph outline is read from the icon font when first drawn: a millisecond or two each, the
    // first time.
    const QFont base = context->font();
    QFont bold = base;
    bold.setBold(true);
    QFont header = bold;
    header.setPointSize(14);
    for (const QFont& f : {bold, header})
        QFontMetrics(f).horizontalAdvance(QStringLiteral("Files"));
    for (ZoIcon icon : {ZoIcon::AudioTrack, ZoIcon::Chat, ZoIcon::Person, ZoIcon::ArrowDown, ZoIcon::Help,
                        ZoIcon::Refresh, ZoIcon::Add})
        zoIcon(icon).pixmap(QSize(24, 24));
}

int Velnor_main::selectedIndex() const
{
    return m_pages->currentIndex();
}

void Velnor_main::selectTab(int index)
{
    build(index);
    m_pages->setCurrentIndex(index);  // a jump, without animation
    if (auto* b = m_tabs->button(index))
        b->setChecked(true);
}

QWidget* Velnor_main::page(int index) const
{
    return build(index);
}

QWidget* Velnor_main::build(int index) const
{
    QWidget* place = m_pages->widget(index);
    if (!place || place->objectName() != QLatin1String("tabPlaceholder"))
        return place;  // out of range, or built
    QWidget* page = nullptr;
    switch (index) {
    case 0:
        page = new Velnor_FileList(m_api, QStringLiteral("APP"), QStringLiteral("APP"), m_pages);
        break;
    case 1:
        page = new Velnor_Chat(m_api, m_pages);
        break;
    default:
        page = new Velnor_MeContainer(m_api, m_pages);
        break;
    }
    const bool current = m_pages->currentIndex() == index;
    m_pages->insertWidget(index, page);
    m_pages->removeWidget(place);
    if (current)
        m_pages->setCurrentIndex(index);
    delete place;
    return page;
}

// ------------------------------------------------------------------------------------------------
// Home page

VelnorHomePage::VelnorHomePage(Velnor_API* api, QString title, QWidget* parent)
    : QWidget(parent), m_api(api), m_title(std::move(title)), m_stack(new QStackedLayout(this))
{
    setObjectName(QStringLiteral("VelnorHomePage"));
    print(QStringLiteral("VelnorHomePage ----------"));
    m_progress = new QWidget(this);
    auto* grid = new QGridLayout(m_progress);
    auto* box = makeProgressPage(m_progress);
    box->setFixedSize(80, 80);
    grid->addWidget(box, 0, 0, Qt::AlignCenter);
    m_stack->addWidget(m_progress);

    QPointer<VelnorHomePage> self(this);
    m_api->onLogout = [self](bool confirm, QWidget* control) -> QCoro::Task<> {
        if (self)
            return self->logout(confirm, control);
        return velnor::finishedTask();
    };
    m_api->onInit = [self] {
        if (self)
            velnor::startTask(self->onInit());
    };
    // A token the service no longer takes (it was restarted, or the sign-in ended elsewhere):
    // back to the login page, as at start.
    m_api->onSignInLost = [self] {
        if (!self || self->m_pageIndex == 0)
            return;
        self->m_api->forgetSavedSignIn();
        ZoFullPage::popToRoot(self);
        zoCloseLayers(self);
        self->setPageIndex(0);
        ShowToast(zhen(QStringLiteral("登录已失效，请重新登录"), QStringLiteral("Your sign-in is no longer valid; please sign in again")),
                  self);
    };
    velnor::startTask(m_api->DoInit());
    build();
    // The saved sign-in is checked when the wait ends; the connection it needs opens meanwhile,
    // once the page has shown, and the main page's fonts and icons are loaded.
    new FirstPaintAction(
        this,
        [self] {
            if (self && !self->m_loaded) {
                openServiceConnection(*self->m_api);
                Velnor_main::prepare(self);
            }
        },
        true);
}

void VelnorHomePage::build()
{
    if (m_pageIndex == 0) {
        m_api->protocol = QStringLiteral("https");
        m_api->host = g_host;
    }
    if (!m_loaded) {
        m_stack->setCurrentWidget(m_progress);
        return;
    }
    if (m_pageIndex == 0) {
        if (m_main) {
            // Leaving the signed-in state drops the tabs and their state.
            m_stack->removeWidget(m_main);
            m_main->deleteLater();
        }
        ensureLoginPage();
        m_stack->setCurrentWidget(m_login);
    } else {
        const bool made = !m_main;
        if (made) {
            m_main = new Velnor_main(m_api, this);
            new FirstPaintAction(m_main, [main = m_main.data()] { onMainPageShown(main); });
            zoAddPage(m_main);
            m_stack->addWidget(m_main);
        }
        m_stack->setCurrentWidget(m_main);
        if (made && isVisible()) {
            // Its first frame now, in its loading state: the replies its tabs have asked for
            // meanwhile would otherwise all be handled first, as a frame waits for the events
            // before it.
            m_stack->activate();
            m_main->repaint();
        }
    }
}

// The login page is built when it is first shown: a start with a saved sign-in the service
// accepts never needs it.
void VelnorHomePage::ensureLoginPage()
{
    if (m_login)
        return;
    QPointer<VelnorHomePage> page(this);
    // Not a coroutine itself: its captures must not be needed after the first suspension.
    auto onCodeFn = [page](QString kind, QString code, std::optional<Json> info, std::function<void()> done,
                           QPointer<QWidget> dialog) -> QCoro::Task<> {
        if (page)
            return page->onCode(std::move(kind), std::move(code), std::move(info), std::move(done), dialog);
        if (done)
            done();
        return velnor::finishedTask();
    };
    m_login = new Zo_Mobile_login(onCodeFn, g_host, m_api, this);
    connect(m_login, &Zo_Mobile_login::registerRequested, this,
            [api = m_api](QWidget* context, bool recovery) { showRegistrationDialog(context, api, recovery); });
    zoAddPage(m_login);
    m_stack->addWidget(m_login);
}

void VelnorHomePage::setPageIndex(int index)
{
    m_pageIndex = index;
    build();
    emit pageIndexChanged(index);
}

QCoro::Task<> VelnorHomePage::onInit()
{
    print(QStringLiteral("VelnorHomePage onInit ----------"));
    QPointer<VelnorHomePage> self(this);
    const bool signedIn = co_await m_api->checkuser();
    if (!self)
        co_return;
    m_loaded = true;
    m_api->signedIn = signedIn;
    setPageIndex(signedIn ? 1 : 0);
}

void VelnorHomePage::showLoginFailed(const QString& detail)
{
    ShowMessage(zhen(QStringLiteral("错误"), QStringLiteral("Error")),
                zhen(QStringLiteral("登录失败"), QStringLiteral("Login failed")) + detail, false, {}, this);
}

QCoro::Task<> VelnorHomePage::onCode(QString kind, QString code, std::optional<Json> info, std::function<void()> done,
                                     QPointer<QWidget> dialog)
{
    QPointer<VelnorHomePage> self(this);
    struct RunDone {
        std::function<void()> f;
        ~RunDone()
        {
            if (f)
                f();
        }
    } runDone{std::move(done)};

    // Nobody signs in over a signed-in account: it signs out first.
    if (m_api->signedIn) {
        print(QStringLiteral("onCode: an account is signed in; no sign-in starts"));
        co_return;
    }
    // Of two sign-ins, the one begun last signs in. One still under way is given up here, with
    // what it took so far (a token, the check of it): nothing of it is used or shown.
    const int run = ++m_signInRun;
    if (m_signInsUnderWay > 0) {
        print(QStringLiteral("onCode: an earlier sign-in is given up"));
        m_api->forgetSavedSignIn();
    }
    ++m_signInsUnderWay;
    struct UnderWay {
        QPointer<VelnorHomePage> page;
        ~UnderWay()
        {
            if (page)
                --page->m_signInsUnderWay;
        }
    } underWay{self};
    // After each wait: whether this sign-in still counts (no later one begun, nobody signed in).
    auto current = [this, self, run] {
        if (!self)
            return false;
        if (run == m_signInRun && !m_api->signedIn)
            return true;
        print(QStringLiteral("onCode: a later sign-in has begun or an account is signed in; this one is given up"));
        return false;
    };

    if (g_debugMode)
        m_api->host = velnor::chooseHost(true, g_region);
    else if (g_region == QLatin1String("zh") || g_region == QLatin1String("en"))
        m_api->host = velnor::chooseHost(false, g_region);

    const bool password = info && info->is_object() && jsonString(*info, "logintype") == QLatin1String("userpwd");
    QString mode = kind;
    // Only the way of signing in: for WeChat the kind is the authorisation code itself.
    const bool named = kind == QLatin1String("appleweb") || kind == QLatin1String("googleoauth");
    print(QStringLiteral("onCode: %1").arg(password ? QStringLiteral("userpwd") : named ? kind : QStringLiteral("wechat")));

    if (password) {
        const QString captchaKey = jsonString(*info, "captcha_key");
        const QString captchaText = jsonString(*info, "captcha_text");
        const bool ok = co_await m_api->userlogin(kind, code, captchaKey, captchaText);
        if (!current())
            co_return;
        if (!ok) {
            print(QStringLiteral("login fail ---- ") + m_api->lastMessage);
            showLoginFailed(m_api->lastMessage);
            co_return;
        }
        print(QStringLiteral("login success ----------"));
        // The password dialog ends through its own result path, which also deletes it.
        if (auto* passwordDialog = qobject_cast<ZoDialog*>(dialog.data()))
            passwordDialog->finish();
        else if (dialog)
            dialog->close();
    } else if (info && kind == QLatin1String("googleoauth")) {
        const Json googleInfo = *info;
        const bool ok = co_await m_api->GoogleoauthSignCall(googleInfo);
        if (!current())
            co_return;
        if (!ok) {
            showLoginFailed();
            co_return;
        }
    } else if (info && kind == QLatin1String("appleweb")) {
        if (!m_api->takeSignInToken(jsonString(*info, "ak")))
            co_return;
    } else {
        const QString token = co_await m_api->getAccessTokenfromCode(kind, code);
        if (!current())
            co_return;
        if (token.isEmpty()) {
            showLoginFailed();
            co_return;
        }
        mode = QStringLiteral("wechat");
    }

    const bool accepted = co_await m_api->checkuser();
    if (!current())
        co_return;
    if (!accepted) {
        showLoginFailed();
        co_return;
    }
    m_api->signedIn = true;
    // What was opened for signing in (this form and any other, registration, the Apple page, the
    // WeChat code, the Google window, a message of an earlier try) closes with the sign-in.
    zoCloseLayers(this);
    if (m_login)
        m_login->signedIn();
    setPageIndex(1);
    velnor::Preferences::instance().setString(QStringLiteral("loginmode"), mode);
}

QCoro::Task<> VelnorHomePage::logout(bool confirm, QWidget* control)
{
    if (!confirm)
        return signOut();
    // A sign-out still running for the same control is not asked for again.
    if (zoIsBusy(control))
        return velnor::finishedTask();
    // With the question, the logout runs once the user confirms; this ends as soon as it shows.
    QPointer<VelnorHomePage> self(this);
    QPointer<QWidget> asker(control);
    const QString title = zhen(QStringLiteral("信息"), QStringLiteral("Information"));
    const QString text = zhen(QStringLiteral("是否确认登出？"), QStringLiteral("Are you sure you want to log out?"));
    ShowMessage(title, text, true, [self, asker](int result) {
        if (!self || result != MessageResult::Confirm)
            return;
        if (asker)
            zoRunBusy(asker, [self] { return self ? self->signOut() : velnor::finishedTask(); });
        else
            velnor::startTask(self->signOut());
    }, this);
    return velnor::finishedTask();
}

QCoro::Task<> VelnorHomePage::signOut()
{
    QPointer<VelnorHomePage> self(this);
    Velnor_API* api = m_api;
    // A sign-in that has ended already (the account was cancelled) is not announced again.
    bool ok = true;
    if (!api->accessToken.isEmpty())
        ok = co_await api->logout();
    if (!ok) {
        // Signed out here even when the service cannot be told: the token goes.
        api->forgetSavedSignIn();
        if (self) {
            const QString text = api->logoutReached
                                     ? zhen(QStringLiteral("服务器拒绝退出登录，已在本机退出登录"),
                                            QStringLiteral("The service refused to sign out; signed out on this computer"))
                                     : zhen(QStringLiteral("未能连接服务器，已在本机退出登录"),
                                            QStringLiteral("The service was not reached; signed out on this computer"));
            ShowToast(text, this);
        }
    }
    if (!self)
        co_return;
    // The login page shows: whatever was opened over the main page (pages such as the back
    // office, from whose user menu a logout may come, sheets, dialogs) closes with the sign-in.
    ZoFullPage::popToRoot(this);
    zoCloseLayers(this);
    setPageIndex(0);
}
