/*
 * Walks a user through creating an account or, in recovery mode, setting a new password, as a
 * small state machine: m_step picks the visible page and _nextStep() does the work behind the one
 * button. A press checks the page's input, raises the busy state and awaits the service; steps 1
 * and 2 are left only on success, and showStep() then brings page and button text in line. The
 * requests are coroutines that can outlive the widget, so they look at a QPointer after an await
 * before touching members. showRegistrationDialog() wraps the widget in a dialog and ties its
 * close callback to it.
 */
#include "zo_register.h"

#include "service/zo_api.h"
#include "kit/zo_busy.h"
#include "kit/zo_common_controls.h"
#include "kit/zo_common_dialogs.h"
#include "service/zo_task.h"
#include "kit/zo_common_overlay.h"
#include "kit/zo_dialog_save.h"
#include "kit/zo_progress.h"
#include "gen_l10n/app_localizations.h"
#include "kit/zo_icons.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// The label is shown as placeholder text, so it disappears once something is typed. A secret field
// masks its input and also asks input methods not to predict or keep the text, which the echo mode
// alone does not do.
QLineEdit* field(QWidget* parent, const QString& name, const QString& label, bool secret = false)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    e->setPlaceholderText(label);
    e->setMinimumHeight(34);
    if (secret) {
        e->setEchoMode(QLineEdit::Password);
        e->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhNoPredictiveText | Qt::ImhSensitiveData);
    }
    return e;
}
}  // namespace

