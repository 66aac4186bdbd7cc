/*
 * Shows the knowledge base query page and runs its searches. A query goes from the text field and
 * the chosen title through search() to searchTask(), which waits for the service and puts the hits
 * into the client object's qaSearchResults. rebuild() then draws title, choices and cards anew
 * from the client's lists; the page's own state is the selected title, the busy flag and the run
 * number. The page may be gone when an answer arrives, so what follows the wait checks a guarded
 * pointer first.
 */
#include "af_qa_search.h"
#include "af_card_list.h"
#include "af_page_header.h"

#include "service/zo_api.h"
#include "service/zo_api_workspace_ops.h"
#include "kit/zo_plain_text.h"
#include "kit/zo_busy.h"
#include "kit/zo_common_controls.h"
#include "kit/zo_common_dialogs.h"
#include "kit/zo_common_toast.h"
#include "service/zo_globalvar.h"
#include "kit/zo_theme.h"
#include "kit/zo_icons.h"
#include "kit/zo_progress.h"
#include "service/zo_task.h"
#include "gen_l10n/app_localizations.h"
#include "state/root_state.h"
#include "kit/zo_page.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

AIFlow_QASearch::AIFlow_QASearch(Velnor_API* api, QWidget* parent) : QWidget(parent), m_api(api)
{
    setObjectName(QStringLiteral("AIFlow_QASearch"));
    const AfPageHeader head = afPageHeader(this, QStringLiteral("qaSearchTitle"), QString());
    QWidget* content = head.content;
    QVBoxLayout* column = head.column;
    m_title = head.title;

    auto* queryRow = new QWidget(content);
    queryRow->setFixedWidth(400);
    auto* row = new QHBoxLayout(queryRow);
    row->setContentsMargins(0, 0, 0, 0);
    m_selector = new QComboBox(queryRow);
    m_selector->setObjectName(QStringLiteral("qaSelector"));
    m_selector->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_selector->setMaximumWidth(170);
    // The activated signal comes from the user's choice, not from clear(), addItems() or
    // setCurrentIndex(), so rebuild() can refill the box without being called again through this
    // handler.
    connect(m_selector, &QComboBox::activated, this, [this](int i) {
        m_selected = m_selector->itemText(i);
        rebuild();
    });
    m_query = new QLineEdit(queryRow);
    m_query->setObjectName(QStringLiteral("qaQuery"));
    m_query->setPlaceholderText(QStringLiteral("Enter text"));
    m_query->setFixedHeight(35);
    connect(m_query, &QLineEdit::returnPressed, this, &AIFlow_QASearch::search);
    m_search = new Zo_IconButton(48, 48, zoIcon(ZoIcon::Search), 28, [this] { search(); }, queryRow);
    m_search->setObjectName(QStringLiteral("qaSearch"));
    row->addWidget(m_selector);
    row->addWidget(m_query, 1);
    row->addWidget(m_search);
    column->addWidget(queryRow);

    m_list = new AfCardList(QStringLiteral("qaHits"), 16, content);
    m_list->setBusyRing(QStringLiteral("qaBusy"), 40, Qt::AlignHCenter | Qt::AlignTop);
    column->addWidget(m_list, 1);

    connect(&rootStore(), &RootStore::themeChanged, this, &AIFlow_QASearch::rebuild);
    rebuild();
}

QString AIFlow_QASearch::scoreLabel(const Json& hit)
{
    const QString score = jsonValueText(hit, "score");
    return zhen(QStringLiteral("分数:"), QStringLiteral("Score:")) + score;
}

