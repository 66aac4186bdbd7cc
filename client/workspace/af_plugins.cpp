/*
 * Shows one of two plugin lists held by the service client and sends the user's changes back to
 * it. redraw() is the single path to the screen: it reads the chosen type, the load state and the
 * client's list, and has buildCard() make the cards. Adding and editing go through openEditor() to
 * save(), deleting through a confirmation to deleteTask(), and both end in reload() when the
 * service agrees. These tasks can outlive the page, so each holds a QPointer to it and checks that
 * after waiting.
 */
#include "af_plugins.h"
#include "af_card_list.h"
#include "af_list_buttons.h"
#include "af_page_header.h"
#include "af_widget_plugin.h"

#include "service/zo_api.h"
#include "kit/zo_busy.h"
#include "kit/zo_common_controls.h"
#include "kit/zo_common_dialogs.h"
#include "kit/zo_common_toast.h"
#include "service/zo_globalvar.h"
#include "kit/zo_theme.h"
#include "kit/zo_icons.h"
#include "service/zo_log.h"
#include "kit/zo_progress.h"
#include "service/zo_task.h"
#include "gen_l10n/app_localizations.h"
#include "state/root_state.h"
#include "kit/zo_page.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

using velnor::print;

AIFlow_Pluginmanager::AIFlow_Pluginmanager(Velnor_API* api, QWidget* parent) : QWidget(parent), m_api(api)
{
    setObjectName(QStringLiteral("AIFlow_Pluginmanager"));
    const AfPageHeader head = afPageHeader(this, QStringLiteral("pluginsTitle"), QStringLiteral("addPlugin"));
    QWidget* content = head.content;
    QVBoxLayout* column = head.column;
    m_title = head.title;
    m_add = head.add;
    // m_add can be used unchecked here and in redraw(), because the header was asked for a button
    // by a name that is not empty.
    connect(m_add, &QPushButton::clicked, this, &AIFlow_Pluginmanager::addPlugin);

    m_lists = afListButtons(content, column, QStringLiteral("myPlugins"), QStringLiteral("publicPlugins"),
                            [this](const QString& type) { setPluginType(type); });

    m_list = new AfCardList(QStringLiteral("pluginCards"), 16, content);
    m_list->setBusyFace(makeProgressPage(m_list));
    m_list->failure()->onTryAgain([this] { return loadAgain(); });
    column->addWidget(m_list, 1);

    connect(&rootStore(), &RootStore::themeChanged, this, &AIFlow_Pluginmanager::redraw);
    // The texts are set in redraw() and not here, so this call has to come before the page is
    // seen; start() then fills the client's lists.
    redraw();
    velnor::startTask(start());
}

Json AIFlow_Pluginmanager::newPlugin()
{
    // The id -1 marks a plugin that the service has not numbered yet. headers, input and output
    // are strings that hold JSON text, "[]", and not JSON arrays, so code that fills them must
    // write text too.
    return Json{{"id", -1},      {"description", ""}, {"headers", "[]"}, {"input", "[]"}, {"method", "GET"},
                {"name_of_human", ""}, {"name_of_model", ""}, {"output", "[]"}, {"type", ""}, {"url", ""}};
}

const Json& AIFlow_Pluginmanager::plugins() const
{
    // Any type other than "SHARED" gives the own list. The result refers to the client's list
    // itself, so a caller that needs an entry after a reload must copy it.
    return m_pluginType == QLatin1String("SHARED") ? m_api->sharedPluginList : m_api->pluginList;
}

void AIFlow_Pluginmanager::setPluginType(const QString& type)
{
    // Nothing is requested here: start() has asked for both lists, and switching only draws the
    // other one.
    m_pluginType = type;
    redraw();
}

QCoro::Task<> AIFlow_Pluginmanager::start()
{
    QPointer<AIFlow_Pluginmanager> self(this);
    // The load is handed to m_loads before redraw(), so that the page is drawn with the load
    // already under way. Waiting for the result comes after that.
    QCoro::Task<bool> own = load(QString(), true);
    redraw();
    if (co_await std::move(own))
        print(QStringLiteral("get plugin successfully"));
    if (!self)
        co_return;
    QCoro::Task<bool> shared = load(QStringLiteral("SHARED"), true);
    // The shared list is requested after the own one has been answered, whether that succeeded or
    // not. The redraw below then shows the outcome of both.
    co_await std::move(shared);
    if (self)
        redraw();
}

