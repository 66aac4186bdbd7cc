#include "zo_user_login.h"

#include "service/zo_api.h"
#include "service/zo_common_cipher.h"
#include "service/zo_task.h"
#include "gen_l10n/app_localizations.h"
#include "kit/zo_busy.h"
#include "kit/zo_icons.h"
#include "kit/zo_picture_decode.h"
#include "kit/zo_progress.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
QLineEdit* field(QWidget* parent, const QString& name, ZoIcon icon, const QString& label)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    e->setPlaceholderText(label);
    e->addAction(zoIcon(icon), QLineEdit::LeadingPosition);
    e->setMinimumHeight(36);
    return e;
}
}  // namespace

Zo_User_login::Zo_User_login(Velnor_API* api, LoginCallback login, std::function<void()> close, QWidget* parent)
    : QWidget(parent), m_api(api), m_login(std::move(login)), m_close(std::move(close)), m_http(new BoundedNetworkManager(this))
{
    setObjectName(QStringLiteral("Zo_User_login"));
    auto* column = new QVBoxLayout(this);
    auto* bar = new QHBoxLayout();
    auto* back = new QToolButton(this);
    back->setObjectName(QStringLiteral("back"));
    back->setIcon(zoIcon(ZoIcon::Back));
    back->setAutoRaise(true);
    back->setFocusPolicy(Qt::NoFocus);  // the keyboard starts in the e-mail field
    bar->addWidget(back);
    bar->addStretch();
    column->addLayout(bar);
    auto* title = new QLabel(zhen(QStringLiteral("登录"), QStringLiteral("Login")), this);
    QFont tf = title->font();
    tf.setPointSize(16);
    title->setFont(tf);
    column->addWidget(title);

    m_email = field(this, QStringLiteral("email"), ZoIcon::Person, zhen(QStringLiteral("用户名称"), QStringLiteral("Email address")));
    m_password = field(this, QStringLiteral("password"), ZoIcon::Lock, zhen(QStringLiteral("密码"), QStringLiteral("Password")));
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhNoPredictiveText | Qt::ImhSensitiveData);
    m_captcha = field(this, QStringLiteral("captchaText"), ZoIcon::Lock, zhen(QStringLiteral("验证码"), QStringLiteral("Verification Code")));
    m_captchaImage = new QToolButton(this);
    m_captchaImage->setObjectName(QStringLiteral("captchaImage"));
    m_captchaImage->setFixedSize(130, 50);
    m_captchaImage->setIconSize(QSize(126, 46));
    m_captchaImage->setAutoRaise(true);
    m_captchaImage->setCursor(Qt::PointingHandCursor);
    m_captchaImage->setToolButtonStyle(Qt::ToolButtonTextOnly);
    auto* captchaRow = new QHBoxLayout();
    captchaRow->addWidget(m_captcha, 1);
    captchaRow->addWidget(m_captchaImage);
    column->addWidget(m_email);
    column->addSpacing(8);
    column->addWidget(m_password);
    column->addSpacing(8);
    column->addLayout(captchaRow);
    column->addSpacing(8);

    auto* links = new QHBoxLayout();
    auto* forgot = new QPushButton(zhen(QStringLiteral("找回密码"), QStringLiteral("Forgot Password")), this);
    forgot->setObjectName(QStringLiteral("forgotPassword"));
    forgot->setFlat(true);
    auto* reg = new QPushButton(zhen(QStringLiteral("注册用户"), QStringLiteral("Register User")), this);
    reg->setObjectName(QStringLiteral("registerUser"));
    reg->setFlat(true);
    // Links to other dialogs: a click leaves the keyboard in the field, where it comes back to
    // when the registration closes (the keyboard still reaches them with Tab).
    forgot->setFocusPolicy(Qt::TabFocus);
    reg->setFocusPolicy(Qt::TabFocus);
    links->addWidget(forgot);
    links->addStretch();
    links->addWidget(reg);
    column->addLayout(links);
    column->addSpacing(8);
    m_loginButton = new QPushButton(zhen(QStringLiteral("登录"), QStringLiteral("Login")), this);
    m_loginButton->setObjectName(QStringLiteral("loginButton"));
    m_loginButton->setMinimumHeight(40);
    column->addWidget(m_loginButton);
    column->addSpacing(16);
    // While an attempt runs: a spinner centred over the form.
    m_busy = new ZoCircularProgress(this);
    m_busy->setObjectName(QStringLiteral("loginSpinner"));
    m_busy->hide();
    column->addStretch();

    connect(back, &QToolButton::clicked, this, [this] {
        if (m_close)
            m_close();
    });
    // Enter in any of the fields signs in, as the button does (not while an attempt runs).
    for (QLineEdit* e : {m_email, m_password, m_captcha})
        connect(e, &QLineEdit::returnPressed, this, [this] {
            if (m_loginButton->isEnabled())
                m_loginButton->click();
        });
    connect(m_captchaImage, &QToolButton::clicked, this, &Zo_User_login::renewCaptcha);
    // While a captcha loads the area says so itself, and takes no press.
    zoBusyShowsItself(m_captchaImage);
    connect(forgot, &QPushButton::clicked, this, [this] { emit registerRequested(true); });
    connect(reg, &QPushButton::clicked, this, [this] { emit registerRequested(false); });
    // One attempt at a time: the button turns until the attempt has answered.
    zoOnPress(m_loginButton, [this] { return pressLogin(); }, [this] { endBusy(); });

    _captchaKey = generateRandomString();
    loadCaptcha();
}

