/*
 * Carries the shared mechanics of the edit dialogs and of the table sections that open them. A
 * form based on Zo_BeEditForm ends in finish(), which passes a map or nothing to onDone;
 * showEditForm() ties that hook to a dialog and turns nothing, or a dismissal, into an empty map.
 * openEditorDialog() is the other route: Confirm hands the caller a save object, which tableSave()
 * can fill in. A form must have added its buttons before it is shown, and one that scrolls calls
 * scrollingColumn() before addButtons().
 */
#include "zo_be_edit_kit.h"

#include "backoffice/zo_be_form.h"
#include "service/zo_api.h"
#include "kit/zo_busy.h"
#include "kit/zo_dialog_save.h"
#include "kit/zo_plain_text.h"
#include "kit/zo_common_dialogs.h"
#include "kit/zo_common_overlay.h"
#include "kit/zo_common_toast.h"
#include "backoffice/zo_dialog_form.h"
#include "service/zo_globalvar.h"
#include "kit/zo_theme.h"
#include "gen_l10n/app_localizations.h"
#include "kit/zo_be_table.h"

#include <QBoxLayout>
#include <QFont>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <memory>

Zo_BeEditForm::Zo_BeEditForm(QWidget* parent) : QWidget(parent) {}

void Zo_BeEditForm::cancel()
{
    finish(std::nullopt);
}

void Zo_BeEditForm::finish(std::optional<Json> result)
{
    if (m_done)
        return;
    // Set before the callback, so a call to finish() or cancel() from inside it returns at once.
    // The callback is run from a local copy because it may replace onDone or destroy the form
    // while it runs.
    m_done = true;
    if (auto done = onDone)
        done(std::move(result));
}

void Zo_BeEditForm::addButtons(QBoxLayout* column, QWidget* parent, const QString& confirmText, const QString& confirmName,
                               const QString& cancelName, std::function<void()> onConfirm)
{
    // Under a scrolling form the buttons stay in sight below the scrolling part, however long the
    // form grows (red texts under its fields included).
    if (m_fixedBelow) {
        column = m_fixedBelow;
        parent = this;
    }
    auto* buttons = new QHBoxLayout();
    if (m_fixedBelow)
        buttons->setContentsMargins(4, 6, 12, 4);
    buttons->addStretch();
    m_confirm = zo_be_form::textButton(confirmText, confirmName, parent);
    connect(m_confirm, &QPushButton::clicked, this, [onConfirm = std::move(onConfirm)] { onConfirm(); });
    buttons->addWidget(m_confirm);
    m_cancel = zo_be_form::plainButton(zhen(QStringLiteral("取消"), QStringLiteral("Cancel")), cancelName, parent);
    connect(m_cancel, &QPushButton::clicked, this, &Zo_BeEditForm::cancel);
    buttons->addWidget(m_cancel);
    column->addLayout(buttons);
}

QVBoxLayout* Zo_BeEditForm::scrollingColumn(const QString& contentName, QWidget** content)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // This is the switch that makes addButtons() use the outer column. The scroll area joins that
    // column before any buttons do, which puts them under it.
    m_fixedBelow = outer;
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* inner = new QWidget(scroll);
    // The form on the dialog's own colours, in either theme.
    inner->setObjectName(contentName);
    // The sheet is built inside the callback so that each run reads the colours current at that
    // time. The #name selector keeps the background to this one widget, while the text colour
    // reaches the labels and check boxes in it.
    zo_theme::follow(inner, [inner, contentName] {
        const zo_theme_color& c = zo_theme::theme();
        inner->setStyleSheet(QStringLiteral("#%1{background:%2;} QLabel{color:%3;} QCheckBox{color:%3;}")
                                 .arg(contentName, c.background.name(), c.text.name()));
    });
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(4, 4, 12, 4);
    column->setSpacing(2);
    scroll->setWidget(inner);
    outer->addWidget(scroll);
    if (content)
        *content = inner;
    return column;
}

Json Zo_BePageCount::take(int pageNumber, Json rows)
{
    page = pageNumber;
    // Counted first, because the last line moves the rows away.
    total = int(rows.size());
    totalPage = zo_be_page_kit::pageCount(total);
    return zo_be_page_kit::pageOf(std::move(rows), total);
}

