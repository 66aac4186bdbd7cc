/*
 * Builds the profile page once in the constructor and afterwards refreshes the same widgets:
 * rebuild() copies the account data and flags from m_api, the global debug mode and the page's own
 * flags into them. Presses either open another page directly or start a coroutine that talks to
 * the service. Each coroutine holds a QPointer to the page and tests it before touching the page
 * again, since the page may be destroyed during an await. The back-office path also changes the
 * access token in m_api, so it remembers the user's token first and hands it back at the end.
 */
#include "zo_me.h"

#include "smartchat/zo_chat_rows.h"
#include "account/zo_profile_pages.h"
#include "account/zo_settings.h"
#include "account/zo_unregister_user.h"
#include "kit/zo_plain_text.h"
#include "kit/zo_web.h"
#include "kit/restartwidget.h"
#include "service/zo_api.h"
#include "kit/zo_avatar.h"
#include "kit/zo_box_look.h"
#include "kit/zo_busy.h"
#include "kit/zo_common_dialogs.h"
#include "kit/zo_common_page.h"
#include "kit/zo_common_toast.h"
#include "service/zo_globalvar.h"
#include "kit/zo_theme.h"
#include "service/zo_log.h"
#include "service/zo_prefs.h"
#include "service/zo_task.h"
#include "gen_l10n/app_localizations.h"
#include "kit/zo_icons.h"
#include "kit/zo_long_press.h"
#include "kit/zo_progress.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QUrl>
#include <QVBoxLayout>

using velnor::print;

namespace {

// Reads a numeric field leniently, as a count may come as a number or as text: 12.5 and "12.5"
// both give 12.5, while "abc", null or an absent key gives 0. The callers can add the results
// without checking them.
double number(const Json& info, const char* key)
{
    if (!info.is_object())
        return 0;
    auto it = info.find(key);
    if (it == info.end())
        return 0;
    if (it->is_number())
        return it->get<double>();
    if (it->is_string()) {
        bool ok = false;
        const double v = QString::fromStdString(it->get<std::string>()).toDouble(&ok);
        return ok ? v : 0;
    }
    return 0;
}

QString formatNumber(double v)
{
    // Fifteen significant digits hide binary rounding and drop trailing zeros: 0.1 + 0.2 shows as
    // 0.3 and 1500000.0 as 1500000. From 1e15 upwards the text turns to exponent form.
    return QString::number(v, 'g', 15);
}

}  // namespace

bool Velnor_MeContainer::showsDeveloperConsole(const Json& userInfo)
{
    return userInfo.is_object() && userInfo.contains("appid") && !jsonString(userInfo, "appid").isEmpty() &&
           number(userInfo, "all_charge_token") > 0;
}

QString Velnor_MeContainer::availableCoins(const Json& userInfo)
{
    // With "all_charge_token" 100 and "all_free_token" "20.5" this gives "120.5". The sum is made
    // on doubles and formatted once.
    return formatNumber(number(userInfo, "all_charge_token") + number(userInfo, "all_free_token"));
}

QString Velnor_MeContainer::usedCoins(const Json& userInfo)
{
    return formatNumber(number(userInfo, "free_token_usage") + number(userInfo, "charge_token_usage"));
}

std::optional<int> Velnor_MeContainer::compareVersion(const QString& version, const QString& base)
{
    // Groups 1 to 3 are the numbers, without leading zeros, and group 4 is the pre-release tag.
    // Build metadata after "+" is accepted but not captured, so 1.3.0+5 equals 1.3.0. Being
    // static, the pattern is built once.
    static const QRegularExpression semver(
        QStringLiteral("^(0|[1-9]\\d*)\\.(0|[1-9]\\d*)\\.(0|[1-9]\\d*)(?:-([0-9A-Za-z.-]+))?(?:\\+[0-9A-Za-z.-]+)?$"));
    // Blanks around `version` are tolerated; `base` has to match exactly as given.
    const auto a = semver.match(version.trimmed());
    const auto b = semver.match(base);
    if (!a.hasMatch() || !b.hasMatch())
        return std::nullopt;
    // The parts are compared as numbers, most significant first: 1.10.0 is above 1.9.0 because 10
    // > 9, where a text comparison would say the opposite.
    for (int i = 1; i <= 3; ++i) {
        const qulonglong x = a.captured(i).toULongLong(), y = b.captured(i).toULongLong();
        if (x != y)
            return x < y ? -1 : 1;
    }
    // A pre-release comes before its release.
    const bool preA = !a.captured(4).isEmpty(), preB = !b.captured(4).isEmpty();
    // Two releases with the same numbers are equal. Two pre-releases are ordered by the text of
    // their tags, so 1.3.0-alpha comes before 1.3.0-beta.
    if (preA == preB)
        return preA ? (a.captured(4) < b.captured(4) ? -1 : a.captured(4) == b.captured(4) ? 0 : 1) : 0;
    // Just one side has a tag here: 1.3.0-beta against 1.3.0 gives -1, and the other way round 1.
    return preA ? -1 : 1;
}

