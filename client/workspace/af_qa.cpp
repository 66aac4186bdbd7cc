/*
 * Draws the client's knowledge base list as cards and starts what the user does with them. The
 * first load is run elsewhere and reported through setLoadState(), while a retry runs here and is
 * announced with loadedAgain(). Adding and opening both build a route and pass it to
 * openAndRedraw(), which waits for the detail page to close and then draws again. A deletion is
 * confirmed, sent by title, and then repeated on the client's list.
 */
#include "af_qa.h"
#include "af_card_list.h"
#include "af_page_header.h"
#include "af_qa_detail.h"

#include "service/zo_api.h"
#include "kit/zo_busy.h"
#include "kit/zo_plain_text.h"
#include "kit/zo_common_controls.h"
#include "kit/zo_common_dialogs.h"
#include "kit/zo_common_toast.h"
#include "service/zo_globalvar.h"
#include "kit/zo_theme.h"
#include "kit/zo_icons.h"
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

namespace af_qa_detail_names {

QString qaTitleOf(const Json& entry)
{
    return jsonValueText(entry, "qatitle");
}

// The names of a knowledge base's files, one per line, at most five lines.
QString fileLines(const Json& entry)
{
    QStringList names;
    // A missing list, or one that is not an array, gives an empty text and so a card without file
    // names.
    auto it = entry.is_object() ? entry.find("filelist") : entry.end();
    if (it != entry.end() && it->is_array())
        for (const Json& n : *it)
            names << (n.is_string() ? toQString(n.get<std::string>()) : jsonText(n));
    // The limit keeps the text within the card's fixed size: of seven files the first five are
    // shown, and nothing marks the other two. Entries that are not strings appear as their JSON
    // text.
    return names.mid(0, 5).join(QLatin1Char('\n'));
}

}  // namespace af_qa_detail_names

using namespace af_qa_detail_names;

AIFlow_QA::AIFlow_QA(Velnor_API* api, QWidget* parent) : QWidget(parent), m_api(api)
{
    setObjectName(QStringLiteral("AIFlow_QA"));
    const AfPageHeader head = afPageHeader(this, QStringLiteral("qaTitle"), QStringLiteral("addQa"));
    QWidget* content = head.content;
    QVBoxLayout* column = head.column;
    m_title = head.title;
    m_add = head.add;
    QFont addFont = m_add->font();
    addFont.setPixelSize(18);
    m_add->setFont(addFont);
    connect(m_add, &QPushButton::clicked, this, &AIFlow_QA::addKnowledgeBase);
    m_list = new AfCardList(QStringLiteral("qaCards"), 16, content);
    m_list->setBusyRing(QStringLiteral("qaLoading"), 60, Qt::AlignCenter);
    m_list->failure()->onTryAgain([this] { return loadAgain(); });
    column->addWidget(m_list, 1);

    // The way to open the detail page is a public function object, so it can be replaced after
    // construction. openAndRedraw() calls whatever is set at that moment.
    openDetail = [this](Json route) { return openAIFlowQADetail(this, m_api, std::move(route)); };
    connect(&rootStore(), &RootStore::themeChanged, this, &AIFlow_QA::redraw);
    redraw();
}

void AIFlow_QA::redraw()
{
    m_title->setText(zhen(QStringLiteral("向量知识库管理"), QStringLiteral("Vector Knowledge Base Management")));
    m_add->setText(zhen(QStringLiteral("添加知识库"), QStringLiteral("Add Knowledge Base")));
    m_add->setStyleSheet(QStringLiteral("QPushButton{color:%1;border:none;padding:4px 8px;}").arg(zo_theme::actionText().name()));
    m_list->showState(m_loading, m_failed);
    // The cards are made from the client's list on each call, so a change to that list becomes
    // visible only when redraw() runs.
    m_list->fill(m_api->qaList, [this](const Json& entry) { return buildCard(entry); });
}

void AIFlow_QA::setLoadState(bool loading, bool failed)
{
    m_loading = loading;
    m_failed = failed;
    redraw();
}

QCoro::Task<> AIFlow_QA::loadAgain()
{
    QPointer<AIFlow_QA> self(this);
    // The old failure is cleared together with setting the busy state, so the note is gone while
    // the new attempt runs.
    setLoadState(true, false);
    const bool ok = co_await m_api->getqalist();
    if (!self)
        co_return;
    setLoadState(false, !ok);
    // The signal comes after this page has taken the new state, so a listener that asks loading()
    // or loadFailed() gets the final answer.
    emit loadedAgain(ok);
}

