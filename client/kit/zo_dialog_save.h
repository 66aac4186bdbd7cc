#pragma once
// The one way a dialog (or a sheet, or an editor over a page) sends what the user confirmed in it.
// Once the request is on its way the save runs to its end whatever closes the dialog meanwhile
// (Escape, a press outside, its page or window going), and its answer is always told and its page
// rebuilt: a change the service stored is never left unsaid, nor a page left showing what it
// replaced. While the save runs the dialog's Confirm turns and the rest of the dialog is off (its
// Cancel could no longer take the save back), but the dialog may still be left. Taken: the dialog
// closes, the page is rebuilt and `saved` is told. Refused: a dialog still open keeps what was
// entered, to be corrected and confirmed again, and `failed` is told. An answer is told over the
// page, else over the window it was on. Nothing is told or rebuilt for an account that has signed
// out meanwhile.

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

class QAbstractButton;
class ZoDialog;

// Where the end of work a screen began is told: over the screen while it is there, else over the
// window it was on. Work the user confirmed does not end unsaid because its screen went first.
class ZoTellPlace {
public:
    explicit ZoTellPlace(QWidget* screen);
    // The screen, else its window; null once both have gone.
    QWidget* widget() const;

private:
    QPointer<QWidget> m_screen;
    QPointer<QWidget> m_window;
};

struct ZoDialogSave {
    // Where it is sent from: what is off while it runs, the button that turns, whether the
    // dialog is still open, and how it closes once the save was taken.
    QList<QPointer<QWidget>> off;
    QPointer<QAbstractButton> confirm;
    std::function<bool()> isOpen;
    std::function<void()> close;
    // The page that opened the dialog: rebuilt once the save was taken, unless it has gone.
    QPointer<QWidget> page;

    std::function<QCoro::Task<bool>()> send;
    std::function<void()> rebuild;
    // Told once the service took it: always, or only when the dialog was left before the answer
    // (where the dialog closing by itself says it).
    QString saved;
    bool savedOnlyWhenLeft = false;
    // Told when it refused: a toast, or a message titled "Error".
    QString failed;
    bool failedAsMessage = false;
};

// The save of `dialog` for `page`, with `confirm` as the button that turns. Fill in what it sends
// and tells, then run it with zoSave.
ZoDialogSave zoDialogSave(ZoDialog* dialog, QAbstractButton* confirm, QWidget* page);

// Runs `save` as above; yields whether the service took it. A save whose Confirm already turns
// (a save or a check of the same dialog runs) sends nothing and yields false.
QCoro::Task<bool> zoSave(ZoDialogSave save);
// The same, for a caller that does not wait for it.
void zoStartSave(ZoDialogSave save);
