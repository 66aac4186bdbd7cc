#include "zo_unregister_user.h"

#include "service/zo_api.h"
#include "kit/zo_plain_text.h"
#include "kit/zo_common_dialogs.h"
#include "kit/zo_common_page.h"
#include "kit/zo_common_toast.h"
#include "kit/zo_dialog_save.h"
#include "service/zo_globalvar.h"
#include "kit/zo_theme.h"
#include "service/zo_task.h"
#include "gen_l10n/app_localizations.h"
#include "kit/zo_icons.h"
#include "kit/zo_progress.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {
QColor unregisterText()
{
    return zo_theme::theme().text;
}

// A paragraph in a colour of the theme, read again after a change of theme.
QLabel* paragraph(const QString& text, QWidget* parent, QColor (*colour)(), bool centred = false)
{
    auto* l = zoPlain(new QLabel(text, parent));
    l->setWordWrap(true);
    l->setAlignment(centred ? Qt::AlignHCenter : Qt::AlignLeft);
    zo_theme::follow(l, [l, colour] { l->setStyleSheet(QStringLiteral("color:%1;").arg(colour().name())); });
    QFont f = l->font();
    f.setPointSize(11);
    l->setFont(f);
    return l;
}

ZoCircularProgress* smallSpinner(QWidget* parent)
{
    auto* s = new ZoCircularProgress(parent);
    s->setFixedSize(20, 20);
    return s;
}
}  // namespace

QString Velnor_Unregister_User::title()
{
    return zhen(QStringLiteral("注销账户"), QStringLiteral("Cancel Account"));
}

