#include "zo_web.h"

#include "kit/zo_common_overlay.h"
#include "service/zo_globalvar.h"
#include "zo_theme.h"
#include "service/zo_log.h"
#include "gen_l10n/app_localizations.h"
#include "velnor/plugin_registry.h"
#include "velnor/url_launcher.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

using velnor::print;

namespace {
int g_webLoadTimeoutMs = 120000;
}  // namespace

void Zo_Web::setLoadTimeout(int ms)
{
    g_webLoadTimeoutMs = ms;
}

Zo_Web::Zo_Web(const QString& content, std::function<void(const QString&)> onUrlChanged, QWidget* parent,
               std::function<bool(const QUrl&)> acceptNavigation)
    : QWidget(parent), m_content(content), m_onUrlChanged(std::move(onUrlChanged)), m_acceptNavigation(std::move(acceptNavigation))
{
    setObjectName(QStringLiteral("zo_web"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_loadingBar = new QProgressBar(this);
    m_loadingBar->setObjectName(QStringLiteral("loadingBar"));
    // Not the style's busy bar: that one asks for a frame of the whole window sixty times a
    // second, and a window drawn through OpenGL in software (the web engine's views need
    // OpenGL) spends the engine's start and the page's load on those frames. Its chunk moves with
    // the loading surface instead, a few frames a second.
    m_loadingBar->setRange(0, 100);
    m_loadingBar->setTextVisible(false);
    m_loadingBar->setFixedHeight(3);
    m_loadingBar->hide();
    m_loadingSurface = new Zo_WebLoading(this);
    m_loadingSurface->hide();
    connect(m_loadingSurface, &Zo_WebLoading::stepped, m_loadingBar, [this](int phase) {
        // A progress bar repaints at once on a new value, a frame of its own: drawn with the
        // surface's next frame instead, a step costs one frame.
        m_loadingBar->setUpdatesEnabled(false);
        m_loadingBar->setValue((phase * 5) % 101);
        m_loadingBar->setUpdatesEnabled(true);
    });
    m_failure = new Zo_WebFailure(this);
    m_failure->hide();
    connect(m_failure, &Zo_WebFailure::tryAgain, this, &Zo_Web::reload);
    connect(m_failure, &Zo_WebFailure::openInBrowser, this, &Zo_Web::openInBrowser);
    m_loadClock = new QTimer(this);
    m_loadClock->setSingleShot(true);
    connect(m_loadClock, &QTimer::timeout, this, [this] { fail(QStringLiteral("timeout")); });
    initPlatformState();
}

Zo_Web::~Zo_Web() = default;

void Zo_Web::reload()
{
    // The view and its page go with their controller; a new one loads the content.
    m_controller.reset();
    m_failure->hide();
    initPlatformState();
}

void Zo_Web::offerBrowser()
{
    m_failure->browserButton()->setVisible(isUrl(m_content));
}

void Zo_Web::openInBrowser()
{
    auto* launcher = velnor::PluginRegistry::instance().get<velnor::UrlLauncher>(velnor::plugin_keys::UrlLauncher);
    if (!launcher || !launcher->launchUrl(QUrl(m_content)))
        showAddress();
    if (m_shownOutside)
        return;
    m_shownOutside = true;
    emit outsideShown();
}

// No browser took the page: its address, for the user to open it elsewhere, whole in a field of
// its own (selected, as it is copied) rather than in the message's text, whose long runs take
// break chances that a copy would carry into the address.
void Zo_Web::showAddress()
{
    auto* dialog = new ZoDialog(this);
    dialog->setTitle(zhen(QStringLiteral("信息"), QStringLiteral("Information")), ZoDialog::TitleIcon::Information);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    auto* text = new QLabel(zhen(QStringLiteral("无法打开浏览器，请在浏览器中访问："), QStringLiteral("The browser could not be opened. Please visit:")));
    text->setObjectName(QStringLiteral("message"));
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    column->addWidget(text);
    auto* address = new QLineEdit(m_content);
    address->setObjectName(QStringLiteral("pageAddress"));
    address->setReadOnly(true);
    address->setMinimumWidth(320);
    column->addWidget(address);
    dialog->setContent(content);
    dialog->setDefaultButton(dialog->addButton(zhen(QStringLiteral("确定"), QStringLiteral("Confirm")), QStringLiteral("confirm"),
                                               [dialog] { dialog->finish(); }));
    dialog->open();
    address->setCursorPosition(0);
    address->selectAll();
}

void Zo_Web::initPlatformState()
{
    // A new load: whatever the new controller tells from here on (at once included) counts.
    m_loadStarted = false;
    setState(State::Loading);
    auto* platform = velnor::PluginRegistry::instance().get<velnor::WebView>(velnor::plugin_keys::WebView);
    if (!platform) {
        fail(QStringLiteral("unavailable"));
        showSetupError(QStringLiteral("unavailable"), QStringLiteral("no web view on this platform"));
        return;
    }
    try {
        m_controller = platform->createController(this);
        m_controller->onUrlChanged = [this](const QUrl& url) {
            if (m_state == State::Loading && m_loadClock->isActive())
                m_loadClock->start(g_webLoadTimeoutMs);  // the load goes on
            // URLs may carry sign-in codes: they are handed on, never printed.
            if (m_onUrlChanged)
                m_onUrlChanged(url.toString());
        };
        m_controller->onLoadingChanged = [this](bool loading) {
            // The engine runs and the page's load has begun: from now on it has its time.
            m_loadStarted = m_loadStarted || loading;
            setLoading(loading);
        };
        // The page went after it was set up (its engine or its process ended, or it drew
        // nothing): the failure shows where it was, with a way to load it again.
        m_controller->onPageLost = [this](const QString& code, const QString&) { fail(code); };
        m_controller->acceptNavigation = m_acceptNavigation;
        m_controller->onPermissionRequested = [this](const velnor::WebPermissionRequest& r,
                                                     std::function<void(velnor::WebPermissionDecision)> answer) {
            _onPermissionRequested(r, std::move(answer));
        };
        // An engine that starts after the first frame reports a failed start here.
        m_controller->onSetupFailed = [this](const QString& code, const QString& message) {
            fail(code);
            showSetupError(code, message);
        };
        m_controller->initialize();
        if (QWidget* view = m_controller->widget()) {
            layout()->addWidget(view);
            m_loadingBar->raise();
        }
        m_controller->setBackgroundColor(QColor(0, 0, 0, 0));
        m_controller->setPopupWindowPolicy(velnor::PopupWindowPolicy::Deny);
        if (isUrl(m_content))
            m_controller->loadUrl(QUrl(m_content));
        else
            m_controller->loadHtml(m_content);
        // The engine reports the load only once its page process runs, which can take seconds on
        // a first page (the engine itself starts only after the view's first frame): the bar
        // shows from the request on.
        setLoading(true);
    } catch (const velnor::WebViewError& e) {
        fail(e.code());
        showSetupError(e.code(), QString::fromUtf8(e.what()));
    }
}

void Zo_Web::setLoading(bool loading)
{
    if (m_state == State::Failed)
        return;  // a failed view shows its failure until it is loaded again
    m_loading = loading;
    // The surface hides the view until its page has loaded: before that the view shows nothing
    // of the page (blank while the engine starts, or the last frame of a view used before).
    m_loadingSurface->setVisible(loading);
    m_loadingBar->setVisible(loading);
    if (loading) {
        m_loadingSurface->raise();
        m_loadingBar->raise();
        if (isVisible() && m_loadStarted)
            m_loadClock->start(g_webLoadTimeoutMs);
    } else {
        m_loadClock->stop();
    }
    setState(loading ? State::Loading : State::Shown);
}

void Zo_Web::fail(const QString& code)
{
    if (m_state == State::Failed)
        return;
    print(QStringLiteral("web view shows no page: %1").arg(code));
    m_loading = false;
    m_loadClock->stop();
    m_loadingSurface->hide();
    m_loadingBar->hide();
    m_failure->setGeometry(rect());
    m_failure->show();
    m_failure->raise();
    setState(State::Failed);
}

void Zo_Web::setState(State state)
{
    if (state == m_state)
        return;
    m_state = state;
    emit stateChanged();
}

void Zo_Web::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_loadingBar->setGeometry(0, 0, width(), m_loadingBar->height());
    m_loadingSurface->setGeometry(rect());
    m_failure->setGeometry(rect());
}

// The time-out counts from the start of the page's load (the engine's own start, seconds on a
// busy machine, is not counted: an engine that fails to start says so), and only while the load
// is on screen: a view out of sight (a page of a pager, a screen beneath another) may be held.
void Zo_Web::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_state == State::Loading && m_loading && m_loadStarted)
        m_loadClock->start(g_webLoadTimeoutMs);
}

