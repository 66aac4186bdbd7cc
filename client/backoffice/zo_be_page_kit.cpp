/*
 * Builds the widgets and table data shared by the back office pages. One group of functions shapes
 * service data into fetch results, objects with "totalpage", "data" and "total", which a
 * Velnor_table_display takes from its fetch. Another group makes headings, cards, dialogs and
 * scroll areas and manages the widgets in a layout. Velnor_BackendTablePage joins the two: a
 * derived page calls build() once, its fetch returns loaded() or failedPage(), and both the search
 * button and a dealer change ask the table for page 1.
 */
#include "zo_be_page_kit.h"

#include "backoffice/zo_be_form.h"
#include "service/zo_api.h"
#include "service/zo_task.h"
#include "kit/zo_busy.h"
#include "kit/zo_plain_text.h"
#include "kit/zo_common_controls.h"
#include "kit/zo_common_overlay.h"
#include "service/zo_globalvar.h"
#include "kit/zo_theme.h"
#include "gen_l10n/app_localizations.h"

#include <QColor>
#include <QFontMetrics>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPen>
#include <QPixmap>
#include <QPointer>
#include <QScrollArea>
#include <QTextLayout>
#include <QTextOption>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>

namespace zo_be_page_kit {

Json emptyPage()
{
    return Json{{"totalpage", 0}, {"data", Json::array()}, {"total", 0}};
}

// Taken from the table class, so the form of a failed result is defined in one place.
Json failedPage()
{
    return Velnor_table_display::failedPage();
}

// `total` counts all records on the service, not the rows passed in. The page count rounds up: 50
// records give 1 page, 51 give 2, and 0 give 0.
Json pageOf(Json rows, int total)
{
    return Json{{"totalpage", pageCount(total)}, {"data", std::move(rows)}, {"total", total}};
}

Json wholeList(Json rows)
{
    // Read before the rows are moved into the result, since a moved-from value no longer has the
    // right size.
    const size_t total = rows.size();
    return Json{{"totalpage", 1}, {"data", std::move(rows)}, {"total", total}};
}

// Pairs values by column index and names them by field. With columns a, b, c and "operator", the
// record ["x", null] and "" for `missing`, the row is a "x", b "", c "" and operator "". A record
// that is no array still gives a row, filled with `missing`, so row numbers keep matching record
// numbers.
Json positionalRows(const Json& records, const Json& columns, const Json& missing)
{
    Json rows = Json::array();
    if (!records.is_array())
        return rows;
    for (const Json& record : records) {
        Json row = Json::object();
        for (size_t i = 0; i < columns.size(); ++i) {
            const std::string field = columns[i].value("field", std::string());
            // Tested first, so a value the record may hold at this index never lands in the action
            // column.
            if (field == "operator")
                row[field] = "";
            else if (!record.is_array() || i >= record.size() || record[i].is_null())
                row[field] = missing;
            else
                row[field] = record[i];
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

Json column(const QString& zh, const QString& en, const char* field)
{
    return Json{{"title", toStd(zhen(zh, en))}, {"field", field}};
}

// Turns the table's callback of label and row number into one that hands over the row's data.
Velnor_table_display* rowActionTable(const QStringList& actions, OnRowAction onAction, Json columns,
                                     Velnor_table_display::Fetch fetch, QWidget* parent, int page, int total,
                                     int totalPage, qreal maxWidth)
{
    // The callback has to be made before the table it refers to exists. Both share this holder,
    // which is filled after construction; a plain copy of the pointer would stay null. The
    // QPointer inside also turns null once the table is destroyed.
    auto table = std::make_shared<QPointer<Velnor_table_display>>();
    auto onButton = [table, onAction = std::move(onAction)](const QString& label, int row) {
        if (!*table)
            return;
        // Looked up at the moment of the press, so the number refers to the rows the table holds
        // now; a number outside them is ignored. The handler gets a reference meant for the
        // duration of the call and must copy the row to keep it longer.
        const Json& rows = (*table)->model()->rows();
        if (row >= 0 && size_t(row) < rows.size())
            onAction(label, rows[size_t(row)]);
    };
    *table = new Velnor_table_display(actions, std::move(onButton), std::move(columns), std::move(fetch), page, total,
                                      totalPage, maxWidth, parent);
    return *table;
}

// Leaves 48 pixels of the host's width and 140 of its height free. In a host of 800 by 600, a
// request for 900 by 400 becomes 752 by 400. The floor of 200 is applied last and so wins in a
// small host, and without a host the request is returned unchanged.
QSize fitted(QWidget* context, int width, int height)
{
    QWidget* host = ZoDialog::hostFor(context);
    if (!host)
        return {width, height};
    return {std::max(200, std::min(width, host->width() - 48)), std::max(200, std::min(height, host->height() - 140))};
}

ZoDialog* openContentDialog(QWidget* context, const QString& objectName, QWidget* content, QSize size, const QString& cancelName)
{
    auto* dialog = new ZoDialog(context);
    dialog->setObjectName(objectName);
    // Fixed once, from the window's size at opening; a later resize of the window does not change
    // it here.
    content->setFixedSize(fitted(context, size.width(), size.height()));
    dialog->setContent(content);
    // The button's callback holds a guarded pointer, so it does nothing if the dialog is already
    // gone.
    QPointer<ZoDialog> guard(dialog);
    dialog->addButton(zhen(QStringLiteral("取消"), QStringLiteral("Cancel")), cancelName, [guard] {
        if (guard)
            guard->finish();
    });
    dialog->open();
    return dialog;
}

// Installs a layout on `page`, so the page must not have one yet. The returned body has none; the
// caller sets it.
QWidget* scrolledBody(QWidget* page)
{
    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(page);
    scroll->setFrameShape(QFrame::NoFrame);
    // Makes the body follow the size of the scroll area, so its content can use the full width.
    scroll->setWidgetResizable(true);
    outer->addWidget(scroll);
    auto* body = new QWidget(scroll);
    scroll->setWidget(body);
    return body;
}

QFrame* rule(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFixedHeight(1);
    zo_theme::follow(line, [w = line] { w->setStyleSheet(QStringLiteral("background:%1;").arg(zo_theme::theme().border.name())); });
    return line;
}

// The font comes in by value, so the caller's own font is not changed.
QFont boldFont(QFont base, int pixelSize)
{
    base.setPixelSize(pixelSize);
    base.setBold(true);
    return base;
}

QLabel* boldLabel(const QString& text, int pixelSize, QWidget* parent)
{
    auto* label = zoPlain(new QLabel(text, parent));
    label->setFont(boldFont(label->font(), pixelSize));
    return label;
}

// The border rule is tied to the object name "heading", which pageHeading() sets; it keeps the
// line off the child widgets, and renaming the box would lose it.
void styleHeading(QWidget* box)
{
    const zo_theme_color& c = zo_theme::theme();
    box->setStyleSheet(QStringLiteral("#heading{border-bottom:1px solid %1;} QLabel{color:%2;}").arg(c.border.name(), c.text.name()));
}

PageHeading pageHeading(const QString& title, QWidget* parent)
{
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("heading"));
    box->setMaximumWidth(1280);
    // Lets a plain QWidget paint the border and background its style sheet gives it.
    box->setAttribute(Qt::WA_StyledBackground);
    zo_theme::follow(box, [box] { styleHeading(box); });
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 6);
    QLabel* label = boldLabel(title, 32, box);
    label->setObjectName(QStringLiteral("pageHeading"));
    zo_theme::follow(label, [label] { label->setStyleSheet(QStringLiteral("color:%1;").arg(zo_theme::theme().text.name())); });
    // The layout disregards the title's preferred width, so a long title is cut and the buttons
    // keep their place. At least 80 pixels remain for it, and the stretch of 1 moves the buttons
    // added later to the right edge.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    label->setMinimumWidth(80);
    row->addWidget(label, 1);
    return {box, row, label};
}

// Writes the button row to `icons` unconditionally, so the pointer must not be null. The row
// belongs to the card's layout and lives no longer than the card.
QFrame* card(const CardNames& names, const QString& title, const QString& text, QHBoxLayout** icons, QWidget* parent)
{
    const zo_theme_color& c = zo_theme::theme();
    auto* card = new QFrame(parent);
    card->setObjectName(names.card);
    card->setFixedSize(kCardWidth, kCardHeight);
    // The frame's style is bound to the card's object name, so the border and the rounded corners
    // do not spread to the widgets inside.
    zo_theme::follow(card, [card, name = names.card] {
        const zo_theme_color& c = zo_theme::theme();
        card->setStyleSheet(QStringLiteral("#%4{background:%1;border:1px solid %2;border-radius:15px;} QLabel{color:%3;}")
                                .arg(c.background.name(), c.border.name(), c.text.name(), name));
    });
    auto* shadow = new QGraphicsDropShadowEffect(card);
    shadow->setOffset(3, 3);
    shadow->setBlurRadius(6);
    shadow->setColor(QColor(128, 128, 128, 160));
    card->setGraphicsEffect(shadow);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(12, 8, 12, 6);
    column->setSpacing(4);

    // Created empty because the title can only be shortened once the 18 pixel bold font is set.
    // The room is 300 - 24 = 276 pixels, the 24 being the left and right margins of 12; the
    // tooltip keeps the full title.
    QLabel* heading = boldLabel(QString(), 18, card);
    heading->setObjectName(names.title);
    heading->setText(QFontMetrics(heading->font()).elidedText(title, Qt::ElideRight, kCardWidth - 24));
    heading->setToolTip(title);
    column->addWidget(heading);
    auto* rule = new QFrame(card);
    rule->setFixedHeight(1);
    rule->setStyleSheet(QStringLiteral("background:%1;border:none;").arg(c.border.name()));
    column->addWidget(rule);

    auto* content = new QLabel(card);
    content->setObjectName(names.text);
    QFont cf = content->font();
    cf.setPixelSize(12);
    content->setFont(cf);
    // The service's text as it is: a "<" in it is no markup.
    content->setTextFormat(Qt::PlainText);
    // Measured with the font and the 276 pixels the label really has; otherwise the label could
    // wrap again and exceed the five lines.
    content->setText(clampLines(text, cf, kCardWidth - 24, kCardLines));
    content->setToolTip(text);
    content->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Takes the spare height, which holds the button row at the bottom even under a short text.
    column->addWidget(content, 1);

    *icons = new QHBoxLayout();
    (*icons)->setSpacing(4);
    (*icons)->addStretch();
    column->addLayout(*icons);
    return card;
}

// Appends after the stretch that card() put into the row, so buttons appear from left to right in
// the order of the calls.
Zo_IconButton* cardButton(QHBoxLayout* icons, const QIcon& icon, const QString& objectName, const QString& tip,
                          std::function<void()> onTap, QWidget* card)
{
    auto* button = new Zo_IconButton(24, 24, icon, 20, std::move(onTap), card);
    button->setObjectName(objectName);
    button->setToolTip(tip);
    icons->addWidget(button);
    return button;
}

// Lays out each paragraph separately, collects the resulting lines and shortens the list only when
// it is too long. `maxLines` must be at least 1, because the last kept line is edited in place.
QString clampLines(const QString& text, const QFont& font, int width, int maxLines)
{
    QStringList lines;
    for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
        // An empty line of the text is kept and counts towards the limit: "a", an empty line and
        // "b" make three lines.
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
            // The width has to be set before the line is read, as it decides how much text the
            // line takes.
            line.setLineWidth(width);
            // Drops the blank left at the point where the line was broken.
            lines << paragraph.mid(line.textStart(), line.textLength()).trimmed();
        }
        layout.endLayout();
    }
    if (lines.size() <= maxLines)
        return lines.join(QLatin1Char('\n'));
    lines = lines.mid(0, maxLines);
    const QFontMetrics fm(font);
    // The ellipsis is added first and the line then fitted, so a short line "abc" becomes "abc…",
    // while one that fills the width loses some characters to make room.
    lines.last() = fm.elidedText(lines.last() + QChar(0x2026), Qt::ElideRight, width);
    if (!lines.last().endsWith(QChar(0x2026)))
        lines.last() = fm.elidedText(lines.last() + QStringLiteral(" ") + QChar(0x2026), Qt::ElideRight, width);
    return lines.join(QLatin1Char('\n'));
}

