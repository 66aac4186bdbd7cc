/*
 * Shows pages of JSON rows in a grid with an action column and a pager below. Code and Try again
 * ask for a page through setPage(), the pager through showPage(); both run fetchPage(), which
 * awaits the owner's callback, fills the model and has rebuild() make a new pager. Each load takes
 * a number from m_requestSerial, and a load that is no longer the newest leaves the table alone.
 * Action buttons are painted by the delegate and become real widgets only when actionButton() asks
 * for one; both forms report through triggered().
 */
#include "zo_be_table.h"

#include "service/zo_globalvar.h"
#include "zo_theme.h"
#include "service/zo_log.h"
#include "service/zo_task.h"
#include "gen_l10n/app_localizations.h"
#include "state/root_state.h"
#include "zo_busy.h"
#include "zo_icons.h"
#include "zo_list_load.h"
#include "zo_progress.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QToolTip>
#include <QHeaderView>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableView>
#include <QToolButton>
#include <QStyleOptionHeader>
#include <algorithm>
#include <vector>
#include <cmath>

using velnor::print;

namespace {

// Cells with their text 8 pixels in from the left edge, shortened with an ellipsis when the
// column is too narrow; the selection still fills the whole cell.
class BeTableInsetDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Draws the cell twice: first without its text over the whole rectangle, for the background
    // and the selection, then with its text in a rectangle that starts 8 pixels further right. The
    // focus frame is taken off both.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem cell(option);
        initStyleOption(&cell, index);
        const QWidget* view = cell.widget;
        QStyle* style = view ? view->style() : QApplication::style();
        QStyleOptionViewItem back(cell);
        back.text.clear();
        back.state &= ~QStyle::State_HasFocus;
        style->drawControl(QStyle::CE_ItemViewItem, &back, painter, view);
        cell.rect.adjust(8, 0, 0, 0);
        cell.state &= ~QStyle::State_HasFocus;
        style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, view);
    }
};

// The title's distance from the section's left edge, and both edges together.
constexpr int kHeaderTextLeft = 8;
constexpr int kHeaderTextInset = 14;

// The header row: each title 8 pixels in from the left, cut with an ellipsis where the column is
// too narrow for it (the style's own cutting misses the inset and clips the title instead).

class BeTableHeader : public QHeaderView {
public:
    explicit BeTableHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {}

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override
    {
        if (!rect.isValid())
            return;
        QStyleOptionHeader opt;
        initStyleOption(&opt);
        opt.rect = rect;
        opt.section = logicalIndex;
        // The style draws only the bare section; the title is drawn by hand below.
        opt.text.clear();
        style()->drawControl(QStyle::CE_HeaderSection, &opt, painter, this);
        const QString title = model() ? model()->headerData(logicalIndex, orientation(), Qt::DisplayRole).toString() : QString();
        // The right side gives up 14 - 8 = 6 pixels, so a section 100 wide leaves 86 for the
        // title.
        const QRect textRect = rect.adjusted(kHeaderTextLeft, 0, -(kHeaderTextInset - kHeaderTextLeft), 0);
        painter->save();
        painter->setClipRect(rect);
        painter->setPen(zo_theme::theme().text);
        painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                          fontMetrics().elidedText(title, Qt::ElideRight, textRect.width()));
        painter->restore();
    }
};

}  // namespace

// ------------------------------------------------------------------------------------------------
// Model

Velnor_TableModel::Velnor_TableModel(Json columns, QObject* parent) : QAbstractTableModel(parent), m_columns(std::move(columns))
{
    // Columns that are not an array count as none, so the size and index calls elsewhere in the
    // model can rely on an array.
    if (!m_columns.is_array())
        m_columns = Json::array();
}

int Velnor_TableModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent is a cell, and the cells of a flat table have no rows of their own.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int Velnor_TableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

QString Velnor_TableModel::field(int column) const
{
    if (column < 0 || column >= int(m_columns.size()))
        return QString();
    return jsonString(m_columns[size_t(column)], "field");
}

// A row that is no object, a missing key and a null all give an empty text. Strings are shown as
// they are, without JSON quotes; other values go through jsonText().
QString Velnor_TableModel::cellText(const Json& row, const QString& field)
{
    if (!row.is_object())
        return QString();
    auto it = row.find(toStd(field));
    if (it == row.end() || it->is_null())
        return QString();
    if (it->is_string())
        return toQString(it->get<std::string>());
    return jsonText(*it);
}

QVariant Velnor_TableModel::data(const QModelIndex& index, int role) const
{
    // Turns away an index outside the present rows and columns, so m_rows can be read below
    // without a range check of its own.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Json& row = m_rows[size_t(index.row())];
    const QString f = field(index.column());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        if (f == QLatin1String("operator"))
            return {};  // the action buttons stand there
        return cellText(row, f);
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(Qt::AlignLeading | Qt::AlignVCenter);
    default:
        return {};
    }
}

QVariant Velnor_TableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= int(m_columns.size()))
        return {};
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole)  // the tip: a title too long for a narrow column
        return jsonString(m_columns[size_t(section)], "title");
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::AlignLeading | Qt::AlignVCenter);
    return {};
}

