/*
 * Builds the application's questions and small forms on ZoDialog. Each function fills a dialog,
 * opens it and returns at once or awaits the answer; the buttons pass their outcome through
 * finish, and where leaving without a button matters, onDismiss supplies a value instead. The
 * awaiting functions hold a ZoPending that the button handlers copy, so the coroutine goes on only
 * once one of them has set it, and a new way to close such a dialog must set it too.
 */
#include "zo_common_dialogs.h"
#include "zo_label_text.h"
#include "zo_field_message.h"
#include "service/zo_globalvar.h"
#include "service/zo_reply.h"

#include "service/zo_task.h"
#include "kit/zo_web.h"
#include "build_settings.h"
#include "gen_l10n/app_localizations.h"

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTextDocument>
#include <QTextEdit>
#include <QVBoxLayout>

namespace {
// The text with a break chance (a zero-width space) inside every run of more than 16 characters
// without one, so a long name or address wraps inside the dialog instead of running off its edge.
QString breakableText(const QString& text)
{
    constexpr int kLongRun = 16;
    QString out;
    out.reserve(text.size() + text.size() / 8);
    int run = 0;
    for (const QChar ch : text) {
        // A line can already wrap at a space or between Han characters, so the count starts again
        // there.
        if (ch.isSpace() || ch.script() == QChar::Script_Han) {
            run = 0;
        } else if (++run > kLongRun) {
            // The break goes before the 17th character, which then counts as the first of the next
            // run: 40 letters become pieces of 16, 16 and 8.
            out += QChar(0x200B);
            run = 1;
        }
        out += ch;
    }
    return out;
}

QLabel* textLabel(const QString& text, const QString& objectName)
{
    auto* label = new QLabel(breakableText(text));
    label->setObjectName(objectName);
    label->setTextFormat(Qt::PlainText);  // a server's message is text, never markup
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setMinimumWidth(280);
    label->setMaximumWidth(520);
    return label;
}
}  // namespace

namespace {

// The message dialog: `done` gets the pressed button's MessageResult, or Cancel with `pressed`
// false when the dialog went without a button.
ZoDialog* messageDialog(const QString& title, const QString& message, bool withCancel, bool yesNo, QWidget* context,
                        std::function<void(int result, bool pressed)> done)
{
    // On this path `done` runs before the function returns and there is no dialog, so callers must
    // have their state ready beforehand and accept a null result.
    if (droppingAccountWork()) {
        // Said by the work of an account that has just signed out, as it is dropped: nothing of
        // that account shows any more.
        done(MessageResult::Cancel, false);
        return nullptr;
    }
    auto* dialog = new ZoDialog(context);
    dialog->setTitle(title, withCancel ? ZoDialog::TitleIcon::Question : ZoDialog::TitleIcon::Information);
    dialog->setContent(textLabel(message, QStringLiteral("message")));
    // The inner lambda holds `value` and `done` by reference, so it relies on finish calling it
    // before finish returns.
    auto press = [dialog, done](int value) { dialog->finish([&] { done(value, true); }); };
    // Enter answers Confirm (Yes), Escape Cancel, or dismisses when there is no Cancel.
    if (yesNo) {
        dialog->setDefaultButton(dialog->addButton(zhen(QStringLiteral("是"), QStringLiteral("Yes")), QStringLiteral("yes"),
                                                   [press] { press(MessageResult::Yes); }));
        dialog->addButton(zhen(QStringLiteral("否"), QStringLiteral("No")), QStringLiteral("no"),
                          [press] { press(MessageResult::No); });
    } else {
        dialog->setDefaultButton(dialog->addButton(zhen(QStringLiteral("确定"), QStringLiteral("Confirm")),
                                                   QStringLiteral("confirm"), [press] { press(MessageResult::Confirm); }));
    }
    if (withCancel)
        dialog->setCancelButton(dialog->addButton(zhen(QStringLiteral("取消"), QStringLiteral("Cancel")), QStringLiteral("cancel"),
                                                  [press] { press(MessageResult::Cancel); }));
    dialog->onDismiss = [done] { done(MessageResult::Cancel, false); };
    dialog->open();
    return dialog;
}

}  // namespace