void Zo_Web::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_loadClock->stop();
}

Zo_WebFailure::Zo_WebFailure(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("failureSurface"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    column->addStretch();
    m_message = new QLabel(zhen(QStringLiteral("页面未能显示"), QStringLiteral("The page could not be shown")), this);
    m_message->setObjectName(QStringLiteral("failureMessage"));
    m_message->setTextFormat(Qt::PlainText);
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    column->addWidget(m_message);
    m_tryAgain = new QPushButton(zhen(QStringLiteral("重试"), QStringLiteral("Try again")), this);
    m_tryAgain->setObjectName(QStringLiteral("tryAgain"));
    m_tryAgain->setAutoDefault(false);
    column->addWidget(m_tryAgain, 0, Qt::AlignHCenter);
    m_browser = new QPushButton(zhen(QStringLiteral("在浏览器中打开"), QStringLiteral("Open in browser")), this);
    m_browser->setObjectName(QStringLiteral("openInBrowser"));
    m_browser->setAutoDefault(false);
    m_browser->hide();
    column->addWidget(m_browser, 0, Qt::AlignHCenter);
    column->addStretch();
    connect(m_tryAgain, &QPushButton::clicked, this, &Zo_WebFailure::tryAgain);
    connect(m_browser, &QPushButton::clicked, this, &Zo_WebFailure::openInBrowser);
}

void Zo_WebFailure::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), zo_theme::theme().panel);
}

