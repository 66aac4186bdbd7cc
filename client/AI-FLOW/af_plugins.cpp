/*
 * Shows API plugins as cards under two tabs: the user's own, which can be added, edited and
 * deleted, and the public ones, which open for reading. The tab sets m_pluginType, and redraw()
 * rebuilds the page from that, from m_loading and from the lists held by the API object. An edited
 * plugin comes back from the editor through a callback, goes to the service in save(), and reaches
 * the cards once reload() has fetched the own list again. Coroutines and callbacks hold a
 * QPointer, because the page may be closed while they wait.
 */
#include "af_plugins.h"
#include "af_page_header.h"
#include "af_widget_plugin.h"

#include "common/zo_api.h"
#include "common/zo_common_controls.h"
#include "common/zo_common_dialogs.h"
#include "common/zo_common_toast.h"
#include "common/zo_globalvar.h"
#include "common/zo_icons.h"
#include "common/zo_log.h"
#include "common/zo_progress.h"
#include "common/zo_task.h"
#include "gen_l10n/app_localizations.h"
#include "state/root_state.h"
#include "zo_widget/zo_page.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

using velnor::print;

namespace af_plugins_detail {

// Gives -1 when the plugin is not an object or has no integer id, the same value that newPlugin()
// puts in its template.
int pluginId(const Json& plugin)
{
    auto it = plugin.is_object() ? plugin.find("id") : plugin.end();
    return (it != plugin.end() && it->is_number_integer()) ? it->get<int>() : -1;
}

}  // namespace af_plugins_detail

