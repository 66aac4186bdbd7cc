#pragma once
// Velnor_table_display: the one paged table of records. Columns are plain maps ("title",
// "field", optional "width" and "display"; the field "operator" is the action column); the
// owner loads pages through a fetch callback and the pager bar under the grid moves between them.

#include "service/zo_json.h"

#include <QAbstractTableModel>
#include <QCoro/QCoroTask>
#include <QStringList>
#include <QStyledItemDelegate>
#include <QWidget>
#include <functional>
#include <optional>

class QAbstractButton;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QTableView;
class QToolButton;
class ZoCircularProgress;
class ZoListFailure;
class Velnor_table_display;

// The grid's rows by column field, shown read-only as text.
class Velnor_TableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit Velnor_TableModel(Json columns, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    void setRows(Json rows);
    void clear();
    const Json& rows() const { return m_rows; }
    const Json& columns() const { return m_columns; }
    QString field(int column) const;
    // A cell's text: texts as they are, other values in their JSON form, a missing cell empty.
    static QString cellText(const Json& row, const QString& field);

private:
    Json m_columns;
    Json m_rows = Json::array();
};

// The action column: draws one text button per action label in each cell and reports a press as
// triggered(label, row). Nothing per row is built until asked for: an editor (real buttons named
// "action_<row>_<label>") exists only for a cell opened with openPersistentEditor.
class Velnor_ActionDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit Velnor_ActionDelegate(QObject* parent = nullptr);

    void setActions(QStringList actions);
    // These labels show greyed out, with `reason` as their tooltip, and do nothing when pressed.
    void setDisabledActions(QStringList labels, QString reason);
    bool isEnabled(const QString& label) const { return !m_disabled.contains(label); }
    // Where each label's button stands in a cell, in the order of the actions.
    QList<QRect> buttonRects(const QRect& cell, const QFontMetrics& metrics) const;
    // The label of the button at `pos` in `cell`, empty if none.
    QString actionAt(const QRect& cell, const QFontMetrics& metrics, const QPoint& pos) const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

signals:
    void triggered(const QString& label, int row);

private:
    QStringList m_actions;
    QStringList m_disabled;
    QString m_reason;
    QString m_pressed;  // the label a press went down on
    int m_pressedRow = -1;
};

// The pager bar: first, previous, up to seven page numbers around the current page, next,
// last, and the record count. Pages count from 1. A pressed button turns until the page it asked
// for has loaded (`onPageChange`'s task has ended), and takes no press meanwhile (zo_busy.h).
class PaginationWidget : public QWidget {
    Q_OBJECT
public:
    PaginationWidget(int height, int currentPage, int pageCount, int total, std::function<QCoro::Task<>(int page)> onPageChange,
                     QWidget* parent = nullptr);

    // The 0-based indexes [first, end) of the number buttons for n pages, page c, width w.
    static std::pair<int, int> numberRange(int pageCount, int currentPage, int width);
    // Labels of the number buttons now shown.
    QStringList numberLabels() const;
    QToolButton* firstButton() const { return m_first; }
    QToolButton* previousButton() const { return m_previous; }
    QToolButton* nextButton() const { return m_next; }
    QToolButton* lastButton() const { return m_last; }
    QToolButton* numberButton(const QString& label) const;
    QLabel* totalLabel() const { return m_total; }
    // Builds the number buttons again (in the colours of the current theme).
    void restyle();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuildNumbers();
    void go(int page, QAbstractButton* pressed);

    int m_current;
    int m_pages;
    std::function<QCoro::Task<>(int)> m_onPageChange;
    QScrollArea* m_scroll;
    QHBoxLayout* m_numbers;
    QToolButton* m_first;
    QToolButton* m_previous;
    QToolButton* m_next;
    QToolButton* m_last;
    QLabel* m_total;
    int m_builtFor = -1;  // the k the number buttons were built for
};

