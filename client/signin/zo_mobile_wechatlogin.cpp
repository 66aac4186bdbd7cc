/*
 * Builds the page with the WeChat, Apple, Google and password buttons and turns a click into a
 * sign-in attempt that ends in the callback m_onCode. WeChat opens its own page with that
 * callback, Apple watches the addresses of an embedded web page, and the password form hands its
 * fields to a coroutine. Google is a longer coroutine: login state, browser window, tokens,
 * completion. It shares m_googleBusy, m_googleRun and m_googleWindowOpen with cancelGoogle(). Code
 * that changes m_googleBusy calls rebuild() afterwards, which brings the button, the spinner and
 * the give-up layer in line with it.
 */
#include "zo_mobile_wechatlogin.h"

#include "build_settings.h"
#include "service/zo_api.h"
#include "service/zo_common_cipher.h"
#include "kit/zo_common_dialogs.h"
#include "signin/zo_desktop_wechatlogin.h"
#include "service/zo_globalvar.h"
#include "kit/zo_theme.h"
#include "service/zo_log.h"
#include "service/zo_network_cache.h"
#include "kit/zo_pictures.h"
#include "kit/zo_progress.h"
#include "service/zo_task.h"
#include "signin/zo_user_login.h"
#include "kit/zo_web.h"
#include "gen_l10n/app_localizations.h"
#include "kit/zo_icons.h"
#include "kit/zo_layers.h"

#include "velnor/plugin_registry.h"
#include "velnor/web_auth.h"

#include <QCoroNetworkReply>
#include <QCoroTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QTimer>
#include <QUrlQuery>
#include <QVBoxLayout>

using velnor::print;

namespace {
// Size, font and cursor are fixed here and the colours come from `style` alone, so a theme change
// can replace the style sheet without disturbing the rest.
QPushButton* signInButton(QWidget* parent, const QString& name, const QIcon& icon, const QString& text, const QString& style)
{
    auto* b = new QPushButton(icon, text, parent);
    b->setObjectName(name);
    b->setFixedSize(300, 45);
    b->setIconSize(QSize(22, 22));
    QFont f = b->font();
    f.setPointSize(14);
    b->setFont(f);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(style);
    return b;
}
}  // namespace

