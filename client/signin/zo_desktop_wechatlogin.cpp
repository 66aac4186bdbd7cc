/*
 * Shows a WeChat QR code over the login page and polls until the scan is confirmed, refused or
 * expired, then passes the authorization code to the callback given at construction. _getData
 * drives this: it fetches a login state, takes the first image of the QR page, starts loadImage
 * for the picture and polls with the id found in the image path. Each run has a number from
 * m_generation, and after a wait it must still be current before it touches the page. Fields hold
 * what is to be seen and rebuild applies them to the widgets, so fields are set first.
 */
#include "zo_desktop_wechatlogin.h"

#include "build_settings.h"
#include "service/zo_api.h"
#include "kit/zo_common_controls.h"
#include "kit/zo_common_dialogs.h"
#include "service/zo_globalvar.h"
#include "kit/zo_theme.h"
#include "service/zo_json.h"
#include "service/zo_log.h"
#include "kit/zo_picture_decode.h"
#include "kit/zo_pictures.h"
#include "service/zo_task.h"
#include "gen_l10n/app_localizations.h"
#include "kit/zo_icons.h"
#include "kit/zo_layers.h"
#include "kit/zo_progress.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoro/QCoroFuture>
#include <QCoroNetworkReply>
#include <QCoroTimer>
#include <QDateTime>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <gumbo.h>

using velnor::print;

namespace {

// Hosts that take the place of the build settings; an empty field leaves the built-in host in use.
struct WechatHosts {
    QString qrConnect;
    QString poll;
};

// One instance for the whole process, returned by reference so that overrideWechatHosts can assign
// to it.
WechatHosts& hostOverride()
{
    static WechatHosts h;
    return h;
}

QString urlEncoded(const QString& value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

// Searches depth first, which gives the first image in document order. The node belongs to the
// parse output and is valid only until that is destroyed.
const GumboNode* findFirstImage(const GumboNode* node)
{
    // `v` is a union, so the type must be known before its document or element member is read;
    // text and comment nodes have no child list there.
    if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_DOCUMENT)
        return nullptr;
    if (node->type == GUMBO_NODE_ELEMENT && node->v.element.tag == GUMBO_TAG_IMG)
        return node;
    const GumboVector& children = node->type == GUMBO_NODE_DOCUMENT ? node->v.document.children : node->v.element.children;
    for (unsigned i = 0; i < children.length; ++i)
        if (const GumboNode* found = findFirstImage(static_cast<const GumboNode*>(children.data[i])))
            return found;
    return nullptr;
}

// Side of the QR code, the consent picture and the reload icon alike, so switching between them
// does not move the card's layout.
const int kQrSize = 240;

}  // namespace

QString Zo_Desktop_Wechat_login::qrConnectHost()
{
    const QString& h = hostOverride().qrConnect;
    return h.isEmpty() ? QString::fromUtf8(velnor::build::kWechatQrHost) : h;
}

QString Zo_Desktop_Wechat_login::pollHost()
{
    const QString& h = hostOverride().poll;
    return h.isEmpty() ? QString::fromUtf8(velnor::build::kWechatPollHost) : h;
}

// Replaces both hosts together. They are read again for each address, so a loop already polling
// uses the new poll host from its next request on.
void Zo_Desktop_Wechat_login::overrideWechatHosts(const QString& qrConnect, const QString& poll)
{
    hostOverride() = {qrConnect, poll};
}

// For a maker host the second argument is fixed to zh; g_region matters only for the other hosts.
QString Zo_Desktop_Wechat_login::redirectHostFor(const QString& serviceHost)
{
    return velnor::isMakerHost(serviceHost) ? velnor::chooseHost(false, QStringLiteral("zh")) : velnor::chooseHost(true, g_region);
}