RegisterDialog::RegisterDialog(Velnor_API* api, bool recovery, std::function<void()> close, QWidget* parent)
    : QWidget(parent), m_api(api), m_recovery(recovery), m_close(std::move(close))
{
    setObjectName(QStringLiteral("RegisterDialog"));
    auto* column = new QVBoxLayout(this);
    auto* back = new QToolButton(this);
    back->setObjectName(QStringLiteral("back"));
    back->setIcon(zoIcon(ZoIcon::Back));
    back->setAutoRaise(true);
    back->setFocusPolicy(Qt::NoFocus);  // the keyboard starts in the first field
    column->addWidget(back, 0, Qt::AlignLeft);
    auto* title = new QLabel(recovery ? zhen(QStringLiteral("找回密码"), QStringLiteral("Forgot Password"))
                                      : zhen(QStringLiteral("注册用户"), QStringLiteral("Register User")),
                             this);
    QFont tf = title->font();
    tf.setPointSize(16);
    title->setFont(tf);
    column->addWidget(title);

    // The order of the addWidget calls is the order of the steps: showStep() turns m_step into a
    // page index by subtracting one.
    m_steps = new QStackedWidget(this);
    // Step 1: the address and, for a registration, the consent.
    auto* one = new QWidget(m_steps);
    auto* oneLayout = new QVBoxLayout(one);
    m_email = field(one, QStringLiteral("regEmail"), zhen(QStringLiteral("邮箱"), QStringLiteral("Email")));
    oneLayout->addWidget(m_email);
    auto* consentRow = new QHBoxLayout();
    m_consentBox = new QCheckBox(zhen(QStringLiteral("同意"), QStringLiteral("Agree")), one);
    m_consentBox->setObjectName(QStringLiteral("regConsent"));
    m_privacy = new QPushButton(zhen(QStringLiteral("用户隐私协议"), QStringLiteral("User Privacy Policy")), one);
    m_privacy->setObjectName(QStringLiteral("regPrivacy"));
    m_privacy->setFlat(true);
    consentRow->addWidget(m_consentBox);
    consentRow->addWidget(m_privacy);
    consentRow->addStretch();
    oneLayout->addSpacing(10);
    oneLayout->addLayout(consentRow);
    // Recovery hides the consent row, so m_consent stays false there; _nextStep() asks for consent
    // only when m_recovery is false.
    m_consentBox->setVisible(!recovery);
    m_privacy->setVisible(!recovery);
    oneLayout->addStretch();
    m_steps->addWidget(one);
    // Step 2: the code, the nickname (registration) and the new password twice.
    auto* two = new QWidget(m_steps);
    auto* twoLayout = new QVBoxLayout(two);
    // A long address ends in an ellipsis rather than being cut off mid-letter at the edge.
    m_sentTo = new ZoElidedLabel(two);
    m_sentTo->setObjectName(QStringLiteral("regSentTo"));
    m_code = field(two, QStringLiteral("regCode"), zhen(QStringLiteral("验证码"), QStringLiteral("Verification Code")));
    m_nickname = field(two, QStringLiteral("regNickname"), zhen(QStringLiteral("昵称"), QStringLiteral("Nickname")));
    m_password = field(two, QStringLiteral("regPassword"), zhen(QStringLiteral("密码"), QStringLiteral("Password")), true);
    m_confirm = field(two, QStringLiteral("regConfirm"), zhen(QStringLiteral("确认密码"), QStringLiteral("ConfirmPassword")), true);
    // A hidden nickname stays empty, and the completeness test in _nextStep() lets that pass in
    // recovery mode.
    m_nickname->setVisible(!recovery);
    for (QWidget* w : {static_cast<QWidget*>(m_sentTo), static_cast<QWidget*>(m_code), static_cast<QWidget*>(m_nickname),
                       static_cast<QWidget*>(m_password), static_cast<QWidget*>(m_confirm)})
        twoLayout->addWidget(w);
    twoLayout->addStretch();
    m_steps->addWidget(two);
    m_steps->addWidget(new QWidget(m_steps));  // past step 2: only the title and the button
    column->addWidget(m_steps, 1);

    // While busy: a small spinner and what is running.
    m_busyRow = new QWidget(this);
    m_busyRow->setObjectName(QStringLiteral("regBusyRow"));
    auto* busyLayout = new QHBoxLayout(m_busyRow);
    busyLayout->setContentsMargins(0, 10, 0, 0);
    busyLayout->setSpacing(10);
    auto* spinner = new ZoCircularProgress(m_busyRow);
    spinner->setObjectName(QStringLiteral("regBusySpinner"));
    spinner->setFixedSize(15, 15);
    busyLayout->addWidget(spinner);
    m_busyText = new QLabel(m_busyRow);
    m_busyText->setObjectName(QStringLiteral("regBusy"));
    busyLayout->addWidget(m_busyText, 1);
    m_busyRow->hide();
    column->addWidget(m_busyRow);
    m_next = new QPushButton(this);
    m_next->setObjectName(QStringLiteral("regNext"));
    column->addWidget(m_next, 0, Qt::AlignRight);

    // Back also works while a request runs. The request then finds its QPointer null and reports
    // without this widget. The test for m_close matters because calling an empty std::function
    // throws.
    connect(back, &QToolButton::clicked, this, [this] {
        if (m_close)
            m_close();
    });
    // Both the box and m_consent start out false and the flag follows each toggle, so a tick set
    // from code in askPrivacy() reaches m_consent by the same path as a click.
    connect(m_consentBox, &QCheckBox::toggled, this, [this](bool on) { m_consent = on; });
    connect(m_privacy, &QPushButton::clicked, this, [this] {
        if (!m_busy)
            velnor::startTask(askPrivacy(QPointer<RegisterDialog>(this)));
    });
    // One step at a time: the button turns until the step has answered, and the second press of
    // a double click does not press the next step's button.
    zoOnPress(m_next, [this] { return _nextStep(); }, [this] { clearBusy(); });
    // The button has been created without a text; this first call supplies it and selects page 1.
    showStep();
}

// Brings the widgets in line with m_step and has to follow each change of it. The page index is
// capped at the blank third page: step 1 gives 0, step 2 gives 1, and steps 3, 4 and later give 2.
void RegisterDialog::showStep()
{
    m_steps->setCurrentIndex(qMin(m_step, 3) - 1);
    m_next->setText(m_step == 2 ? zhen(QStringLiteral("完成"), QStringLiteral("Complete"))
                                : zhen(QStringLiteral("下一步"), QStringLiteral("Next Step")));
    m_sentTo->setText(zhen(QStringLiteral("注册邮箱:"), QStringLiteral("Registration Email:")) + m_email->text());
}

// Static, with the dialog passed as a QPointer, because the user can close the dialog while the
// policy is open. The pointer is used unchecked up to the first await, so the caller must pass a
// live dialog.
QCoro::Task<> RegisterDialog::askPrivacy(QPointer<RegisterDialog> self)
{
    QCoro::Task<bool> asking = ShowPrivacy(self->m_api, self);
    const bool agreed = co_await std::move(asking);
    // The answer is the consent, unless a request has started meanwhile: the row is closed then.
    if (self && !self->m_busy)
        self->m_consentBox->setChecked(agreed);
}