// Removes from the front, so the last `keep` items survive: with five items and `keep` 2, the
// first three go.
void dropWidgets(QLayout* layout, int keep)
{
    while (layout->count() > keep) {
        QLayoutItem* item = layout->takeAt(0);
        if (!item)
            break;
        if (QWidget* w = item->widget()) {
            // Hidden at once because deleteLater() acts only when control is back in the event
            // loop; until then the old widget would still be visible beside its replacements.
            w->hide();
            w->deleteLater();
        }
        // takeAt() passes the item to the caller. Deleting it frees the layout's entry, not the
        // widget it refers to.
        delete item;
    }
}

// Stretches and nested layouts have no widget and are passed over.
QList<QWidget*> layoutWidgets(const QLayout* layout, bool shownOnly)
{
    QList<QWidget*> out;
    for (int i = 0; i < layout->count(); ++i)
        if (QWidget* w = layout->itemAt(i)->widget(); w && !(shownOnly && w->isHidden()))
            out << w;
    return out;
}

Json orderColumns()
{
    return Json::array({
        column(QStringLiteral("订单编号"), QStringLiteral("Order Number"), "order_number"),
        column(QStringLiteral("商品名称"), QStringLiteral("Product Name"), "product_name"),
        column(QStringLiteral("价格"), QStringLiteral("Price"), "order_amount"),
        column(QStringLiteral("购买时间"), QStringLiteral("Purchase Time"), "order_time"),
    });
}

