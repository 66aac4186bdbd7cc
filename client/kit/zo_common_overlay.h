#pragma once
// The shared dialog frame: a non-blocking overlay over the page's window that dims it and
// holds a card with a title row, a body and a row of buttons. open() shows it and returns at
// once; a press outside the card dismisses it unless it is non-dismissible. Enter presses the
// default button; the system back (Escape, wherever the keyboard is in the window) the cancel
// button, or dismisses. The cancel button is the one set as such, else any button of the dialog
// (its own row or its form) that reads "Cancel": a dialog that has one is left by Escape, even
// one that a press outside leaves alone. When the dialog closes, the keyboard goes back to the widget that had it
// before. While it shows, no pointer input reaches the widgets of the window beneath it, whatever
// native windows (a web view's) do to the stacking.

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>
#include <coroutine>
#include <functional>
#include <memory>
#include <optional>

class QFileDialog;
class QFrame;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

// The app frame: helpers that open a dialog without a page of their own take their parent here.
extern QPointer<QWidget> g_navigatorKey;

// A value that arrives later, awaitable by one coroutine. The waiter resumes from the event
// loop, never from inside the code that set the value.
template <class T>
class ZoPending {
public:
    void set(T value) const
    {
        if (m_state->value)
            return;
        m_state->value = std::move(value);
        if (auto h = std::exchange(m_state->waiter, nullptr))
            resumeLater(h);
    }
    bool isSet() const { return m_state->value.has_value(); }

    bool await_ready() const noexcept { return m_state->value.has_value(); }
    void await_suspend(std::coroutine_handle<> h) const { m_state->waiter = h; }
    T await_resume() const { return *m_state->value; }

private:
    static void resumeLater(std::coroutine_handle<> h);
    struct State {
        std::optional<T> value;
        std::coroutine_handle<> waiter;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

void zoResumeLater(std::coroutine_handle<> h);
template <class T>
void ZoPending<T>::resumeLater(std::coroutine_handle<> h)
{
    zoResumeLater(h);
}

// Opens `dialog` (deleted once closed) and answers the path chosen in it, or "" when it was
// cancelled or destroyed. The answer comes through a pending value rather than an awaited signal:
// the dialog may be gone by the time the waiting coroutine resumes.
QCoro::Task<QString> chosenPath(QFileDialog* dialog);

class ZoDialog : public QWidget {
    Q_OBJECT
public:
    enum class TitleIcon { None, Question, Information };

    // The overlay covers the window of `context`, or the navigator's when there is none.
    explicit ZoDialog(QWidget* context, bool dismissible = true);
    ~ZoDialog() override;

    // The widget the overlay covers: the context's window, else g_navigatorKey.
    static QWidget* hostFor(QWidget* context);

    void setTitle(const QString& title, TitleIcon icon = TitleIcon::None);
    // Puts `content` in the card's body (the dialog owns it).
    void setContent(QWidget* content);
    // Adds a button to the row at the bottom; its object name lets tests find it.
    QPushButton* addButton(const QString& text, const QString& objectName, std::function<void()> onPress);
    // What Enter presses (a button of the dialog that has the keyboard is pressed instead).
    void setDefaultButton(QPushButton* button);
    // What Escape presses; without one, Escape presses a button of the dialog that reads
    // "Cancel", and without that dismisses a dismissible dialog.
    void setCancelButton(QPushButton* button);
    // The button Escape presses now (shown and enabled), or null.
    QPushButton* cancelButton() const;
    QFrame* card() const { return m_card; }
    QVBoxLayout* bodyLayout() const { return m_body; }
    QHBoxLayout* buttonRow() const { return m_buttons; }

    bool isDismissible() const { return m_dismissible; }
    // Runs when the dialog goes without a button: a press outside it (when dismissible), or
    // its window closing under it. The dialog is already closed then.
    std::function<void()> onDismiss;

    void open();
    // Closes the dialog, then runs `after` (once; later calls do nothing).
    void finish(const std::function<void()>& after = {});
    // What a press outside the card does.
    void dismiss();
    bool isFinished() const { return m_finished; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void fitHost();
    bool liesBeneath(QWidget* widget) const;
    static bool pressIfEnabled(QPushButton* button);
    QPointer<QWidget> m_host;
    QPointer<QWidget> m_focusBefore;
    QPointer<QPushButton> m_defaultButton;
    QPointer<QPushButton> m_cancelButton;
    QFrame* m_card;
    QWidget* m_titleRow;
    QLabel* m_titleIcon;
    QLabel* m_title;
    QVBoxLayout* m_body;
    QHBoxLayout* m_buttons;
    bool m_dismissible;
    bool m_finished = false;
};