Velnor_MeContainer::Velnor_MeContainer(Velnor_API* api, QWidget* parent) : QWidget(parent), m_api(api)
{
    setObjectName(QStringLiteral("Velnor_MeContainer"));
    // The content and the busy overlay share cell (0, 0) of this grid, so the overlay lies over
    // the whole page instead of beside it.
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(16, 16, 16, 8);
    auto* content = new QWidget(this);
    grid->addWidget(content, 0, 0);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);

    // The user card.
    auto* card = new QWidget(content);
    card->setObjectName(QStringLiteral("userCard"));
    card->setFixedHeight(130);
    auto* cardColumn = new QVBoxLayout(card);
    auto* top = new QHBoxLayout();
    m_avatar = new ZoAvatar(48, card);
    m_avatar->setCursor(Qt::PointingHandCursor);
    // A long press on the picture asks the service again whether the user may enter the back
    // office; checkOperator() then refreshes the page, which can make that row appear without a
    // new sign-in.
    ZoLongPress::attach(m_avatar, [this] { zoRunBusy(m_avatar, [this] { return checkOperator(); }); });
    top->addWidget(m_avatar);
    // Cut with an ellipsis at the width it has when painted, not the width it had when the name came.
    m_name = new ZoElidedLabel(card);
    m_name->setObjectName(QStringLiteral("userName"));
    QFont nf = m_name->font();
    nf.setPointSize(16);
    nf.setBold(true);
    m_name->setFont(nf);
    // The Ignored policy takes the name's own width out of the layout, so a long name can't widen
    // the card or push the console button out; the stretch of 1 gives it the space that is left.
    m_name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    top->addWidget(m_name, 1);
    m_console = new QPushButton(zhen(QStringLiteral("进入开发者控制台"), QStringLiteral("Enter Developer Console")), card);
    m_console->setObjectName(QStringLiteral("developerConsole"));
    m_console->setFlat(true);
    m_console->setCursor(Qt::PointingHandCursor);
    zoSetBoxLook(m_console, {});
    zo_theme::follow(m_console, [b = m_console] {
        QPalette pal = b->palette();
        pal.setColor(QPalette::ButtonText, zo_theme::accentText());
        b->setPalette(pal);
    });
    connect(m_console, &QPushButton::clicked, this,
            [this] { openAIFlowHomepage(this, m_api, false, QStringLiteral("AI Flow")); });
    top->addWidget(m_console);
    cardColumn->addLayout(top);
    m_coins = new QLabel(card);
    m_coins->setObjectName(QStringLiteral("coins"));
    cardColumn->addWidget(m_coins);
    column->addWidget(card);

    // The rows.
    auto* scroll = new QScrollArea(content);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    m_rows = new QWidget(scroll);
    // This layout has to be installed before the first addRow(), which fetches it from m_rows to
    // append the row. Rows therefore appear in the order of the calls below.
    auto* rows = new QVBoxLayout(m_rows);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    scroll->setWidget(m_rows);
    column->addWidget(scroll, 1);

    connect(addRow(QStringLiteral("rowSettings"), QStringLiteral("settings"), zhen(QStringLiteral("设置"), QStringLiteral("Settings")),
                   QStringLiteral(">")),
            &QPushButton::clicked, this, [this] {
                auto* page = new Zo_ChatSettings(m_api);
                pushPage(this, page, page->title());
            });
    connect(addRow(QStringLiteral("rowShop"), QStringLiteral("money"), zhen(QStringLiteral("权益和充值"), QStringLiteral("Subscribe")),
                   QStringLiteral(">")),
            &QPushButton::clicked, this, [this] { openZo_ChatOrders(this, m_api); });
    // The row turns until the help page shows: its bot and history come first.
    zoOnPress(addRow(QStringLiteral("rowHelp"), QStringLiteral("help"),
                     zhen(QStringLiteral("帮助和客服"), QStringLiteral("Help and Customer Service")), QStringLiteral(">")),
              [this] { return openZo_Chathelp(this, m_api); });
    connect(addRow(QStringLiteral("rowPrivacy"), QStringLiteral("privacy"), zhen(QStringLiteral("隐私政策"), QStringLiteral("Privacy Policy")),
                   QStringLiteral(">")),
            &QPushButton::clicked, this, [this] {
                // The page's app bar is the privacy page's own bar.
                pushPage(this, new Zo_ChatPrivacy(m_api, false), zhen(QStringLiteral("用户隐私协议"), QStringLiteral("User Privacy Policy")));
            });
    connect(addRow(QStringLiteral("rowCancelAccount"), QStringLiteral("sweep"),
                   zhen(QStringLiteral("注销账户"), QStringLiteral("Cancel Account")), QStringLiteral(">")),
            &QPushButton::clicked, this,
            [this] { pushPage(this, new Velnor_Unregister_User(m_api), Velnor_Unregister_User::title()); });
    // The right end shows the running version in place of an arrow; a press compares it with the
    // service's answer.
    zoOnPress(addRow(QStringLiteral("rowVersion"), QStringLiteral("verified"), zhen(QStringLiteral("版本"), QStringLiteral("Version")),
                     QString::fromLatin1(kAppVersion)),
              [this] { return versionCheck(); });
    // Kept in a member, unlike the other rows, because rebuild() shows or hides it by
    // m_api->isBackendUser.
    m_backOffice = addRow(QStringLiteral("rowBackOffice"), QStringLiteral("admin"),
                          zhen(QStringLiteral("后台管理"), QStringLiteral("Backend Management")), QStringLiteral(">"));
    zoOnPress(m_backOffice, [this] { return enterBackOffice(); });

    m_debugRow = new QWidget(m_rows);
    auto* debugLayout = new QHBoxLayout(m_debugRow);
    debugLayout->addStretch();
    m_debug = new QCheckBox(zhen(QStringLiteral("调试模式"), QStringLiteral("Debug Mode")), m_debugRow);
    m_debug->setObjectName(QStringLiteral("debugSwitch"));
    // toggled() also fires when code changes the box, not just the user, and setDebugMode()
    // restarts the program. Any setChecked() on m_debug has to block its signals, as rebuild()
    // does.
    connect(m_debug, &QCheckBox::toggled, this, &Velnor_MeContainer::setDebugMode);
    debugLayout->addWidget(m_debug);
    rows->addWidget(m_debugRow);
    rows->addSpacing(20);
    m_logout = new QPushButton(zoIcon(ZoIcon::Person, Qt::white), zhen(QStringLiteral("退出登录"), QStringLiteral("Log Out")), m_rows);
    m_logout->setObjectName(QStringLiteral("logoutButton"));
    m_logout->setFixedSize(300, 45);
    m_logout->setCursor(Qt::PointingHandCursor);
    zoSetBoxLook(m_logout, {.fill = [] { return QColor(0xFFC62828u); }, .radius = 8});
    QPalette logoutColours = m_logout->palette();
    logoutColours.setColor(QPalette::ButtonText, Qt::white);
    m_logout->setPalette(logoutColours);
    QFont logoutFont = m_logout->font();
    logoutFont.setPixelSize(15);
    m_logout->setFont(logoutFont);
    // The question first; from the user's Confirm the button turns until the sign-out has ended.
    connect(m_logout, &QPushButton::clicked, this, [this] {
        // A second click while the button is still busy would start another logOut() beside the
        // first, so it is dropped.
        if (zoIsBusy(m_logout))
            return;
        velnor::startTask(logOut(), this, [this] {
            m_isBusy = false;
            rebuild();
        });
    });
    rows->addWidget(m_logout, 0, Qt::AlignHCenter);
    rows->addStretch();

    m_footer = new QLabel(QStringLiteral("PendrelCloud %1").arg(QString::fromLatin1(kAppVersion)), content);
    m_footer->setObjectName(QStringLiteral("footer"));
    m_footer->setFixedHeight(30);
    m_footer->setAlignment(Qt::AlignCenter);
    zoSetBoxLook(m_footer, {.fill = [] { return zo_theme::theme().panel; }, .radius = 4});
    zo_theme::follow(m_footer, [l = m_footer] {
        QPalette pal = l->palette();
        pal.setColor(QPalette::WindowText, zo_theme::mutedText());
        l->setPalette(pal);
    });
    // The hidden way to the debug switch: a long press on the footer shows its row, and another
    // one hides it.
    ZoLongPress::attach(m_footer, [this] { toggleDebugSwitch(); });
    column->addWidget(m_footer);

    m_busy = new QWidget(this);
    auto* busyLayout = new QGridLayout(m_busy);
    auto* spinner = new ZoCircularProgress(m_busy);
    spinner->setFixedSize(50, 50);
    busyLayout->addWidget(spinner, 0, 0, Qt::AlignCenter);
    grid->addWidget(m_busy, 0, 0);
    // Has to stay last, since it writes to nearly all the widgets made above. It also hides the
    // busy overlay, as m_isBusy starts out false.
    rebuild();
}

