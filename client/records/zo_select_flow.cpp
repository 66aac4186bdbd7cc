/*
 * Shows the summary flows as rows of tiles, hands the chosen one to a callback, and edits the
 * user's own templates on a second page of the same stack. The members hold the state and the
 * widgets are drawn from it: a handler changes the indices, the duration or the editor flags and
 * then calls `rebuild()`, which replaces the tiles. Preset flows are read straight from the
 * client's `deviceFlowList`, while the user's templates are a copy fetched by `refreshuserdata()`.
 * Network work runs in coroutines that hold a QPointer to the page and test it after a wait before
 * touching members again.
 */
#include "zo_select_flow.h"
#include "kit/zo_dialog_save.h"
#include "kit/zo_busy.h"
#include "kit/zo_plain_text.h"
#include "kit/zo_label_text.h"

#include "service/zo_api.h"
#include "kit/zo_common_dialogs.h"
#include "kit/zo_common_toast.h"
#include "service/zo_globalvar.h"
#include "kit/zo_theme.h"
#include "kit/zo_icons.h"
#include "kit/zo_cached_picture.h"
#include "service/zo_log.h"
#include "service/zo_network_cache.h"
#include "service/zo_task.h"
#include "gen_l10n/app_localizations.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoro/QCoroFuture>
#include <QFile>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

namespace {

// Side of a tile's picture box in pixels. A tile is 8 wider, for its 4 pixel margin on either
// side: 96 + 8 = 104.
constexpr int kFlowTileBox = 96;

// A tile: a square box with a picture or an icon, its title and a round check box; a press
// anywhere selects it.
class SelectFlowTile : public QFrame {
public:
    // Runs on a left press; may be unset.
    std::function<void()> onTap;
    using QFrame::QFrame;

protected:
    void mousePressEvent(QMouseEvent* e) override
    {
        // The handlers set here end in `rebuild()`, which discards this very tile. It does so with
        // `deleteLater`, so the tile still exists when the base class is called below; a direct
        // delete there would leave that call on a dead object.
        if (e->button() == Qt::LeftButton && onTap)
            onTap();
        QFrame::mousePressEvent(e);
    }
};

QFrame* selectFlowDivider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    return line;
}

// A row of tiles that scrolls sideways.
QScrollArea* selectFlowRow(QWidget* content, QWidget* parent)
{
    // The area takes ownership of `content`, so callers create it without a parent. It must be
    // filled before this call, because its size is measured here once.
    auto* area = new QScrollArea(parent);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidget(content);
    // The content keeps its own width instead of being squeezed into the view, which is what makes
    // the row scroll sideways.
    area->setWidgetResizable(false);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    content->adjustSize();
    // With the vertical bar off, the height has to hold the whole content; the extra 20 pixels
    // leave space for the horizontal bar when it appears.
    area->setFixedHeight(content->sizeHint().height() + 20);
    return area;
}

}  // namespace