void Velnor_TableModel::setRows(Json rows)
{
    beginResetModel();
    m_rows = rows.is_array() ? std::move(rows) : Json::array();
    // This emits modelReset, on which the table forgets its open editors and decides anew whether
    // to say that there is no data.
    endResetModel();
}

void Velnor_TableModel::clear()
{
    setRows(Json::array());
}

// ------------------------------------------------------------------------------------------------
// Action column

namespace {

// The painted buttons and the built ones share these three figures, so that a button keeps its
// place when its cell turns into real widgets.
constexpr int kActionMargin = 4;    // from the cell's edges
constexpr int kActionSpacing = 4;   // between buttons
constexpr int kActionPadding = 8;   // each side of a label

QColor actionColor(bool enabled)
{
    return enabled ? zo_theme::accentText() : QApplication::palette().color(QPalette::Disabled, QPalette::ButtonText);
}

}  // namespace

Velnor_ActionDelegate::Velnor_ActionDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

void Velnor_ActionDelegate::setActions(QStringList actions)
{
    // Only stores the labels; the repaint comes from closeActionEditors() in the table.
    m_actions = std::move(actions);
}

void Velnor_ActionDelegate::setDisabledActions(QStringList labels, QString reason)
{
    m_disabled = std::move(labels);
    m_reason = std::move(reason);
}

// Lays out one rectangle per action from left to right, so entry i belongs to m_actions[i]. In a
// cell that starts at x = 0, a label 40 wide gets 40 + 16 = 56 pixels from 4 to 59, and the next
// button starts at 64. Rectangles may run past the cell's right edge; the callers deal with that.
QList<QRect> Velnor_ActionDelegate::buttonRects(const QRect& cell, const QFontMetrics& metrics) const
{
    QList<QRect> out;
    int x = cell.left() + kActionMargin;
    // The button is as high as its text plus 12, but no higher than the cell, and is centred in
    // it.
    const int h = std::min(cell.height(), metrics.height() + 12);
    const int y = cell.top() + (cell.height() - h) / 2;
    for (const QString& label : m_actions) {
        const int w = metrics.horizontalAdvance(label) + 2 * kActionPadding;
        out << QRect(x, y, w, h);
        x += w + kActionSpacing;
    }
    return out;
}

// A button that the cell's right edge cuts off is painted in part but cannot be hit: in a cell
// that ends at 199, one that ends at 205 gives an empty label, as does a point beside the buttons.
QString Velnor_ActionDelegate::actionAt(const QRect& cell, const QFontMetrics& metrics, const QPoint& pos) const
{
    const QList<QRect> rects = buttonRects(cell, metrics);
    for (int i = 0; i < rects.size(); ++i)
        if (rects[i].contains(pos) && rects[i].right() <= cell.right())
            return m_actions[i];
    return QString();
}

void Velnor_ActionDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem cell(option);
    initStyleOption(&cell, index);
    cell.text.clear();
    cell.state &= ~QStyle::State_HasFocus;
    const QWidget* widget = cell.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, widget);
    // A cell opened as an editor shows its real buttons instead.
    if (auto* view = qobject_cast<const QAbstractItemView*>(widget); view && view->indexWidget(index))
        return;
    painter->save();
    painter->setClipRect(option.rect);
    painter->setFont(option.font);
    // The same rectangles in the same font as in editorEvent(), so a click falls on the label seen
    // at that place.
    const QList<QRect> rects = buttonRects(option.rect, QFontMetrics(option.font));
    for (int i = 0; i < rects.size(); ++i) {
        painter->setPen(actionColor(isEnabled(m_actions[i])));
        painter->drawText(rects[i], Qt::AlignCenter | Qt::TextSingleLine, m_actions[i]);
    }
    painter->restore();
}

// Builds the real buttons of one cell. The row is fixed in their names and click handlers at this
// moment, so an editor must not outlive the rows it was made for; a model reset removes it.
QWidget* Velnor_ActionDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const
{
    auto* cell = new QWidget(parent);
    cell->setObjectName(QStringLiteral("actionCell"));
    auto* h = new QHBoxLayout(cell);
    h->setContentsMargins(kActionMargin, 0, kActionMargin, 0);
    h->setSpacing(kActionSpacing);
    const int row = index.row();
    for (const QString& label : m_actions) {
        auto* b = new QPushButton(label, cell);
        // The table finds buttons by this name, so the pattern must stay the same there: the label
        // Edit in row 3 gives action_3_Edit.
        b->setObjectName(QStringLiteral("action_%1_%2").arg(row).arg(label));
        b->setFlat(true);
        b->setCursor(Qt::PointingHandCursor);
        b->setStyleSheet(QStringLiteral("QPushButton { color: %1; padding: 2px %3px; border: none; }"
                                        " QPushButton:disabled { color: %2; }")
                             .arg(actionColor(true).name(), actionColor(false).name())
                             .arg(kActionPadding));
        if (!isEnabled(label)) {
            b->setEnabled(false);
            b->setToolTip(m_reason);
        }
        // createEditor() is const, but emitting the signal needs a delegate that is not.
        auto* self = const_cast<Velnor_ActionDelegate*>(this);
        connect(b, &QPushButton::clicked, self, [self, label, row] { emit self->triggered(label, row); });
        h->addWidget(b);
    }
    h->addStretch(1);
    return cell;
}