QString Zo_Desktop_Wechat_login::qrPageUrl(const QString& appId, const QString& redirectHost, const QString& state)
{
    // The redirect address is put together first and then encoded as a whole, because it travels
    // as a single parameter of the outer address.
    const QString redirect = QStringLiteral("https://") + redirectHost + QLatin1Char('/') + redirectPage();
    // The part from # on is a fragment and is not sent to the server, so new parameters belong
    // before it.
    return QStringLiteral("https://") + qrConnectHost() + QStringLiteral("/connect/qrconnect?appid=") + urlEncoded(appId) +
           QStringLiteral("&redirect_uri=") + urlEncoded(redirect) +
           QStringLiteral("&response_type=code&scope=snsapi_login&state=") + urlEncoded(state) + QStringLiteral("#wechat_redirect");
}

// The current time makes successive addresses differ, so a cached reply cannot stand in for a new
// status.
QString Zo_Desktop_Wechat_login::statusUrl(const QString& uuid, qint64 nowMs, bool beforeScan)
{
    QString url = QStringLiteral("https://") + pollHost() + QStringLiteral("/connect/l/qrconnect?uuid=") + urlEncoded(uuid) +
                  QStringLiteral("&_=") + QString::number(nowMs);
    if (beforeScan)
        url += QStringLiteral("&last=404");
    return url;
}

// Reads the value of the index-th statement of a script-like reply. From "a=405;b='xyz';" index 0
// gives 405 and index 1 gives xyz; index 2 is the empty piece after the last semicolon and gives
// nullopt. A quoted empty value gives an empty string, not nullopt, so callers that need a value
// check for both.
std::optional<QString> Zo_Desktop_Wechat_login::getResultCode(const QString& reply, int index)
{
    const QStringList pieces = reply.split(QLatin1Char(';'));
    if (index < 0 || index >= pieces.size())
        return std::nullopt;
    const QStringList parts = pieces[index].split(QLatin1Char('='));
    if (parts.size() < 2)
        return std::nullopt;
    QString value = parts[1];
    value.remove(QLatin1Char('\''));
    return value.trimmed();
}

// Yields an empty string when the page has no image or its first image has no src.
QString Zo_Desktop_Wechat_login::firstImageSource(const QByteArray& html)
{
    GumboOutput* out = gumbo_parse_with_options(&kGumboDefaultOptions, html.constData(), size_t(html.size()));
    if (!out)
        return {};
    QString src;
    // The attribute text is owned by the parse tree, so it is copied into src before the tree is
    // destroyed.
    if (const GumboNode* img = findFirstImage(out->document))
        if (const GumboAttribute* a = gumbo_get_attribute(&img->v.element.attributes, "src"))
            src = QString::fromUtf8(a->value);
    gumbo_destroy_output(&kGumboDefaultOptions, out);
    return src;
}

