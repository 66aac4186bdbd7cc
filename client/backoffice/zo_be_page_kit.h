#pragma once
// What the back office's list and detail pages share: the searchable, paged table page of a
// dealer's records, the fetch results of the paged table, the heading with buttons at its right,
// the dealer cards, the order list of the detail dialogs, and the stroked glyphs.

#include "service/zo_json.h"
#include "kit/zo_be_table.h"

#include <QCoro/QCoroTask>
#include <QFont>
#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class QColor;
class QFrame;
class QHBoxLayout;
class QIcon;
class QLabel;
class QLayout;
class QLineEdit;
class QPixmap;
class QVBoxLayout;
class Velnor_API;
class ZoDialog;
class Zo_IconButton;

namespace zo_be_page_kit {

// The records of one page of the back office's lists.
constexpr int kPageSize = 50;
// Pages for `total` records, the last one partly filled.
constexpr int pageCount(int total) { return (total + kPageSize - 1) / kPageSize; }

// The fetch result of a table with nothing to show.
Json emptyPage();
// The fetch result of a load that failed: the table keeps its pager, so the page can be tried again.
Json failedPage();
// The fetch result of one page of `rows` out of `total` records.
Json pageOf(Json rows, int total);
// The fetch result of a list that comes whole: every row on one page, without a pager.
Json wholeList(Json rows);

// Table rows from the service's positional rows: the i-th column's cell holds the record's value
// at index i, the action column "operator" holds empty text, and a missing or null value holds
// `missing`.
Json positionalRows(const Json& records, const Json& columns, const Json& missing);
// A column at the table's default width, its title in the interface language.
Json column(const QString& zh, const QString& en, const char* field);

// The paged table of a page's records (from page 1 on unless told), each action button handing
// over its row.
using OnRowAction = std::function<void(const QString& label, const Json& row)>;
Velnor_table_display* rowActionTable(const QStringList& actions, OnRowAction onAction, Json columns,
                                     Velnor_table_display::Fetch fetch, QWidget* parent, int page = 1, int total = 0,
                                     int totalPage = 0, qreal maxWidth = 1280);

// A dialog content size: as asked, but never larger than the window of `context` leaves room for.
QSize fitted(QWidget* context, int width, int height);
// Opens a dialog holding `content` at `size` (fitted to the window) with a Cancel button named
// `cancelName` that closes it.
ZoDialog* openContentDialog(QWidget* context, const QString& objectName, QWidget* content, QSize size, const QString& cancelName);

// The page's content in a frameless scroll area filling `page`; the widget handed back is what
// scrolls, and the page lays out its content in it.
QWidget* scrolledBody(QWidget* page);

// A line one pixel high in the theme's border colour, under a title.
QFrame* rule(QWidget* parent);
// `base` at `pixelSize`, bold.
QFont boldFont(QFont base, int pixelSize);
// A bold label of `pixelSize`.
QLabel* boldLabel(const QString& text, int pixelSize, QWidget* parent);

// A page heading: the title (32 pixels, bold; cut rather than pushing the buttons away) over a
// rule in a row at most 1280 wide, where the page adds its buttons at the right.
struct PageHeading {
    QWidget* box;
    QHBoxLayout* row;
    QLabel* title;
};
PageHeading pageHeading(const QString& title, QWidget* parent);
// The heading's rule and text in the colours of the current theme.
void styleHeading(QWidget* box);

// The object names of a card, of its title and of its text.
struct CardNames {
    QString card;
    QString title;
    QString text;
};
// The card of the dealer pages, with rounded corners and a shadow: a bold title cut to one line
// over a rule, the text cut to kCardLines lines, and a row for icon buttons at the bottom right,
// handed back in `icons`.
QFrame* card(const CardNames& names, const QString& title, const QString& text, QHBoxLayout** icons, QWidget* parent = nullptr);
constexpr int kCardWidth = 300;
constexpr int kCardHeight = 160;
constexpr int kCardLines = 5;
// An icon button of a card's row.
Zo_IconButton* cardButton(QHBoxLayout* icons, const QIcon& icon, const QString& objectName, const QString& tip,
                          std::function<void()> onTap, QWidget* card);
// `text` wrapped to `width` and cut to `maxLines` lines, the last one ending in an ellipsis
// when something was cut.
QString clampLines(const QString& text, const QFont& font, int width, int maxLines);
// Takes the items of `layout` from its start until `keep` are left; their widgets go later,
// since their buttons may be what led here.
void dropWidgets(QLayout* layout, int keep = 0);
// The widgets of `layout` in order; with `shownOnly`, only those not hidden (a widget just added
// to a shown layout counts as hidden until the layout has shown it).
QList<QWidget*> layoutWidgets(const QLayout* layout, bool shownOnly);

// The order list of the detail dialogs: the order maps' number, product, price and time.
Json orderColumns();
Json orderRows(const Json& orders);
// The order table's fetch result: every order on one page; nothing when the request found none,
// and a failed page when it failed.
Json orderList(bool ok, const Json& orders);

}  // namespace zo_be_page_kit

// A dealer's records in a paged table under the page's title and a search row; the search button
// and every dealer change reload page 1 with the text the field holds.
class Velnor_BackendTablePage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPageSize = zo_be_page_kit::kPageSize;
    static int pageCount(int total) { return zo_be_page_kit::pageCount(total); }

    // Reloads page 1 (the search button, a dealer change).
    void onODMChange();
    void search();

    QLineEdit* searchField() const { return m_search; }
    Velnor_table_display* table() const { return m_table; }

protected:
    using OnRowAction = zo_be_page_kit::OnRowAction;

    Velnor_BackendTablePage(Velnor_API* api, Json columns, QWidget* parent);
    // Lays the page out: the title over its rule, the search row with a button of
    // `searchButtonSize`, and the table filling the rest, with the row actions.
    void build(const QString& title, const QString& searchHint, int searchButtonSize, const QStringList& actions,
               OnRowAction onAction, Velnor_table_display::Fetch fetch);
    // The fetch result of page `page` with `rows` out of `total`, which the page keeps.
    Json loaded(int page, Json rows, int total);

    Velnor_API* m_api;
    Json m_columns;
    QLineEdit* m_search = nullptr;
    Velnor_table_display* m_table = nullptr;
    // What the last page loaded: its number, the record total and the number of pages.
    int m_page = 1;
    int m_total = 0;
    int m_totalPage = 0;
};