// Both pages must be built before the first `rebuild()`, since that sets widgets of the tile page
// and of the editor alike. The page is drawn at once from whatever list the client already holds,
// and `init()` then fetches what is missing.
Velnor_Select_Flow::Velnor_Select_Flow(Velnor_API* api, QWidget* parent) : QWidget(parent), m_api(api)
{
    setObjectName(QStringLiteral("Velnor_Select_Flow"));
    // The five segment durations.
    for (int minutes : {5, 10, 15, 30, 60})
        m_durations.push_back(Json{{"name", toStd(QString::number(minutes) + zhen(QStringLiteral("分钟"), QStringLiteral("min")))},
                                   {"time", minutes}});
    // Five minutes, until a selected flow brings its own time or the user picks another.
    m_selectedDuration = m_durations[0];

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_stack = new QStackedWidget(this);
    outer->addWidget(m_stack);

    // Tiles.
    auto* tiles = new QWidget(m_stack);
    auto* col = new QVBoxLayout(tiles);
    col->setContentsMargins(12, 0, 12, 12);
    m_tabs = new QTabBar(tiles);
    m_tabs->setObjectName(QStringLiteral("flowTabs"));
    m_tabs->setFocusPolicy(Qt::NoFocus);
    m_tabs->setUsesScrollButtons(true);
    m_tabs->setExpanding(false);
    m_tabs->setDrawBase(false);
    col->addWidget(m_tabs);
    auto* durationRow = new QHBoxLayout();
    durationRow->addStretch(1);
    auto* durationLabel = new QLabel(zhen(QStringLiteral("默认总结分段时长"), QStringLiteral("Default Summary Segment Duration")), tiles);
    QFont bold = durationLabel->font();
    bold.setBold(true);
    durationLabel->setFont(bold);
    durationRow->addWidget(durationLabel);
    m_duration = new QComboBox(tiles);
    m_duration->setObjectName(QStringLiteral("flowDuration"));
    for (const Json& d : m_durations)
        m_duration->addItem(jsonString(d, "name"));
    durationRow->addWidget(m_duration);
    col->addLayout(durationRow);
    auto* scroll = new QScrollArea(tiles);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // Created without a parent: `setWidget` below hands it to the scroll area.
    m_sections = new QWidget();
    m_sectionsLayout = new QVBoxLayout(m_sections);
    m_sectionsLayout->setContentsMargins(0, 0, 0, 0);
    scroll->setWidget(m_sections);
    col->addWidget(scroll, 1);
    m_summaryButton = new QPushButton(zhen(QStringLiteral("文案总结"), QStringLiteral("Summary")), tiles);
    m_summaryButton->setObjectName(QStringLiteral("flowSummary"));
    m_summaryButton->setMinimumHeight(40);
    col->addWidget(m_summaryButton);
    m_stack->addWidget(tiles);
    // The editor has to be the second page: `rebuild()` and `confirmEdit()` reach it as index 1.
    m_stack->addWidget(buildEditFlow());

    // The tab bar also reports changes made by `rebuildTabs()`. Without the flag these would enter
    // `selectTab()`, overwrite `m_tabIndex` and start a rebuild inside the running one.
    connect(m_tabs, &QTabBar::currentChanged, this, [this](int i) {
        if (!m_updatingTabs)
            selectTab(i);
    });
    // `activated` fires on the user's choice and not on `setCurrentIndex`, so the index set in
    // `rebuild()` does not come back here as a choice.
    connect(m_duration, &QComboBox::activated, this, [this](int i) { chooseDuration(i); });
    connect(m_summaryButton, &QPushButton::clicked, this, [this] { confirmSummary(); });

    updateSplitTime();
    rebuild();
    velnor::startTask(init());
}

// ---------------------------------------------------------------------------------------------
// Lookups

int Velnor_Select_Flow::categoryCount() const
{
    // No client, or a list that is not an array yet, counts as no categories, so the lookups and
    // loops built on this need no test of their own.
    return m_api && m_api->deviceFlowList.is_array() ? int(m_api->deviceFlowList.size()) : 0;
}

// Null for an index out of range or an entry that is no object. The pointer leads into the
// client's list, so it must not be kept across a `co_await` or anything else that may replace that
// list.
const Json* Velnor_Select_Flow::categoryAt(int i) const
{
    if (i < 0 || i >= categoryCount())
        return nullptr;
    const Json& c = m_api->deviceFlowList[size_t(i)];
    return c.is_object() ? &c : nullptr;
}