void Zo_User_login::renewCaptcha()
{
    if (zoIsBusy(m_captchaImage))
        return;
    _captchaKey = generateRandomString();
    loadCaptcha();
}

void Zo_User_login::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_busy->move((width() - m_busy->width()) / 2, (height() - m_busy->height()) / 2);
}

void Zo_User_login::showCaptchaText(const QString& text)
{
    // The picture of another key never stays beside the key that is sent: until the new
    // picture is there, the area says what it is doing.
    m_captchaImage->setIcon(QIcon());
    m_captchaImage->setToolButtonStyle(Qt::ToolButtonTextOnly);
    m_captchaImage->setText(text);
    m_captchaImage->setToolTip(text);
    m_captchaShown = false;
}

void Zo_User_login::showCaptchaRetry()
{
    // None came, or none that can be shown: a tap asks again.
    showCaptchaText(zhen(QStringLiteral("点击重试"), QStringLiteral("Tap to retry")));
}

void Zo_User_login::loadCaptcha()
{
    if (m_captchaReply)
        m_captchaReply->abort();
    m_captchaLoading.reset();
    showCaptchaText(zhen(QStringLiteral("加载中…"), QStringLiteral("Loading…")));
    m_captchaLoading = std::make_shared<ZoBusyMark>(m_captchaImage);
    // The captcha comes straight from the service host, always over https.
    const QUrl url(QStringLiteral("https://") + m_api->host + QStringLiteral("/backend/captcha?rkey=") + _captchaKey);
    QNetworkReply* reply = m_http->get(QNetworkRequest(url));
    readReplyBodyInPieces(reply, kMaxPictureBytes);
    endStalledReply(reply);
    m_captchaReply = reply;
    const QString key = _captchaKey;
    connect(reply, &QNetworkReply::finished, this, [this, reply, key] {
        reply->deleteLater();
        if (key != _captchaKey)
            return;  // an older image
        if (reply->error() != QNetworkReply::NoError || replyBodyTooLarge(reply)) {
            m_captchaLoading.reset();
            showCaptchaRetry();
            return;
        }
        // Decoded on the pictures' worker to the size of the area; "Loading…" stays until then.
        zoDecodePictureFor(this, takeReplyBody(reply), m_captchaImage->iconSize(), Qt::KeepAspectRatio, [this, key](const QImage& image) {
            if (key != _captchaKey)
                return;  // an older image
            m_captchaLoading.reset();
            if (image.isNull()) {
                showCaptchaRetry();
                return;
            }
            m_captchaImage->setText(QString());
            m_captchaImage->setToolTip(QString());
            m_captchaImage->setToolButtonStyle(Qt::ToolButtonIconOnly);
            m_captchaImage->setIcon(QIcon(QPixmap::fromImage(image)));
            m_captchaShown = true;
        });
    });
}

QCoro::Task<> Zo_User_login::pressLogin()
{
    if (_loginBusy)
        co_return;
    QPointer<Zo_User_login> self(this);
    _loginBusy = true;
    m_loginButton->setEnabled(false);
    m_busy->show();
    m_busy->raise();
    const QString email = m_email->text(), password = m_password->text(), captcha = m_captcha->text(), key = _captchaKey;
    QCoro::Task<> attempt = m_login(email, password, captcha, key);
    co_await std::move(attempt);
    if (self)
        endBusy();
}

void Zo_User_login::endBusy()
{
    _loginBusy = false;
    m_loginButton->setEnabled(true);
    m_busy->hide();
}