Velnor_Unregister_User::Velnor_Unregister_User(Velnor_API* api, QWidget* parent) : QWidget(parent), m_api(api)
{
    setObjectName(QStringLiteral("Velnor_Unregister_User"));
    const zo_theme_color& c = zo_theme::theme();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* warnings = new QWidget(scroll);
    auto* wl = new QVBoxLayout(warnings);
    wl->setSpacing(16);
    auto* icon = new QLabel(warnings);
    icon->setObjectName(QStringLiteral("warningIcon"));
    icon->setPixmap(zoIcon(ZoIcon::Warning, QColor(Qt::red)).pixmap(64, 64));
    icon->setAlignment(Qt::AlignHCenter);
    wl->addWidget(icon);
    auto* headline = paragraph(zhen(QStringLiteral("注销账户后，数据将无法恢复"), QStringLiteral("After canceling the account, the data cannot be recovered")),
                               warnings, &zo_theme::errorText, true);
    wl->addWidget(headline);
    wl->addSpacing(8);
    const QStringList texts = {
        zhen(QStringLiteral("账户注销是不可恢复的操作，且一旦注销会给您的售后维权及信息查询带来诸多不便，请谨慎操作"),
             QStringLiteral("Account cancellation is an irreversible operation, and once canceled, it will bring many inconveniences to "
                            "your after-sales rights protection and information query, please operate with caution")),
        zhen(QStringLiteral("若您仍要注销，请您确保已经备份相关数据，并已充分阅读、理解并同意以下事项"),
             QStringLiteral("If you still want to cancel, please make sure you have backed up relevant data and have fully read, "
                            "understood and agreed to the following")),
        zhen(QStringLiteral("注销账户将会删除和此账户关联的所有内容"), QStringLiteral("Canceling the account will delete all content associated with this account")),
        zhen(QStringLiteral("* 您的个人资料、历史信息、包括购买订单记录等都将被清空，并且无法恢复"),
             QStringLiteral("* Your personal data, historical information, including purchase order records, etc. will be cleared and "
                            "cannot be recovered")),
        zhen(QStringLiteral("* 您的云端存储的所有数据都将会被删除，并且无法恢复"), QStringLiteral("* All your cloud-stored data will be deleted and cannot be recovered")),
        zhen(QStringLiteral("* 若您存在未使用完毕的增值服务如流量、云存储等服务，则视为主动放弃改增值服务，不予退款"),
             QStringLiteral("* If you have unfinished value-added services such as data traffic, cloud storage, etc., it will be deemed as "
                            "voluntarily giving up the value-added services and no refund will be given")),
    };
    for (const QString& t : texts)
        wl->addWidget(paragraph(t, warnings, &unregisterText));
    wl->addStretch();
    scroll->setWidget(warnings);
    column->addWidget(scroll, 1);

    m_progress = new QWidget(this);
    m_progress->setObjectName(QStringLiteral("cancelProgress"));
    auto* pl = new QVBoxLayout(m_progress);
    pl->setSpacing(16);
    auto addRow = [&](const QString& text, StepRow& row, const QString& name) {
        auto* line = new QHBoxLayout();
        // One place for the step's mark (turning, done or failed), kept when it shows none, so
        // the rows' texts stay in line.
        auto* mark = new QWidget(m_progress);
        mark->setFixedSize(20, 20);
        auto* marks = new QGridLayout(mark);
        marks->setContentsMargins(0, 0, 0, 0);
        row.spinner = smallSpinner(mark);
        row.spinner->setObjectName(name + QStringLiteral("Running"));
        row.done = new QLabel(mark);
        row.done->setObjectName(name + QStringLiteral("Done"));
        row.done->setPixmap(zoIcon(ZoIcon::Check, QColor(0x4CAF50)).pixmap(20, 20));
        row.done->setFixedSize(20, 20);
        row.failed = new QLabel(mark);
        row.failed->setObjectName(name + QStringLiteral("Failed"));
        row.failed->setFixedSize(20, 20);
        for (QWidget* w : {row.spinner, static_cast<QWidget*>(row.done), static_cast<QWidget*>(row.failed)})
            marks->addWidget(w, 0, 0);
        line->addWidget(mark);
        line->addSpacing(8);
        line->addWidget(paragraph(text, m_progress, &unregisterText));
        row.outcome = zoPlain(new QLabel(m_progress));
        row.outcome->setObjectName(name + QStringLiteral("Outcome"));
        line->addSpacing(12);
        line->addWidget(row.outcome);
        line->addStretch(1);
        pl->addLayout(line);
    };
    addRow(zhen(QStringLiteral("正在删除用户历史数据....."), QStringLiteral("Deleting user historical data.....")), m_rows[0],
           QStringLiteral("step1"));
    addRow(zhen(QStringLiteral("正在删除用户运存数据....."), QStringLiteral("Deleting user cloud storage data.....")), m_rows[1],
           QStringLiteral("step2"));
    column->addWidget(m_progress);
    column->addSpacing(24);

    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(16);
    buttons->addStretch();
    m_apply = new QPushButton(this);
    m_apply->setObjectName(QStringLiteral("applyCancellation"));
    m_apply->setFixedSize(300, 40);
    m_apply->setCursor(Qt::PointingHandCursor);
    m_leave = new QPushButton(zhen(QStringLiteral("返回"), QStringLiteral("Back")), this);
    m_leave->setObjectName(QStringLiteral("leaveCancellation"));
    m_leave->setFixedHeight(40);
    m_leave->setMinimumWidth(120);
    m_leave->setCursor(Qt::PointingHandCursor);
    for (QPushButton* b : {m_apply, m_leave})
        zo_theme::follow(b, [b] {
            const zo_theme_color& c = zo_theme::theme();
            b->setStyleSheet(QStringLiteral("QPushButton{background:%1;border:1px solid %2;border-radius:10px;color:%3;padding:0 16px;}")
                                 .arg(c.panel.name(), c.border.name(), c.text.name()));
        });
    auto* inButton = new QHBoxLayout(m_apply);
    inButton->setContentsMargins(12, 0, 12, 0);
    inButton->addStretch();
    m_buttonSpinner = smallSpinner(m_apply);
    m_buttonSpinner->setObjectName(QStringLiteral("applySpinner"));
    inButton->addWidget(m_buttonSpinner);
    inButton->addSpacing(8);
    m_applyLabel = new QLabel(m_apply);
    m_applyLabel->setObjectName(QStringLiteral("applyLabel"));
    m_applyLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    inButton->addWidget(m_applyLabel);
    inButton->addStretch();
    buttons->addWidget(m_apply);
    buttons->addWidget(m_leave);
    buttons->addStretch();
    column->addLayout(buttons);
    connect(m_apply, &QPushButton::clicked, this, [this] {
        velnor::startTask(apply(), this, [this] {
            m_working = false;
            holdPage(false);
            rebuild();
        });
    });
    connect(m_leave, &QPushButton::clicked, this, [this] {
        if (ZoFullPage* page = ZoFullPage::of(this))
            page->goBack();
    });
    // The marks of a failed step follow a switch of theme.
    zo_theme::follow(this, [this] { rebuild(); }, false);
    rebuild();
}