Zo_WebLoading::Zo_WebLoading(QWidget* parent) : QWidget(parent), m_timer(new QTimer(this))
{
    setObjectName(QStringLiteral("loadingSurface"));
    // Not marked opaque: what lies below still paints (the holder's first frame starts the
    // engine, and the engine's view draws its page meanwhile), only hidden until the load ends.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_timer->setInterval(kStepMs);
    connect(m_timer, &QTimer::timeout, this, [this] {
        ++m_phase;
        update(dotsRect());
        emit stepped(m_phase);
    });
}

namespace {
constexpr int kLoadingDots = 3;
constexpr double kLoadingDotRadius = 6;
constexpr double kLoadingDotGap = 22;
}  // namespace

QRect Zo_WebLoading::dotsRect() const
{
    // The dots at their largest, with a pixel to spare for the antialiasing.
    const int halfWidth = int(std::ceil(kLoadingDotGap * (kLoadingDots - 1) / 2 + kLoadingDotRadius * 1.2)) + 2;
    const int halfHeight = int(std::ceil(kLoadingDotRadius * 1.2)) + 2;
    const QPoint centre = QRectF(rect()).center().toPoint();
    return QRect(centre.x() - halfWidth, centre.y() - halfHeight, 2 * halfWidth, 2 * halfHeight);
}

void Zo_WebLoading::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_timer->start();
}

void Zo_WebLoading::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_timer->stop();
}

void Zo_WebLoading::paintEvent(QPaintEvent*)
{
    const zo_theme_color& c = zo_theme::theme();
    QPainter painter(this);
    painter.fillRect(rect(), c.panel);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // Three dots in the middle; a wave of size and strength runs through them, one cycle a second.
    constexpr int kDots = kLoadingDots;
    constexpr double kRadius = kLoadingDotRadius;
    constexpr double kGap = kLoadingDotGap;
    const QPointF centre = QRectF(rect()).center();
    for (int i = 0; i < kDots; ++i) {
        const double t = std::fmod(m_phase * (kStepMs / 1000.0) - i * 0.15 + 1.0, 1.0);  // 0..1 through the cycle
        const double lift = t < 0.5 ? std::sin(t * 2 * M_PI) * 0.5 + 0.5 : 0.5;
        QColor dot = zo_theme::accentText();
        dot.setAlphaF(0.35 + 0.65 * lift);
        painter.setBrush(dot);
        const double r = kRadius * (0.7 + 0.5 * lift);
        painter.drawEllipse(QPointF(centre.x() + (i - 1) * kGap, centre.y()), r, r);
    }
}