void Velnor_ActionDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex&) const
{
    editor->setGeometry(option.rect);
}

// Turns mouse events on the painted buttons into triggered(). The press notes label and row, and
// the release compares them, so sliding off to another button or row before letting go cancels the
// click.
bool Velnor_ActionDelegate::editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
                                        const QModelIndex& index)
{
    if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonRelease)
        return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton)
        return false;
    const QString label = actionAt(option.rect, QFontMetrics(option.font), mouse->position().toPoint());
    if (event->type() == QEvent::MouseButtonPress) {
        // A press beside the buttons stores an empty label, so letting go over a button afterwards
        // is no click.
        m_pressed = label;
        m_pressedRow = index.row();
        return !label.isEmpty();
    }
    // A press and its release on the same enabled button make one click.
    const bool click = !label.isEmpty() && label == m_pressed && index.row() == m_pressedRow && isEnabled(label);
    // Forgotten at each release: the second press of a double click arrives as
    // MouseButtonDblClick, which is not handled here, so its release finds no label and the action
    // runs once.
    m_pressed.clear();
    m_pressedRow = -1;
    if (click)
        emit triggered(label, index.row());
    return !label.isEmpty();
}

// Gives the reason as a tip over a disabled button. Elsewhere in the cell a tip left from such a
// button is taken away, and the true returned there keeps the default tip handling out.
bool Velnor_ActionDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                      const QModelIndex& index)
{
    if (event->type() == QEvent::ToolTip) {
        const QString label = actionAt(option.rect, QFontMetrics(option.font), event->pos());
        if (!label.isEmpty() && !isEnabled(label) && !m_reason.isEmpty()) {
            QToolTip::showText(event->globalPos(), m_reason, view);
            return true;
        }
        QToolTip::hideText();
        return true;
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

// ------------------------------------------------------------------------------------------------
// Pager bar

namespace {

QToolButton* iconButton(ZoIcon icon, const QString& name, QWidget* parent)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setIcon(zoIcon(icon));
    b->setIconSize(QSize(22, 22));
    b->setFixedSize(45, 45);  // a round splash of radius 22.5
    b->setAutoRaise(true);
    return b;
}

void setEnabledWithCursor(QToolButton* b, bool on)
{
    b->setEnabled(on);
    b->setCursor(on ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

}  // namespace

// The page, the page count and the total are taken once; when they change, the table replaces the
// whole bar. Only the number buttons are rebuilt in place, after a change of width or theme.
PaginationWidget::PaginationWidget(int height, int currentPage, int pageCount, int total,
                                   std::function<QCoro::Task<>(int)> onPageChange, QWidget* parent)
    : QWidget(parent), m_current(currentPage), m_pages(pageCount), m_onPageChange(std::move(onPageChange))
{
    setObjectName(QStringLiteral("pagination"));
    setFixedHeight(height);
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The row grows to the width of the bar, and scrolls sideways where the bar is narrower than
    // its buttons.
    m_scroll->setWidgetResizable(true);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The bar paints its own background in the page's colour: a see-through bar kept whatever an
    // overlay (a dialog's shade, a drawer) had left on screen after the overlay went.
    m_scroll->viewport()->setBackgroundRole(QPalette::Window);
    m_scroll->viewport()->setAutoFillBackground(true);
    outer->addWidget(m_scroll);

    auto* row = new QWidget(m_scroll);
    row->setObjectName(QStringLiteral("paginationRow"));
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(0);

    m_first = iconButton(ZoIcon::FirstPage, QStringLiteral("firstPage"), row);
    m_previous = iconButton(ZoIcon::ArrowLeft, QStringLiteral("previousPage"), row);
    m_next = iconButton(ZoIcon::ArrowRight, QStringLiteral("nextPage"), row);
    m_last = iconButton(ZoIcon::LastPage, QStringLiteral("lastPage"), row);
    // On page 1 of 5 only the two forward buttons work, on page 5 only the two back ones; with a
    // single page all four are off.
    const bool back = m_current > 1;
    const bool forward = m_current < m_pages;
    setEnabledWithCursor(m_first, back);
    setEnabledWithCursor(m_previous, back);
    setEnabledWithCursor(m_next, forward);
    setEnabledWithCursor(m_last, forward);
    connect(m_first, &QToolButton::clicked, this, [this] { go(1, m_first); });
    connect(m_previous, &QToolButton::clicked, this, [this] { go(std::max(m_current - 1, 1), m_previous); });
    connect(m_next, &QToolButton::clicked, this, [this] { go(std::min(m_current + 1, m_pages), m_next); });
    connect(m_last, &QToolButton::clicked, this, [this] { go(m_pages, m_last); });

    m_numbers = new QHBoxLayout();
    m_numbers->setSpacing(0);
    m_total = new QLabel(zhen(QStringLiteral("总记录数："), QStringLiteral("Total Records:")) + QString::number(total), row);
    m_total->setObjectName(QStringLiteral("totalRecords"));

    h->addWidget(m_first);
    h->addWidget(m_previous);
    h->addLayout(m_numbers);
    h->addWidget(m_next);
    h->addWidget(m_last);
    h->addSpacing(8);
    h->addWidget(m_total);
    h->addStretch(1);
    m_scroll->setWidget(row);
    // Gives the bar its numbers before any resize; a later one changes them only if the width then
    // allows a different count.
    rebuildNumbers();
}

// The zero-based, half-open range [s, e) of the pages to show around page c of n at width w. k is
// the number of neighbours on each side: 0 below 450 pixels, 1 from 450, 2 from 550 and 3 from
// 650. For n = 20, c = 10 and w = 600, k is 2, s is 7 and e is 12, so the buttons read 8 to 12.
std::pair<int, int> PaginationWidget::numberRange(int n, int c, int w)
{
    const int k = std::clamp(int(std::floor((w - 350) / 100.0)), 0, 3);
    // Near the end the range moves back to keep its 2k + 1 buttons: n = 20, c = 19, k = 2 gives s
    // = 15, and e = 21 is cut to 20, so pages 16 to 20 show.
    int s = (c + k > n) ? n - 2 * k - 1 : c - k - 1;
    s = std::max(s, 0);
    // Near the start it reaches further right instead: c = 1, k = 2 gives s = -2, raised to 0, and
    // e = 5, so pages 1 to 5. With only 3 pages e is cut to 3.
    int e = (c > k) ? c + k : 2 * k + 1;
    e = std::min(e, n);
    return {s, e};
}

void PaginationWidget::rebuildNumbers()
{
    // Must stay the same formula as in numberRange(). The width matters only through k, so a
    // resize that leaves k as it was keeps the present buttons.
    const int k = std::clamp(int(std::floor((width() - 350) / 100.0)), 0, 3);
    if (k == m_builtFor)
        return;
    m_builtFor = k;
    // takeAt() hands back only the layout's item; the button belongs to the row widget and has to
    // be deleted on its own.
    while (QLayoutItem* item = m_numbers->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const auto [s, e] = numberRange(m_pages, m_current, width());
    for (int i = s; i < e; ++i) {
        auto* b = new QToolButton(m_numbers->parentWidget());
        const int page = i + 1;
        b->setText(QString::number(page));
        b->setObjectName(QStringLiteral("page%1").arg(page));
        b->setAutoRaise(true);
        b->setMinimumSize(36, 36);
        b->setCursor(Qt::PointingHandCursor);
        const bool current = page == m_current;
        // The current page in the text colour, the others faded; both readable in either theme.
        QColor text = zo_theme::theme().text;
        if (!current)
            text.setAlpha(110);
        b->setStyleSheet(current ? QStringLiteral("QToolButton { color: %1; font-weight: bold; }").arg(text.name())
                                 : QStringLiteral("QToolButton { color: %1; }").arg(text.name(QColor::HexArgb)));
        connect(b, &QToolButton::clicked, this, [this, page, b] { go(page, b); });
        m_numbers->addWidget(b);
    }
}

void PaginationWidget::restyle()
{
    // The colours are written into each button's style sheet when it is made, so a new theme needs
    // new buttons; -1 equals no k and forces the rebuild.
    m_builtFor = -1;
    rebuildNumbers();
}

QStringList PaginationWidget::numberLabels() const
{
    QStringList out;
    for (int i = 0; i < m_numbers->count(); ++i)
        if (auto* b = qobject_cast<QToolButton*>(m_numbers->itemAt(i)->widget()))
            out << b->text();
    return out;
}

QToolButton* PaginationWidget::numberButton(const QString& label) const
{
    for (int i = 0; i < m_numbers->count(); ++i)
        if (auto* b = qobject_cast<QToolButton*>(m_numbers->itemAt(i)->widget()); b && b->text() == label)
            return b;
    return nullptr;
}

void PaginationWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    rebuildNumbers();
}

// Runs the page change with the pressed button marked busy. A load that succeeds replaces this
// very bar in rebuild(), so the lambda uses the bar only to start the task.
void PaginationWidget::go(int page, QAbstractButton* pressed)
{
    if (m_onPageChange)
        zoRunBusy(pressed, [this, page] { return m_onPageChange(page); });
}

// ------------------------------------------------------------------------------------------------
// Table

Velnor_table_display::Velnor_table_display(QStringList actions, OnAction onAction, Json columns, Fetch fetch, int page,
                                           int total, int totalPage, qreal maxWidgth, QWidget* parent)
    : QWidget(parent),
      m_actions(std::move(actions)),
      m_onAction(std::move(onAction)),
      m_fetch(std::move(fetch)),
      m_page(page),
      m_total(total),
      m_totalPage(totalPage),
      m_maxWidth(maxWidgth)
{
    setObjectName(QStringLiteral("velnorTable"));
    m_model = new Velnor_TableModel(std::move(columns), this);
    m_grid = new QTableView(this);
    m_grid->setObjectName(QStringLiteral("tableGrid"));
    m_grid->setModel(m_model);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setSortingEnabled(false);
    m_grid->setContextMenuPolicy(Qt::NoContextMenu);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->setWordWrap(false);
    m_grid->setTextElideMode(Qt::ElideRight);
    m_grid->setItemDelegate(new BeTableInsetDelegate(m_grid));
    m_grid->verticalHeader()->hide();
    m_grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_grid->verticalHeader()->setDefaultSectionSize(rowHeight);
    m_grid->setHorizontalHeader(new BeTableHeader(m_grid));
    QHeaderView* header = m_grid->horizontalHeader();
    header->setFixedHeight(rowHeight);
    header->setSectionsMovable(false);
    header->setSectionsClickable(false);
    header->setMinimumSectionSize(80);
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setDefaultAlignment(Qt::AlignLeading | Qt::AlignVCenter);
    header->setTextElideMode(Qt::ElideRight);
    header->setHighlightSections(false);
    header->setStretchLastSection(false);
    const Json& cols = m_model->columns();
    for (int i = 0; i < int(cols.size()); ++i) {
        const int w = columnWidth(cols[size_t(i)]);
        // A width of 0 is how columnWidth() marks a hidden column. It is hidden rather than left
        // out, so column numbers in the view and in the JSON stay the same.
        if (w == 0)
            m_grid->setColumnHidden(i, true);
        else
            m_grid->setColumnWidth(i, w);
    }
    m_actionDelegate = new Velnor_ActionDelegate(m_grid);
    m_actionDelegate->setActions(m_actions);
    // The column's own delegate takes the place of the inset one set for the whole grid; without
    // an action column it is simply not used for painting.
    if (const int op = actionColumn(); op >= 0)
        m_grid->setItemDelegateForColumn(op, m_actionDelegate);
    connect(m_actionDelegate, &Velnor_ActionDelegate::triggered, this, [this](const QString& label, int row) {
        if (!m_onAction)
            return;
        // A press on a drawn button whose work still runs (shown on its built button) does nothing.
        const int op = actionColumn();
        // A cell that has only painted buttons has no index widget, and then there is nothing to
        // be busy.
        if (QWidget* cell = op >= 0 ? m_grid->indexWidget(m_model->index(row, op)) : nullptr)
            if (zoIsBusy(cell->findChild<QPushButton*>(QStringLiteral("action_%1_%2").arg(row).arg(label))))
                return;
        // The callback may destroy the table, so the member is reset only if the table still
        // exists.
        QPointer<Velnor_table_display> self(this);
        // Set only while the callback runs: pressedAction() finds the button from inside it and
        // returns null later, so work that goes on after the callback has returned must fetch its
        // button first.
        m_pressed = std::make_pair(row, label);
        m_onAction(label, row);
        if (self)
            m_pressed.reset();
    });
    // The view drops its editors on a reset; so do we.
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] { m_openEditors.clear(); });
    // The pointer turns to a hand over an action that can be pressed.
    m_grid->setMouseTracking(true);
    // Mouse moves go to the viewport, not to the view itself, so eventFilter() has to watch there.
    m_grid->viewport()->installEventFilter(this);

    m_loading = new ZoCircularProgress(this);
    m_loading->setObjectName(QStringLiteral("tableLoading"));
    m_loading->hide();

    // Said in the grid once a load has found nothing (an empty search, a failed request).
    m_empty = new QLabel(zhen(QStringLiteral("暂无数据"), QStringLiteral("No data")), this);
    m_empty->setObjectName(QStringLiteral("tableEmpty"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_empty->hide();
    connect(m_model, &QAbstractItemModel::modelReset, this, &Velnor_table_display::updateEmptyState);
    m_failure = new ZoListFailure(this);
    m_failure->hide();
    connect(m_failure, &ZoListFailure::tryAgain, this, [this] { setPage(m_failedPage); });

    applyStyle();
    connect(&rootStore(), &RootStore::themeChanged, this, &Velnor_table_display::applyStyle);
    // Makes a pager if the given page count calls for one and places the children, which no layout
    // does here.
    rebuild();

    // The first page loads once the owner has finished building the screen.
    QPointer<Velnor_table_display> self(this);
    QMetaObject::invokeMethod(
        this, [self] {
            if (self)
                self->setPage(1);
        },
        Qt::QueuedConnection);
}

// The value for a fetch callback to return when its request has failed: the totalpage of 0
// together with the failed mark leads fetchPage() to the failure notice instead of an empty list.
Json Velnor_table_display::failedPage()
{
    return Json{{"totalpage", 0}, {"data", Json::array()}, {"total", 0}, {"failed", true}};
}

// A result that is no object counts as failed. An object without the mark does not, not even an
// empty one, which is then taken as a list with no records.
bool Velnor_table_display::isFailedPage(const Json& result)
{
    if (!result.is_object())
        return true;
    auto it = result.find("failed");
    return it != result.end() && *it == true;
}

// The operator column is tested first, so a display key cannot hide it; in other columns the mere
// presence of that key does, whatever its value. A given width is rounded, 120.6 to 121, and
// without a number the fallback of 250 or 200 holds.
int Velnor_table_display::columnWidth(const Json& column)
{
    auto given = [&](int fallback) {
        auto it = column.find("width");
        return (it != column.end() && it->is_number()) ? int(std::lround(it->get<double>())) : fallback;
    };
    if (jsonString(column, "field") == QLatin1String("operator"))
        return given(250);
    if (column.is_object() && column.contains("display"))
        return 0;
    return given(200);
}

bool Velnor_table_display::isLoading() const
{
    // Asks for the spinner's own hidden flag, since isVisible() would also be false while the
    // table itself is not on screen.
    return !m_loading->isHidden();
}

void Velnor_table_display::setLoading(bool on)
{
    m_loading->setVisible(on);
    // m_loaded is set when a load ends, so the no-data text cannot appear before the first load is
    // over.
    if (on)
        m_loading->raise();
    else
        m_loaded = true;
    updateEmptyState();
}

void Velnor_table_display::updateEmptyState()
{
    // Without these conditions the text would show together with the spinner or the failure
    // notice, or before anything had been asked for.
    const bool empty = m_loaded && !m_failed && !isLoading() && m_model->rowCount() == 0;
    m_empty->setVisible(empty);
    if (empty)
        m_empty->raise();
}

void Velnor_table_display::applyStyle()
{
    const bool dark = rootStore().state().theme.brightness == Brightness::Dark;
    const zo_theme_color& c = dark ? zo_theme::dark() : zo_theme::light();
    const QString header = dark ? QStringLiteral("#2b2b2b") : QStringLiteral("#f4f5f7");
    const QString grid = dark ? QStringLiteral("#3a3a3a") : QStringLiteral("#e3e5e8");
    m_grid->setStyleSheet(QStringLiteral("QTableView { background: %1; color: %2; gridline-color: %3; border: 1px solid %3;"
                                         " selection-background-color: %4; selection-color: %1; }"
                                         "QHeaderView::section { background: %5; color: %2; border: none;"
                                         " border-right: 1px solid %3; border-bottom: 1px solid %3; padding-left: 8px; }")
                              .arg(c.background.name(), c.text.name(), grid, c.selected.name(), header));
    m_empty->setStyleSheet(QStringLiteral("QLabel { color: %1; font-size: 16px; background: transparent; }").arg(c.text.name()));
    if (m_pager)
        m_pager->restyle();
}

// Replaces the pager by one made for the present m_page, m_totalPage and m_total, so these have to
// be set before the call. A single page gets no pager.
void Velnor_table_display::rebuild()
{
    print(QStringLiteral("current page:%1").arg(m_page));
    // The old bar goes later: its button may be the one whose press got us here.
    if (m_pager) {
        m_pager->hide();
        m_pager->deleteLater();
        m_pager = nullptr;
    }
    if (m_totalPage > 1) {
        m_pager = new PaginationWidget(pagerHeight, m_page, m_totalPage, m_total, [this](int p) { return showPage(p); }, this);
        m_pager->show();
    }
    // Qt sends no resize event while the size stays the same, but the grid's height depends on
    // whether there is a pager; the handler is therefore called by hand.
    QResizeEvent e(size(), size());
    resizeEvent(&e);
}

void Velnor_table_display::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const int w = width();
    const int h = height();
    // A maximum width of 0 or less sets no limit.
    const int gridWidth = m_maxWidth > 0 ? std::min(w, int(m_maxWidth)) : w;
    // Leaves 90 pixels below the grid with a pager and 20 without: at a height of 600 the grid is
    // 510 or 580 high, and the pager starts at 510 + 22 = 532.
    const int gridHeight = std::max(0, h - (m_totalPage >= 2 ? 90 : 20));
    m_grid->setGeometry(0, 0, gridWidth, gridHeight);
    fitColumns(gridWidth);
    if (m_pager)
        m_pager->setGeometry(0, gridHeight + 22, w, pagerHeight);
    const QSize spin = m_loading->sizeHint();
    m_loading->setGeometry((gridWidth - spin.width()) / 2, (gridHeight - spin.height()) / 2, spin.width(), spin.height());
    // Below the header row, over the grid's empty rows.
    m_empty->setGeometry(0, rowHeight, gridWidth, std::max(0, gridHeight - rowHeight));
    m_failure->setGeometry(m_empty->geometry());
}

void Velnor_table_display::fitColumns(int gridWidth)
{
    if (gridWidth == m_fittedFor)
        return;  // the user's own column widths stay until the grid's width changes
    m_fittedFor = gridWidth;
    const Json& cols = m_model->columns();
    const int op = actionColumn();
    // The room inside the frame, less a vertical scroll bar's, which a long page brings.
    const int room = gridWidth - 2 * m_grid->frameWidth() - m_grid->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    // The header's minimum section size, 80 here, is the floor that no visible column goes below.
    const int least = m_grid->horizontalHeader()->minimumSectionSize();
    std::vector<int> widths(cols.size(), 0);
    // What each column needs: a text column its whole title, the action column its buttons.
    std::vector<int> needs(cols.size(), 0);
    const QFontMetrics headerMetrics = m_grid->horizontalHeader()->fontMetrics();
    int total = 0;
    for (size_t i = 0; i < cols.size(); ++i) {
        widths[i] = columnWidth(cols[i]);
        // Hidden columns keep the width 0, by which the steps below skip them.
        if (widths[i] <= 0)
            continue;
        if (int(i) == op) {
            // The rectangles do not depend on the width of the cell, so a very wide one serves to
            // measure them. One label 40 wide ends at 59 and needs 59 + 8 = 67, which is raised to
            // the least width of 80.
            const QList<QRect> rects = m_actionDelegate->buttonRects(QRect(0, 0, 10000, rowHeight), m_grid->fontMetrics());
            needs[i] = std::max(least, rects.isEmpty() ? least : rects.last().right() + 8);
        } else {
            const QString title = m_model->headerData(int(i), Qt::Horizontal, Qt::DisplayRole).toString();
            // The title needs the inset that paintSection() keeps free; 2 more pixels keep it from
            // being cut.
            needs[i] = std::max(least, headerMetrics.horizontalAdvance(title) + kHeaderTextInset + 2);
            // A column narrower than its title grows to show the title whole.
            widths[i] = std::max(widths[i], needs[i]);
        }
        total += widths[i];
    }
    // Wider than the grid: room is given up where it costs least. First the action column's room
    // beyond its buttons (empty), then the text columns' room beyond their titles, then the text
    // columns down to the least width (their titles end in an ellipsis), each text column in
    // proportion to what it has above that floor; so the action buttons stay in sight without
    // scrolling sideways, and no title is cut while another column has empty room.
    int excess = total - room;
    // Takes up to excess pixels from the columns of one kind, each in proportion to what it has
    // above its floor: with 100 and 50 to spare and an excess of 60, the cuts are 40 and 20. Where
    // the columns have less to spare than the excess, they give all of it and the rest is left for
    // the next call.
    auto giveUp = [&](bool action, auto floorOf) {
        if (excess <= 0)
            return;
        int spare = 0;
        for (size_t i = 0; i < widths.size(); ++i)
            if (widths[i] > 0 && (int(i) == op) == action)
                spare += std::max(0, widths[i] - floorOf(i));
        const int take = std::min(excess, spare);
        int taken = 0;
        for (size_t i = 0; i < widths.size() && spare > 0 && taken < take; ++i) {
            if (widths[i] <= 0 || (int(i) == op) != action)
                continue;
            const int above = std::max(0, widths[i] - floorOf(i));
            // Rounded up, so that lost fractions cannot leave part of the excess in place; the
            // line below stops at the amount wanted. Three columns with 10 to spare each and 10 to
            // take give 4, 4 and then 2.
            const int cut = int(std::ceil(double(take) * above / spare));
            const int applied = std::min({cut, above, take - taken});
            widths[i] -= applied;
            taken += applied;
        }
        excess -= taken;
    };
    giveUp(true, [&](size_t i) { return needs[i]; });
    giveUp(false, [&](size_t i) { return needs[i]; });
    // If some excess is left even now, the columns stay wider than the room and the grid scrolls
    // sideways.
    giveUp(false, [&](size_t) { return least; });
    for (size_t i = 0; i < widths.size(); ++i)
        if (widths[i] > 0)
            m_grid->setColumnWidth(int(i), widths[i]);
}

// Returns -1 when no column has the field operator; callers test for it before they build an
// index.
int Velnor_table_display::actionColumn() const
{
    for (int i = 0; i < m_model->columnCount(); ++i)
        if (m_model->field(i) == QLatin1String("operator"))
            return i;
    return -1;
}

// Only sets the pointer's shape; the event goes on to the grid as usual.
bool Velnor_table_display::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_grid->viewport() && event->type() == QEvent::MouseMove) {
        const QPoint pos = static_cast<QMouseEvent*>(event)->position().toPoint();
        const QModelIndex index = m_grid->indexAt(pos);
        bool hand = false;
        // An invalid index has the column -1, which is also what actionColumn() returns without an
        // action column, so the validity test is needed first.
        if (index.isValid() && index.column() == actionColumn()) {
            const QString label = m_actionDelegate->actionAt(m_grid->visualRect(index), m_grid->fontMetrics(), pos);
            hand = !label.isEmpty() && m_actionDelegate->isEnabled(label);
        }
        if (hand)
            m_grid->viewport()->setCursor(Qt::PointingHandCursor);
        else
            m_grid->viewport()->unsetCursor();
    }
    return QWidget::eventFilter(watched, event);
}