void Velnor_Unregister_User::rebuild()
{
    m_progress->setVisible(m_working || m_stopped);
    const int states[2] = {m_step1, m_step2};
    for (int i = 0; i < 2; ++i) {
        const StepRow& row = m_rows[i];
        const bool failed = states[i] == Failed;
        // A step after the failed one never ran.
        const bool notRun = m_stopped && states[i] == Idle;
        row.spinner->setVisible(states[i] == Running);
        row.done->setVisible(states[i] == Done);
        row.failed->setVisible(failed);
        if (failed)
            row.failed->setPixmap(zoIcon(ZoIcon::Error, zo_theme::errorText()).pixmap(20, 20));
        row.outcome->setVisible(failed || notRun);
        row.outcome->setText(failed ? zhen(QStringLiteral("失败"), QStringLiteral("Failed"))
                                    : zhen(QStringLiteral("未执行"), QStringLiteral("Not run")));
        row.outcome->setStyleSheet(
            QStringLiteral("color:%1;").arg((failed ? zo_theme::errorText() : zo_theme::mutedText()).name()));
    }
    m_buttonSpinner->setVisible(m_working);
    m_applyLabel->setText(m_stopped && !m_working ? zhen(QStringLiteral("重试"), QStringLiteral("Try Again"))
                                                  : zhen(QStringLiteral("申请注销"), QStringLiteral("Apply for Cancellation")));
    m_apply->setEnabled(!m_working);
    m_leave->setVisible(m_stopped && !m_working);
}

void Velnor_Unregister_User::holdPage(bool held)
{
    if (ZoFullPage* page = ZoFullPage::of(this))
        page->holdBack(held ? zhen(QStringLiteral("正在注销账户，请稍候"), QStringLiteral("The account is being cancelled, please wait"))
                            : QString());
}

QCoro::Task<> Velnor_Unregister_User::apply()
{
    if (m_working)
        co_return;
    QPointer<Velnor_Unregister_User> self(this);
    // Trying again goes on with the cancellation already confirmed, from the step that failed.
    if (!m_stopped) {
        const QString title = zhen(QStringLiteral("确认"), QStringLiteral("Confirm"));
        const QString text = zhen(QStringLiteral("确认"), QStringLiteral("Confirm")) +
                             zhen(QStringLiteral("是否确认注销账户，注销后所有数据将无法恢复！"),
                                  QStringLiteral("Are you sure you want to cancel the account? All data cannot be recovered after cancellation!"));
        QCoro::Task<int> question = ShowMessage(title, text, true, {}, this);
        const int answer = co_await std::move(question);
        if (!self || answer != MessageResult::Confirm || m_working)
            co_return;
    }
    QCoro::Task<> running = run();
    co_await std::move(running);
}

QCoro::Task<> Velnor_Unregister_User::run()
{
    // Confirmed, the cancellation runs to its end and says how it ended, whatever becomes of the
    // page meanwhile: half a cancellation left without a word is the one outcome it must not have.
    // Until then the back arrow and Escape leave the page where it is and say why. A step that
    // fails ends it there: the failed step says so, a step after it says it never ran, and the
    // page offers to try again or to leave.
    QPointer<Velnor_Unregister_User> self(this);
    Velnor_API* api = m_api;
    const ZoTellPlace place(this);
    const QString info = zhen(QStringLiteral("信息"), QStringLiteral("Information"));
    auto stop = [self, place, info](int failed, const QString& message) {
        if (self) {
            (failed == 1 ? self->m_step1 : self->m_step2) = Failed;
            if (failed == 1)
                self->m_step2 = Idle;  // never asked for
            self->m_working = false;
            self->m_stopped = true;
            self->holdPage(false);
            self->rebuild();
        }
        ShowMessage(info, message, false, {}, place.widget());
    };
    // Both steps show as under way from the start; one done before stays done.
    const bool recordsDone = m_step1 == Done;
    m_working = true;
    m_step1 = recordsDone ? Done : Running;
    m_step2 = Running;
    rebuild();
    holdPage(true);

    const QString failures[2] = {zhen(QStringLiteral("删除用户历史数据失败"), QStringLiteral("Failed to delete user historical data")),
                                 zhen(QStringLiteral("删除用户云存储数据失败"), QStringLiteral("Failed to delete user cloud storage data"))};
    for (int step = recordsDone ? 2 : 1; step <= 2; ++step) {
        QCoro::Task<bool> deleting = step == 1 ? api->deleteuserdbdata() : api->deleteuserclouddata();
        const bool ok = co_await std::move(deleting);
        if (!ok) {
            stop(step, failures[step - 1]);
            co_return;
        }
        if (self) {
            (step == 1 ? m_step1 : m_step2) = Done;
            rebuild();
        }
    }
    if (self)
        holdPage(false);
    // The account is gone, and its token with it: the sign-in ends here, and the logout that
    // follows has nothing left to tell the service.
    api->forgetSavedSignIn();
    ZoFullPage::popToRoot(place.widget());
    if (api->onLogout)
        co_await api->onLogout(false, nullptr);
    if (QWidget* over = place.widget())
        ShowToast(zhen(QStringLiteral("账户已注销"), QStringLiteral("The account has been cancelled")), over);
}