QPushButton* Velnor_MeContainer::addRow(const QString& objectName, const QString& icon, const QString& label, const QString& right)
{
    static const QMap<QString, ZoIcon> icons{{QStringLiteral("settings"), ZoIcon::Settings}, {QStringLiteral("money"), ZoIcon::Money},
                                             {QStringLiteral("help"), ZoIcon::Help},     {QStringLiteral("privacy"), ZoIcon::PrivacyTip},
                                             {QStringLiteral("sweep"), ZoIcon::CleaningServices},     {QStringLiteral("verified"), ZoIcon::Verified},
                                             {QStringLiteral("admin"), ZoIcon::ManageAccounts}};
    auto* row = new QPushButton(m_rows);
    row->setObjectName(objectName);
    row->setFixedHeight(50);
    row->setCursor(Qt::PointingHandCursor);
    // Reached with Tab, a row opens with Enter as well as Space.
    row->setAutoDefault(true);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(8, 0, 8, 0);
    auto* iconLabel = new QLabel(row);
    // An icon name that isn't in the map falls back to ZoIcon::More, so a new row needs an entry
    // there to get its own picture.
    zoShowIcon(iconLabel, icons.value(icon, ZoIcon::More), 22);
    zoSetBoxLook(row, {.hoverFill = [] { return zo_theme::theme().bubble; },
                       .bottomLine = [] { return zo_theme::theme().border; }});
    layout->addWidget(iconLabel);
    layout->addSpacing(12);
    auto* text = zoPlain(new QLabel(label, row));
    QFont f = text->font();
    f.setPointSize(12);
    text->setFont(f);
    layout->addWidget(text, 1);
    auto* end = zoPlain(new QLabel(right, row));
    end->setObjectName(QStringLiteral("rowEnd"));
    layout->addWidget(end);
    // The labels cover most of the button. Letting mouse events pass through them makes a click on
    // the icon or text count as a click on the row.
    for (QLabel* l : {iconLabel, text, end})
        l->setAttribute(Qt::WA_TransparentForMouseEvents);
    static_cast<QVBoxLayout*>(m_rows->layout())->addWidget(row);
    return row;
}

