/*
 * Lets the user pick one plugin or flow from two combo boxes behind tabs and hands the chosen
 * entry to a waiting coroutine. The boxes hold just a display name and a key for each entry; the
 * entries stay in the API client's lists, which are requested when empty, and chosen() looks the
 * key up there again. selectAction() puts the picker in a dialog and waits until Confirm, Cancel,
 * a dismissal or the dialog's destruction supplies a result.
 */
#include "zo_add_actions.h"

#include "service/zo_api.h"
#include "kit/zo_common_overlay.h"
#include "service/zo_task.h"
#include "gen_l10n/app_localizations.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>

namespace zo_add_actions_detail {

// The id an entry is told apart by (plugins by "id"; flows by "callid", their key on the service).
Json entryKey(const Json& entry, bool plugin)
{
    if (!entry.is_object())
        return Json();
    // A flow without "callid" falls back to its "id"; an entry with neither gives null. Callers
    // compare the dumped JSON, so the number 7 and the string "7" stay different keys.
    return entry.value(plugin ? "id" : "callid", entry.value("id", Json()));
}

}  // namespace zo_add_actions_detail

using zo_add_actions_detail::entryKey;

Velnor_Select_Actions::Velnor_Select_Actions(Velnor_API* api, QWidget* parent) : QWidget(parent), m_api(api)
{
    setObjectName(QStringLiteral("Velnor_Select_Actions"));
    setFixedSize(640, 150);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    m_tabs = new QTabBar(this);
    m_tabs->setObjectName(QStringLiteral("actionTabs"));
    m_tabs->setFocusPolicy(Qt::NoFocus);
    m_tabs->addTab(zhen(QStringLiteral("API插件"), QStringLiteral("API Plugin")));
    m_tabs->addTab(QStringLiteral("Flow"));
    column->addWidget(m_tabs);
    auto* pages = new QStackedWidget(this);
    m_plugins = new QComboBox(pages);
    m_plugins->setObjectName(QStringLiteral("pluginChoice"));
    m_flows = new QComboBox(pages);
    m_flows->setObjectName(QStringLiteral("flowChoice"));
    pages->addWidget(m_plugins);
    pages->addWidget(m_flows);
    column->addWidget(pages);
    // Tab and page share one index, so both must be added in the same order, plugins first. The
    // tabs exist before this connection, so the starting state comes from m_pluginTabActive's
    // initial true.
    connect(m_tabs, &QTabBar::currentChanged, this, [this, pages](int index) {
        m_pluginTabActive = index == 0;
        pages->setCurrentIndex(index);
    });
    column->addSpacing(16);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch();
    auto* confirm = new QPushButton(zhen(QStringLiteral("确定"), QStringLiteral("Confirm")), this);
    confirm->setObjectName(QStringLiteral("confirm"));
    confirm->setFlat(true);
    auto* cancel = new QPushButton(zhen(QStringLiteral("取消"), QStringLiteral("Cancel")), this);
    // selectAction() finds the button by this name; change both together.
    cancel->setObjectName(QStringLiteral("cancel"));
    cancel->setFlat(true);
    connect(confirm, &QPushButton::clicked, this, [this] { emit finished(chosen()); });
    connect(cancel, &QPushButton::clicked, this, [this] { emit finished(Json::object()); });
    buttons->addWidget(confirm);
    buttons->addWidget(cancel);
    column->addLayout(buttons);
    column->addStretch();
    rebuild();
    velnor::startTask(init());
}

QCoro::Task<> Velnor_Select_Actions::init()
{
    // Only a list that holds nothing is asked for: one loaded before is offered as it is.
    QPointer<Velnor_Select_Actions> self(this);
    Velnor_API* api = m_api;
    m_loading = true;
    const QString own;
    if (api->pluginList.empty()) {
        co_await api->getpluginlist(own);
        // The widget may be deleted while the request runs, so its members may be touched after a
        // co_await only if self still points to it.
        if (!self)
            co_return;
    }
    if (api->flowList.empty()) {
        co_await api->getflowlist(own);
        if (!self)
            co_return;
    }
    m_loading = false;
    rebuild();
}

void Velnor_Select_Actions::fill(QComboBox* box, const Json& list, const char* nameKey, const QString& placeholder)
{
    const bool plugin = box == m_plugins;
    // The selection is kept by the entry's id, so equal names stay apart.
    const QVariant keep = box->currentData();
    box->clear();
    int index = 0;
    for (const Json& entry : list) {
        if (!entry.is_object())
            continue;
        box->addItem(jsonValueText(entry, nameKey), QString::fromStdString(entryKey(entry, plugin).dump()));
        ++index;
    }
    if (index == 0) {
        // The placeholder carries no data, which is how chosen() tells it from a real entry and
        // answers with an empty map.
        box->addItem(placeholder);
        box->setCurrentIndex(0);
        return;
    }
    // The old key was read before clear() dropped it. If the kept entry has moved from row 0 to
    // row 2, row 2 is selected; if it is gone, row 0 is.
    const int kept = keep.isValid() ? box->findData(keep) : -1;
    box->setCurrentIndex(kept >= 0 ? kept : 0);
}

void Velnor_Select_Actions::rebuild()
{
    fill(m_plugins, m_api->pluginList, "name_of_human", zhen(QStringLiteral("没有API插件"), QStringLiteral("No API plugins")));
    fill(m_flows, m_api->flowList, "name", zhen(QStringLiteral("没有flow"), QStringLiteral("No flows")));
}

Json Velnor_Select_Actions::chosen() const
{
    const bool plugin = m_pluginTabActive;
    const QComboBox* box = plugin ? m_plugins : m_flows;
    const QVariant key = box->currentData();
    if (!key.isValid())
        return Json::object();
    const Json& list = plugin ? m_api->pluginList : m_api->flowList;
    // Searched by key because rows and list positions can differ: fill() skips entries that are
    // not objects, so in [null, A, B] A is row 0 but list index 1.
    for (const Json& entry : list)
        if (entry.is_object() && QString::fromStdString(entryKey(entry, plugin).dump()) == key.toString())
            return entry;
    return Json::object();
}

QCoro::Task<Json> selectAction(Velnor_API* api, QWidget* context)
{
    auto* dialog = new ZoDialog(context, false);
    dialog->setObjectName(QStringLiteral("selectActionDialog"));
    dialog->setTitle(zhen(QStringLiteral("选择工具"), QStringLiteral("Select Tools")));
    auto* picker = new Velnor_Select_Actions(api, dialog);
    dialog->setContent(picker);
    // A press beside it does not close it, but the system back is its Cancel.
    dialog->setCancelButton(picker->findChild<QPushButton*>(QStringLiteral("cancel")));
    ZoPending<Json> result;
    QObject::connect(picker, &Velnor_Select_Actions::finished, dialog, [dialog, result](const Json& chosen) {
        // The reference is only sure to last for the signal's emission, so the callback given to
        // finish() owns a copy.
        const Json value = chosen;
        dialog->finish([result, value] { result.set(value); });
    });
    dialog->onDismiss = [result] { result.set(Json::object()); };
    // Covers a dialog deleted without being answered, for instance along with its parent;
    // otherwise the co_await below could wait forever.
    QObject::connect(dialog, &QObject::destroyed, dialog, [result] { result.set(Json::object()); });
    dialog->open();
    co_return co_await result;
}