// `flow` is the position in the raw array, counting entries that are no objects; those give null.
// The pointer is as short-lived as that of `categoryAt()`.
const Json* Velnor_Select_Flow::flowAt(int category, int flow) const
{
    const Json* c = categoryAt(category);
    if (!c || flow < 0)
        return nullptr;
    auto it = c->find("flows");
    if (it == c->end() || !it->is_array() || flow >= int(it->size()))
        return nullptr;
    const Json& f = (*it)[size_t(flow)];
    return f.is_object() ? &f : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Loading

QCoro::Task<> Velnor_Select_Flow::init()
{
    // Tested after the wait, as the page may be closed while the service answers; `m_api` and the
    // widgets are then out of reach.
    QPointer<Velnor_Select_Flow> self(this);
    // A list the client already holds is used as it is, including durations chosen earlier and
    // kept in it.
    if (m_api && (!m_api->deviceFlowList.is_array() || m_api->deviceFlowList.empty())) {
        const QString devtype = QStringLiteral("Kavo");
        co_await m_api->getDeviceFlow(devtype);
        if (!self)
            co_return;
        // Before the rebuild, because the duration box is set from `m_selectedDuration`.
        updateSplitTime();
        rebuild();
    }
    co_await refreshuserdata();
    if (self)
        m_loaded = true;
}

// Fetches the user's templates anew and redraws. Run once by `init()`, and again after a save or a
// successful delete.
QCoro::Task<> Velnor_Select_Flow::refreshuserdata()
{
    QPointer<Velnor_Select_Flow> self(this);
    if (!m_api)
        co_return;
    Json list = co_await m_api->getusersumarrytemplate();
    if (!self)
        co_return;
    // An answer that is no array leaves an empty list, so that the loops and size checks on
    // `m_userTemplates` hold.
    m_userTemplates = list.is_array() ? std::move(list) : Json::array();
    rebuild();
}

// Takes over the selected flow's own segment time if it is one of the five offered. A
// `summary_time` of 30 selects the 30 minute entry; 20, a text or a missing value matches none,
// and the earlier choice stays.
void Velnor_Select_Flow::updateSplitTime()
{
    const Json* flow = m_flowIndex >= 0 ? flowAt(m_categoryIndex, m_flowIndex) : nullptr;
    if (!flow)
        return;
    const Json minutes = flow->value("summary_time", Json());
    for (const Json& d : m_durations)
        if (d["time"] == minutes) {
            m_selectedDuration = d;
            return;
        }
}

// ---------------------------------------------------------------------------------------------
// Selection

void Velnor_Select_Flow::selectFlow(int category, int flow)
{
    // A flow and a template are never selected together: setting one index puts the other to -1.
    // `selectedResult()` and the tiles' marks rely on it.
    m_categoryIndex = category;
    m_flowIndex = flow;
    m_templateIndex = -1;
    updateSplitTime();
    rebuild();
}

// The duration stays as it was: a template's time is not read from the template but added from
// `m_selectedDuration` in `selectedResult()`.
void Velnor_Select_Flow::selectTemplate(int index)
{
    m_templateIndex = index;
    m_flowIndex = -1;
    rebuild();
}

// Tab 0 shows everything, tabs 1 to n the category one below the tab number, and tab n + 1 the
// user's templates.
void Velnor_Select_Flow::selectTab(int tab)
{
    const int n = categoryCount();
    m_tabIndex = tab;
    if (tab >= 1 && tab <= n) {
        m_categoryIndex = tab - 1;
        const Json* c = categoryAt(m_categoryIndex);
        const int flows = c && c->contains("flows") && (*c)["flows"].is_array() ? int((*c)["flows"].size()) : 0;
        // The selected position is carried into the opened category: with flow 1 selected, its
        // flow 1 is now the selected one. A position past the end falls back to the first, so 4
        // becomes 0 in a category of three flows. With a template selected the index is -1 and
        // stays so.
        if (m_flowIndex >= flows)
            m_flowIndex = 0;
    }
    rebuild();
}

void Velnor_Select_Flow::chooseDuration(int index)
{
    if (index < 0 || index >= int(m_durations.size()))
        return;
    m_selectedDuration = m_durations[size_t(index)];
    // `flowAt()` has checked the bounds and types on the whole path, which the plain indexing
    // below does not do itself. With a template selected nothing is written to the list, and the
    // choice lives in `m_selectedDuration` alone.
    if (m_flowIndex >= 0 && flowAt(m_categoryIndex, m_flowIndex)) {
        // Kept in the client's cached list until it is fetched again.
        Json& flow = m_api->deviceFlowList[size_t(m_categoryIndex)]["flows"][size_t(m_flowIndex)];
        // `updateSplitTime()` reads this value back when the flow is selected again.
        flow["summary_time"] = m_selectedDuration["time"];
    }
    rebuild();
}

// The chosen flow in one shape for both kinds, or null when nothing is selected. A preset is
// returned whole, with all its fields.
Json Velnor_Select_Flow::selectedResult() const
{
    if (m_flowIndex >= 0) {
        const Json* flow = flowAt(m_categoryIndex, m_flowIndex);
        return flow ? *flow : Json();
    }
    if (m_templateIndex < 0 || m_templateIndex >= int(m_userTemplates.size()))
        return Json();
    const Json& t = m_userTemplates[size_t(m_templateIndex)];
    // A template is put under the keys a preset uses: its `content` becomes `format_text`, and the
    // chosen duration is added. A template titled "A" with content "B" and 15 minutes chosen gives
    // title "A", format_text "B" and summary_time 15.
    return Json{{"flow", t.value("flow", Json(""))},
                {"format_text", t.value("content", Json(""))},
                {"summary_time", m_selectedDuration["time"]},
                {"title", t.value("title", Json(""))}};
}

// A press with nothing selected does nothing. The callback gets a copy, so later changes to the
// client's list do not reach it through this value.
void Velnor_Select_Flow::confirmSummary()
{
    const Json result = selectedResult();
    if (result.is_null())
        return;
    if (onChosen)
        onChosen(result);
}

// ---------------------------------------------------------------------------------------------
// The template view

void Velnor_Select_Flow::viewFlow()
{
    // Opens the selected preset read-only. Its id goes into `m_fromFlow`, so that a copy made from
    // here is sent with its origin; the empty alias hides Delete.
    const Json* flow = m_flowIndex >= 0 ? flowAt(m_categoryIndex, m_flowIndex) : nullptr;
    if (!flow)
        return;
    m_editable = false;
    m_titleController->setText(jsonString(*flow, "title"));
    m_contentController->setPlainText(jsonString(*flow, "format_text"));
    m_fromFlow = jsonString(*flow, "flow");
    m_flowAlias.clear();
    showEditor();
}

// Opens one of the user's templates for change. The alias is the template's own id: it makes
// Delete visible and is what a save or a delete names. The origin is cleared, as it belongs to
// copies of presets.
void Velnor_Select_Flow::editTemplate()
{
    if (m_templateIndex < 0 || m_templateIndex >= int(m_userTemplates.size()))
        return;
    const Json& t = m_userTemplates[size_t(m_templateIndex)];
    m_titleController->setText(jsonString(t, "title"));
    m_contentController->setPlainText(jsonString(t, "content"));
    m_fromFlow.clear();
    m_editable = true;
    m_flowAlias = jsonString(t, "flow");
    showEditor();
}

// A new template starts with neither origin nor alias, so values left by an earlier view cannot go
// out with the save.
void Velnor_Select_Flow::addTemplate()
{
    m_editable = true;
    m_titleController->clear();
    m_contentController->clear();
    m_fromFlow.clear();
    m_flowAlias.clear();
    showEditor();
}

// Turns the open preset into an editable draft. The Copy button shows only in the read-only view,
// so the text and `m_fromFlow` are still those `viewFlow()` set. The title "Meeting" becomes
// "Meeting copy" in English, and nothing is sent before Confirm.
void Velnor_Select_Flow::copyFlow()
{
    m_editable = true;
    m_titleController->setText(m_titleController->text() + QLatin1Char(' ') + zhen(QStringLiteral("副本"), QStringLiteral("copy")));
    showEditor();
}

// The typed text is left in the fields; it does not return, because each way into the editor from
// the tiles fills or clears both.
void Velnor_Select_Flow::cancelEdit()
{
    m_editing = false;
    rebuild();
}

QCoro::Task<> Velnor_Select_Flow::confirmEdit()
{
    QPointer<Velnor_Select_Flow> self(this);
    // Read before the first wait. Trimming serves only the test for blank input; the text is sent
    // as typed, with its outer spaces.
    const QString title = m_titleController->text();
    const QString content = m_contentController->toPlainText();
    if (title.trimmed().isEmpty() || content.trimmed().isEmpty()) {
        const QString caption = zhen(QStringLiteral("信息"), QStringLiteral("Information"));
        const QString text = zhen(QStringLiteral("必须输入标题和内容"), QStringLiteral("Title and content are required"));
        std::function<void(int)> noCallback;
        QCoro::Task<int> telling = ShowMessage(caption, text, false, noCallback, this);
        // Nothing of the page is used after this wait, so `self` needs no test here.
        co_await std::move(telling);
        co_return;
    }
    // A further press while a save is under way is dropped, so one draft is not sent twice.
    if (!m_api || zoIsBusy(m_confirmButton))
        co_return;
    // Once sent, the template's answer is told and the templates fetched again, also when the
    // sheet has been closed meanwhile. A refusal keeps the editor with what was typed.
    Velnor_API* api = m_api;
    // Copies, because the user may cancel and open another template before the answer comes, which
    // changes these members. `send` captures the copies and the client instead of the page.
    const QString from = m_fromFlow;
    const QString alias = m_flowAlias;
    ZoDialogSave save;
    save.off = {m_stack->widget(1)};
    save.confirm = m_confirmButton;
    save.page = this;
    // Open means that the editor is showing: after Cancel this is false although the page still
    // exists.
    save.isOpen = [self] { return self && self->m_editing; };
    save.close = [self] {
        if (!self)
            return;
        self->m_editing = false;
        self->rebuild();
    };
    save.send = [api, from, content, alias, title] { return api->updateusersummaryflow(from, content, alias, title); };
    save.rebuild = [self] {
        // Started as a task of its own, since this callback is no coroutine and cannot wait for
        // the fetch.
        if (self)
            velnor::startTask(self->refreshuserdata());
    };
    save.saved = zhen(QStringLiteral("保存自定义模板成功"), QStringLiteral("Save custom template successfully"));
    save.failed = zhen(QStringLiteral("保存自定义模板失败"), QStringLiteral("Failed to save custom template"));
    QCoro::Task<bool> saving = zoSave(std::move(save));
    co_await std::move(saving);
}

void Velnor_Select_Flow::deleteTemplate()
{
    QPointer<Velnor_Select_Flow> self(this);
    // Fixed at the press, so the answer to the question concerns the template that was open then,
    // whatever the editor holds later.
    const QString alias = m_flowAlias;
    auto onAnswer = [self, alias](int r) {
        if (!self || r != MessageResult::Confirm || !self->m_api)
            return;
        // Delete turns until the service answered.
        zoRunBusy(self->m_deleteButton, [self, alias] { return [](QPointer<Velnor_Select_Flow> page, QString callid) -> QCoro::Task<> {
            // `page` and `callid` are parameters, so they live in the coroutine's own frame.
            // Captures would belong to the temporary lambda, which is gone once the coroutine has
            // first been suspended.
            const bool ok = co_await page->m_api->deleteflow(callid);
            if (!page)
                co_return;
            if (ok)
                ShowToast(zhen(QStringLiteral("删除自定义模板成功"), QStringLiteral("Delete custom template successfully")), page);
            else
                ShowToast(zhen(QStringLiteral("删除自定义模板失败"), QStringLiteral("Failed to delete custom template")), page);
            // The editor closes on either answer, unlike after a refused save. The tiles still
            // include the deleted template until the fetch below replaces the list.
            page->m_editing = false;
            page->rebuild();
            if (ok)
                co_await page->refreshuserdata();
        }(self, alias); });
    };
    // The answer is handled in `onAnswer`; `then` merely drops the number, leaving a task without
    // a value to start.
    velnor::startTask(ShowMessage(zhen(QStringLiteral("确认"), QStringLiteral("Confirm")),
                                  zhen(QStringLiteral("是否删除自定义模板？"), QStringLiteral("Delete custom template?")), true,
                                  onAnswer, this)
                          .then([](int) {}));
}

// Callers set the texts, `m_editable` and `m_flowAlias` first, because the rebuild picks the
// visible buttons from them.
void Velnor_Select_Flow::showEditor()
{
    m_editing = true;
    rebuild();
}

// Built once and kept for the life of the page; `rebuild()` only changes what is visible and
// writable in it.
QWidget* Velnor_Select_Flow::buildEditFlow()
{
    auto* page = new QWidget(m_stack);
    auto* col = new QVBoxLayout(page);
    col->setContentsMargins(12, 0, 12, 12);
    auto* top = new QHBoxLayout();
    m_copyButton = new QPushButton(zoIcon(ZoIcon::Copy), zhen(QStringLiteral("复制"), QStringLiteral("Copy")), page);
    m_copyButton->setObjectName(QStringLiteral("flowCopy"));
    top->addWidget(m_copyButton);
    top->addStretch(1);
    col->addLayout(top);
    auto* nameRow = new QHBoxLayout();
    nameRow->addWidget(new QLabel(zhen(QStringLiteral("模板名称"), QStringLiteral("Template name")), page));
    m_titleController = new QLineEdit(page);
    m_titleController->setObjectName(QStringLiteral("flowTitle"));
    m_titleController->setPlaceholderText(zhen(QStringLiteral("模板名称"), QStringLiteral("Template name")));
    nameRow->addWidget(m_titleController, 1);
    col->addLayout(nameRow);
    col->addWidget(new QLabel(QStringLiteral("Text"), page));
    m_contentController = new QPlainTextEdit(page);
    m_contentController->setObjectName(QStringLiteral("flowContent"));
    col->addWidget(m_contentController, 1);
    auto* buttons = new QHBoxLayout();
    m_deleteButton = new QPushButton(zhen(QStringLiteral("删除"), QStringLiteral("Delete")), page);
    m_deleteButton->setObjectName(QStringLiteral("flowDelete"));
    m_cancelButton = new QPushButton(zhen(QStringLiteral("取消"), QStringLiteral("Cancel")), page);
    m_cancelButton->setObjectName(QStringLiteral("flowCancel"));
    m_confirmButton = new QPushButton(zhen(QStringLiteral("确定"), QStringLiteral("Confirm")), page);
    m_confirmButton->setObjectName(QStringLiteral("flowConfirm"));
    buttons->addWidget(m_deleteButton);
    buttons->addStretch(1);
    buttons->addWidget(m_cancelButton);
    buttons->addWidget(m_confirmButton);
    col->addLayout(buttons);
    connect(m_copyButton, &QPushButton::clicked, this, [this] { copyFlow(); });
    connect(m_cancelButton, &QPushButton::clicked, this, [this] { cancelEdit(); });
    connect(m_confirmButton, &QPushButton::clicked, this, [this] { velnor::startTask(confirmEdit()); });
    connect(m_deleteButton, &QPushButton::clicked, this, [this] { deleteTemplate(); });
    return page;
}

// ---------------------------------------------------------------------------------------------
// The tile view

void Velnor_Select_Flow::rebuildTabs()
{
    // Covers all changes to the bar below, since adding, removing and selecting tabs can each
    // report a new current tab.
    m_updatingTabs = true;
    const int n = categoryCount();
    QStringList names{zhen(QStringLiteral("所有"), QStringLiteral("All"))};
    for (int i = 0; i < n; ++i) {
        const Json* c = categoryAt(i);
        // An entry that is no object still gets a tab, with an empty name, so that tab i + 1 keeps
        // meaning category i.
        names << (c ? jsonString(*c, "name") : QString());
    }
    names << zhen(QStringLiteral("自定义"), QStringLiteral("Customize"));
    QStringList shown;
    for (int i = 0; i < m_tabs->count(); ++i)
        shown << m_tabs->tabText(i);
    // The tabs hold the converted texts, so the names are converted before the comparison. A name
    // the conversion alters would otherwise differ each time and have the tabs remade at every
    // rebuild.
    for (QString& name : names)
        name = zoLiteralLabel(name);
    if (shown != names) {
        while (m_tabs->count() > 0)
            m_tabs->removeTab(0);
        for (const QString& name : names)
            m_tabs->addTab(name);
    }
    // The list may have become shorter: with one category the last tab is 2, so a kept index of 4
    // returns to 0.
    if (m_tabIndex > n + 1)
        m_tabIndex = 0;
    // `m_tabIndex` decides and not the bar, whose current tab has moved if the tabs were remade
    // above.
    if (m_tabs->currentIndex() != m_tabIndex)
        m_tabs->setCurrentIndex(m_tabIndex);
    const QColor text = zo_theme::theme().text;
    for (int i = 0; i < m_tabs->count(); ++i)
        m_tabs->setTabTextColor(i, i == m_tabIndex ? QColor(Qt::red) : text);
    m_updatingTabs = false;
}

void Velnor_Select_Flow::loadPicture(const QString& flow)
{
    if (m_pictures.contains(flow) || !m_api)
        return;
    // The empty picture marks the flow as asked for. `BuildFlowItems()` calls this at every
    // rebuild, and without the mark each one would start another fetch. A failed fetch leaves the
    // mark in place, so this page does not try that flow again.
    m_pictures.insert(flow, QPixmap());
    m_picturesLoading.insert(flow);
    const QString url = m_api->protocol + QStringLiteral("://") + m_api->host + QStringLiteral("/img/") + flow + QStringLiteral(".png");
    // The page, address and id are passed as parameters, which the coroutine keeps; captures would
    // not outlive the lambda.
    velnor::startTask([](QPointer<Velnor_Select_Flow> self, QString address, QString id) -> QCoro::Task<> {
        QCoro::Task<CachedFile> fetch = OssFileCache(address, 0, kMaxPictureBytes);
        const CachedFile file = co_await std::move(fetch);
        if (!self)
            co_return;
        if (!file.ok()) {
            self->m_picturesLoading.remove(id);
            co_return;
        }
        // Read and decoded on the pictures' workers to the tile's box; the flow's icon shows until
        // then, and stays when the file is no picture that may be shown.
        QCoro::Task<ZoCachedPicture> decode = zoDecodePictureFile(file.path, QSize(kFlowTileBox, kFlowTileBox), Qt::KeepAspectRatioByExpanding);
        const ZoCachedPicture got = co_await std::move(decode);
        // Tested again, as the page may have been closed during the decoding too.
        if (!self)
            co_return;
        self->m_picturesLoading.remove(id);
        if (got.picture.isNull())
            co_return;
        // The decoder hands over an image, and it becomes a QPixmap here because pixmaps belong to
        // the user-interface thread. The rebuild then swaps the icon for the picture.
        self->m_pictures.insert(id, QPixmap::fromImage(got.picture));
        self->rebuild();
    }(this, url, flow));
}

// Builds one tile and enters it in `m_tiles` under `key`. `picture` is a flow id looked up in
// `m_pictures`; an empty one, or one not loaded, shows the icon. `onIcon` is used just for a
// selected tile, so viewing or editing needs a selection first.
QWidget* Velnor_Select_Flow::makeTile(const QString& key, const QString& title, bool selected, const QString& picture,
                                      std::function<void()> onTap, std::function<void()> onIcon, bool editIcon,
                                      QWidget* parent)
{
    const zo_theme_color& pal = zo_theme::theme();
    auto* tile = new SelectFlowTile(parent);
    tile->setObjectName(QStringLiteral("flowTile"));
    tile->setProperty("tileKey", key);
    tile->setCursor(Qt::PointingHandCursor);
    tile->setFixedWidth(kFlowTileBox + 8);
    tile->onTap = onTap;
    auto* col = new QVBoxLayout(tile);
    col->setContentsMargins(4, 4, 4, 4);
    col->setSpacing(4);
    auto* box = new QLabel(tile);
    box->setObjectName(QStringLiteral("flowTileBox"));
    box->setFixedSize(kFlowTileBox, kFlowTileBox);
    box->setAlignment(Qt::AlignCenter);
    box->setStyleSheet(QStringLiteral("border: 2px solid %1; border-radius: 6px;")
                           .arg((selected ? QColor(Qt::red) : pal.border).name()));
    const QPixmap pic = picture.isEmpty() ? QPixmap() : m_pictures.value(picture);
    // Scaled to cover the box, with the overhang cut off: a 200 x 100 picture becomes 192 x 96, of
    // which the middle shows.
    if (!pic.isNull())
        box->setPixmap(pic.scaled(kFlowTileBox, kFlowTileBox, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation));
    else
        zoShowIcon(box, ZoIcon::Summarize, 40);
    if (selected && onIcon) {
        // A child of the box, so its click goes to the button and does not select the tile again.
        // Its left edge is at 96 - 28 = 68, and 26 pixels of width leave 2 free on the right.
        auto* icon = new QToolButton(box);
        icon->setObjectName(editIcon ? QStringLiteral("flowEditIcon") : QStringLiteral("flowViewIcon"));
        icon->setIcon(zoIcon(editIcon ? ZoIcon::Edit : ZoIcon::Visibility, QColor(Qt::red)));
        icon->setAutoRaise(true);
        icon->setFixedSize(26, 26);
        icon->move(kFlowTileBox - 28, 2);
        connect(icon, &QToolButton::clicked, this, std::move(onIcon));
    }
    col->addWidget(box);
    auto* name = zoPlain(new QLabel(tile));
    // Cut to the width of the box; the tool tip keeps the full title.
    name->setText(name->fontMetrics().elidedText(title, Qt::ElideRight, kFlowTileBox));
    name->setToolTip(title);
    col->addWidget(name);
    auto* check = new QCheckBox(tile);
    check->setChecked(selected);
    if (selected)
        check->setStyleSheet(QStringLiteral("QCheckBox::indicator:checked { background: red; border-radius: 7px; }"));
    // The check box takes its own clicks, which therefore never reach the tile's press handler.
    // The state it toggles to does not matter: the rebuild makes a new box from the selection, so
    // clicking a checked one leaves it checked.
    connect(check, &QCheckBox::clicked, this, [onTap] {
        if (onTap)
            onTap();
    });
    col->addWidget(check, 0, Qt::AlignLeft);
    m_tiles.insert(key, tile);
    return tile;
}

QWidget* Velnor_Select_Flow::BuildFlowItems(int category, QWidget* parent)
{
    const Json* c = categoryAt(category);
    auto* section = new QWidget(parent);
    auto* col = new QVBoxLayout(section);
    col->setContentsMargins(0, 8, 0, 0);
    auto* heading = zoPlain(new QLabel(c ? jsonString(*c, "name") : QString(), section));
    QFont f = heading->font();
    f.setBold(true);
    heading->setFont(f);
    col->addWidget(heading);
    col->addWidget(selectFlowDivider(section));
    // No parent yet: `selectFlowRow()` gives it to the scroll area, after the tiles are in.
    auto* rowContent = new QWidget();
    auto* row = new QHBoxLayout(rowContent);
    row->setContentsMargins(0, 0, 0, 0);
    const Json flows = c && c->contains("flows") && (*c)["flows"].is_array() ? (*c)["flows"] : Json::array();
    for (size_t j = 0; j < flows.size(); ++j) {
        if (!flows[j].is_object())
            continue;
        const QString id = jsonString(flows[j], "flow");
        loadPicture(id);
        // The position in the raw array, not the number of tiles made. If entry 1 is no object,
        // the tiles of category 0 are "0/0" and "0/2", the positions `flowAt()` expects.
        const int fi = int(j);
        const bool selected = m_flowIndex == fi && m_categoryIndex == category;
        row->addWidget(makeTile(QStringLiteral("%1/%2").arg(category).arg(fi), jsonString(flows[j], "title"), selected, id,
                                [this, category, fi] { selectFlow(category, fi); }, [this] { viewFlow(); }, false,
                                rowContent));
    }
    row->addStretch(1);
    col->addWidget(selectFlowRow(rowContent, section));
    return section;
}

QWidget* Velnor_Select_Flow::BuildUserCustomizeFlowItems(QWidget* parent)
{
    auto* section = new QWidget(parent);
    auto* col = new QVBoxLayout(section);
    col->setContentsMargins(0, 8, 0, 0);
    auto* heading = new QLabel(zhen(QStringLiteral("自定义模板"), QStringLiteral("Customize template")), section);
    QFont f = heading->font();
    f.setBold(true);
    heading->setFont(f);
    col->addWidget(heading);
    col->addWidget(selectFlowDivider(section));
    auto* rowContent = new QWidget();
    auto* row = new QHBoxLayout(rowContent);
    row->setContentsMargins(0, 0, 0, 0);
    for (size_t i = 0; i < m_userTemplates.size(); ++i) {
        const int ti = int(i);
        // The template index counts only while no flow is selected, in the same order of
        // precedence as `selectedResult()`.
        const bool selected = m_flowIndex < 0 && m_templateIndex == ti;
        row->addWidget(makeTile(QStringLiteral("custom/%1").arg(ti), jsonString(m_userTemplates[i], "title"), selected,
                                QString(), [this, ti] { selectTemplate(ti); }, [this] { editTemplate(); }, true,
                                rowContent));
    }
    // The tile for a new template ends the row, and is there even when the user has no templates
    // yet.
    auto* add = new SelectFlowTile(rowContent);
    add->setObjectName(QStringLiteral("flowAdd"));
    add->setCursor(Qt::PointingHandCursor);
    add->setFixedSize(kFlowTileBox + 8, kFlowTileBox + 8);
    add->setStyleSheet(QStringLiteral("SelectFlowTile, QFrame#flowAdd { border: 2px dashed %1; border-radius: 6px; }")
                           .arg(zo_theme::theme().border.name()));
    auto* plus = new QLabel(add);
    zoShowIcon(plus, ZoIcon::Add, 36);
    auto* addLayout = new QVBoxLayout(add);
    addLayout->addWidget(plus, 0, Qt::AlignCenter);
    add->onTap = [this] { addTemplate(); };
    m_tiles.insert(QStringLiteral("add"), add);
    row->addWidget(add, 0, Qt::AlignTop);
    row->addStretch(1);
    col->addWidget(selectFlowRow(rowContent, section));
    return section;
}

// Draws the whole page from the members and may be called at any time after the constructor has
// built both pages. The tiles are made anew, so pointers to them do not survive this call; the
// tabs and the editor's widgets are reused.
void Velnor_Select_Flow::rebuild()
{
    rebuildTabs();
    for (int i = 0; i < m_durations.size(); ++i)
        if (m_durations[size_t(i)]["time"] == m_selectedDuration["time"])
            m_duration->setCurrentIndex(i);

    // Emptied first, as these pointers lead to the tiles discarded below.
    m_tiles.clear();
    // `takeAt` hands over the layout item but not its widget, so both are released. The widgets go
    // by `deleteLater` because this often runs inside a click of one of their tiles; the closing
    // stretch is an item without a widget.
    while (QLayoutItem* item = m_sectionsLayout->takeAt(0)) {
        if (QWidget* w = item->widget())
            w->deleteLater();
        delete item;
    }
    const int n = categoryCount();
    // With three categories, tab 2 shows category 1 alone, tab 4 the templates alone, and tab 0
    // all of them.
    for (int i = 0; i < n; ++i)
        if (m_tabIndex == 0 || m_tabIndex == i + 1)
            m_sectionsLayout->addWidget(BuildFlowItems(i, m_sections));
    if (m_tabIndex == 0 || m_tabIndex == n + 1)
        m_sectionsLayout->addWidget(BuildUserCustomizeFlowItems(m_sections));
    m_sectionsLayout->addStretch(1);

    // A viewed preset shows Copy without Delete or Confirm, a new template or a copy shows
    // Confirm, and an existing template shows Delete and Confirm.
    m_copyButton->setVisible(!m_editable);
    m_titleController->setReadOnly(!m_editable);
    m_contentController->setReadOnly(!m_editable);
    m_deleteButton->setVisible(!m_flowAlias.isEmpty());
    m_confirmButton->setVisible(m_editable);
    m_stack->setCurrentIndex(m_editing ? 1 : 0);
    // The template view keeps the keyboard, so that Escape there is its Cancel.
    if (m_editing && isVisible()) {
        // Focus moves only when it lies outside the editor. A rebuild can come while the user
        // types, for instance when a picture arrives, and must not pull the cursor from the text
        // to the title.
        QWidget* focused = window()->focusWidget();
        if (!focused || !m_stack->widget(1)->isAncestorOf(focused))
            m_titleController->setFocus(Qt::OtherFocusReason);
    }
}

void Velnor_Select_Flow::keyPressEvent(QKeyEvent* event)
{
    // Escape in the template view is its Cancel (back to the tiles), not the end of the sheet.
    if (m_editing && event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        cancelEdit();
        // Accepted, so the key does not travel on to the parent widget.
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

// The keys of the tiles now built, which depend on the open tab. They are sorted as text, so
// "0/10" comes before "0/2".
QStringList Velnor_Select_Flow::tileKeys() const
{
    QStringList keys;
    for (auto it = m_tiles.begin(); it != m_tiles.end(); ++it)
        keys << it.key();
    keys.sort();
    return keys;
}

// Null when no such tile is shown; otherwise good until the next rebuild.
QWidget* Velnor_Select_Flow::tile(const QString& key) const { return m_tiles.value(key); }
