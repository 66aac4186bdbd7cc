#pragma once
// Controls that start work the user waits for: a request, and what its answer brings (a page, a
// message, a list). While the work runs the control shows a turning ring and the busy pointer,
// and a press, a double click, a key or a turn of the wheel on it does nothing, so the work never
// starts twice; once the work ends, however it ends, the control is as it was. A control that
// goes meanwhile (its page closed) is left alone, and the work goes on without it.

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>
#include <functional>

class QAbstractButton;

// Starts `start()` as the work of `control`, unless the control's work still runs: then nothing
// starts. `onError` runs when the work ends with an error (after the application's handler has
// reported it), while the control still exists.
void zoRunBusy(QWidget* control, std::function<QCoro::Task<>()> start, std::function<void()> onError = {});

// A press on `button` (a click, Space, Enter) starts `start()` as the button's work.
void zoOnPress(QAbstractButton* button, std::function<QCoro::Task<>()> start, std::function<void()> onError = {});

// Whether work of `control` runs.
bool zoIsBusy(const QWidget* control);

// For a control that shows its work itself (a drop zone that draws the progress of its upload):
// while busy it takes no press and shows the busy pointer, with no ring of the kit's over it.
void zoBusyShowsItself(QWidget* control);

// Marks `control` busy for as long as the mark lives: for work a coroutine runs itself, begun
// where it checks zoIsBusy. Marks add up: the control is busy until the last one goes.
class ZoBusyMark {
public:
    explicit ZoBusyMark(QWidget* control);
    ~ZoBusyMark();
    ZoBusyMark(const ZoBusyMark&) = delete;
    ZoBusyMark& operator=(const ZoBusyMark&) = delete;

private:
    QPointer<QWidget> m_control;
};