AIFlow_Pluginmanager::AIFlow_Pluginmanager(Velnor_API* api, QWidget* parent) : QWidget(parent), m_api(api)
{
    setObjectName(QStringLiteral("AIFlow_Pluginmanager"));
    const AfPageHeader head = afPageHeader(this, QStringLiteral("pluginsTitle"), QStringLiteral("addPlugin"));
    QWidget* content = head.content;
    QVBoxLayout* column = head.column;
    m_title = head.title;
    m_add = head.add;
    connect(m_add, &QPushButton::clicked, this, &AIFlow_Pluginmanager::addPlugin);

    auto* lists = new QHBoxLayout();
    m_mine = new QPushButton(content);
    m_mine->setObjectName(QStringLiteral("myPlugins"));
    m_mine->setFlat(true);
    m_public = new QPushButton(content);
    m_public->setObjectName(QStringLiteral("publicPlugins"));
    m_public->setFlat(true);
    // An empty type stands for the user's own list: plugins() and redraw() compare with SHARED and
    // treat anything else as own.
    connect(m_mine, &QPushButton::clicked, this, [this] { setPluginType({}); });
    connect(m_public, &QPushButton::clicked, this, [this] { setPluginType(QStringLiteral("SHARED")); });
    lists->addWidget(m_mine);
    lists->addWidget(m_public);
    lists->addStretch();
    column->addLayout(lists);

    m_stack = new QStackedWidget(content);
    // Page 0 is the progress page and the scroll area below becomes page 1; redraw() selects them
    // by these numbers, so the order must stay.
    m_stack->addWidget(makeProgressPage(m_stack));
    auto* scroll = new QScrollArea(m_stack);
    scroll->setObjectName(QStringLiteral("pluginCards"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    m_cardsHost = new QWidget(scroll);
    m_cards = new ZoFlowLayout(m_cardsHost, 16);
    scroll->setWidget(m_cardsHost);
    m_stack->addWidget(scroll);
    column->addWidget(m_stack, 1);

    connect(&rootStore(), &RootStore::themeChanged, this, &AIFlow_Pluginmanager::redraw);
    redraw();
    // The task runs at once up to its first suspension and calls redraw() on the way, so it is
    // started only when every widget exists.
    velnor::startTask(start());
}

// The starting values for the editor. The headers, input and output are strings that hold a JSON
// array, "[]", and not arrays themselves. Each inner pair begins with a string, so the JSON
// library builds an object from this list.
Json AIFlow_Pluginmanager::newPlugin()
{
    return Json{{"id", -1},      {"description", ""}, {"headers", "[]"}, {"input", "[]"}, {"method", "GET"},
                {"name_of_human", ""}, {"name_of_model", ""}, {"output", "[]"}, {"type", ""}, {"url", ""}};
}

// Returns a reference into the API object, so a redraw after a fetch sees the new contents without
// any copying here.
const Json& AIFlow_Pluginmanager::plugins() const
{
    return m_pluginType == QLatin1String("SHARED") ? m_api->sharedPluginList : m_api->pluginList;
}

// Switching tabs fetches nothing, since start() loads both lists. Before that has finished, the
// redraw still shows the progress page because m_loading is set.
void AIFlow_Pluginmanager::setPluginType(const QString& type)
{
    m_pluginType = type;
    redraw();
}

// Loads the own list and then the public one, and shows the cards when both calls are back. A
// failed fetch does not stop the sequence: the progress page still goes away and the cards show
// what the lists then hold.
QCoro::Task<> AIFlow_Pluginmanager::start()
{
    QPointer<AIFlow_Pluginmanager> self(this);
    Velnor_API* api = m_api;
    m_loading = true;
    redraw();
    const QString own;
    if (co_await api->getpluginlist(own))
        print(QStringLiteral("get plugin successfully"));
    // The page may have closed during the fetch; m_loading and redraw() must not be touched then.
    if (!self)
        co_return;
    const QString shared = QStringLiteral("SHARED");
    co_await api->getpluginlist(shared);
    if (!self)
        co_return;
    m_loading = false;
    redraw();
}

// Fetches the own list alone, as saving and deleting are offered only there. m_loading stays
// unset, so the old cards remain visible until the new ones are ready.
QCoro::Task<> AIFlow_Pluginmanager::reload()
{
    QPointer<AIFlow_Pluginmanager> self(this);
    const QString own;
    co_await m_api->getpluginlist(own);
    if (self)
        redraw();
}

// The single place where the state becomes visible: it runs after a tab switch, a fetch and a
// theme change. Colours are fixed in the style sheets at that moment, so a new theme needs the
// whole pass again.
void AIFlow_Pluginmanager::redraw()
{
    const bool shared = m_pluginType == QLatin1String("SHARED");
    const zo_theme_color& c = zo_theme::theme();
    m_title->setText(zhen(QStringLiteral("API插件管理"), QStringLiteral("API Plugin Management")));
    m_add->setText(zhen(QStringLiteral("添加API插件"), QStringLiteral("Add API Plugin")));
    m_add->setStyleSheet(QStringLiteral("QPushButton{color:%1;border:none;padding:4px 8px;}").arg(c.selected.name()));
    m_add->setVisible(!shared);
    m_mine->setText(zhen(QStringLiteral("我的API插件"), QStringLiteral("My API Plugins")));
    m_public->setText(zhen(QStringLiteral("系统公开API插件"), QStringLiteral("System Public API Plugins")));
    const QString sel = QStringLiteral("QPushButton{color:%1;border:none;padding:4px 8px;}");
    // The two tabs swap colours: the one in use gets the selection colour and the other the plain
    // text colour.
    m_mine->setStyleSheet(sel.arg((shared ? c.text : c.selected).name()));
    m_public->setStyleSheet(sel.arg((shared ? c.selected : c.text).name()));
    m_stack->setCurrentIndex(m_loading ? 0 : 1);
    while (QLayoutItem* item = m_cards->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            // Deletion waits for the event loop, because a handler of this card may still be
            // running further up the call stack; hiding it takes it off the page straight away.
            w->deleteLater();
        }
        // The layout gave up the item with takeAt(), so it is freed here; the widget is not freed
        // along with it.
        delete item;
    }
    for (const Json& plugin : plugins()) {
        QWidget* card = buildCard(plugin);
        m_cards->addWidget(card);
        // A child created under a visible parent stays hidden until it is shown explicitly.
        card->show();
    }
}

QWidget* AIFlow_Pluginmanager::buildCard(const Json& plugin)
{
    const bool shared = m_pluginType == QLatin1String("SHARED");
    const zo_theme_color& c = zo_theme::theme();
    auto* card = new QFrame(m_cardsHost);
    card->setObjectName(QStringLiteral("pluginCard"));
    card->setFixedSize(300, 150);
    card->setStyleSheet(QStringLiteral("QFrame#pluginCard{border:1px solid %1;border-radius:12px;}QLabel{color:%2;}")
                            .arg(c.border.name(), c.text.name()));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(10, 8, 10, 6);
    column->setSpacing(4);
    auto* top = new QHBoxLayout();
    const QString name = jsonValueText(plugin, "name_of_human");
    auto* title = new QLabel(card);
    title->setObjectName(QStringLiteral("pluginName"));
    QFont f = title->font();
    f.setBold(true);
    title->setFont(f);
    title->setToolTip(name);
    const QString type = jsonValueText(plugin, "type");
    QLabel* badge = nullptr;
    // Under the public tab the type would say nothing new, so only the user's own plugins get a
    // badge, and only for these two types.
    if (!shared && (type == QLatin1String("SHARED") || type == QLatin1String("PUBLISHED"))) {
        badge = new QLabel(type == QLatin1String("SHARED") ? zhen(QStringLiteral("已公开"), QStringLiteral("Public"))
                                                           : zhen(QStringLiteral("已发布"), QStringLiteral("Published")),
                           card);
        badge->setObjectName(QStringLiteral("pluginBadge"));
        badge->setStyleSheet(QStringLiteral("color:%1;").arg(c.selected.name()));
    }
    // Width left for the name: 300 less 24 for margins and spare room is 276. A badge 44 wide
    // takes 50 more with its gap, leaving 226. A longer name is cut with an ellipsis, and the
    // tooltip has it in full.
    const int room = 300 - 24 - (badge ? badge->sizeHint().width() + 6 : 0);
    title->setText(QFontMetrics(f).elidedText(name, Qt::ElideRight, room));
    top->addWidget(title, 1);
    if (badge)
        top->addWidget(badge);
    column->addLayout(top);
    auto* line = new QFrame(card);
    line->setFrameShape(QFrame::HLine);
    column->addWidget(line);
    auto* description = new QLabel(jsonValueText(plugin, "description"), card);
    description->setObjectName(QStringLiteral("pluginDescription"));
    description->setWordWrap(true);
    description->setTextInteractionFlags(Qt::TextSelectableByMouse);
    description->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    // Exactly three lines high, so that long text cannot stretch the card: a line spacing of 16
    // gives 48.
    description->setFixedHeight(description->fontMetrics().lineSpacing() * 3);
    column->addWidget(description);
    column->addStretch();
    auto* actions = new QHBoxLayout();
    actions->addStretch();
    // Captured by value in the handlers below, since `plugin` refers into a list that a later
    // fetch may change.
    const Json entry = plugin;
    if (!shared) {
        auto* del = new Zo_IconButton(24, 24, zoIcon(ZoIcon::Delete, c.deleteIcon), 20, [this, entry] { deletePlugin(entry); }, card);
        del->setObjectName(QStringLiteral("deletePlugin"));
        del->setToolTip(zhen(QStringLiteral("删除"), QStringLiteral("Delete")));
        actions->addWidget(del);
    }
    // One button serves both tabs. Its icon and tooltip differ, but the handler is the same, and
    // editPlugin() decides from m_pluginType whether the plugin can be changed.
    auto* open = new Zo_IconButton(24, 24, zoIcon(shared ? ZoIcon::Document : ZoIcon::Edit), 20, [this, entry] { editPlugin(entry); }, card);
    open->setObjectName(QStringLiteral("openPlugin"));
    open->setToolTip(shared ? zhen(QStringLiteral("查看"), QStringLiteral("View")) : zhen(QStringLiteral("编辑"), QStringLiteral("Edit")));
    actions->addWidget(open);
    column->addLayout(actions);
    return card;
}

// Nothing is added until the editor calls back with the finished plugin; if it never does, no
// request is sent.
void AIFlow_Pluginmanager::addPlugin()
{
    QPointer<AIFlow_Pluginmanager> self(this);
    editAPIPlugin(newPlugin(), [self](const Json& edited) {
        if (self)
            velnor::startTask(self->save(edited, true));
    }, this);
}

void AIFlow_Pluginmanager::editPlugin(const Json& plugin)
{
    // A public plugin is someone else's: it opens to be read, and nothing of it is sent.
    if (m_pluginType == QLatin1String("SHARED")) {
        // With an empty callback no save can start from this view, and the last argument asks the
        // editor for its read-only form.
        editAPIPlugin(plugin, {}, this, true);
        return;
    }
    QPointer<AIFlow_Pluginmanager> self(this);
    editAPIPlugin(plugin, [self](const Json& edited) {
        if (self)
            velnor::startTask(self->save(edited, false));
    }, this);
}

// Takes the plugin by value because the callback's reference may be gone once this coroutine
// suspends, while its own copy lives as long as it does. isNew is not passed to updateplugin(); it
// only chooses the messages.
QCoro::Task<> AIFlow_Pluginmanager::save(Json plugin, bool isNew)
{
    QPointer<AIFlow_Pluginmanager> self(this);
    const bool saved = co_await m_api->updateplugin(plugin);
    if (!self)
        co_return;
    if (!saved) {
        ShowToast(isNew ? zhen(QStringLiteral("添加插件失败"), QStringLiteral("Failed to add plugin"))
                        : zhen(QStringLiteral("保存插件失败"), QStringLiteral("Failed to save plugin")),
                  this);
        // The list is not fetched again after a failure, so the cards keep showing the last
        // fetched state.
        co_return;
    }
    co_await reload();
    // reload() suspends too, so the page is tested once more before it serves as the toast's
    // parent. A new plugin gets no success message.
    if (self && !isNew)
        ShowToast(zhen(QStringLiteral("保存插件成功"), QStringLiteral("Plugin saved successfully")), this);
}

// Takes out the id before asking, as the card that owns `plugin` may have been replaced by the
// time the answer comes. An answer other than Confirm does nothing.
void AIFlow_Pluginmanager::deletePlugin(const Json& plugin)
{
    QPointer<AIFlow_Pluginmanager> self(this);
    const int id = af_plugins_detail::pluginId(plugin);
    ShowMessage(zhen(QStringLiteral("确认"), QStringLiteral("Confirm")),
                zhen(QStringLiteral("是否确认删除该插件？"), QStringLiteral("Are you sure you want to delete this plugin?")), true,
                [self, id](int result) {
                    if (self && result == MessageResult::Confirm)
                        velnor::startTask(self->deleteTask(id));
                },
                this);
}

// Waits for the service before changing anything on the page. The card disappears through
// reload(), and the success message follows it, so the user reads it over the updated list.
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
    co_await reload();
    if (self)
        ShowToast(zhen(QStringLiteral("删除插件成功"), QStringLiteral("Plugin deleted successfully")), this);
}