// Returns the answer to the awaiting caller, after `callback` has had it. A dismissal also returns
// Cancel but skips `callback`, which is the one way to tell it from a press of Cancel. `title` and
// `message` are references that may be gone after the await, so they are used only before it.
QCoro::Task<int> ShowMessage(const QString& title, const QString& message, bool withCancel,
                             std::function<void(int)> callback, QWidget* context, bool yesNo)
{
    // The copy in the handler and the one awaited share one result. For a dropped account it is
    // set before the await begins.
    ZoPending<int> result;
    messageDialog(title, message, withCancel, yesNo, context, [result, callback](int value, bool pressed) {
        if (pressed && callback)
            callback(value);
        result.set(value);
    });
    co_return co_await result;
}

// Keeps at most one question open in `question`: an earlier one is closed before the new one
// shows. `running` is asked before showing and again on Confirm, since the generation may end
// while the question stands, and then `stop` is not called. `context` must not be null, as the
// guard made from it would be empty and Confirm would do nothing.
void askStopGeneration(QWidget* context, QPointer<ZoDialog>& question, std::function<bool()> running,
                       std::function<void()> stop)
{
    if (!running || !running())
        return;
    closeStopQuestion(question);
    QPointer<QWidget> guard(context);
    question = messageDialog(zhen(QStringLiteral("确认"), QStringLiteral("Confirm")),
                             zhen(QStringLiteral("是否停止生成？"), QStringLiteral("Stop generation?")), true, false, context,
                             [guard, running = std::move(running), stop = std::move(stop)](int r, bool) {
                                 if (guard && r == MessageResult::Confirm && running() && stop)
                                     stop();
                             });
}

// The pointer may still be set for a dialog that has finished but is not yet deleted, hence the
// isFinished check. No answer goes with this finish, and the caller's pointer is cleared in either
// case.
void closeStopQuestion(QPointer<ZoDialog>& question)
{
    if (question && !question->isFinished())
        question->finish();
    question = nullptr;
}

// Confirm calls `callback` with true and the text, Cancel with false and a null string. The text
// is not checked here and may be empty, so the caller has to look at it.
ZoDialog* InputMessage(const QString& title, const QString& initialText, std::function<void(bool, const QString&)> callback,
                       QWidget* context)
{
    auto* dialog = new ZoDialog(context);
    dialog->setTitle(title, ZoDialog::TitleIcon::Question);
    auto* field = new QLineEdit(initialText);
    field->setObjectName(QStringLiteral("input"));
    field->setMinimumWidth(320);
    field->setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid #888; border-radius: 5px; padding: 4px; }"));
    dialog->setContent(field);
    dialog->setDefaultButton(
        dialog->addButton(zhen(QStringLiteral("确定"), QStringLiteral("Confirm")), QStringLiteral("confirm"), [dialog, field, callback] {
            // Copied before finish, so the answer does not depend on the field outliving the
            // closing of the dialog.
            const QString text = field->text();
            dialog->finish([&] {
                if (callback)
                    callback(true, text);
            });
        }));
    dialog->setCancelButton(
        dialog->addButton(zhen(QStringLiteral("取消"), QStringLiteral("Cancel")), QStringLiteral("cancel"), [dialog, callback] {
            dialog->finish([&] {
                if (callback)
                    callback(false, QString());
            });
        }));
    dialog->open();
    // The text given is chosen whole, so that typing replaces it (a name proposed, a name to change).
    field->selectAll();
    return dialog;
}

