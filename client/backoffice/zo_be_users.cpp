/*
 * Runs the users page: a searchable table loaded page by page, with a top-up, a detail view and a
 * developer switch for each user. The constructor hands build the action labels and two callbacks,
 * getUserData for loading a page and onAction for a pressed row button. Loading sends the search
 * text along and reads the result from the API's userList and userCount. The top-up and the
 * developer switch wait for the service, so they guard against the page being destroyed meanwhile;
 * a finished top-up can have the table load its current page again.
 */
#include "zo_be_users.h"

#include "shop/zo_orders.h"
#include "backoffice/zo_be_user_detail.h"
#include "backoffice/zo_be_form.h"
#include "service/zo_api.h"
#include "kit/zo_busy.h"
#include "kit/zo_dialog_save.h"
#include "kit/zo_common_controls.h"
#include "kit/zo_common_dialogs.h"
#include "kit/zo_common_overlay.h"
#include "kit/zo_common_toast.h"
#include "service/zo_globalvar.h"
#include "service/zo_log.h"
#include "gen_l10n/app_localizations.h"
#include "kit/zo_be_table.h"

#include <QLineEdit>

using velnor::print;

namespace {

// An integer cell of a table row (numbers and numeric texts), 0 otherwise.
qint64 intCell(const Json& row, const char* key)
{
    auto it = row.find(key);
    if (it == row.end())
        return 0;
    if (it->is_number())
        return it->get<qint64>();
    // Text must be a whole number: "120" gives 120, but "1.5" gives 0, whereas the JSON number 1.5
    // is cut to 1.
    if (it->is_string())
        return toQString(it->get<std::string>()).toLongLong();
    return 0;
}

}  // namespace

Json Velnor_Backend_Users::columns()
{
    return Json::array({
        zo_be_form::tableColumn(QStringLiteral("用户标识"), QStringLiteral("User ID"), "username", 200),
        zo_be_form::tableColumn(QStringLiteral("用户昵称"), QStringLiteral("User Nickname"), "wechat_nickname", 200),
        zo_be_form::tableColumn(QStringLiteral("总可用AI豆"), QStringLiteral("Total Available AI Coins"), "alltoken", 200),
        zo_be_form::tableColumn(QStringLiteral("已用AI豆"), QStringLiteral("Used AI Coins"), "usagetoken", 200),
        zo_be_form::tableColumn(QStringLiteral("绑定设备数量"), QStringLiteral("Number of Bound Devices"), "device_count", 80),
        zo_be_form::tableColumn(QStringLiteral("操作"), QStringLiteral("Operation"), "operator", 400),
    });
}

// onAction tells the actions apart by their position in this list, so reordering it without
// changing onAction would run the wrong action.
QStringList Velnor_Backend_Users::actionLabels()
{
    return {zhen(QStringLiteral("AI豆充值"), QStringLiteral("AI Bean Recharge")),
            zhen(QStringLiteral("用户详情"), QStringLiteral("User Details")),
            zhen(QStringLiteral("启用开发者"), QStringLiteral("Enable Developer"))};
}

Json Velnor_Backend_Users::tableRows(const Json& users, const Json& columns)
{
    return zo_be_page_kit::positionalRows(users, columns, nullptr);
}

Velnor_Backend_Users::Velnor_Backend_Users(Velnor_API* api, QWidget* parent) : Velnor_BackendTablePage(api, columns(), parent)
{
    setObjectName(QStringLiteral("Velnor_Backend_Users"));
    build(zhen(QStringLiteral("用户管理"), QStringLiteral("User Management")),
          zhen(QStringLiteral("输入用户昵称/设备ID"), QStringLiteral("Enter User Nickname/Device ID")), 48, actionLabels(),
          [this](const QString& label, const Json& row) { onAction(label, row); },
          [this](int page, Velnor_table_display*) { return getUserData(page); });
    connect(m_search, &QLineEdit::returnPressed, this, &Velnor_Backend_Users::search);
}

QCoro::Task<Json> Velnor_Backend_Users::getUserData(int page)
{
    QPointer<Velnor_Backend_Users> self(this);
    Velnor_API* api = m_api;
    // The search text is read anew for each page and before the wait, so turning pages keeps to
    // what the field holds at that moment.
    const QString idlike = m_search->text();
    const bool ok = co_await api->getuserlist(idlike, page);
    // Tested before the result, because the failure toast below needs a living page to appear on.
    if (!self)
        co_return zo_be_page_kit::failedPage();
    if (!ok) {
        // A refusal (a dealer outside the operator's scope) or a lost connection: say so. The
        // client prints the reason; it leaves none for the page.
        ShowToast(zhen(QStringLiteral("加载用户列表失败"), QStringLiteral("Failed to load the user list")), this);
        co_return zo_be_page_kit::failedPage();
    }
    print(QStringLiteral("setpage callback --- %1").arg(page));
    // userList holds only the requested page, so the total count goes along with the rows.
    co_return loaded(page, tableRows(api->userList, m_columns), api->userCount);
}

void Velnor_Backend_Users::onAction(const QString& label, const Json& row)
{
    // A label that matches none of the three does nothing. The developer action is started without
    // waiting for it, so this handler returns while the question is still open.
    const QStringList labels = actionLabels();
    if (label == labels[0])
        openTopUp(row);
    else if (label == labels[1])
        openDetails(row);
    else if (label == labels[2])
        enableDeveloper(jsonString(row, "username"));
}