void Zo_Web::showSetupError(const QString& code, const QString& message)
{
    print(QStringLiteral("web view set-up failed: %1").arg(code));
    QPointer<Zo_Web> self(this);
    QTimer::singleShot(0, this, [self, code, message] {
        if (!self)
            return;
        auto* dialog = new ZoDialog(self);
        dialog->setTitle(QStringLiteral("Error"));
        auto* text = new QLabel(QStringLiteral("Code: ") + code + QLatin1Char('\n') + QStringLiteral("Message: ") + message);
        text->setObjectName(QStringLiteral("message"));
        text->setTextFormat(Qt::PlainText);
        text->setWordWrap(true);
        dialog->setContent(text);
        dialog->setDefaultButton(dialog->addButton(QStringLiteral("Continue"), QStringLiteral("continue"), [dialog] { dialog->finish(); }));
        dialog->open();
    });
}

void Zo_Web::_onPermissionRequested(const velnor::WebPermissionRequest& request,
                                    std::function<void(velnor::WebPermissionDecision)> answer)
{
    using velnor::WebPermissionDecision;
    auto* dialog = new ZoDialog(this);
    dialog->setTitle(QStringLiteral("WebView permission requested"));
    // The asking page is named, so the user knows who wants the device.
    const QString origin = request.origin.adjusted(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery |
                                                   QUrl::RemoveFragment)
                               .toString();
    auto* text = new QLabel(QStringLiteral("WebView has requested permission '") +
                            velnor::webPermissionKindName(request.kind) + QStringLiteral("'\n") +
                            zhen(QStringLiteral("请求来自："), QStringLiteral("Requested by: ")) + origin);
    text->setObjectName(QStringLiteral("message"));
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    dialog->setContent(text);
    auto shared = std::make_shared<std::function<void(WebPermissionDecision)>>(std::move(answer));
    dialog->addButton(QStringLiteral("Deny"), QStringLiteral("deny"),
                      [dialog, shared] { dialog->finish([shared] { (*shared)(WebPermissionDecision::Deny); }); });
    dialog->addButton(QStringLiteral("Allow"), QStringLiteral("allow"),
                      [dialog, shared] { dialog->finish([shared] { (*shared)(WebPermissionDecision::Allow); }); });
    dialog->onDismiss = [shared] { (*shared)(WebPermissionDecision::None); };
    dialog->open();
}

QString Zo_ChatPrivacy::privacyUrl()
{
    const QString site = velnor::website();
    if (g_uiLanguage == QLatin1String("zh"))
        return site + QStringLiteral("/privacy.html");
    return site + QStringLiteral("/privacy_") + g_uiLanguage + QStringLiteral(".html");
}

Zo_ChatPrivacy::Zo_ChatPrivacy(Velnor_API* api, bool withTitleBar, QWidget* parent) : QWidget(parent)
{
    Q_UNUSED(api);
    setObjectName(QStringLiteral("zo_chat_privacy"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (withTitleBar) {
        const zo_theme_color& c = zo_theme::theme();
        auto* bar = new QLabel(zhen(QStringLiteral("用户隐私协议"), QStringLiteral("User Privacy Policy")), this);
        bar->setObjectName(QStringLiteral("titleBar"));
        bar->setContentsMargins(16, 12, 16, 12);
        bar->setStyleSheet(QStringLiteral("background: %1; color: %2;").arg(c.background.name(), c.text.name()));
        layout->addWidget(bar);
    }
    auto* body = new QVBoxLayout();
    body->setContentsMargins(8, 8, 8, 8);
    m_web = new Zo_Web(privacyUrl(), {}, this);
    m_web->offerBrowser();
    connect(m_web, &Zo_Web::stateChanged, this, &Zo_ChatPrivacy::readableChanged);
    connect(m_web, &Zo_Web::outsideShown, this, &Zo_ChatPrivacy::readableChanged);
    body->addWidget(m_web);
    layout->addLayout(body, 1);
}

bool Zo_ChatPrivacy::policyReadable() const
{
    return m_web->state() == Zo_Web::State::Shown || m_web->shownOutside();
}