// The editor works directly on `controller`, so typing changes the caller's document at once and
// OK has only to report its text. The coroutine ends when the dialog closes; the value set in
// `closed` says nothing more than that.
QCoro::Task<> editText(QTextDocument* controller, QWidget* context, std::function<void(const QString&)> callback)
{
    ZoPending<bool> closed;
    // The document belongs to the caller and may go while the dialog is open, which this pointer
    // notices.
    QPointer<QTextDocument> doc(controller);
    auto* dialog = new ZoDialog(context, false);
    dialog->setTitle(QStringLiteral("Edit text"));
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* inner = new QWidget;
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(new QLabel(QStringLiteral("Text")));
    auto* field = new QTextEdit;
    field->setObjectName(QStringLiteral("text"));
    field->setAcceptRichText(false);
    field->setFrameShape(QFrame::Box);
    if (controller)
        field->setDocument(controller);  // the editor does not own the caller's document
    // Room for four lines and 12 pixels more: a line spacing of 17 gives 80.
    field->setMinimumHeight(field->fontMetrics().lineSpacing() * 4 + 12);
    field->setMinimumWidth(420);
    column->addWidget(field);
    scroll->setWidget(inner);
    dialog->setContent(scroll);
    // Escape presses Cancel, as in every dialog; what was typed stays in the caller's document.
    dialog->addButton(QStringLiteral("Cancel"), QStringLiteral("cancel"), [dialog, field, closed] {
        field->setDocument(new QTextDocument(field));  // let go of the caller's document
        dialog->finish([&] { closed.set(true); });
    });
    // The text is reported while the editor still shows the caller's document. The swap to a
    // document of its own comes before finish, so the editor has let go of the caller's by the
    // time the dialog closes.
    dialog->addButton(QStringLiteral("OK"), QStringLiteral("ok"), [dialog, field, doc, callback, closed] {
        if (callback)
            callback(doc ? doc->toPlainText() : QString());
        field->setDocument(new QTextDocument(field));
        dialog->finish([&] { closed.set(true); });
    });
    dialog->onDismiss = [closed] { closed.set(true); };  // only when its window closes under it
    dialog->open();
    co_await closed;
}

// `callback` gets the position in `options`, not the text, so two equal entries can be told apart.
// No handler is set for a dismissal, so leaving without a choice calls nothing.
void showOptionsDialog(const QString& title, const QStringList& options, std::function<void(int)> callback, QWidget* context)
{
    auto* dialog = new ZoDialog(context);
    dialog->setTitle(title);
    auto* list = new QWidget;
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    for (int i = 0; i < options.size(); ++i) {
        auto* entry = new QPushButton(zoLiteralLabel(options[i]), list);
        entry->setObjectName(QStringLiteral("option_%1").arg(i));
        entry->setFlat(true);
        entry->setStyleSheet(QStringLiteral("text-align: left; padding: 8px 12px;"));
        // `i` is captured by value, as the loop has long ended when an entry is clicked. With the
        // dialog as context, the connection goes when the dialog does.
        QObject::connect(entry, &QPushButton::clicked, dialog, [dialog, callback, i] {
            dialog->finish([&] {
                if (callback)
                    callback(i);
            });
        });
        column->addWidget(entry);
    }
    list->setMinimumWidth(280);
    dialog->setContent(list);
    dialog->open();
}

// True comes only from Agree. Reject and a dismissal both give false, so a page that was closed
// unanswered does not count as consent.
QCoro::Task<bool> ShowPrivacy(Velnor_API* api, QWidget* context)
{
    ZoPending<bool> result;
    auto* dialog = new ZoDialog(context);
    auto* page = new Zo_ChatPrivacy(api, false);
    dialog->setContent(page);
    if (QWidget* host = ZoDialog::hostFor(context)) {
        // The page fills the card's width; the buttons keep their distance from its edges.
        dialog->card()->layout()->setContentsMargins(0, 32, 0, 32);
        dialog->buttonRow()->setContentsMargins(24, 0, 24, 0);
        // The card is 20 pixels smaller than its host each way, but at least 200: a host of 1000
        // by 700 gives 980 by 680. Without a host the card keeps the size its content asks for.
        dialog->card()->setFixedSize(qMax(200, host->width() - 20), qMax(200, host->height() - 20));
    }
    QPushButton* agree = dialog->addButton(zhen(QStringLiteral("同意"), QStringLiteral("Agree")), QStringLiteral("agree"),
                                           [dialog, result] { dialog->finish([&] { result.set(true); }); });
    QPushButton* reject = dialog->addButton(zhen(QStringLiteral("拒绝"), QStringLiteral("Reject")), QStringLiteral("reject"),
                                            [dialog, result] { dialog->finish([&] { result.set(false); }); });
    dialog->setDefaultButton(agree);
    dialog->setCancelButton(reject);
    // The consent is to the document the user can read: Agree (and Enter) works once the policy
    // shows on screen, not while it loads; where it could not be shown (which offers to load it
    // again), once it was given to the user outside (the system's browser, or its address).
    const auto followPolicy = [agree, page] { agree->setEnabled(page->policyReadable()); };
    // The signal brings later changes; the direct call after it takes the state as it is now, as
    // the page may send no signal for that.
    QObject::connect(page, &Zo_ChatPrivacy::readableChanged, agree, followPolicy);
    followPolicy();
    dialog->onDismiss = [result] { result.set(false); };
    dialog->open();
    // The keyboard stays with the dialog (Enter agrees, Escape rejects), not with the page's
    // view, which keeps the keys it is given; Agree takes it once it is available.
    agree->setFocus(Qt::OtherFocusReason);
    // Qt runs slots in the order they were connected, so followPolicy has already updated Agree
    // when this one asks isEnabled. It is needed because setFocus on a disabled button does not
    // give it the keyboard. Focus is taken only from the dialog itself, so a user who has moved to
    // Reject or into the page keeps their place.
    QObject::connect(page, &Zo_ChatPrivacy::readableChanged, agree, [agree, dialog] {
        if (agree->isEnabled() && dialog->hasFocus())
            agree->setFocus(Qt::OtherFocusReason);
    });
    co_return co_await result;
}