QCoro::Task<bool> AIFlow_Pluginmanager::load(QString type, bool shown)
{
    Velnor_API* api = m_api;
    // The request captures the client and a copy of the type, not the page. The type is also the
    // key under which m_loads keeps the failure that loadFailed() asks for.
    return m_loads.load(this, type, [api, type] { return api->getpluginlist(type); }, shown);
}

QCoro::Task<> AIFlow_Pluginmanager::reload()
{
    // The empty type means the own list, even while the public one is shown, because an edit of a
    // public plugin is followed by a reload of the own list too.
    return zoShowWhenLoaded(this, load(QString()), [this] { redraw(); });
}

QCoro::Task<> AIFlow_Pluginmanager::loadAgain()
{
    // Unlike reload(), this takes the type on screen, since the failure note belongs to that list,
    // and it marks the load as shown.
    return zoShowWhenLoaded(this, load(m_pluginType, true), [this] { redraw(); }, true);
}

void AIFlow_Pluginmanager::redraw()
{
    const bool shared = m_pluginType == QLatin1String("SHARED");
    m_title->setText(zhen(QStringLiteral("API插件管理"), QStringLiteral("API Plugin Management")));
    m_add->setText(zhen(QStringLiteral("添加API插件"), QStringLiteral("Add API Plugin")));
    m_add->setStyleSheet(QStringLiteral("QPushButton{color:%1;border:none;padding:4px 8px;}").arg(zo_theme::actionText().name()));
    // Public plugins are not added by the user, so the button goes away while their list is shown.
    m_add->setVisible(!shared);
    m_lists.mine->setText(zhen(QStringLiteral("我的API插件"), QStringLiteral("My API Plugins")));
    m_lists.shared->setText(zhen(QStringLiteral("系统公开API插件"), QStringLiteral("System Public API Plugins")));
    m_lists.show(shared);
    // loadFailed() looks at the current type, so a failure of one list does not show on the other.
    m_list->showState(loading(), loadFailed());
    m_list->fill(plugins(), [this](const Json& plugin) { return buildCard(plugin); });
}

QWidget* AIFlow_Pluginmanager::buildCard(const Json& plugin)
{
    const bool shared = m_pluginType == QLatin1String("SHARED");
    const zo_theme_color& c = zo_theme::theme();
    const auto [card, column] = afCard(m_list->cardsHost(), QStringLiteral("pluginCard"), QSize(300, 150), false);
    column->setSpacing(4);
    auto* top = new QHBoxLayout();
    // A public card has no badge, because its list holds nothing but public plugins. The null
    // pointer is tested below, both for the width and for the layout.
    QLabel* badge = shared ? nullptr
                           : afPublicationBadge(card, QStringLiteral("pluginBadge"), jsonValueText(plugin, "type"), true,
                                                QStringLiteral("color:%1;").arg(c.selected.name()));
    // The title gets the card's 300 pixels less 24, and less the badge and a gap of 6 where there
    // is one. A badge 60 wide leaves 300 - 24 - 66 = 210, and a public card leaves 276.
    const int room = 300 - 24 - (badge ? badge->sizeHint().width() + 6 : 0);
    top->addWidget(afCardTitle(card, QStringLiteral("pluginName"), jsonValueText(plugin, "name_of_human"), 0, room), 1);
    if (badge)
        top->addWidget(badge);
    column->addLayout(top);
    afCardDivider(card, column);
    QLabel* description = afCardText(card, QStringLiteral("pluginDescription"), jsonValueText(plugin, "description"));
    // The height is fixed at three lines of text, so a short or empty description does not move
    // the buttons from card to card.
    description->setFixedHeight(description->fontMetrics().lineSpacing() * 3);
    column->addWidget(description);
    column->addStretch();
    auto* actions = new QHBoxLayout();
    actions->addStretch();
    // The click handlers run long after this call, when the reference may no longer be good, so
    // they keep their own copy of the plugin.
    const Json entry = plugin;
    if (!shared) {
        Zo_IconButton* del = afCardAction(card, zoIcon(ZoIcon::Delete, c.deleteIcon), QStringLiteral("deletePlugin"),
                                          zhen(QStringLiteral("删除"), QStringLiteral("Delete")), {});
        // The action is set after creation because it captures the button itself, which
        // deletePlugin() needs as the control to turn.
        del->setAction([this, entry, del] { deletePlugin(entry, del); });
        actions->addWidget(del);
    }
    const ZoIcon openGlyph = shared ? ZoIcon::Visibility : ZoIcon::Edit;  // the eye: a public plugin is only looked at
    Zo_IconButton* open = afCardAction(card, zoIcon(openGlyph), QStringLiteral("openPlugin"),
                                       shared ? zhen(QStringLiteral("查看"), QStringLiteral("View")) : zhen(QStringLiteral("编辑"), QStringLiteral("Edit")),
                                       {});
    open->setAction([this, entry, open] { editPlugin(entry, open); });
    open->setProperty("glyph", int(openGlyph));
    actions->addWidget(open);
    column->addLayout(actions);
    return card;
}