void AIFlow_QASearch::rebuild()
{
    m_title->setText(zhen(QStringLiteral("向量知识库查询"), QStringLiteral("Vector Knowledge Base Query")));
    QStringList names;
    for (const Json& qa : m_api->qaList)
        if (qa.is_object())
            names << jsonValueText(qa, "qatitle");
    // Keeps the choice while its title still exists and otherwise takes the first: with A and B
    // listed, a selection of B stays and a selection of C becomes A. A placeholder left from an
    // empty list gives way to a real title by the same test.
    if (!names.isEmpty() && (m_selected.isEmpty() || !names.contains(m_selected)))
        m_selected = names.front();
    if (names.isEmpty()) {
        // The only choice is the placeholder, and a search sends it as the name; the service
        // answers that there is no such knowledge base.
        names << zhen(QStringLiteral("没有知识库"), QStringLiteral("No Knowledge Base"));
        m_selected = names.front();
    }
    m_selector->clear();
    m_selector->addItems(names);
    // The selection is remembered as text, so its row is looked up again after the refill; of
    // several equal titles the first is shown.
    m_selector->setCurrentIndex(int(names.indexOf(m_selected)));
    m_search->setToolTip(zhen(QStringLiteral("查询"), QStringLiteral("Search")));

    m_list->showState(m_busy, false);
    m_list->fill(m_api->qaSearchResults, [this](const Json& hit) { return buildCard(hit); });
}

QWidget* AIFlow_QASearch::buildCard(const Json& hit)
{
    const zo_theme_color& c = zo_theme::theme();
    const auto [card, column] = afCard(m_list->cardsHost(), QStringLiteral("qaHitCard"), QSize(600, 240), true);
    auto* file = zoPlain(new QLabel(jsonValueText(hit, "filename"), card));
    file->setObjectName(QStringLiteral("hitFile"));
    QFont f = file->font();
    f.setPixelSize(18);
    f.setBold(true);
    file->setFont(f);
    file->setStyleSheet(QStringLiteral("border:none;background:transparent;"));
    column->addWidget(file);
    afCardDivider(card, column);
    const QString text = jsonValueText(hit, "page_content");
    QLabel* passage = afCardText(card, QStringLiteral("hitText"), text);
    passage->setStyleSheet(QStringLiteral("border:none;background:transparent;"));
    // Caps the passage at eight lines, 136 pixels for a line spacing of 17; the copy button below
    // still takes the full text.
    passage->setMaximumHeight(passage->fontMetrics().lineSpacing() * 8);
    column->addWidget(passage, 1);
    auto* bottom = new QHBoxLayout();
    auto* score = new QLabel(scoreLabel(hit), card);
    score->setObjectName(QStringLiteral("hitScore"));
    score->setStyleSheet(QStringLiteral("color:%1;border:none;background:transparent;").arg(c.selected.name()));
    bottom->addWidget(score);
    bottom->addStretch();
    // The passage is captured by value, because hit is only a reference into the results and a
    // later search replaces those.
    bottom->addWidget(afCardAction(card, zoIcon(ZoIcon::Copy, c.text), QStringLiteral("hitCopy"),
                                   zhen(QStringLiteral("复制"), QStringLiteral("Copy")), [this, text] { copymsg(text, this); }));
    column->addLayout(bottom);
    return card;
}

void AIFlow_QASearch::search()
{
    // The icon turns until the answer has come; a press or Enter meanwhile asks nothing more.
    zoRunBusy(
        m_search,
        [this] {
            m_busy = true;
            rebuild();
            // Raising m_run outdates every earlier run: if run 3 is still waiting when run 4
            // starts, 3 no longer equals m_run and its answer is dropped in searchTask().
            return searchTask(m_query->text(), m_selected, ++m_run);
        },
        [self = QPointer<AIFlow_QASearch>(this)] {
            if (self) {
                self->m_busy = false;
                self->rebuild();
            }
        });
}

// Text and title are taken by value, because the coroutine goes on after search() has returned and
// references to the caller's temporaries would dangle.
QCoro::Task<> AIFlow_QASearch::searchTask(QString query, QString name, quint64 run)
{
    QPointer<AIFlow_QASearch> self(this);
    Velnor_API* api = m_api;
    std::optional<Json> hits = co_await fetchqaquery(api, query, name);
    // Only the newest query's answer counts: an older one that ends later changes nothing.
    if (!self || run != m_run)
        co_return;
    // A failed query leaves the earlier hits in place, so the cards are rebuilt from them; an
    // answer without hits is still an answer and empties the list.
    if (hits) {
        api->qaSearchResults = std::move(*hits);
    } else {
        ShowMessage(zhen(QStringLiteral("错误"), QStringLiteral("Error")),
                    zhen(QStringLiteral("查询知识库错误"), QStringLiteral("Error querying knowledge base")), false, {}, this);
    }
    m_busy = false;
    rebuild();
}