// Marks a request as running. m_busy is what _nextStep() and the privacy link test; disabling the
// consent controls as well keeps the consent from changing after it was checked.
void RegisterDialog::setBusy(const QString& text)
{
    m_busy = true;
    m_busyText->setText(text);
    m_busyRow->show();
    m_next->setEnabled(false);
    m_consentBox->setEnabled(false);
    m_privacy->setEnabled(false);
}

// Undoes setBusy(). While the dialog lives, _nextStep() has to reach this on each way out that
// follows a setBusy(), or the button would stay disabled. Calling it twice does no harm, since it
// just sets fixed states.
void RegisterDialog::clearBusy()
{
    m_busy = false;
    m_busyRow->hide();
    m_next->setEnabled(true);
    m_consentBox->setEnabled(true);
    m_privacy->setEnabled(true);
}

// The callback runs on Confirm alone; a message dismissed in another way leaves the dialog as it
// is.
void RegisterDialog::message(const QString& title, const QString& text, std::function<void()> after)
{
    ShowMessage(title, text, false, [after = std::move(after)](int result) {
        if (result == MessageResult::Confirm && after)
            after();
    }, this);
}

// Runs the current step. In step 1 it validates the address, asks whether an account exists and
// has the code sent; in step 2 it validates the fields and sends the registration or the reset.
// Input errors return before setBusy(), so they leave nothing to undo.
QCoro::Task<> RegisterDialog::_nextStep()
{
    // The method is public and can be called without the button, so the disabled button is not
    // enough to keep two requests apart.
    if (m_busy)
        co_return;
    QPointer<RegisterDialog> self(this);
    const QString email = m_email->text();
    if (m_step == 1) {
        // A check of the shape only: "abc" is refused, while "a@b" and even "a@" go on to the
        // service.
        if (email.isEmpty() || !email.contains(QLatin1Char('@'))) {
            message(zhen(QStringLiteral("无效的邮箱"), QStringLiteral("Invalid email")),
                    zhen(QStringLiteral("请输入一个合法的邮箱地址"), QStringLiteral("Please enter a valid email address")));
            co_return;
        }
        if (!m_recovery && !m_consent) {
            message(zhen(QStringLiteral("信息"), QStringLiteral("Information")),
                    zhen(QStringLiteral("请同意用户隐私协议"), QStringLiteral("Please agree to the user privacy Agreement")));
            co_return;
        }
        setBusy(zhen(QStringLiteral("检查邮箱是否存在"), QStringLiteral("Check if email exists")));
        // The two modes need opposite answers. Recovery goes on when the account exists,
        // registration when it does not; the other two combinations end in a message and stay on
        // step 1.
        const bool exists = co_await m_api->CheckUserRegExists(email);
        // The dialog may have been deleted during the await, and then even reading m_recovery
        // would touch freed memory.
        if (!self)
            co_return;
        if (m_recovery && !exists) {
            message(zhen(QStringLiteral("找回密码"), QStringLiteral("Forgot Password")),
                    zhen(QStringLiteral("用户不存在"), QStringLiteral("User does not exist")));
            clearBusy();
            co_return;
        }
        if (!m_recovery && exists) {
            message(zhen(QStringLiteral("用户已经存在"), QStringLiteral("User already exists")),
                    zhen(QStringLiteral("邮箱已经被注册用户，请换一个邮箱"),
                         QStringLiteral("Email is already registered by a user, please use another one")));
            clearBusy();
            co_return;
        }
        // The busy state stays up between the two requests and just its text changes, so no press
        // can slip in between them.
        m_busyText->setText(zhen(QStringLiteral("正在发送验证码"), QStringLiteral("Sending verification code")));
        const bool sent = co_await m_api->sendEmailCode(email);
        if (!self)
            co_return;
        // Cleared before the result is looked at, because the button is needed again either way.
        // After a failed sending m_step is still 1, so the next press repeats the check and the
        // sending.
        clearBusy();
        if (!sent) {
            message(zhen(QStringLiteral("发送失败"), QStringLiteral("Failed to send")),
                    zhen(QStringLiteral("发送邮箱验证码失败,请检查网络"),
                         QStringLiteral("Failed to send email verification code, please check network")));
            co_return;
        }
        m_step = 2;
        showStep();
        co_return;
    }
    // m_step goes above 2 once the request has succeeded, so a further press ends here and cannot
    // send the registration a second time.
    if (m_step > 2) {
        ++m_step;
        showStep();
        co_return;
    }

    const QString code = m_code->text(), nickname = m_nickname->text(), password = m_password->text(),
                  confirm = m_confirm->text();
    // Registration needs four filled fields, recovery three. With code, password and confirmation
    // given and no nickname, recovery goes on and registration is stopped.
    const bool complete = !password.isEmpty() && !confirm.isEmpty() && !code.isEmpty() && (m_recovery || !nickname.isEmpty());
    if (!complete) {
        message(zhen(QStringLiteral("信息不完整"), QStringLiteral("Incomplete information")),
                zhen(QStringLiteral("请填写所有必填字段"), QStringLiteral("Please fill in all required fields")));
        co_return;
    }
    // Two empty passwords would compare equal, so this test relies on the completeness test before
    // it.
    if (password != confirm) {
        message(zhen(QStringLiteral("密码不匹配"), QStringLiteral("Passwords do not match")),
                zhen(QStringLiteral("两次输入的密码不一致"), QStringLiteral("The passwords entered twice do not match")));
        co_return;
    }
    // Runs later, when the success message is confirmed. It holds the QPointer rather than this,
    // since the dialog may be gone by then.
    auto closeAll = [self] {
        if (self && self->m_close)
            self->m_close();
    };
    // The two modes differ only in their request and their texts.
    const QString busyText = m_recovery ? zhen(QStringLiteral("正在重置密码"), QStringLiteral("Resetting password"))
                                        : zhen(QStringLiteral("正在注册用户"), QStringLiteral("Registering user"));
    const QString doneTitle = m_recovery ? zhen(QStringLiteral("找回密码"), QStringLiteral("Forgot Password"))
                                         : zhen(QStringLiteral("注册用户"), QStringLiteral("Register User"));
    const QString doneText = m_recovery ? zhen(QStringLiteral("重置密码成功"), QStringLiteral("Password reset successful"))
                                        : zhen(QStringLiteral("注册用户成功"), QStringLiteral("User registered successfully"));
    const QString failTitle = m_recovery ? doneTitle : zhen(QStringLiteral("注册失败"), QStringLiteral("Registration failed"));
    const QString failText = m_recovery ? zhen(QStringLiteral("重置密码失败:"), QStringLiteral("Failed to reset password:"))
                                        : zhen(QStringLiteral("注册用户失败，错误信息:"), QStringLiteral("Failed to register user, error:"));
    setBusy(busyText);
    // Once asked for, the registration runs to its end and says how it went, also when this
    // dialog has been closed meanwhile (Escape, a tap outside, a sign-in): over the window then.
    const ZoTellPlace place(this);
    // The service object is guarded separately from the dialog, as its lastMessage is read after
    // the await. If it is gone, the reason is empty and the failure text ends at its colon.
    const QPointer<Velnor_API> api(m_api);
    QCoro::Task<bool> request = m_recovery ? m_api->recoverPassword(email, password, code)
                                           : m_api->registerUser(email, nickname, password, code);
    const bool ok = co_await std::move(request);
    const QString reason = api ? api->lastMessage : QString();
    // No member may be used in this branch, which is why it calls ShowMessage directly instead of
    // message(). Without a widget left to show it over, the result goes unreported.
    if (!self) {
        if (QWidget* over = place.widget())
            ShowMessage(ok ? doneTitle : failTitle, ok ? doneText : failText + reason, false, {}, over);
        co_return;
    }
    clearBusy();
    if (!ok) {
        message(failTitle, failText + reason);
        co_return;
    }
    // The step moves on before the message opens, so the page behind it no longer offers the
    // fields.
    m_step = 3;
    showStep();
    message(doneTitle, doneText, closeAll);
}

// The dialog is created before its content because the content's close callback needs it. The
// callback goes through a QPointer, so a close request that arrives after the dialog was deleted
// does nothing.
ZoDialog* showRegistrationDialog(QWidget* context, Velnor_API* api, bool recovery)
{
    auto* dialog = new ZoDialog(context, true);
    QPointer<ZoDialog> guard(dialog);
    auto* content = new RegisterDialog(api, recovery, [guard] {
        if (guard)
            guard->finish();
    });
    // A fixed size keeps the dialog from changing its measure as the pages and the busy row come
    // and go.
    content->setFixedSize(420, 480);
    dialog->setContent(content);
    dialog->setDefaultButton(content->nextButton());
    dialog->open();
    return dialog;
}