Zo_Desktop_Wechat_login::Zo_Desktop_Wechat_login(Velnor_API* api, const QString& appId, const QString& host,
                                                 Zo_Mobile_login::OnCode onCode, QWidget* parent)
    : QWidget(parent), m_api(api), m_appId(appId), m_host(host), m_onCode(std::move(onCode)),
      m_http(new BoundedNetworkManager(this))
{
    setObjectName(QStringLiteral("Zo_Desktop_Wechat_login"));
    // close() also deletes the page, which is why the coroutines below hold it through a QPointer.
    setAttribute(Qt::WA_DeleteOnClose);
    setAutoFillBackground(true);
    const zo_theme_color& c = zo_theme::theme();
    QPalette pal = palette();
    pal.setColor(QPalette::Window, c.panel);
    pal.setColor(QPalette::WindowText, c.text);
    setPalette(pal);
    // Set directly, not through setHint: that would call rebuild, which needs widgets that do not
    // exist yet.
    m_hint = scanPrompt();
    m_hintColor = c.text;
    if (parent) {
        setGeometry(parent->rect());
        // The page fills its parent; eventFilter keeps it that way when the parent is resized.
        parent->installEventFilter(this);
    }

    auto* column = new QVBoxLayout(this);
    auto* bar = new QHBoxLayout();
    auto* back = new QToolButton(this);
    back->setObjectName(QStringLiteral("back"));
    back->setIcon(zoIcon(ZoIcon::Back));
    back->setAutoRaise(true);
    bar->addWidget(back);
    auto* title = new QLabel(zhen(QStringLiteral("登录"), QStringLiteral("Login")), this);
    QFont tf = title->font();
    tf.setPointSize(14);
    title->setFont(tf);
    bar->addWidget(title);
    bar->addStretch();
    column->addLayout(bar);

    // rebuild picks these pages by number, so the order matters: the spinner is added first as 0,
    // the card second as 1.
    m_body = new QStackedWidget(this);
    column->addWidget(m_body, 1);
    auto* loading = new QWidget(m_body);
    auto* loadingLayout = new QVBoxLayout(loading);
    auto* spinner = new ZoCircularProgress(loading);
    spinner->setObjectName(QStringLiteral("loading"));
    spinner->setFixedSize(80, 80);
    loadingLayout->addWidget(spinner, 0, Qt::AlignCenter);
    m_body->addWidget(loading);

    auto* cardPage = new QWidget(m_body);
    auto* cardLayout = new QVBoxLayout(cardPage);
    m_card = new QFrame(cardPage);
    m_card->setObjectName(QStringLiteral("wechatCard"));
    m_card->setFixedSize(330, 450);
    m_card->setStyleSheet(QStringLiteral("QFrame#wechatCard{background:%1;border-radius:20px;}").arg(c.background.name()));
    cardLayout->addWidget(m_card, 0, Qt::AlignCenter);
    m_body->addWidget(cardPage);

    auto* inCard = new QVBoxLayout(m_card);
    inCard->setContentsMargins(20, 15, 20, 10);
    inCard->setSpacing(0);
    auto* cardTitle = new QLabel(zhen(QStringLiteral("微信登录"), QStringLiteral("WeChat Login")), m_card);
    QFont ct = cardTitle->font();
    ct.setPointSize(18);
    ct.setBold(true);
    cardTitle->setFont(ct);
    cardTitle->setStyleSheet(QStringLiteral("color:%1;").arg(c.text.name()));
    cardTitle->setAlignment(Qt::AlignCenter);
    inCard->addWidget(cardTitle);
    inCard->addSpacing(15);

    m_picture = new QStackedWidget(m_card);
    m_picture->setFixedSize(kQrSize, kQrSize);
    m_qr = new QLabel(m_picture);
    m_qr->setObjectName(QStringLiteral("qrImage"));
    m_qr->setAlignment(Qt::AlignCenter);
    m_picture->addWidget(m_qr);
    m_consentImage = new QLabel(m_picture);
    m_consentImage->setObjectName(QStringLiteral("agreePrivacyImage"));
    m_consentImage->setProperty("image", QStringLiteral("assets/images/agreeprivacy.png"));
    m_consentImage->setPixmap(zoPicture(QStringLiteral("assets/images/agreeprivacy.png"), kQrSize));
    m_consentImage->setAlignment(Qt::AlignCenter);
    const QString consentHint = zhen(QStringLiteral("请先同意隐私条例"), QStringLiteral("Please agree to the privacy terms first"));
    m_consentImage->setToolTip(consentHint);
    m_consentImage->setAccessibleName(consentHint);
    m_picture->addWidget(m_consentImage);
    m_reload = new QToolButton(m_picture);
    m_reload->setObjectName(QStringLiteral("reloadQr"));
    m_reload->setIcon(zoIcon(ZoIcon::Refresh, QColor(Qt::gray)));
    m_reload->setIconSize(QSize(kQrSize, kQrSize));
    m_reload->setAutoRaise(true);
    m_reload->setCursor(Qt::PointingHandCursor);
    m_picture->addWidget(m_reload);
    inCard->addWidget(m_picture, 0, Qt::AlignHCenter);
    inCard->addSpacing(15);

    auto* hintRow = new QHBoxLayout();
    // One line; a prompt longer than the card is cut with an ellipsis (the whole text is its tip).
    m_hintLabel = new ZoElidedLabel(m_card);
    m_hintLabel->setObjectName(QStringLiteral("hint"));
    QFont hf = m_hintLabel->font();
    hf.setPointSize(12);
    m_hintLabel->setFont(hf);
    m_hintLabel->setAlignment(Qt::AlignCenter);
    // With an ignored width the hint takes the room that is left and a long text cannot push the
    // Refresh button out of the card.
    m_hintLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    hintRow->addWidget(m_hintLabel, 1);
    m_refresh = new QPushButton(zhen(QStringLiteral("刷新"), QStringLiteral("Refresh")), m_card);
    m_refresh->setObjectName(QStringLiteral("refresh"));
    m_refresh->setFlat(true);
    m_refresh->setCursor(Qt::PointingHandCursor);
    zo_theme::follow(m_refresh, [w = m_refresh] { w->setStyleSheet(QStringLiteral("QPushButton{color:%1;border:none;padding:2px 6px;}").arg(zo_theme::accentText().name())); });
    hintRow->addWidget(m_refresh);
    inCard->addLayout(hintRow);

    auto* consentRow = new QHBoxLayout();
    consentRow->addStretch();
    m_agree = new QCheckBox(zhen(QStringLiteral("同意"), QStringLiteral("Agree")), m_card);
    m_agree->setObjectName(QStringLiteral("agree"));
    m_agree->setStyleSheet(QStringLiteral("color:%1;").arg(c.text.name()));
    consentRow->addWidget(m_agree);
    m_privacy = new QPushButton(zhen(QStringLiteral("隐私条例"), QStringLiteral("Privacy Terms")), m_card);
    m_privacy->setObjectName(QStringLiteral("privacyTerms"));
    m_privacy->setFlat(true);
    m_privacy->setCursor(Qt::PointingHandCursor);
    zo_theme::follow(m_privacy, [w = m_privacy] { w->setStyleSheet(QStringLiteral("QPushButton{color:%1;border:none;padding:2px 4px;}").arg(zo_theme::accentText().name())); });
    consentRow->addWidget(m_privacy);
    consentRow->addStretch();
    inCard->addStretch();
    inCard->addLayout(consentRow);

    connect(back, &QToolButton::clicked, this, &QWidget::close);
    // Over the login page, the system back closes it as its back arrow does.
    zoAddLayer(this, [this] { close(); });
    // Clearing the address brings back the spinner page while the new run looks for a code.
    connect(m_reload, &QToolButton::clicked, this, [this] {
        m_qrImageUrl.clear();
        refresh();
    });
    // Here the address stays, so the card remains on screen with an empty picture until the new
    // code has loaded.
    connect(m_refresh, &QPushButton::clicked, this, [this] {
        m_expired = false;
        setHint(scanPrompt(), zo_theme::theme().text);
        refresh();
    });
    connect(m_agree, &QCheckBox::toggled, this, [this](bool on) {
        // Nothing changed, so the API is not told again.
        if (on == m_api->agreePrivacy)
            return;
        m_api->agreePrivacy = on;
        m_api->doAgreePrivacy(on);
        rebuild();
    });
    connect(m_privacy, &QPushButton::clicked, this, [this] { velnor::startTask(openPrivacy()); });

    raise();
    // The widgets get their first state before the loop starts, since the loop runs up to its
    // first wait inside startPolling.
    rebuild();
    startPolling();
}