void Velnor_table_display::closeActionEditors()
{
    // The view deletes them later: the pressed button may be what got us here.
    for (const QPersistentModelIndex& index : std::as_const(m_openEditors))
        if (index.isValid())
            m_grid->closePersistentEditor(index);
    m_openEditors.clear();
    // Cells whose editors have gone need their painted buttons back, in the labels and colours
    // just given to the delegate.
    m_grid->viewport()->update();
}

// Returns the real button of an action and opens the cell's editor on first demand. It is null
// without an action column, for a row out of range and for a label that is not among the actions.
// The editor then stays until the actions change or the rows are reset, and paint() leaves the
// cell to it.
QPushButton* Velnor_table_display::actionButton(int row, const QString& label)
{
    const int op = actionColumn();
    if (op < 0 || row < 0 || row >= m_model->rowCount() || !m_actions.contains(label))
        return nullptr;
    const QModelIndex index = m_model->index(row, op);
    if (!m_grid->isPersistentEditorOpen(index)) {
        m_grid->openPersistentEditor(index);
        // A persistent index turns invalid when its row goes, which closeActionEditors() checks
        // before it closes anything.
        m_openEditors << QPersistentModelIndex(index);
    }
    QWidget* cell = m_grid->indexWidget(index);
    return cell ? cell->findChild<QPushButton*>(QStringLiteral("action_%1_%2").arg(row).arg(label)) : nullptr;
}