// Fetches nothing itself: whoever changes m_api's user data or a flag has to call this for the
// page to show it. It may run any number of times, as it sets values on existing widgets and
// creates none.
void Velnor_MeContainer::rebuild()
{
    m_avatar->setUrl(m_api->avatarUrl);
    const QString name = jsonString(m_api->userInfo, "username");
    m_name->setText(name);
    m_name->setToolTip(name);
    m_console->setVisible(showsDeveloperConsole(m_api->userInfo));
    m_coins->setText(zhen(QStringLiteral("总可用AI豆："), QStringLiteral("Total Available AI Coins:")) + availableCoins(m_api->userInfo) +
                     QLatin1Char('\n') + zhen(QStringLiteral("已用AI豆："), QStringLiteral("Used AI Coins:")) + usedCoins(m_api->userInfo));
    m_backOffice->setVisible(m_api->isBackendUser);
    m_debugRow->setVisible(m_showDebugSwitch);
    {
        // Without the blocker, bringing the box in line with g_debugMode would emit toggled(), and
        // a mere refresh would run setDebugMode() and restart the program.
        const QSignalBlocker block(m_debug);
        m_debug->setChecked(g_debugMode);
    }
    m_busy->setVisible(m_isBusy);
    // Raised above the content in the same grid cell, so that the spinner is drawn on top while
    // m_isBusy is set.
    m_busy->raise();
}

void Velnor_MeContainer::toggleDebugSwitch()
{
    // Changes just the visibility of the row; the debug mode itself stays as it was.
    m_showDebugSwitch = !m_showDebugSwitch;
    rebuild();
}

QCoro::Task<> Velnor_MeContainer::checkOperator()
{
    QPointer<Velnor_MeContainer> self(this);
    // No result is used here: the refresh below reads m_api->isBackendUser, whatever value it has
    // after the call.
    co_await m_api->checkbackenduser();
    if (self)
        rebuild();
}