// Used by the constructor and by refresh. It need not end an earlier loop, as _getData does that
// on entry.
void Zo_Desktop_Wechat_login::startPolling()
{
    velnor::startTask(_getData(), this, [this] { failed(m_generation, QStringLiteral("the login loop stopped with an error")); });
}

Zo_Desktop_Wechat_login::~Zo_Desktop_Wechat_login()
{
    // A page deleted along with its parent gets no close event, so the requests are ended here as
    // well.
    stop();
}

QString Zo_Desktop_Wechat_login::scanPrompt() const
{
    return zhen(QStringLiteral("请使用手机微信扫扫一扫登录"), QStringLiteral("Please use WeChat on your phone to scan the QR code to log in"));
}

void Zo_Desktop_Wechat_login::setHint(const QString& text, const QColor& color)
{
    m_hint = text;
    m_hintColor = color;
    rebuild();
}

// Applies the fields to the widgets and can be called repeatedly. A failed image comes first, then
// missing consent, then the code: without consent the QR code stays hidden even when it has
// loaded, and after a failure the reload button shows whether or not consent was given.
void Zo_Desktop_Wechat_login::rebuild()
{
    m_body->setCurrentIndex(m_qrImageUrl.isEmpty() ? 0 : 1);
    if (m_imageFailed)
        m_picture->setCurrentWidget(m_reload);
    else if (!m_api->agreePrivacy)
        m_picture->setCurrentWidget(m_consentImage);
    else
        m_picture->setCurrentWidget(m_qr);
    if (!m_qrImage.isNull())
        m_qr->setPixmap(m_qrImage.scaled(kQrSize, kQrSize, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    else
        m_qr->clear();
    m_refresh->setVisible(m_expired);
    m_hintLabel->setText(m_hint);
    m_hintLabel->setToolTip(m_hint);
    m_hintLabel->setStyleSheet(QStringLiteral("color:%1;").arg(m_hintColor.name()));
    // Without the blocker, setting the box from the stored consent would send toggled as if the
    // user had clicked.
    const QSignalBlocker block(m_agree);
    m_agree->setChecked(m_api->agreePrivacy);
}

bool Zo_Desktop_Wechat_login::eventFilter(QObject* watched, QEvent* event)
{
    // Only the size is followed; the event still goes on to the parent.
    if (watched == parent() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

void Zo_Desktop_Wechat_login::closeEvent(QCloseEvent* event)
{
    stop();
    QWidget::closeEvent(event);
}

void Zo_Desktop_Wechat_login::stop()
{
    // Must come before the abort: that resumes waiting loops during the call, and they have to
    // find the page stopped, or they would report the abort as a failed login.
    m_stop = true;
    abortInFlight();
}

void Zo_Desktop_Wechat_login::abortInFlight()
{
    // Aborting finishes a reply at once and wakes its loop, which then sees it is no longer current.
    const auto replies = m_inFlight;
    m_inFlight.clear();
    for (const QPointer<QNetworkReply>& r : replies)
        if (r)
            r->abort();
}

// Starts over with a new QR code. The old picture is dropped first, so a code that no longer
// counts is not left to be scanned. After stop it does nothing.
void Zo_Desktop_Wechat_login::refresh()
{
    if (m_stop)
        return;
    m_qrImage = QPixmap();
    m_imageFailed = false;
    rebuild();
    startPolling();
}

// Gets one address and reports the outcome in Fetched: either ok with the body, or an error text.
// `url` is taken by value because a coroutine's reference parameter could outlive the caller's
// string once it waits.
QCoro::Task<Zo_Desktop_Wechat_login::Fetched> Zo_Desktop_Wechat_login::fetch(QString url, int timeoutMs)
{
    QNetworkRequest request{QUrl(url)};
    request.setTransferTimeout(timeoutMs);
    QNetworkReply* reply = m_http->get(request);
    readReplyBodyInPieces(reply, kMaxReplyBytes);
    // Listed before the wait, so stop or a newer run can abort it.
    m_inFlight.append(QPointer<QNetworkReply>(reply));
    co_await reply;
    // Deletion waits for the event loop, so the reply can still be read below.
    reply->deleteLater();
    Fetched out;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // The error text would carry the address, and with it the login state: only its number is kept.
    if (reply->error() != QNetworkReply::NoError || replyBodyTooLarge(reply))
        out.error = QStringLiteral("network error %1").arg(int(reply->error()));
    else if (status < 200 || status > 299)
        out.error = QStringLiteral("HTTP %1").arg(status);
    else {
        out.ok = true;
        out.body = takeReplyBody(reply);
    }
    co_return out;
}

// Turns the page to its failed state, with the reload button in place of the code. `generation` is
// the run that failed, so a late error cannot overwrite what a newer run shows.
void Zo_Desktop_Wechat_login::failed(int generation, const QString& error)
{
    if (!current(generation))
        return;  // a loop that was replaced or stopped ends quietly
    print(QStringLiteral("wechat login: %1").arg(error));
    m_hint = zhen(QStringLiteral("初始化微信登陆失败"), QStringLiteral("Initialization of WeChat login failed"));
    m_hintColor = zo_theme::theme().text;
    // Any text that is not empty makes rebuild leave the spinner for the card, where the reload
    // button is. This one is not an address and is not fetched.
    m_qrImageUrl = QStringLiteral("   ");
    m_imageFailed = true;
    rebuild();
}

QCoro::Task<> Zo_Desktop_Wechat_login::_getData()
{
    // A new run: the replies of any earlier loop no longer act.
    const int generation = ++m_generation;
    abortInFlight();
    QPointer<Zo_Desktop_Wechat_login> self(this);
    // The API object is shared, so from here on its own protocol and host fields point to this
    // login's service too.
    m_api->protocol = QStringLiteral("https");
    m_api->host = m_host;

    const QString stateUrl = m_api->protocol + QStringLiteral("://") + m_host + QStringLiteral("/getstate");
    const Fetched stateReply = co_await fetch(stateUrl, pollTimeoutMs);
    if (!self || !current(generation))
        co_return;
    if (!stateReply.ok) {
        failed(generation, stateReply.error);
        co_return;
    }
    const Json stateJson = parseJson(stateReply.body);
    if (!stateJson.is_object() || !stateJson.contains("code")) {
        failed(generation, QStringLiteral("login state: not a JSON reply"));
        co_return;
    }
    // A refusal by the service is only logged: it does not go through failed, so no reload button
    // appears.
    if (stateJson["code"] != 0) {
        print(QStringLiteral("getstate: %1").arg(jsonString(stateJson, "msg")));
        co_return;  // the page keeps its spinner
    }
    // The same state goes into the QR page's address and, after confirmation, to the callback with
    // the code.
    const QString state = jsonString(stateJson, "state");

    const QString pageUrl = qrPageUrl(m_appId, redirectHostFor(m_host), state);
    const Fetched page = co_await fetch(pageUrl, pollTimeoutMs);
    if (!self || !current(generation))
        co_return;
    if (!page.ok) {
        failed(generation, page.error);
        co_return;
    }
    const QString src = firstImageSource(page.body);
    // src is a path on the QR host. Even when it is empty the joined address is not, so the card
    // page appears, and m_imageFailed puts the reload button on it.
    m_qrImageUrl = QStringLiteral("https://") + qrConnectHost() + src;
    m_hint = scanPrompt();
    m_hintColor = zo_theme::theme().text;
    m_imageFailed = src.isEmpty();
    rebuild();
    if (src.isEmpty())
        co_return;  // no code to poll for
    // "/connect/qrcode/abc" splits into "", "connect", "qrcode" and "abc"; the leading slash makes
    // the empty first part, so the id is at index 3.
    const QStringList path = src.split(QLatin1Char('/'));
    if (path.size() < 4 || path[3].isEmpty()) {
        failed(generation, QStringLiteral("QR image without a code id"));
        co_return;
    }
    const QString uuid = path[3];
    // Not awaited: the picture loads while polling has already begun, and a picture that fails
    // does not end the polling.
    velnor::startTask(loadImage(generation, m_qrImageUrl));

    // Set by the first 404 and kept for the rest of the run; it changes the poll address and adds
    // the pause between polls.
    bool scanned = false;
    for (;;) {
        const QString url = statusUrl(uuid, QDateTime::currentMSecsSinceEpoch(), !scanned);
        const Fetched poll = co_await fetch(url, pollTimeoutMs);
        if (!self || !current(generation))
            co_return;  // closed, or a newer run took over
        if (!poll.ok) {
            failed(generation, poll.error);
            co_return;
        }
        const QString text = QString::fromUtf8(poll.body);
        const std::optional<QString> code = getResultCode(text, 0);
        if (!code) {
            failed(generation, QStringLiteral("status reply without a code"));
            co_return;
        }
        if (*code == QLatin1String("404")) {
            // 404 can come again with each poll until the user confirms, so the hint is set only
            // the first time.
            if (!scanned) {
                scanned = true;
                setHint(zhen(QStringLiteral("微信扫码成功，请点击确认"), QStringLiteral("WeChat scan code success,please confirm")),
                        QColor(0x32, 0xCD, 0x32));
            }
        } else if (*code == QLatin1String("405")) {
            // On 405 the second statement of the same reply holds the authorization code.
            const std::optional<QString> authCode = getResultCode(text, 1);
            if (!authCode || authCode->isEmpty()) {
                failed(generation, QStringLiteral("confirmation without a code"));
                co_return;
            }
            setHint(zhen(QStringLiteral("登录成功"), QStringLiteral("Login Success")), zo_theme::theme().text);
            // Marks the page as finished before it closes, so an image request still under way
            // ends without changing it.
            m_stop = true;
            // Copied out of the page because close() starts its deletion; the code and the state
            // are already locals of this coroutine.
            Zo_Mobile_login::OnCode onCode = m_onCode;
            close();
            velnor::startTask(onCode(*authCode, state, std::nullopt, {}, {}));
            co_return;
        } else if (*code == QLatin1String("403")) {
            // m_expired stays false after a refusal, so the hint turns red but no Refresh button
            // is offered.
            setHint(zhen(QStringLiteral("登录"), QStringLiteral("Login")) + zhen(QStringLiteral("拒绝"), QStringLiteral("Reject")),
                    QColor(Qt::red));
            co_return;
        } else if (*code == QLatin1String("402")) {
            // Set before setHint, whose rebuild then shows the Refresh button.
            m_expired = true;
            setHint(zhen(QStringLiteral("等待超时"), QStringLiteral("Waiting timeout")), QColor(Qt::red));
            co_return;
        }
        // Codes not handled above come here too and lead to another poll. Before a scan it goes
        // out at once; after a scan the polls are scanPauseMs apart.
        if (scanned) {
            QTimer pause;
            pause.setSingleShot(true);
            pause.start(scanPauseMs);
            co_await pause;
            // The page can also be closed or refreshed during the pause, so the check is needed
            // here as after a request.
            if (!self || !current(generation))
                co_return;
        }
    }
}

// Fetches and shows the picture of one run. It changes only the picture fields, leaving hint and
// polling to _getData.
QCoro::Task<> Zo_Desktop_Wechat_login::loadImage(int generation, QString url)
{
    QPointer<Zo_Desktop_Wechat_login> self(this);
    const Fetched image = co_await fetch(url, pollTimeoutMs);
    if (!self || !current(generation))
        co_return;
    // Decoded on the pictures' worker to the size of the code on screen.
    QImage decoded;
    if (image.ok) {
        decoded = co_await zoDecodePictureLater(image.body, QSize(kQrSize, kQrSize), Qt::KeepAspectRatio);
        // Decoding is a second wait, so the first check no longer holds.
        if (!self || !current(generation))
            co_return;
    }
    // Null stands for both a failed download and bytes that could not be decoded.
    if (decoded.isNull()) {
        print(QStringLiteral("wechat login: the QR image did not load"));
        m_imageFailed = true;
    } else {
        // The worker delivers a QImage; the QPixmap is made here, as pixmaps belong to the GUI
        // thread.
        m_qrImage = QPixmap::fromImage(decoded);
        m_imageFailed = false;
    }
    rebuild();
}

// Shows the terms and takes the answer as the new consent, so declining also withdraws one given
// earlier. The API is told even when nothing changed, unlike with the check box.
QCoro::Task<> Zo_Desktop_Wechat_login::openPrivacy()
{
    QPointer<Zo_Desktop_Wechat_login> self(this);
    QCoro::Task<bool> answer = ShowPrivacy(m_api, this);
    const bool agreed = co_await std::move(answer);
    if (!self)
        co_return;
    m_api->agreePrivacy = agreed;
    m_api->doAgreePrivacy(agreed);
    // Updates the check box with its signals blocked, so its handler does not report the consent a
    // second time.
    rebuild();
}
