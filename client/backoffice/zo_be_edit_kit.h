#pragma once
// What the back office's edit dialogs and the sections that open them share: the form that
// closes its dialog once with a map or nothing, the dialog around it, the delete question, and
// the table pieces of the sections (rows from the service's positional rows, the fetch result of
// a whole list, row actions on the shown rows).

#include "kit/zo_dialog_save.h"
#include "service/zo_json.h"
#include "zo_be_page_kit.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <initializer_list>
#include <optional>
#include <utility>

class QBoxLayout;
class QPushButton;
class QVBoxLayout;
class Velnor_API;
class Velnor_table_display;
class ZoDialog;
class Zo_DialogForm;

// A form of the back office's dialogs: it hands over its map on Confirm, or nothing on Cancel,
// exactly once.
class Zo_BeEditForm : public QWidget {
    Q_OBJECT
public:
    explicit Zo_BeEditForm(QWidget* parent = nullptr);

    // Runs once: the map on Confirm, nothing on Cancel.
    std::function<void(std::optional<Json>)> onDone;
    void cancel();

    QPushButton* confirmButton() const { return m_confirm; }
    QPushButton* cancelButton() const { return m_cancel; }

protected:
    bool isDone() const { return m_done; }
    // Hands `result` over unless the form already did.
    void finish(std::optional<Json> result);
    // The confirm and cancel text buttons at the right of a row, added to `column` (below the
    // scrolling part instead, for a form made by scrollingColumn); the confirm button runs
    // `onConfirm`.
    void addButtons(QBoxLayout* column, QWidget* parent, const QString& confirmText, const QString& confirmName,
                    const QString& cancelName, std::function<void()> onConfirm);
    // A frameless scroll area filling the form, whose content `contentName` takes the dialog's
    // colours; returns the content's column. The content goes to `content`.
    QVBoxLayout* scrollingColumn(const QString& contentName, QWidget** content);

private:
    bool m_done = false;
    QPushButton* m_confirm = nullptr;
    QPushButton* m_cancel = nullptr;
    QVBoxLayout* m_fixedBelow = nullptr;  // the form's own column under its scrolling part
};

// The counters of a table that shows a whole list, as the paged table is handed them.
struct Zo_BePageCount {
    int page = 1;
    int total = 0;
    int totalPage = 0;
    // Takes `rows` as page `pageNumber`: counts them and returns the fetch result.
    Json take(int pageNumber, Json rows);
};

namespace zo_be_edit_kit {

// The fetch result of a list the service sends whole: every row, whatever page was asked, the
// pages counted as the pager counts them.
Json wholeListPage(Json rows);

// One table row per positional row of the service, in order: each key takes the cell at its
// index (null where the row has none); a key at index -1 takes the empty text.
Json keyedRows(const Json& rows, std::initializer_list<std::pair<const char*, int>> cells);

// "Edit" and "Delete" in the interface language.
QStringList editDeleteLabels();

// A paged table whose row actions act on the row as shown: `onRow` gets the pressed label and
// that row.
Velnor_table_display* rowTable(QStringList actions, std::function<void(const QString&, const Json&)> onRow, Json columns,
                               std::function<QCoro::Task<Json>(int page, Velnor_table_display* grid)> fetch, int page, int total, int totalPage, qreal maxWidth,
                               QWidget* parent);

// The row actions of a dealer's records: "Edit" runs `edit`, "Delete" runs `remove`; a row
// pressed while no dealer is chosen any more does nothing.
void dealerRowAction(Velnor_API* api, const QString& label, const std::function<void()>& edit,
                     const std::function<void()>& remove);
// Offers the add button and the row actions only while a dealer is chosen.
void offerWhileDealer(Velnor_API* api, QPushButton* add, Velnor_table_display* table, const QStringList& actions);

// A section's header line: its title (bold, 22) and, at the right, the button `addText`, which
// is returned.
QPushButton* addHeader(QBoxLayout* column, const QString& title, const QString& addText, const QString& addName,
                       QWidget* parent);

// Shows `form` in a dialog: the form's result closes the dialog, and `done` runs once with it, or
// with an empty map for Cancel or a press outside. `content` is what the dialog holds (the form
// itself unless given).
ZoDialog* showEditForm(QWidget* context, const QString& objectName, const QString& title, Zo_BeEditForm* form,
                       std::function<void(Json)> done, QWidget* content = nullptr);

// A dialog holding `editor`: its Cancel closes the dialog; its Confirm hands the result to
// `onConfirm` with the save of the dialog, still open, for `context` (kit/zo_dialog_save.h), for it
// to fill in and run. Confirm does nothing while that save runs.
ZoDialog* openEditorDialog(QWidget* context, const QString& objectName, const QString& title, Zo_DialogForm* editor,
                           std::function<void(const Json&, ZoDialogSave)> onConfirm);

// The save of a section's editor dialog (openEditorDialog): taken, `table` shows page 1 again and
// the dialog closing says so (`saved` only when the dialog was left first); a refusal is told in a
// message titled "Error".
void tableSave(ZoDialogSave& save, Velnor_table_display* table, const QString& saved, const QString& failed);

// Asks `question` (titled "Information", with Cancel); on Confirm runs `remove`, then `reload`
// when it succeeded, else shows the toast `failure`. Nothing happens once `context` is gone.
// `control`, when given, is what asked (a row's button): it turns while `remove` runs, and asks
// nothing meanwhile (zo_busy.h).
QCoro::Task<> deleteAfterQuestion(QWidget* context, QString question, std::function<QCoro::Task<bool>()> remove,
                                  std::function<void()> reload, QString failure, QPointer<QWidget> control = {});

}  // namespace zo_be_edit_kit