class Velnor_table_display : public QWidget {
    Q_OBJECT
public:
    // Loads one page; the table hands itself over as the grid state, which owners may keep to
    // reload later. Completes with {"totalpage", "data", "total"}; "totalpage" below 1 means
    // nothing to show: page 1 of no records, unless the result is a failedPage(), which keeps
    // the pager of the last load.
    using Fetch = std::function<QCoro::Task<Json>(int page, Velnor_table_display* grid)>;
    using OnAction = std::function<void(const QString& label, int row)>;

    Velnor_table_display(QStringList actions, OnAction onAction, Json columns, Fetch fetch, int page, int total,
                         int totalPage, qreal maxWidgth = 1280, QWidget* parent = nullptr);

    static constexpr int pagerHeight = 46;
    static constexpr int rowHeight = 45;
    // A column's width from its map: the action column 250 unless given, a column with
    // "display" 0 (hidden), any other 200 unless given.
    static int columnWidth(const Json& column);
    // The fetch result of a load that failed (a refused or lost request), as opposed to one that
    // found nothing.
    static Json failedPage();
    static bool isFailedPage(const Json& result);

    // Loads and shows a page. Pages requested later win: the reply of an older request that
    // comes back late is dropped.
    void setPage(int page);
    // The same, for a control whose work the load is: ends once the page has come (or a later
    // one was asked for).
    QCoro::Task<> showPage(int page);
    // Loads the current page again.
    void reload();
    // The action buttons of every row from now on (none: rows without buttons).
    void setActions(QStringList actions);
    QStringList actions() const { return m_actions; }
    // The button of an action in a row, built on demand (null when the row or label is not there).
    // It is the same button a user presses: enabled, tooltip and click behave as on screen.
    QPushButton* actionButton(int row, const QString& label);
    // While the handler of an action's press runs, that action's button in its row (built for it
    // as by actionButton): work the press starts runs as the button's (zo_busy.h), which turns,
    // and takes no press until the work has ended. Null outside such a handler.
    QPushButton* pressedAction();
    // Shows the actions with these labels greyed out, with `reason` as their tooltip.
    void setDisabledActions(QStringList labels, QString reason);

    int page() const { return m_page; }
    int total() const { return m_total; }
    int totalPage() const { return m_totalPage; }
    bool isLoading() const;
    // The "No data" line shown in the grid once a load found no rows.
    QLabel* emptyLabel() const { return m_empty; }
    // The note shown over the grid once a load failed, with Try again (which asks for that page
    // again); never "No data" for a failure.
    ZoListFailure* failureNote() const { return m_failure; }
    bool loadFailed() const { return m_failed; }
    QTableView* grid() const { return m_grid; }
    Velnor_TableModel* model() const { return m_model; }
    PaginationWidget* pager() const { return m_pager; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QCoro::Task<> fetchPage(int page);
    void rebuild();
    void setLoading(bool on);
    void updateEmptyState();
    void applyStyle();
    int actionColumn() const;
    // Gives the columns their widths, narrowed where together they are wider than the grid.
    void fitColumns(int gridWidth);
    void closeActionEditors();
    bool eventFilter(QObject* watched, QEvent* event) override;

    QStringList m_actions;
    QStringList m_disabledActions;
    QString m_disabledReason;
    OnAction m_onAction;
    std::optional<std::pair<int, QString>> m_pressed;  // the action whose handler runs
    Fetch m_fetch;
    int m_page;
    int m_total;
    int m_totalPage;
    qreal m_maxWidth;
    quint64 m_requestSerial = 0;
    Velnor_TableModel* m_model;
    Velnor_ActionDelegate* m_actionDelegate;
    QList<QPersistentModelIndex> m_openEditors;
    QTableView* m_grid;
    PaginationWidget* m_pager = nullptr;
    ZoCircularProgress* m_loading;
    QLabel* m_empty;
    ZoListFailure* m_failure;
    bool m_failed = false;  // the last load failed
    int m_failedPage = 1;   // the page it asked for, which Try again asks for again
    bool m_loaded = false;  // a load has completed
    int m_fittedFor = -1;   // the grid width the columns were fitted to
};