// Collects and checks a new password; putting it into effect is up to `callback`, which runs only
// once both fields pass. Cancel closes the dialog without a call.
void ChangePassword(std::function<void(const QString&)> callback, QWidget* context)
{
    auto* dialog = new ZoDialog(context, false);
    dialog->setTitle(zhen(QStringLiteral("修改密码"), QStringLiteral("Change Password")));
    auto* form = new QWidget;
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 0, 0);
    // Adds a label, a password field and an error line to the form, returning the field and
    // handing the error line out through `error`. The Change handler copies these pointers, so
    // both calls must come before it is made.
    auto field = [&](const QString& label, const QString& name, QLabel** error) {
        column->addWidget(new QLabel(label));
        auto* edit = new QLineEdit;
        edit->setObjectName(name);
        edit->setEchoMode(QLineEdit::Password);
        edit->setMinimumWidth(320);
        column->addWidget(edit);
        auto* message = new Zo_FieldMessage;
        message->setObjectName(name + QStringLiteral("Error"));
        message->goesWhenFilled(edit);
        *error = message;
        column->addWidget(message);
        return edit;
    };
    QLabel* newError = nullptr;
    QLabel* confirmError = nullptr;
    QLineEdit* newField = field(zhen(QStringLiteral("新密码"), QStringLiteral("New Password")), QStringLiteral("newPassword"), &newError);
    QLineEdit* confirmField =
        field(zhen(QStringLiteral("确认密码"), QStringLiteral("Confirm Password")), QStringLiteral("confirmPassword"), &confirmError);
    dialog->setContent(form);
    dialog->setCancelButton(dialog->addButton(QStringLiteral("Cancel"), QStringLiteral("cancel"), [dialog] { dialog->finish(); }));
    QPushButton* change = dialog->addButton(QStringLiteral("Change"), QStringLiteral("change"), [=] {
        const QString password = newField->text();
        QString newProblem;
        if (password.isEmpty())
            newProblem = zhen(QStringLiteral("请输入新密码"), QStringLiteral("Please enter new password"));
        else if (password == QString::fromUtf8(velnor::build::kDefaultAccountPassword))
            newProblem = zhen(QStringLiteral("密码为默认密码，请修改"), QStringLiteral("Password is the default password, please change"));
        const QString confirmProblem = confirmField->text() == password
                                           ? QString()
                                           : zhen(QStringLiteral("两次输入不一致"), QStringLiteral("The two entries are inconsistent"));
        // Both lines are set on each press, so two problems show together and a message that no
        // longer applies is cleared. Two empty fields match each other, so only the first gets a
        // message; `abc` against `abd` gives one under the second only. While a problem remains,
        // the dialog stays open with what was typed.
        newError->setText(newProblem);
        newError->setVisible(!newProblem.isEmpty());
        confirmError->setText(confirmProblem);
        confirmError->setVisible(!confirmProblem.isEmpty());
        if (!newProblem.isEmpty() || !confirmProblem.isEmpty())
            return;
        dialog->finish([&] {
            if (callback)
                callback(password);
        });
    });
    dialog->setDefaultButton(change);
    dialog->open();
}

