/*
 * Shows the dealers in the API's odmList as wrapping cards and drives adding, deleting and opening
 * one. Each dealer is a positional JSON row; small helpers turn its cells into text, named
 * arguments and clamped lines. BuildInfo() draws the list as it stands, while init() fetches it
 * from the service first and then calls BuildInfo(). Adding and deleting are coroutines that wait
 * on dialogs and requests, during which the page can be destroyed, so they hold a QPointer and
 * check it before touching the page again.
 */
#include "zo_be_odmmanager.h"

#include "backends/zo_be_odm_detail.h"
#include "backends/zo_odm_edit.h"
#include "common/zo_api.h"
#include "common/zo_common_controls.h"
#include "common/zo_common_dialogs.h"
#include "common/zo_common_page.h"
#include "common/zo_common_toast.h"
#include "common/zo_globalvar.h"
#include "common/zo_icons.h"
#include "common/zo_log.h"
#include "gen_l10n/app_localizations.h"
#include "state/root_state.h"
#include "zo_widget/zo_page.h"

#include <QFontMetrics>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTextLayout>
#include <QTextOption>
#include <QVBoxLayout>

using velnor::print;

namespace {

// Gives a cell as display text. The size check stands before the indexing because reading past the
// end of a const JSON array is undefined; a short row, a null cell or a row that is no array
// yields an empty string.
QString cellText(const Json& row, size_t index)
{
    if (!row.is_array() || index >= row.size() || row[index].is_null())
        return QString();
    return row[index].is_string() ? toQString(row[index].get<std::string>()) : jsonText(row[index]);
}

}  // namespace

// Starting values for the add form. The devtype value is a list stored as JSON text inside a
// string, made by dump(), so a reader has to parse it before using it as an array. The device
// names follow the interface language at the moment of the call.
Json Velnor_ODMManager::defaultEntry()
{
    const Json types = Json::array({
        Json{{"devname", toStd(zhen(QStringLiteral("品卓云词典笔"), QStringLiteral("Pendrel Cloud Dictionary Pen")))}, {"devtype", "SPOTTING"}},
        Json{{"devname", toStd(zhen(QStringLiteral("品卓云录音笔"), QStringLiteral("Pendrel Cloud Recording Pen")))}, {"devtype", "Kavo"}},
    });
    return Json{{"compname", ""},     {"contactname", ""},   {"contactphone", ""}, {"contactaddress", ""},
                {"homepage", ""},     {"privacypolicy", ""}, {"faqname", ""},      {"devtype", types.dump()}};
}

// Names the cells of a positional row for the detail page. Cell 0 fills both id and odm_id, and
// cells 5 and 7 to 9 are left out. A cell beyond the end becomes null: a row of five cells still
// gives contactaddress from cell 4, but null for odmimg and the other keys read from higher cells.
Json Velnor_ODMManager::detailArguments(const Json& row)
{
    auto at = [&](size_t i) { return row.is_array() && i < row.size() ? row[i] : Json(nullptr); };
    return Json{{"id", at(0)},           {"odm_id", at(0)},          {"odmname", at(1)},   {"contactname", at(2)},
                {"contactphone", at(3)}, {"contactaddress", at(4)},  {"odmimg", at(6)},    {"devtype", at(10)},
                {"homepage", at(11)},    {"faqname", at(12)},        {"privacypolicy", at(13)}};
}

// Wraps text to a pixel width and keeps at most maxLines lines, marking the last with an ellipsis
// when lines were dropped. Line breaks in the text are kept: with maxLines 3, paragraphs that wrap
// to two and three lines make five, of which the first three stay and the third is elided.
// maxLines must be at least 1, because lines.last() needs a line to work on.
QString Velnor_ODMManager::clampLines(const QString& text, const QFont& font, int width, int maxLines)
{
    QStringList lines;
    for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
        // A blank paragraph uses up one line of the allowance, so an empty contact name leaves the
        // first line blank and the phone number stays on the second.
        if (paragraph.isEmpty()) {
            lines << QString();
            continue;
        }
        QTextLayout layout(paragraph, font);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);  // a long word breaks too
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            // The width decides how much text the line takes, so textStart() and textLength() are
            // read only after this call. Trimming then drops the space that a word wrap leaves at
            // the line's end.
            line.setLineWidth(width);
            lines << paragraph.mid(line.textStart(), line.textLength()).trimmed();
        }
        layout.endLayout();
    }
    if (lines.size() <= maxLines)
        return lines.join(QLatin1Char('\n'));
    lines = lines.mid(0, maxLines);
    const QFontMetrics fm(font);
    // The ellipsis is appended before eliding so that it shows even when the last kept line fits
    // by itself; if the two together are too wide, the text is shortened from the right.
    lines.last() = fm.elidedText(lines.last() + QChar(0x2026), Qt::ElideRight, width);
    if (!lines.last().endsWith(QChar(0x2026)))
        lines.last() = fm.elidedText(lines.last() + QStringLiteral(" ") + QChar(0x2026), Qt::ElideRight, width);
    return lines.join(QLatin1Char('\n'));
}