Zo_Mobile_login::Zo_Mobile_login(OnCode onCode, QString host, Velnor_API* api, QWidget* parent)
    : QWidget(parent), m_onCode(std::move(onCode)), m_host(std::move(host)), m_api(api), m_http(new BoundedNetworkManager(this))
{
    setObjectName(QStringLiteral("Zo_Mobile_login"));
    _result = zhen(QStringLiteral("微信登录"), QStringLiteral("WeChat Login"));
    auto* column = new QVBoxLayout(this);
    column->setAlignment(Qt::AlignHCenter);
    column->addSpacing(60);
    auto* logo = new QLabel(this);
    logo->setObjectName(QStringLiteral("logo"));
    logo->setPixmap(zoPicture(QStringLiteral("assets/images/logo.png"), 96));
    logo->setAccessibleName(QStringLiteral("PendrelCloud"));
    logo->setAlignment(Qt::AlignCenter);
    column->addWidget(logo, 0, Qt::AlignHCenter);
    m_slogan = new QLabel(this);
    m_slogan->setObjectName(QStringLiteral("slogan"));
    m_slogan->setAlignment(Qt::AlignCenter);
    // The size has to stand before the first rebuild(), which scales the slogan picture to
    // m_slogan->size().
    m_slogan->setFixedSize(500, 286);
    column->addWidget(m_slogan, 0, Qt::AlignHCenter);
    column->addSpacing(40);

    // The soft buttons' fill and text are the theme's: set again on a change of theme (the page
    // stays while signed in and shows again on a sign-out).
    auto softStyle = [] {
        // The theme is read at each call and nothing is captured, so a copy of this lambda can
        // live on in the theme callback below and still return the colours of the moment.
        const zo_theme_color& c = zo_theme::theme();
        return QStringLiteral("QPushButton{background:%1;color:%2;border:none;border-radius:8px;}").arg(c.bubble.name(), c.text.name());
    };
    const QString soft = softStyle();
    m_wechat = signInButton(this, QStringLiteral("wechatLogin"), zoPictureIcon(QStringLiteral("assets/images/wechat.png")), _result,
                            QStringLiteral("QPushButton{background:#1B7F47;color:white;border:none;border-radius:8px;}"));
    m_apple = signInButton(this, QStringLiteral("appleLogin"), QIcon(), QStringLiteral("Sign in with Apple"),
                           QStringLiteral("QPushButton{background:black;color:white;border:none;border-radius:8px;}"));
    // The Google button draws its face itself: a spinner comes before the picture while busy.
    const QString googleText = QStringLiteral("Google ") + zhen(QStringLiteral("登录"), QStringLiteral("Login"));
    m_google = signInButton(this, QStringLiteral("googleLogin"), QIcon(), QString(), soft);
    // The button has no text of its own, so this name gives assistive tools the caption that is
    // drawn by a label inside it.
    m_google->setAccessibleName(googleText);
    {
        auto* face = new QHBoxLayout(m_google);
        face->setContentsMargins(0, 0, 0, 0);
        face->setSpacing(0);
        face->addStretch(1);
        m_googleSpinner = new ZoCircularProgress(m_google);
        m_googleSpinner->setObjectName(QStringLiteral("googleSpinner"));
        m_googleSpinner->setFixedSize(24, 24);
        m_googleSpinner->setAttribute(Qt::WA_TransparentForMouseEvents);
        face->addWidget(m_googleSpinner);
        // A widget rather than layout spacing, because it must vanish with the spinner: hidden
        // widgets take no room in the layout, and the stretches at both ends then centre the
        // picture and text again.
        m_googleGap = new QWidget(m_google);
        m_googleGap->setFixedWidth(16);
        face->addWidget(m_googleGap);
        auto* picture = new QLabel(m_google);
        picture->setPixmap(zoPicture(QStringLiteral("assets/images/google.png"), 22));
        picture->setFixedSize(22, 22);
        face->addWidget(picture);
        face->addSpacing(4);
        auto* text = new QLabel(googleText, m_google);
        text->setObjectName(QStringLiteral("googleText"));
        text->setFont(m_google->font());
        zo_theme::follow(text, [text] {
            text->setStyleSheet(QStringLiteral("color:%1;background:transparent;").arg(zo_theme::theme().text.name()));
        });
        face->addWidget(text);
        face->addStretch(1);
        // The pieces lie on top of the button, so mouse events are let through to it, as for the
        // spinner above. The casts give the braced list one element type, which the loop needs to
        // deduce it.
        for (QWidget* w : {static_cast<QWidget*>(m_googleGap), static_cast<QWidget*>(picture), static_cast<QWidget*>(text)})
            w->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    m_password = signInButton(this, QStringLiteral("passwordLogin"), zoIcon(ZoIcon::Person),
                              zhen(QStringLiteral("用户密码登录"), QStringLiteral("Login/Register")), soft);
    zo_theme::follow(this, [this, softStyle] {
        for (QPushButton* b : {m_google, m_password})
            b->setStyleSheet(softStyle());
    }, false);
    column->addWidget(m_wechat, 0, Qt::AlignHCenter);
    column->addSpacing(24);
    column->addWidget(m_apple, 0, Qt::AlignHCenter);
    column->addSpacing(24);
    column->addWidget(m_google, 0, Qt::AlignHCenter);
    column->addSpacing(24);
    column->addWidget(m_password, 0, Qt::AlignHCenter);
    column->addStretch();

    // A Google sign-in under way makes this click do nothing.
    connect(m_wechat, &QPushButton::clicked, this, [this] {
        if (!m_googleBusy)
            openWechatPage();
    });
    connect(m_apple, &QPushButton::clicked, this, &Zo_Mobile_login::openAppleDialog);
    connect(m_google, &QPushButton::clicked, this, [this] {
        if (m_wechatBusy)
            return;
        // The function given to startTask does what googleSignIn() otherwise does at its own ends:
        // clear the busy state, redraw and report. It holds a QPointer because the page may be
        // gone by the time it runs.
        QPointer<Zo_Mobile_login> self(this);
        velnor::startTask(googleSignIn(), [self] {
            if (!self)
                return;
            self->m_googleBusy = false;
            self->rebuild();
            self->failed();
        });
    });
    connect(m_password, &QPushButton::clicked, this, [this] {
        if (!m_googleBusy && !m_wechatBusy)
            openPasswordDialog();
    });

    // The phone SDK's set-up runs at once on the desktop; its bridge never answers here.
    _wechatReady = true;
    // Comes last because it touches the widgets made above and reads _wechatReady; with that flag
    // still false the WeChat button would stay hidden until a later rebuild().
    rebuild();
}

// Derives the changeable widgets from the current state and may be called any number of times.
// Callers set m_googleBusy first and then call this.
void Zo_Mobile_login::rebuild()
{
    // Region and language are separate settings: with region "zh" and interface language "en" the
    // WeChat button shows under the English slogan.
    m_wechat->setVisible(_wechatReady && g_region == QLatin1String("zh"));
    const QString slogan = g_uiLanguage == QLatin1String("zh") ? QStringLiteral("assets/images/slogan_light.png")
                                                               : QStringLiteral("assets/images/en_slogan_light.png");
    m_slogan->setProperty("image", slogan);
    m_slogan->setPixmap(zoPicture(slogan, m_slogan->size()));
    m_slogan->setAccessibleName(g_uiLanguage == QLatin1String("zh") ? QStringLiteral("智能录音 · 智能聊天")
                                                                    : QStringLiteral("Smart recording · Smart chat"));
    // While the spinner turns, it is a layer of the window: the system back (Escape, the mouse's
    // back button) gives the sign-in up, and nothing it still waits for opens or shows afterwards.
    // The keyboard on the button moves into it and back again after: it shows before the button
    // is disabled, and the button is usable again before it goes.
    if (m_googleBusy) {
        m_googleSpinner->setVisible(true);
        m_googleGap->setVisible(true);
        // A rebuild() during the same busy period must not register a second layer. The layer
        // covers only the spinner and lets the mouse through; it exists for the back action, which
        // runs cancelGoogle().
        if (!m_googleGiveUp) {
            m_googleGiveUp = new QWidget(m_googleSpinner);
            m_googleGiveUp->setObjectName(QStringLiteral("googleGiveUp"));
            m_googleGiveUp->setAttribute(Qt::WA_TransparentForMouseEvents);
            m_googleGiveUp->setGeometry(m_googleSpinner->rect());
            zoAddLayer(m_googleGiveUp, [this] { cancelGoogle(); }, [this] { return m_googleBusy; });
            m_googleGiveUp->show();
        }
        m_google->setEnabled(false);
    } else {
        m_google->setEnabled(true);
        if (QWidget* layer = m_googleGiveUp.data()) {
            // Forgetting the layer at once lets the next busy period make a new one even if this
            // one is not yet deleted. Deletion is deferred because cancelGoogle(), the layer's own
            // callback, leads here.
            m_googleGiveUp = nullptr;
            layer->hide();
            layer->deleteLater();
        }
        m_googleSpinner->setVisible(false);
        m_googleGap->setVisible(false);
    }
}

// An empty text stands for the general "Login failed" message, which is what the calls without an
// argument show.
void Zo_Mobile_login::failed(const QString& text)
{
    ShowMessage(zhen(QStringLiteral("错误"), QStringLiteral("Error")),
                text.isEmpty() ? zhen(QStringLiteral("登录失败"), QStringLiteral("Login failed")) : text, false, {}, this);
}

// Closes the Google window when an account has signed in while a Google run is busy. Unlike
// cancelGoogle() it leaves m_googleRun alone: the run stays current, sees m_api->signedIn after
// its wait and ends itself without a message.
void Zo_Mobile_login::signedIn()
{
    if (!m_googleBusy)
        return;
    if (auto* auth = velnor::PluginRegistry::instance().get<velnor::WebAuth>(velnor::plugin_keys::WebAuth))
        auth->cancel();
}

void Zo_Mobile_login::openWechatPage()
{
    // The parent is the top-level window, not this widget, so the QR page's lifetime is tied to
    // the window. It takes its own copy of m_onCode.
    auto* page = new Zo_Desktop_Wechat_login(m_api, g_wechatAppId, m_host, m_onCode, window());
    page->show();
}

void Zo_Mobile_login::openPasswordDialog()
{
    auto* dialog = new ZoDialog(this, true);
    // The form's callbacks may run after the dialog or this page is gone, so they hold guarded
    // pointers and not `this`.
    QPointer<ZoDialog> guard(dialog);
    QPointer<Zo_Mobile_login> self(this);
    auto* form = new Zo_User_login(
        m_api,
        [self, guard](QString email, QString password, QString captchaText, QString captchaKey) {
            return passwordSignIn(self, guard, email, password, captchaText, captchaKey);
        },
        [guard] {
            if (guard)
                guard->finish();
        });
    form->setFixedSize(400, 400);
    connect(form, &Zo_User_login::registerRequested, this, [this, form](bool recovery) { emit registerRequested(form, recovery); });
    dialog->setContent(form);
    dialog->open();
}

// Takes its arguments by value, so they live in the coroutine's frame across the wait; references
// to the form's strings could dangle. The page is checked once, before the wait, and is not
// touched after it.
QCoro::Task<> Zo_Mobile_login::passwordSignIn(QPointer<Zo_Mobile_login> self, QPointer<ZoDialog> dialog, QString email,
                                              QString password, QString captchaText, QString captchaKey)
{
    if (!self)
        co_return;
    // Arguments are named first: temporaries inside a co_await expression are not safe with this compiler.
    std::optional<Json> info = Json{{"logintype", "userpwd"}, {"captcha_key", toStd(captchaKey)}, {"captcha_text", toStd(captchaText)}};
    // The dialog is not closed here: it goes to the completion as the widget to close, so a failed
    // attempt can leave the form open for another try.
    QPointer<QWidget> closeOnSuccess(dialog.data());
    std::function<void()> noDone;
    QCoro::Task<> attempt = self->m_onCode(email, password, std::move(info), std::move(noDone), closeOnSuccess);
    co_await std::move(attempt);
}

// Sorts an address into success, failure or neither; neither means the user is still moving
// through the login pages. Only the service's own https address counts, so the same path on
// another host is ignored.
Zo_Mobile_login::AppleOutcome Zo_Mobile_login::appleOutcome(const QUrl& url, const QString& serviceHost)
{
    AppleOutcome out;
    const QString text = url.toString(QUrl::FullyEncoded);
    // Parsing the host as a URL splits off an optional port. port(443) fills in the https default,
    // so a host given without a port matches an address that names 443 explicitly, while 8443
    // matches only 8443.
    const QUrl service = QUrl(QStringLiteral("https://") + serviceHost);
    const bool onService = url.scheme() == QLatin1String("https") && url.host() == service.host() &&
                           url.port(443) == service.port(443) && url.userInfo().isEmpty();
    if (onService && url.path() == QLatin1String("/applewebsignsuccess")) {
        const int q = text.indexOf(QLatin1Char('?'));
        if (q < 0) {
            out.failed = true;
            return out;
        }
        const QString rest = text.mid(q + 1);
        const int end = rest.indexOf(QLatin1Char('#'));
        // Cuts off the fragment first, then the first 12 characters of the query. With 20
        // characters after the "?" and a "#" at index 17, left(17) and mid(12) leave the five
        // characters 12 to 16. A query of 12 characters or fewer leaves nothing and counts as
        // failed.
        out.token = (end < 0 ? rest : rest.left(end)).mid(12);
        out.success = !out.token.isEmpty();
        out.failed = !out.success;
        return out;
    }
    out.failed = onService && url.path() == QLatin1String("/applewebsignfail");
    return out;
}

void Zo_Mobile_login::_onUrlChange(const QString& url)
{
    // Judged against m_api->host because openAppleDialog() loads the login page from that same
    // host.
    const AppleOutcome outcome = appleOutcome(QUrl(url), m_api->host);
    if (!outcome.success && !outcome.failed)
        return;  // any other page signs nobody in
    if (m_appleDialog)
        m_appleDialog->finish();
    // Apple gives no account name here, so the second argument is empty and the token travels in
    // the JSON. The dialog is already finished, so there is no widget to pass for closing.
    if (outcome.success)
        velnor::startTask(m_onCode(QStringLiteral("appleweb"), QString(), Json{{"ak", toStd(outcome.token)}}, {}, {}));
    else
        failed();
}

void Zo_Mobile_login::openAppleDialog()
{
    auto* dialog = new ZoDialog(this, false);
    // Kept so that _onUrlChange() can finish the dialog once an address settles the outcome.
    m_appleDialog = dialog;
    auto* web = new Zo_Web(m_api->protocol + QStringLiteral("://") + m_api->host + QStringLiteral("/applewebsign"),
                           [this](const QString& url) { _onUrlChange(url); });
    web->setFixedSize(640, 480);
    dialog->setContent(web);
    // Cancelling only finishes the dialog; no outcome is reported and no message shows.
    dialog->addButton(zhen(QStringLiteral("取消"), QStringLiteral("Cancel")), QStringLiteral("appleCancel"), [dialog] { dialog->finish(); });
    dialog->open();
}

// Used both inside the Google address and as the address the window waits for; the two must be
// identical or the redirect would not be recognised. It does not depend on m_host.
QString Zo_Mobile_login::googleRedirectUri()
{
    return QStringLiteral("https://") + velnor::chooseHost(false, QStringLiteral("en")) + QStringLiteral("/googlesign");
}

QUrl Zo_Mobile_login::googleAuthUrl(const QString& nonce)
{
    QUrl url(QStringLiteral("https://accounts.google.com/o/oauth2/v2/auth"));
    QUrlQuery q;
    const QString prefix = QStringLiteral("https://www.googleapis.com/auth/");
    q.addQueryItem(QStringLiteral("client_id"), QString::fromUtf8(velnor::build::kGoogleClientId));
    // The blank after "userinfo.email" separates the two scopes.
    q.addQueryItem(QStringLiteral("scope"), prefix + QStringLiteral("userinfo.email ") + prefix + QStringLiteral("userinfo.profile"));
    q.addQueryItem(QStringLiteral("immediate"), QStringLiteral("false"));
    // Asks for both tokens directly, with no code to exchange. Google returns them in the
    // redirect's fragment, where googleTokens() looks, and an id_token request of this kind must
    // carry a nonce.
    q.addQueryItem(QStringLiteral("response_type"), QStringLiteral("token id_token"));
    q.addQueryItem(QStringLiteral("redirect_uri"), googleRedirectUri());
    q.addQueryItem(QStringLiteral("nonce"), nonce);
    url.setQuery(q);
    return url;
}

// The pair is access token first, id token second. A fragment "access_token=A&id_token=B" gives
// (A, B), "id_token=B" alone gives an empty first half, and a fragment with neither gives nothing.
std::optional<std::pair<QString, QString>> Zo_Mobile_login::googleTokens(const QUrl& redirect)
{
    const QUrlQuery fragment(redirect.fragment());
    const QString access = fragment.queryItemValue(QStringLiteral("access_token"), QUrl::FullyDecoded);
    const QString id = fragment.queryItemValue(QStringLiteral("id_token"), QUrl::FullyDecoded);
    if (access.isEmpty() && id.isEmpty())
        return std::nullopt;  // a redirect with one of the two still signs in; the service judges it
    return std::make_pair(access, id);
}

QCoro::Task<> Zo_Mobile_login::googleSignIn()
{
    if (m_wechatBusy || m_googleBusy || m_api->signedIn)
        co_return;
    QPointer<Zo_Mobile_login> self(this);
    // If run 1 is given up, cancelGoogle() makes the number 2 and the next click makes it 3. The
    // old coroutine still compares with 1, so it stops even though m_googleBusy is true again for
    // the new run.
    const quint64 run = ++m_googleRun;
    m_googleBusy = true;
    rebuild();
    // After each wait: whether this sign-in still counts (the user has not given it up).
    auto current = [self, run] { return self && self->m_googleRun == run; };
    // The common way out. It captures by value and checks the run first, so it may be called late,
    // by the completion or after a pause, when the page is gone or another run has begun.
    auto end = [self, current](bool showFailure) {
        if (!current())
            return;
        self->m_googleBusy = false;
        self->rebuild();
        // Once an account has signed in another way, this sign-in says nothing more.
        if (showFailure && !self->m_api->signedIn)
            self->failed();
    };

    const QNetworkRequest stateRequest(QUrl(QStringLiteral("https://") + m_host + QStringLiteral("/getstate")));
    QNetworkReply* reply = m_http->get(stateRequest);
    // Lets cancelGoogle() abort the request, which ends the wait below.
    m_googleState = reply;
    readReplyBodyInPieces(reply, kMaxReplyBytes);
    co_await reply;
    // Deletion waits for the event loop, so the reply can still be read below, but only up to the
    // next co_await. That is why the error text is taken before the pause starts.
    reply->deleteLater();
    if (!current())
        co_return;  // given up while the login state was asked for: no window opens
    if (m_api->signedIn) {
        end(false);  // signed in another way meanwhile
        co_return;
    }
    // A lambda coroutine reads its captures from the closure object, which must outlive the task;
    // the callers await it here while this local exists. The button stays busy during the three
    // seconds, and giving up in that time suppresses the message.
    auto failAfterPause = [end](QString why) -> QCoro::Task<> {
        // An error of the request itself: printed, and "Login failed" after a pause.
        print(QStringLiteral("google sign-in: ") + why);
        QTimer t;
        t.setSingleShot(true);
        t.start(3000);
        co_await t;
        end(true);
    };
    if (reply->error() != QNetworkReply::NoError || replyBodyTooLarge(reply)) {
        QCoro::Task<> pause = failAfterPause(velnor::replyError(reply));
        co_await std::move(pause);
        co_return;
    }
    const Json state = parseJson(takeReplyBody(reply));
    // The order matters: `[]` is reached only for an object that has the key.
    if (!state.is_object() || !state.contains("code") || state["code"] != 0) {
        // The service answered and refused.
        print(QStringLiteral("getstate: %1").arg(state.is_object() ? jsonString(state, "msg") : QStringLiteral("not an object")));
        // Does not use end(), which can show only the general message. No run check is needed, as
        // nothing has been awaited since the last one.
        m_googleBusy = false;
        rebuild();
        failed(zhen(QStringLiteral("链接服务器失败，请检查网络"), QStringLiteral("Failed to connect to server, please check network")));
        co_return;
    }
    const QString loginState = jsonString(state, "state");

    auto* auth = velnor::PluginRegistry::instance().get<velnor::WebAuth>(velnor::plugin_keys::WebAuth);
    if (!auth) {
        QCoro::Task<> pause = failAfterPause(QStringLiteral("no web-authentication window"));
        co_await std::move(pause);
        co_return;
    }
    // Turns the window's callback into something to await; the copy in the callback and the one
    // awaited here share one result.
    ZoPending<std::optional<QUrl>> result;
    // Tells cancelGoogle() that there is a window to close as well as a run to give up.
    m_googleWindowOpen = true;
    auth->authenticate(googleAuthUrl(generateRandomString()), googleRedirectUri(),
                       [result](std::optional<QUrl> url) { result.set(std::move(url)); });
    const std::optional<QUrl> redirect = co_await result;
    if (!current())
        co_return;  // given up: the window was closed for it
    // Reached only by the current run. For one given up, cancelGoogle() has already cleared the
    // flag, and by now it may belong to a newer run's window.
    m_googleWindowOpen = false;
    if (m_api->signedIn) {
        end(false);  // signed in another way meanwhile: the window was closed for it
        co_return;
    }
    // A window that ends without a redirect is treated like a redirect without tokens: both end in
    // the failure message.
    const auto tokens = redirect ? googleTokens(*redirect) : std::nullopt;
    if (!tokens) {
        end(true);
        co_return;
    }
    std::optional<Json> info = Json{{"idtoken", toStd(tokens->second)}, {"accessToken", toStd(tokens->first)}, {"state", toStd(loginState)}};
    // The spinner keeps turning while the completion works; calling `done` is what stops it, and
    // for a run given up meanwhile it does nothing.
    std::function<void()> done = [end] { end(false); };
    QCoro::Task<> attempt = m_onCode(QStringLiteral("googleoauth"), QString(), std::move(info), std::move(done), QPointer<QWidget>());
    co_await std::move(attempt);
}

void Zo_Mobile_login::cancelGoogle()
{
    if (!m_googleBusy)
        return;
    print(QStringLiteral("google sign-in given up"));
    // What this sign-in still waits for changes nothing from here on.
    ++m_googleRun;
    m_googleBusy = false;
    // abort() can emit finished() immediately and resume googleSignIn() within this call, so the
    // run number has to be raised before it.
    if (m_googleState)
        m_googleState->abort();
    // The flag is cleared before the window is cancelled, so the cancel happens once at most, and
    // not at all while the login state was still being fetched.
    if (std::exchange(m_googleWindowOpen, false)) {
        if (auto* auth = velnor::PluginRegistry::instance().get<velnor::WebAuth>(velnor::plugin_keys::WebAuth))
            auth->cancel();
    }
    rebuild();
}