// Makes one row per source, with a list of the targets. The mapping is shared with the caller, so
// a choice is written into the caller's object at once. A null pointer or a value that is not an
// object is replaced by a new object the caller does not hold, so the result is to be read from
// selectedOptions().
Velnor_LinkEdit::Velnor_LinkEdit(QStringList sources, QStringList targets, std::shared_ptr<LinkMapping> mapping, QWidget* parent)
    : QWidget(parent), m_sources(std::move(sources)), m_targets(std::move(targets)), m_selectedOptions(std::move(mapping))
{
    setObjectName(QStringLiteral("velnor_linkedit"));
    if (!m_selectedOptions || !m_selectedOptions->is_object())
        m_selectedOptions = std::make_shared<LinkMapping>(Json::object());
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    for (const QString& source : m_sources) {
        auto* row = new QHBoxLayout();
        auto* label = new QLabel(source, this);
        label->setTextFormat(Qt::PlainText);
        row->addWidget(label);
        row->addStretch(1);
        auto* choice = new QComboBox(this);
        choice->setObjectName(QStringLiteral("link_") + source);
        choice->setProperty("source", source);
        choice->addItems(m_targets);
        const auto it = m_selectedOptions->find(toStd(source));
        const QString current = it != m_selectedOptions->end() && it->is_string() ? toQString(it->get<std::string>()) : QString();
        // A source with no entry, or one that is not a string, starts with nothing selected, and
        // so does one whose target is not in the list; its old entry stays in the mapping until
        // the user picks another. `activated` reports only the user's choices, so setting the
        // index here writes nothing.
        choice->setCurrentIndex(current.isNull() ? -1 : int(m_targets.indexOf(current)));
        // A key chosen again keeps its place; a new one goes after those already there.
        connect(choice, &QComboBox::activated, this, [this, source, choice](int index) {
            if (index >= 0)
                (*m_selectedOptions)[toStd(source)] = toStd(choice->itemText(index));
        });
        row->addWidget(choice);
        column->addLayout(row);
    }
}

// Finds the row by the `source` property the constructor gives each list. A source listed twice
// yields the first match, an unknown one null.
QComboBox* Velnor_LinkEdit::rowFor(const QString& source) const
{
    for (auto* c : findChildren<QComboBox*>())
        if (c->property("source").toString() == source)
            return c;
    return nullptr;
}

// `onDone` runs however the dialog ends: with the mapping after OK, and with an empty object after
// Cancel or a dismissal, which looks the same as OK on a mapping without entries. It is called
// after the await, so it is taken by value and does not depend on the caller's argument still
// being there.
QCoro::Task<> ShowLinkEdit(QStringList sources, QStringList targets, std::shared_ptr<LinkMapping> mapping,
                           std::function<void(const LinkMapping&)> onDone, QWidget* context)
{
    ZoPending<LinkMapping> result;
    auto* dialog = new ZoDialog(context);
    dialog->setTitle(zhen(QStringLiteral("链接映射编辑"), QStringLiteral("Link Mapping Edit")));
    auto* editor = new Velnor_LinkEdit(sources, targets, mapping);
    dialog->setContent(editor);
    dialog->card()->setFixedWidth(400);
    dialog->setDefaultButton(dialog->addButton(QStringLiteral("OK"), QStringLiteral("ok"), [dialog, editor, result] {
        // A copy of the whole mapping, taken before the dialog closes, so the result no longer
        // depends on the editor or on later changes to the shared object.
        const LinkMapping chosen = *editor->selectedOptions();
        dialog->finish([&] { result.set(chosen); });
    }));
    dialog->setCancelButton(dialog->addButton(QStringLiteral("CANCEL"), QStringLiteral("cancel"),
                                              [dialog, result] { dialog->finish([&] { result.set(Json::object()); }); }));
    dialog->onDismiss = [result] { result.set(Json::object()); };
    dialog->open();
    const LinkMapping chosen = co_await result;
    if (onDone)
        onDone(chosen);
}