QWidget* AIFlow_QA::buildCard(const Json& entry)
{
    const zo_theme_color& c = zo_theme::theme();
    const auto [card, column] = afCard(m_list->cardsHost(), QStringLiteral("qaCard"), QSize(300, 160), true);
    column->setSpacing(4);
    // The title may take the card's 300 pixels less 24, which is 276. There is no badge to make
    // room for here.
    column->addWidget(afCardTitle(card, QStringLiteral("qaName"), qaTitleOf(entry), 18, 300 - 24));
    afCardDivider(card, column);
    auto* files = zoPlain(new QLabel(fileLines(entry), card));
    files->setObjectName(QStringLiteral("qaFiles"));
    files->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    files->setStyleSheet(QStringLiteral("border:none;background:transparent;"));
    column->addWidget(files, 1);
    auto* actions = new QHBoxLayout();
    actions->addStretch();
    // Both handlers keep a copy, because the reference points into the client's list, which a
    // deletion or a reload changes while the card exists.
    const Json kept = entry;
    Zo_IconButton* del = afCardAction(card, zoIcon(ZoIcon::Delete, c.deleteIcon), QStringLiteral("deleteQa"),
                                      zhen(QStringLiteral("删除"), QStringLiteral("Delete")), {});
    // The handler needs the button it belongs to, so it is set once the button exists. The edit
    // button needs no such step, as its handler does not use the button.
    del->setAction([this, kept, del] { deleteKnowledgeBase(kept, del); });
    actions->addWidget(del);
    actions->addWidget(afCardAction(card, zoIcon(ZoIcon::Edit), QStringLiteral("openQa"), zhen(QStringLiteral("编辑"), QStringLiteral("Edit")),
                                    [this, kept] { openKnowledgeBase(kept); }));
    column->addLayout(actions);
    return card;
}

QCoro::Task<> AIFlow_QA::openAndRedraw(Json route)
{
    QPointer<AIFlow_QA> self(this);
    QCoro::Task<> page = openDetail(std::move(route));
    // The task finishes when the detail page has closed, which may be long after the tap, and this
    // page may be gone by then.
    co_await std::move(page);
    // The detail page reloads the client's list after each upload.
    if (self)
        redraw();
}

void AIFlow_QA::addKnowledgeBase()
{
    QPointer<AIFlow_QA> self(this);
    InputMessage(zhen(QStringLiteral("输入知识库名称"), QStringLiteral("Enter Knowledge Base Name")),
                 zhen(QStringLiteral("新知识库"), QStringLiteral("New Knowledge Base")),
                 [self](bool ok, const QString& name) {
                     if (!self || !ok)
                         return;
                     // The name is checked before anything is opened, since deletion finds a
                     // knowledge base by its title and two equal titles could not be told apart.
                     if (self->m_api->checkQAExists(name)) {
                         ShowMessage(zhen(QStringLiteral("信息"), QStringLiteral("Information")),
                                     zhen(QStringLiteral("知识库名称已经存在，请重新输入"),
                                          QStringLiteral("Knowledge base name already exists, please re-enter")),
                                     false, {}, self);
                         return;
                     }
                     // Nothing is sent to the service here. The id -1 and "isnew" make the detail
                     // page start with no documents to load, and the uploads made there carry the
                     // name.
                     velnor::startTask(self->openAndRedraw(Json{{"title", toStd(name)}, {"isnew", true}, {"id", -1}}));
                 },
                 this);
}

void AIFlow_QA::openKnowledgeBase(const Json& entry)
{
    // An entry without an id, or one that is not an object, goes with -1, the same number a new
    // knowledge base has. "isnew" still tells the two apart.
    velnor::startTask(openAndRedraw(
        Json{{"title", toStd(qaTitleOf(entry))}, {"isnew", false}, {"id", entry.is_object() ? entry.value("id", Json(-1)) : Json(-1)}}));
}

void AIFlow_QA::deleteKnowledgeBase(const Json& entry, QWidget* control)
{
    if (zoIsBusy(control))
        return;
    QPointer<QWidget> button(control);
    QPointer<AIFlow_QA> self(this);
    // The name is what deleteqa() takes, so it is copied now and stays right even if the list
    // changes while the question is open.
    const QString name = qaTitleOf(entry);
    ShowMessage(zhen(QStringLiteral("确认信息"), QStringLiteral("Confirm Information")),
                zhen(QStringLiteral("是否确认删除知识库-"), QStringLiteral("Are you sure you want to delete the knowledge base-")) + name,
                true,
                [self, name, button](int result) {
                    if (self && result == MessageResult::Confirm)
                        zoRunBusy(button, [self, name] { return self->deleteTask(name); });
                },
                this);
}

QCoro::Task<> AIFlow_QA::deleteTask(QString name)
{
    QPointer<AIFlow_QA> self(this);
    const bool deleted = co_await m_api->deleteqa(name);
    if (!self)
        co_return;
    // After a failure the client's list is not touched, so the card stays and the user can try
    // again.
    if (!deleted) {
        ShowToast(zhen(QStringLiteral("删除知识库失败"), QStringLiteral("Failed to delete knowledge base")), this);
        co_return;
    }
    ShowToast(zhen(QStringLiteral("删除知识库成功"), QStringLiteral("Knowledge base deleted successfully")), this);
    // The entry is removed from the client's own list instead of loading the list again, which
    // saves a request and keeps other readers of qaList up to date.
    Json& list = m_api->qaList;
    const std::string wanted = toStd(name);
    for (auto it = list.begin(); it != list.end(); ++it)
        if (it->is_object() && it->value("qatitle", Json()) == wanted) {
            list.erase(it);
            break;
        }
    redraw();
}