namespace zo_be_edit_kit {

Json wholeListPage(Json rows)
{
    Zo_BePageCount count;
    return count.take(1, std::move(rows));
}

Json keyedRows(const Json& rows, std::initializer_list<std::pair<const char*, int>> cells)
{
    Json out = Json::array();
    // Input that is no array gives no rows. A single row that is no array still gives one, with
    // null for its indexed cells, so output and input stay aligned.
    if (!rows.is_array())
        return out;
    for (const Json& r : rows) {
        Json row = Json::object();
        for (const auto& [key, index] : cells) {
            // For a row of three cells, index 2 gives the third cell, index 3 gives null and index
            // -1 gives empty text. The sign is tested first because -1 cast to size_t would be a
            // huge number.
            if (index < 0)
                row[key] = "";
            else
                row[key] = r.is_array() && size_t(index) < r.size() ? r[size_t(index)] : Json(nullptr);
        }
        out.push_back(std::move(row));
    }
    return out;
}

QStringList editDeleteLabels()
{
    return {zhen(QStringLiteral("编辑"), QStringLiteral("Edit")), zhen(QStringLiteral("删除"), QStringLiteral("Delete"))};
}

Velnor_table_display* rowTable(QStringList actions, std::function<void(const QString&, const Json&)> onRow, Json columns,
                               std::function<QCoro::Task<Json>(int page, Velnor_table_display* grid)> fetch, int page, int total, int totalPage, qreal maxWidth,
                               QWidget* parent)
{
    return zo_be_page_kit::rowActionTable(actions, std::move(onRow), std::move(columns), std::move(fetch), parent, page,
                                          total, totalPage, maxWidth);
}

void dealerRowAction(Velnor_API* api, const QString& label, const std::function<void()>& edit,
                     const std::function<void()>& remove)
{
    // -1 stands for no dealer. The choice can be dropped after the buttons were drawn, so it is
    // tested at the press as well.
    if (api->odmId == -1)
        return;
    const QStringList labels = editDeleteLabels();
    if (label == labels[0])
        edit();
    else if (label == labels[1])
        remove();
}

void offerWhileDealer(Velnor_API* api, QPushButton* add, Velnor_table_display* table, const QStringList& actions)
{
    const bool dealer = api->odmId != -1;
    add->setEnabled(dealer);
    const QStringList wanted = dealer ? actions : QStringList();
    // The actions are replaced only when they differ, so repeated calls in the same dealer state
    // leave the table alone.
    if (table->actions() != wanted)
        table->setActions(wanted);
}

QPushButton* addHeader(QBoxLayout* column, const QString& title, const QString& addText, const QString& addName,
                       QWidget* parent)
{
    auto* header = new QHBoxLayout();
    auto* label = zoPlain(new QLabel(title, parent));
    QFont tf = label->font();
    tf.setPixelSize(22);
    tf.setBold(true);
    label->setFont(tf);
    header->addWidget(label, 1);
    auto* add = new QPushButton(addText, parent);
    add->setObjectName(addName);
    add->setCursor(Qt::PointingHandCursor);
    header->addWidget(add);
    column->addLayout(header);
    return add;
}

ZoDialog* showEditForm(QWidget* context, const QString& objectName, const QString& title, Zo_BeEditForm* form,
                       std::function<void(Json)> done, QWidget* content)
{
    QPointer<ZoDialog> dialog = new ZoDialog(context);
    dialog->setObjectName(objectName);
    dialog->setTitle(title);
    // onDone and onDismiss each hold a copy of the finish lambda below, so the flag is shared
    // through a pointer: whichever comes first delivers, and the other finds it set.
    auto finished = std::make_shared<bool>(false);
    auto finish = [finished, done = std::move(done)](Json result) {
        if (*finished)
            return;
        *finished = true;
        if (done)
            done(std::move(result));
    };
    form->onDone = [dialog, finish](std::optional<Json> result) {
        // The dialog is told to close before the result goes out. A missing result becomes an
        // empty map, so done cannot tell Cancel from a dismissal.
        if (dialog)
            dialog->finish();
        finish(result ? *result : Json::object());
    };
    dialog->onDismiss = [finish] { finish(Json::object()); };
    dialog->setContent(content ? content : form);
    dialog->setDefaultButton(form->confirmButton());  // Enter in a one-line field
    dialog->open();
    return dialog;
}

ZoDialog* openEditorDialog(QWidget* context, const QString& objectName, const QString& title, Zo_DialogForm* editor,
                           std::function<void(const Json&, ZoDialogSave)> onConfirm)
{
    auto* dialog = new ZoDialog(context);
    dialog->setObjectName(objectName);
    dialog->setTitle(title);
    dialog->setContent(editor);
    QPointer<ZoDialog> guard(dialog);
    QObject::connect(editor, &Zo_DialogForm::cancelled, dialog, [guard] {
        if (guard)
            guard->finish();
    });
    QPointer<QWidget> page(context);
    QPointer<QPushButton> confirm(editor->confirmButton());
    // Confirm does not close the dialog here. The save gets guarded pointers to the dialog, the
    // button and the page, since these may be gone before the service answers.
    QObject::connect(editor, &Zo_DialogForm::confirmed, dialog, [guard, page, confirm, onConfirm = std::move(onConfirm)](const Json& result) {
        if (onConfirm && !zoIsBusy(confirm))
            onConfirm(result, zoDialogSave(guard, confirm, page));
    });
    dialog->setDefaultButton(editor->confirmButton());  // Enter in a one-line field
    dialog->open();
    return dialog;
}

void tableSave(ZoDialogSave& save, Velnor_table_display* table, const QString& saved, const QString& failed)
{
    QPointer<Velnor_table_display> shown(table);
    // The table is held by a QPointer because the rebuild can run after the section is gone. This
    // function only fills in the save; running it is left to the caller.
    save.rebuild = [shown] {
        if (shown)
            shown->setPage(1);
    };
    save.saved = saved;
    save.savedOnlyWhenLeft = true;
    save.failed = failed;
    save.failedAsMessage = true;
}

QCoro::Task<> deleteAfterQuestion(QWidget* context, QString question, std::function<QCoro::Task<bool>()> remove,
                                  std::function<void()> reload, QString failure, QPointer<QWidget> control)
{
    if (zoIsBusy(control))
        co_return;
    QPointer<QWidget> self(context);
    const QString title = zhen(QStringLiteral("信息"), QStringLiteral("Information"));
    std::function<void(int)> noCallback;
    QCoro::Task<int> asking = ShowMessage(title, question, true, noCallback, context);
    const int answer = co_await std::move(asking);
    // The page may have closed during the question, or another deletion may have started from the
    // same button, so both are tested again before anything is sent.
    if (!self || answer != MessageResult::Confirm || zoIsBusy(control))
        co_return;
    const ZoBusyMark busy(control);
    QCoro::Task<bool> removing = remove();
    const bool ok = co_await std::move(removing);
    // remove has already finished by now, so a closed page loses only the reload or the toast, not
    // the deletion.
    if (!self)
        co_return;
    if (ok)
        reload();
    else
        ShowToast(failure, self);
}

}  // namespace zo_be_edit_kit