QPushButton* Velnor_table_display::pressedAction()
{
    return m_pressed ? actionButton(m_pressed->first, m_pressed->second) : nullptr;
}

QCoro::Task<> Velnor_table_display::showPage(int page)
{
    // As setPage: an error ends the loading state of the load it broke.
    QPointer<Velnor_table_display> self(this);
    const quint64 serial = m_requestSerial + 1;  // the one the load takes
    try {
        QCoro::Task<> loading = fetchPage(page);
        co_await std::move(loading);
    } catch (...) {
        // If the numbers differ, a later load has begun and the spinner belongs to it, so it must
        // go on turning.
        if (self && serial == m_requestSerial)
            setLoading(false);
        // Passed on after the clean-up, so whoever awaits the page change still gets the error.
        throw;
    }
}

void Velnor_table_display::setPage(int page)
{
    // An error thrown while a page loads ends in the app's error handler; the table leaves its
    // loading state.
    const quint64 serial = m_requestSerial + 1;  // the one the load takes
    // Starts the load and returns without waiting for it; the lambda ends the spinner only if no
    // later load has taken it over.
    velnor::startTask(fetchPage(page), this, [this, serial] {
        if (serial == m_requestSerial)
            setLoading(false);
    });
}

// Ends in one of three ways: a failed load keeps the pager as it was, an empty list drops it, and
// a page with rows gets a new one. m_page changes only in the last two, so reload() after a
// failure asks for the page that loaded last, while Try again asks for m_failedPage.
QCoro::Task<> Velnor_table_display::fetchPage(int page)
{
    QPointer<Velnor_table_display> self(this);
    // Taken before the wait. If loads 7 and 8 start in turn, the member stands at 8, so the answer
    // to 7 is dropped whether it comes first or last.
    const quint64 serial = ++m_requestSerial;
    setLoading(true);
    Json result = Json::object();
    if (m_fetch) {
        // A copy of its own: the callback's captures must outlive the table if it closes meanwhile.
        Fetch fetch = m_fetch;
        auto task = fetch(page, this);
        result = co_await std::move(task);
    }
    // self is tested first, because the member cannot be read once the table is gone. A dropped
    // load leaves the spinner alone, as the later one still needs it.
    if (!self || serial != m_requestSerial)
        co_return;  // closed, or a later page was asked for meanwhile
    // The old rows go in all three cases. The spinner still counts as loading here, so the no-data
    // text does not flash up in between.
    m_model->clear();
    // A missing value or one that is not a number, such as "3" in quotes, counts as 0; a fraction
    // is cut off.
    auto number = [&](const char* key) {
        auto it = result.find(key);
        return (it != result.end() && it->is_number()) ? int(it->get<double>()) : 0;
    };
    const int totalPage = result.is_object() ? number("totalpage") : 0;
    if (totalPage < 1 && isFailedPage(result)) {
        // A load that failed: the rows go, and the grid says so with Try again; the pager stays
        // as it was, so another page can be tried too.
        m_failed = true;
        // Kept apart from m_page, so that Try again repeats the page that failed.
        m_failedPage = page;
        setLoading(false);
        m_failure->show();
        m_failure->raise();
        updateEmptyState();
        co_return;
    }
    m_failed = false;
    m_failure->hide();
    if (totalPage < 1) {
        // Loaded, and nothing matched: page 1 of no records, without a pager of an older list.
        m_totalPage = 0;
        m_page = 1;
        m_total = 0;
        rebuild();
        setLoading(false);
        co_return;
    }
    m_totalPage = totalPage;
    m_page = page;
    m_total = number("total");
    auto rows = result.find("data");
    // A missing data key gives no rows, and setRows() treats a value that is not an array the same
    // way.
    m_model->setRows(rows != result.end() ? *rows : Json::array());
    // Comes after the three members above, since the new pager is made from them.
    rebuild();
    setLoading(false);
}

void Velnor_table_display::reload()
{
    setPage(m_page);
}

void Velnor_table_display::setActions(QStringList actions)
{
    // The labels are held twice, here for the check in actionButton() and in the delegate for
    // painting, and have to change together. Open cells still hold buttons from the old list, so
    // they are closed.
    m_actions = std::move(actions);
    m_actionDelegate->setActions(m_actions);
    closeActionEditors();
}

void Velnor_table_display::setDisabledActions(QStringList labels, QString reason)
{
    m_disabledActions = std::move(labels);
    m_disabledReason = std::move(reason);
    // Whether a button is enabled is settled when its editor is built, so the open editors have to
    // go after this as well.
    m_actionDelegate->setDisabledActions(m_disabledActions, m_disabledReason);
    closeActionEditors();
}