void AIFlow_Pluginmanager::addPlugin()
{
    openEditor(newPlugin(), true, m_add);
}

void AIFlow_Pluginmanager::editPlugin(const Json& plugin, QWidget* control)
{
    // A public plugin opens in the same dialog; its Confirm sends it like an edit (the service
    // decides whether the user may change it), and the own list is reloaded.
    openEditor(plugin, false, control);
}

void AIFlow_Pluginmanager::openEditor(const Json& plugin, bool isNew, QWidget* control)
{
    // The control that opened the dialog turns while its save runs, and opens nothing meanwhile.
    if (zoIsBusy(control))
        return;
    // Both the page and the button can be destroyed while the dialog is open; the card buttons are
    // remade from the list on a redraw.
    QPointer<QWidget> button(control);
    QPointer<AIFlow_Pluginmanager> self(this);
    editAPIPlugin(plugin, [self, button, isNew](const Json& edited) {
        if (self)
            zoRunBusy(button, [self, edited, isNew] { return self->save(edited, isNew); });
    }, this);
}

QCoro::Task<> AIFlow_Pluginmanager::save(Json plugin, bool isNew)
{
    QPointer<AIFlow_Pluginmanager> self(this);
    const bool saved = co_await m_api->updateplugin(plugin);
    if (!self)
        co_return;
    // A refused save leaves the list as it is, without a reload, and the message depends on
    // whether the plugin was new.
    if (!saved) {
        ShowToast(isNew ? zhen(QStringLiteral("添加插件失败"), QStringLiteral("Failed to add plugin"))
                        : zhen(QStringLiteral("保存插件失败"), QStringLiteral("Failed to save plugin")),
                  this);
        co_return;
    }
    co_await reload();
    // A new plugin gets no message, as its card appears in the reloaded list. An edit may change
    // nothing visible on the card, so it is confirmed in words.
    if (self && !isNew)
        ShowToast(zhen(QStringLiteral("保存插件成功"), QStringLiteral("Plugin saved successfully")), this);
}

void AIFlow_Pluginmanager::deletePlugin(const Json& plugin, QWidget* control)
{
    if (zoIsBusy(control))
        return;
    QPointer<QWidget> button(control);
    QPointer<AIFlow_Pluginmanager> self(this);
    // The id is taken before the question is asked, so the answer applies to this plugin even if
    // the list changes meanwhile.
    const int id = afRecordId(plugin);
    ShowMessage(zhen(QStringLiteral("确认"), QStringLiteral("Confirm")),
                zhen(QStringLiteral("是否确认删除该插件？"), QStringLiteral("Are you sure you want to delete this plugin?")), true,
                [self, id, button](int result) {
                    if (self && result == MessageResult::Confirm)
                        zoRunBusy(button, [self, id] { return self->deleteTask(id); });
                },
                this);
}

QCoro::Task<> AIFlow_Pluginmanager::deleteTask(int id)
{
    QPointer<AIFlow_Pluginmanager> self(this);
    const bool deleted = co_await m_api->deleteplugin(id);
    if (!self)
        co_return;
    if (!deleted) {
        ShowToast(zhen(QStringLiteral("删除插件失败"), QStringLiteral("Failed to delete plugin")), this);
        co_return;
    }
    // The card goes by loading the own list again, not by removing the entry here, and the message
    // waits until that load is done.
    co_await reload();
    if (self)
        ShowToast(zhen(QStringLiteral("删除插件成功"), QStringLiteral("Plugin deleted successfully")), this);
}