Velnor_ODMManager::Velnor_ODMManager(Velnor_API* api, QWidget* parent) : QWidget(parent), m_api(api)
{
    setObjectName(QStringLiteral("Velnor_ODMManager"));
    const zo_theme_color& c = zo_theme::theme();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(8);

    auto* heading = new QWidget(this);
    heading->setObjectName(QStringLiteral("heading"));
    heading->setMaximumWidth(1280);
    heading->setStyleSheet(QStringLiteral("#heading{border-bottom:1px solid %1;} QLabel{color:%2;}").arg(c.border.name(), c.text.name()));
    heading->setAttribute(Qt::WA_StyledBackground);
    auto* row = new QHBoxLayout(heading);
    row->setContentsMargins(0, 0, 0, 6);
    auto* title = new QLabel(zhen(QStringLiteral("经销商管理"), QStringLiteral("Dealer Management")), heading);
    title->setObjectName(QStringLiteral("pageHeading"));
    QFont tf = title->font();
    tf.setPixelSize(32);
    tf.setBold(true);
    title->setFont(tf);
    // With the Ignored policy the length of the title's text no longer widens the heading, so a
    // narrow window can squeeze the title to 80 pixels while the add button stays beside it.
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    title->setMinimumWidth(80);
    row->addWidget(title, 1);
    m_add = new QPushButton(zhen(QStringLiteral("添加经销商"), QStringLiteral("Add Dealer")), heading);
    m_add->setObjectName(QStringLiteral("addDealer"));
    m_add->setFlat(true);
    m_add->setCursor(Qt::PointingHandCursor);
    m_add->setStyleSheet(QStringLiteral("QPushButton{color:%1;border:none;font-size:18px;padding:4px 8px;}").arg(c.accent.name()));
    connect(m_add, &QPushButton::clicked, this, [this] { addDealer(); });
    row->addWidget(m_add);
    column->addWidget(heading);

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("dealerCards"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setMaximumWidth(1280);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_cardsBox = new QWidget(m_scroll);
    m_flow = new ZoFlowLayout(m_cardsBox, 16);
    // The wider right and bottom margins lie on the side where the cards' shadows fall, offset by
    // 3 pixels both ways.
    m_flow->setContentsMargins(2, 2, 6, 6);
    m_scroll->setWidget(m_cardsBox);
    column->addWidget(m_scroll, 1);

    // A light/dark switch redraws the heading and the cards in the new colours.
    connect(&rootStore(), &RootStore::themeChanged, this, [this, heading] {
        // Style sheets hold colours as fixed text, so the theme has to be read again and the text
        // rebuilt. BuildInfo() makes new cards for the same reason, without asking the service.
        const zo_theme_color& t = zo_theme::theme();
        heading->setStyleSheet(QStringLiteral("#heading{border-bottom:1px solid %1;} QLabel{color:%2;}").arg(t.border.name(), t.text.name()));
        BuildInfo();
    });
    // Every dealer change loads the list again while this page lives.
    connect(m_api, &Velnor_API::odmChanged, this, &Velnor_ODMManager::onODMChange);
    // The list the API already holds is drawn at once, and init() redraws it when the service has
    // answered. Both lead to m_flow and m_cardsBox, so they come after the layout is built.
    BuildInfo();
    init();
}

// Loads the list, then redraws. Loads may overlap, and the serial number lets only the newest
// redraw: if load 1 is still waiting when a dealer change starts load 2, m_loadSerial is 2, so
// load 1 ends without touching the cards. The result of getodmlist() is not examined; the cards
// show whatever odmList holds afterwards.
QCoro::Task<> Velnor_ODMManager::init()
{
    QPointer<Velnor_ODMManager> self(this);
    Velnor_API* api = m_api;
    const quint64 serial = ++m_loadSerial;
    co_await api->getodmlist();
    // A later load (a dealer change meanwhile) shows its own list.
    if (self && serial == m_loadSerial)
        BuildInfo();
}

void Velnor_ODMManager::onODMChange()
{
    init();
}

// Gives the cards in layout order. Cards discarded by BuildInfo() are not among them even while
// they wait for deletion, because their items have already left the layout.
QList<QWidget*> Velnor_ODMManager::cards() const
{
    QList<QWidget*> out;
    for (int i = 0; i < m_flow->count(); ++i)
        if (QWidget* w = m_flow->itemAt(i)->widget())
            out << w;
    return out;
}

void Velnor_ODMManager::BuildInfo()
{
    // The old cards go later: their buttons may be what led here.
    while (QLayoutItem* item = m_flow->takeAt(0)) {
        // deleteLater() waits for the event loop, and until then the old card remains a child of
        // m_cardsBox; hiding it keeps it from being drawn among the new ones.
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        // takeAt() hands the layout item to the caller, so it must be freed here; the widget has
        // its own deletion above.
        delete item;
    }
    for (const Json& row : m_api->odmList)
        m_flow->addWidget(card(row));
    m_cardsBox->updateGeometry();
}

// Builds one fixed-size card as a child of m_cardsBox; BuildInfo() puts it in the flow layout.
// Name and contact are cut to fit, with the whole text in their tooltips. The 24 taken from
// kCardWidth is the column's left and right margin of 12 each.
QWidget* Velnor_ODMManager::card(const Json& row)
{
    const zo_theme_color& c = zo_theme::theme();
    auto* card = new QFrame(m_cardsBox);
    card->setObjectName(QStringLiteral("dealerCard"));
    card->setFixedSize(kCardWidth, kCardHeight);
    card->setStyleSheet(QStringLiteral("#dealerCard{background:%1;border:1px solid %2;border-radius:15px;} QLabel{color:%3;}")
                            .arg(c.background.name(), c.border.name(), c.text.name()));
    auto* shadow = new QGraphicsDropShadowEffect(card);
    shadow->setOffset(3, 3);
    shadow->setBlurRadius(6);
    shadow->setColor(QColor(128, 128, 128, 160));
    card->setGraphicsEffect(shadow);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(12, 8, 12, 6);
    column->setSpacing(4);

    const QString name = cellText(row, 1);
    auto* title = new QLabel(card);
    title->setObjectName(QStringLiteral("dealerName"));
    QFont tf = title->font();
    tf.setPixelSize(18);
    tf.setBold(true);
    title->setFont(tf);
    title->setText(QFontMetrics(tf).elidedText(name, Qt::ElideRight, kCardWidth - 24));
    title->setToolTip(name);
    column->addWidget(title);
    auto* rule = new QFrame(card);
    rule->setFixedHeight(1);
    rule->setStyleSheet(QStringLiteral("background:%1;border:none;").arg(c.border.name()));
    column->addWidget(rule);

    auto* contact = new QLabel(card);
    contact->setObjectName(QStringLiteral("dealerContact"));
    QFont cf = contact->font();
    cf.setPixelSize(12);
    contact->setFont(cf);
    const QString full = cellText(row, 2) + QLatin1Char('\n') + cellText(row, 3);
    contact->setText(clampLines(full, cf, kCardWidth - 24, kCardLines));
    contact->setToolTip(full);
    contact->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    column->addWidget(contact, 1);

    auto* icons = new QHBoxLayout();
    icons->setSpacing(4);
    icons->addStretch();
    // The row refers into m_api->odmList, which a reload can change while the card is still shown,
    // so the button handlers keep their own copy.
    const Json kept = row;
    QPointer<Velnor_ODMManager> self(this);
    auto* del = new Zo_IconButton(24, 24, zoIcon(ZoIcon::Delete, c.deleteIcon), 20,
                                  [self, kept] {
                                      if (self)
                                          self->deleteDealer(kept);
                                  },
                                  card);
    del->setObjectName(QStringLiteral("deleteDealer"));
    del->setToolTip(zhen(QStringLiteral("删除"), QStringLiteral("Delete")));
    icons->addWidget(del);
    auto* edit = new Zo_IconButton(24, 24, zoIcon(ZoIcon::Edit), 20,
                                   [self, kept] {
                                       if (self)
                                           self->openDetail(kept);
                                   },
                                   card);
    edit->setObjectName(QStringLiteral("editDealer"));
    edit->setToolTip(zhen(QStringLiteral("编辑"), QStringLiteral("Edit")));
    icons->addWidget(edit);
    column->addLayout(icons);
    return card;
}

QCoro::Task<> Velnor_ODMManager::addDealer()
{
    QPointer<Velnor_ODMManager> self(this);
    Velnor_API* api = m_api;
    // The form stays open until the service has taken the new dealer; a refusal shows its reason.
    Velnor_BE_ODMEdit::Save save = [self, api](Json entry) -> QCoro::Task<bool> {
        // A coroutine lambda's captures live in the lambda object, not in the coroutine frame.
        // Passing self, api and entry as parameters to a capture-free lambda puts them in the
        // frame, so they outlast the save object that started the request.
        return [](QPointer<Velnor_ODMManager> self, Velnor_API* api, Json entry) -> QCoro::Task<bool> {
            entry["id"] = -1;
            // Cleared first so that a reason shown after a refusal belongs to this request and not
            // to an earlier one.
            api->lastMessage.clear();
            const bool ok = co_await api->updateodm(entry);
            // With the page gone there is no widget to carry the toast, but the form still gets
            // its answer.
            if (!self)
                co_return ok;
            if (!ok) {
                const QString reason = api->lastMessage;
                ShowToast(zhen(QStringLiteral("操作经销商失败"), QStringLiteral("Failed to operate dealer")) +
                              (reason.isEmpty() ? QString() : QStringLiteral(": ") + reason),
                          self);
            }
            co_return ok;
        }(self, api, std::move(entry));
    };
    const Json proposed = defaultEntry();
    const Json result = co_await editODM(proposed, api, this, save);
    // An empty result ends here without message or redraw. Past this point self is known to be
    // set, so the uses of this below are valid.
    if (!self || result.empty())
        co_return;
    ShowToast(zhen(QStringLiteral("操作经销商成功"), QStringLiteral("Dealer operate successfully")), this);
    BuildInfo();
}

// Asks first, then deletes. The row comes by value so that it lives in the coroutine frame, since
// the card it came from can be replaced while the question is open.
QCoro::Task<> Velnor_ODMManager::deleteDealer(Json row)
{
    QPointer<Velnor_ODMManager> self(this);
    Velnor_API* api = m_api;
    const QString title = zhen(QStringLiteral("确认信息"), QStringLiteral("Confirm Information"));
    const QString text =
        zhen(QStringLiteral("是否确认删除经销商-"), QStringLiteral("Are you sure you want to delete the dealer-")) + cellText(row, 1);
    std::function<void(int)> noCallback;
    QCoro::Task<int> asking = ShowMessage(title, text, true, noCallback, this);
    const int answer = co_await std::move(asking);
    // Any answer other than 1 leaves the dealer as it is.
    if (!self || answer != 1)
        co_return;
    const int id = row.is_array() && !row.empty() && row[0].is_number_integer() ? row[0].get<int>() : -1;
    api->lastMessage.clear();
    const bool ok = co_await api->deleteodm(id);
    if (!self)
        co_return;
    if (!ok) {
        ShowToast(zhen(QStringLiteral("删除经销商失败："), QStringLiteral("Failed to delete dealer:")) + api->lastMessage, this);
        co_return;
    }
    ShowToast(zhen(QStringLiteral("删除经销商成功"), QStringLiteral("Dealer deleted successfully")), this);
    BuildInfo();
}

void Velnor_ODMManager::openDetail(const Json& row)
{
    const Json args = detailArguments(row);
    ZoFullPage* page = pushPage(this, new Velnor_ODM_Detail(m_api, args), zhen(QStringLiteral("经销商管理"), QStringLiteral("Dealer Management")));
    // Back from the detail page, the cards show what it may have changed.
    QPointer<Velnor_ODMManager> self(this);
    // The callback can outlive the manager, hence the guard. It calls init() rather than
    // BuildInfo() so that the list is fetched again before the cards are redrawn.
    page->onClosed = [self] {
        if (self)
            self->init();
    };
}