ZoDialog* Velnor_Backend_Users::openTopUp(const Json& row)
{
    const QString user = jsonString(row, "username");
    auto* shop = new Zo_ChatOrders(m_api, true, user);
    QPointer<ZoDialog> dialog =
        zo_be_page_kit::openContentDialog(this, QStringLiteral("topUpDialog"), shop, {600, 900}, QStringLiteral("topUpCancel"));
    // The callback is stored in the shop widget and runs long after this function returns, so it
    // holds page, dialog and shop weakly. The user name is copied at opening, so a reload of the
    // table can't turn the top-up to another user.
    QPointer<Velnor_Backend_Users> self(this);
    QPointer<Zo_ChatOrders> shown(shop);
    // The dialog stays open until the service has taken the top-up; a refusal is shown over it.
    shop->onGive = [self, dialog, shown, user](const GiveResult& r) {
        print(QStringLiteral("give result: confirm %1, product %2, device \"%3\"")
                  .arg(r.confirm ? "true" : "false")
                  .arg(r.productid)
                  .arg(r.devid));
        // Nothing is sent without a confirmation or once the page or the shop is gone; the shop is
        // needed for its buy button.
        if (!self || !r.confirm || !shown)
            return;
        self->giveTokens(user, r.productid, r.devid, zoDialogSave(dialog, shown->buyButton(), self));
    };
    return dialog;
}

// The arguments are taken by value because the coroutine goes on after its caller has returned,
// when references would dangle.
QCoro::Task<> Velnor_Backend_Users::giveTokens(QString user, int productid, QString devid, ZoDialogSave sending)
{
    Velnor_API* api = m_api;
    // The reload may come after the page is closed, so the table is held weakly and the reload is
    // skipped if it is gone.
    QPointer<Velnor_table_display> table(m_table);
    sending.send = [api, user, productid, devid] { return api->addusertokens(user, productid, devid); };
    // The page on screen again, with the new figures; it stays the current page.
    sending.rebuild = [table] {
        if (table)
            table->setPage(table->page());
    };
    sending.saved = zhen(QStringLiteral("充值AI豆成功"), QStringLiteral("AI Coins recharged successfully"));
    sending.savedOnlyWhenLeft = true;
    sending.failed = zhen(QStringLiteral("充值AI豆失败"), QStringLiteral("Failed to recharge AI Coins"));
    // Moves the save out, so the request, the reload and both messages have to be set above.
    QCoro::Task<bool> saving = zoSave(std::move(sending));
    co_await std::move(saving);
}

ZoDialog* Velnor_Backend_Users::openDetails(const Json& row)
{
    // No request is made for the header: name and figures come from the row already loaded.
    // intCell is used because a figure may be a number or text.
    auto* detail = new Velnor_BackendUserDetail(m_api, jsonString(row, "username"), jsonString(row, "wechat_nickname"),
                                                intCell(row, "alltoken"), intCell(row, "usagetoken"));
    return zo_be_page_kit::openContentDialog(this, QStringLiteral("userDetailDialog"), detail, {900, 800},
                                             QStringLiteral("detailCancel"));
}

QCoro::Task<> Velnor_Backend_Users::enableDeveloper(QString user)
{
    // The row's button turns from the Confirm until the service has answered.
    QPointer<QWidget> control = table()->pressedAction();
    // A second press is ignored while the first request for this button is still running.
    if (zoIsBusy(control))
        co_return;
    QPointer<Velnor_Backend_Users> self(this);
    Velnor_API* api = m_api;
    const QString title = zhen(QStringLiteral("启用开发者"), QStringLiteral("Enable Developer"));
    const QString question = zhen(QStringLiteral("为用户 %1 启用开发者功能？"), QStringLiteral("Enable the developer features for %1?")).arg(user);
    std::function<void(int)> noCallback;
    QCoro::Task<int> asking = ShowMessage(title, question, true, noCallback, this);
    const int answer = co_await std::move(asking);
    // All conditions are checked again because the question can stay open for any length of time.
    // The page may have closed, or a second question on the same button may have been confirmed
    // first.
    if (!self || answer != MessageResult::Confirm || zoIsBusy(control))
        co_return;
    // Lives until the coroutine ends, so the mark covers the whole wait and also the early return
    // after it.
    const ZoBusyMark busy(control);
    const Json data = co_await api->enabledeveloper(user);
    if (!self)
        co_return;
    auto result = data.find("result");
    // An empty reply is a failure. Otherwise a missing "result", true or a number other than 0
    // counts as success: {"id":5} and {"result":1} succeed, while {"result":0} and {"result":"ok"}
    // fail.
    const bool ok = !data.empty() && (result == data.end() || (result->is_boolean() && result->get<bool>()) ||
                                      (result->is_number() && result->get<double>() != 0));
    if (ok)
        ShowMessage(zhen(QStringLiteral("信息"), QStringLiteral("Information")),
                    zhen(QStringLiteral("已为用户 %1 启用开发者功能"), QStringLiteral("The developer features are enabled for %1")).arg(user),
                    false, {}, this);
    else
        ShowMessage(zhen(QStringLiteral("错误"), QStringLiteral("Error")),
                    zhen(QStringLiteral("为用户 %1 启用开发者功能失败"), QStringLiteral("Failed to enable the developer features for %1")).arg(user),
                    false, {}, this);
}