// Reads by key, unlike positionalRows(). The keys must match the fields in orderColumns(). A
// missing key, or an order that is no object, gives null cells, so the number of rows equals the
// number of orders.
Json orderRows(const Json& orders)
{
    Json rows = Json::array();
    for (const Json& order : orders) {
        Json row = Json::object();
        for (const char* key : {"order_number", "product_name", "order_amount", "order_time"})
            row[key] = order.is_object() && order.contains(key) ? order[key] : Json(nullptr);
        rows.push_back(std::move(row));
    }
    return rows;
}

// The failure test comes first, so `orders` is not looked at after a failed request. The empty
// case is separate because wholeList() would report one page for no rows.
Json orderList(bool ok, const Json& orders)
{
    if (!ok)
        return failedPage();
    if (orders.empty())
        return emptyPage();
    return wholeList(orderRows(orders));
}

}  // namespace zo_be_page_kit

// ------------------------------------------------------------------------------------------------
// Table page

Velnor_BackendTablePage::Velnor_BackendTablePage(Velnor_API* api, Json columns, QWidget* parent)
    : QWidget(parent), m_api(api), m_columns(std::move(columns))
{
}

// To be called once, from the derived constructor, after m_columns has its final content. Until
// then m_search and m_table are null, and the dealer signal is connected last because its handler
// uses the table without a test.
void Velnor_BackendTablePage::build(const QString& title, const QString& searchHint, int searchButtonSize,
                                    const QStringList& actions, OnRowAction onAction, Velnor_table_display::Fetch fetch)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 12, 16, 8);
    column->setSpacing(8);

    zo_be_form::pageTitle(title, column, this);
    m_search = zo_be_form::searchRow(searchHint, searchButtonSize, [this] { search(); }, column, this);

    m_table = zo_be_page_kit::rowActionTable(actions, std::move(onAction), m_columns, std::move(fetch), this);
    column->addWidget(m_table, 1);

    // Every dealer change reloads page 1 while this page lives.
    connect(m_api, &Velnor_API::odmChanged, this, &Velnor_BackendTablePage::onODMChange);
}

// Called by a derived page's fetch after a successful load; page 2 of 120 records stores 2, 120
// and 3 pages. A failed load that skips this call leaves the previous values in place.
Json Velnor_BackendTablePage::loaded(int page, Json rows, int total)
{
    m_page = page;
    m_total = total;
    m_totalPage = pageCount(total);
    return zo_be_page_kit::pageOf(std::move(rows), total);
}

void Velnor_BackendTablePage::search()
{
    // The search button turns until page 1 has come, and takes no press meanwhile.
    QWidget* go = m_search ? m_search->parentWidget()->findChild<QWidget*>(QStringLiteral("searchButton")) : nullptr;
    // Guarded because the callback may outlive the table; it then returns a finished task, so the
    // busy state can still end.
    QPointer<Velnor_table_display> table(m_table);
    zoRunBusy(go, [table] { return table ? table->showPage(1) : velnor::finishedTask(); });
}

// Keeps the search text, as only the page number is set here. Starting at page 1 matters because
// the new dealer may have fewer pages than the one shown before.
void Velnor_BackendTablePage::onODMChange()
{
    m_table->setPage(1);
}