QCoro::Task<> Velnor_MeContainer::versionCheck()
{
    QPointer<Velnor_MeContainer> self(this);
    const QString version = co_await m_api->checkappupdate();
    if (!self)
        co_return;
    const QString latest = zhen(QStringLiteral("当前版本已经是最新版本"), QStringLiteral("The current version is already the latest version"));
    const QString info = zhen(QStringLiteral("信息"), QStringLiteral("Information"));
    // An empty answer is shown as "already the latest", just like a version that is equal or
    // lower.
    if (version.isEmpty()) {
        ShowMessage(info, latest, false, {}, this);
        co_return;
    }
    const std::optional<int> order = compareVersion(version, QString::fromLatin1(kAppVersion));
    // An answer that can't be compared is printed to the log and the user sees no message.
    if (!order) {
        print(QStringLiteral("checkappversion: not a version: %1").arg(version));
        co_return;
    }
    // Against the running 1.3.0, an answer of 1.4.0 opens the support page of the website in the
    // browser, while 1.3.0 or 1.2.9 shows the message.
    if (*order > 0)
        QDesktopServices::openUrl(QUrl(velnor::website() + QStringLiteral("/support")));
    else
        ShowMessage(info, latest, false, {}, this);
}

QCoro::Task<> Velnor_MeContainer::enterBackOffice()
{
    QPointer<Velnor_MeContainer> self(this);
    // Copied to a local because the steps after the back office has closed must run even if this
    // page is gone by then, when m_api could no longer be read through `this`.
    Velnor_API* api = m_api;
    // Has to be saved before switchtobackend(), after which api->accessToken may be another one.
    // It serves later both to detect the change and to switch back.
    const QString userToken = api->accessToken;
    const bool switched = co_await api->switchtobackend();
    if (!self)
        co_return;
    if (!switched) {
        ShowToast(api->lastMessage, this);
        co_return;
    }
    // The dealer selector's entries; without them the selector offers "No item" only.
    const bool dealers = co_await api->gettoplevelodmlist();
    if (!self)
        co_return;
    if (!dealers)
        print(QStringLiteral("gettoplevelodmlist failed: the dealer selector stays empty"));
    // Set only once the switch has succeeded and the page is still there; the early returns above
    // leave the mode untouched.
    api->backendMode = true;
    const QString title = zhen(QStringLiteral("后台管理"), QStringLiteral("Backend Management"));
    // Waits here for as long as the back office is open. What follows uses just `api` and the
    // saved token, not the page, up to the last check of `self`.
    co_await openVelnor_BackendAdmin(this, api, title);
    if (api->accessToken.isEmpty()) {
        // The user logged out from the back office: the sign-in ended with it, nothing to switch back.
        api->backendMode = false;
    } else if (api->accessToken != userToken) {
        // The user's token is current again whatever the service answers; back-office mode ends
        // only when the service has taken it back.
        const bool back = co_await api->swithtonormaluser(userToken);
        if (back) {
            api->backendMode = false;
            print(QStringLiteral("--------------------------switch back token-------------------"));
        }
    }
    // The switch back is done with or without the page; only the refresh depends on it still
    // existing.
    if (self)
        rebuild();
}

void Velnor_MeContainer::setDebugMode(bool on)
{
    auto& prefs = velnor::Preferences::instance();
    if (on) {
        // A token of the service's production hosts must never travel to the test host.
        prefs.remove(QStringLiteral("accessToken"));
        prefs.remove(QStringLiteral("backend_accessToken"));
        // Clearing the stored tokens isn't enough, as the copy in memory would still go out with
        // the next request.
        m_api->accessToken.clear();
    }
    // Both flags are stored before restartApp() is called, and nothing after that call touches
    // this page.
    prefs.setBool(QStringLiteral("velnorDebug"), on);
    prefs.setBool(QStringLiteral("restartapp"), true);
    RestartWidget::restartApp(this);
}

QCoro::Task<> Velnor_MeContainer::logOut()
{
    QPointer<Velnor_MeContainer> self(this);
    // The overlay shows from here until onLogout's task ends. Both later steps need the page, so
    // they are skipped if it was destroyed during the await; without an onLogout handler the flag
    // is simply set and cleared again.
    m_isBusy = true;
    rebuild();
    // Ends as soon as the question shows; the logout runs when the user confirms.
    if (m_api->onLogout)
        co_await m_api->onLogout(true, m_logout);
    if (!self)
        co_return;
    m_isBusy = false;
    rebuild();
}
