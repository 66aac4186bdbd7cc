#pragma once
// The shared dialogs: message, text input, text editing, options, privacy consent, password
// change and link-mapping editing. Each opens a non-blocking overlay over the context's window
// (or the navigator's) and reports through its callback and/or the task it returns. Callbacks
// run after the dialog has closed, so they may open the next dialog.

#include "zo_common_overlay.h"
#include "zo_common_toast.h"
#include "service/zo_json.h"

#include <QCoro/QCoroTask>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QComboBox;
class QTextDocument;
class Velnor_API;

// What ShowMessage yields: Confirm or Yes, No, and Cancel or a dismissal.
struct MessageResult {
    static constexpr int Cancel = 0;
    static constexpr int Confirm = 1;
    static constexpr int Yes = 1;
    static constexpr int No = 2;
};

// Buttons: "Confirm" (or "Yes" with yesNo), "No" with yesNo, "Cancel" with withCancel.
// A dismissal calls no callback; the task then yields 0. The message is shown as plain text.
QCoro::Task<int> ShowMessage(const QString& title, const QString& message, bool withCancel,
                             std::function<void(int)> callback, QWidget* context, bool yesNo = false);

// "Stop generation?" with "Confirm" and "Cancel", asked only while `running` says the work runs;
// Confirm calls `stop` if `context` still exists and the work still runs. The question is kept in
// `question` (one at a time), so that closeStopQuestion takes it away when the work ends first.
void askStopGeneration(QWidget* context, QPointer<ZoDialog>& question, std::function<bool()> running,
                       std::function<void()> stop);
// Closes the question without an answer, when it is still open.
void closeStopQuestion(QPointer<ZoDialog>& question);

// One line of text: "Confirm" calls back (true, the whole text), "Cancel" (false, ""). Returns
// the dialog it opened, so a caller can follow that very dialog (a dismissal calls nothing back).
ZoDialog* InputMessage(const QString& title, const QString& initialText, std::function<void(bool ok, const QString& text)> callback,
                  QWidget* context);

// Edits the caller's document in place (it keeps what was typed whatever ends the dialog);
// "OK" calls back with its text. Not dismissible.
QCoro::Task<> editText(QTextDocument* controller, QWidget* context, std::function<void(const QString&)> callback);

// One entry per option; choosing one calls back with its index after the dialog closed.
void showOptionsDialog(const QString& title, const QStringList& options, std::function<void(int)> callback, QWidget* context);

// The privacy policy with "Agree" (true) and "Reject" (false); a dismissal yields false.
QCoro::Task<bool> ShowPrivacy(Velnor_API* api, QWidget* context);

// A new password and its confirmation; calls back with the new password. Not dismissible.
void ChangePassword(std::function<void(const QString& newPassword)> callback, QWidget* context);

// An object of source key -> target key (texts), its keys in the order they were first given.
using LinkMapping = Json;

// The link-mapping editor's content: one row per source key with a drop-down of target keys.
// Choices go straight into the mapping it was given (not a copy).
class Velnor_LinkEdit : public QWidget {
    Q_OBJECT
public:
    Velnor_LinkEdit(QStringList sources, QStringList targets, std::shared_ptr<LinkMapping> mapping, QWidget* parent = nullptr);
    const std::shared_ptr<LinkMapping>& selectedOptions() const { return m_selectedOptions; }
    QComboBox* rowFor(const QString& source) const;

private:
    QStringList m_sources;
    QStringList m_targets;
    std::shared_ptr<LinkMapping> m_selectedOptions;
};

// "OK" hands onDone the mapping, "CANCEL" or a dismissal an empty map; onDone runs once, after
// the dialog closed, and the task completes after it. Choices are written into `mapping` as
// they are made, so callers pass a copy of their own.
QCoro::Task<> ShowLinkEdit(QStringList sources, QStringList targets, std::shared_ptr<LinkMapping> mapping,
                           std::function<void(const LinkMapping&)> onDone, QWidget* context);
