#pragma once
// The one rule of every list a page loads from the service: while the list loads, the page shows
// that it does; once it came, the list; and once a load failed (the first or any later one), a
// note in the list's place that says so, with a "Try again" button that loads it again. A failed
// load never shows as an empty list, nor as the list from before it.
//
// ZoListFailure is the note; ZoListStack holds the list, the busy face and the note and shows one
// of them; a list that is no stack (a table with its pager, a tree) lays the note over itself
// with zoCoverWithFailure.

#include <QCoro/QCoroTask>
#include <QSet>
#include <QStackedWidget>
#include <QString>
#include <QWidget>
#include <functional>

class QLabel;
class QPushButton;

// The note of a list whose load failed: a short message and a "Try again" button. Its colours are
// the theme's, taken when it paints.
class ZoListFailure : public QWidget {
    Q_OBJECT
public:
    // `inRow`: the message and the button side by side, for a list of one row (a strip of tiles).
    explicit ZoListFailure(QWidget* parent = nullptr, bool inRow = false);
    QPushButton* tryAgainButton() const { return m_tryAgain; }
    // What the note says, in place of "The list could not be loaded".
    void setMessage(const QString& text);
    QString message() const;
    // Runs `reload` when Try again is pressed, as the button's work (a second press while it runs
    // does nothing).
    void onTryAgain(std::function<QCoro::Task<>()> reload);

signals:
    void tryAgain();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* m_message;
    QPushButton* m_tryAgain;
    std::function<QCoro::Task<>()> m_reload;
};

// A list, the face shown while it loads, and the note of a failed load, one at a time.
class ZoListStack : public QStackedWidget {
    Q_OBJECT
public:
    enum class Face { List, Busy, Failed };

    // `list`: what shows the list (taken over).
    explicit ZoListStack(QWidget* list, QWidget* parent = nullptr);

    // The face shown while the list loads (taken over); without one, the list stays meanwhile.
    void setBusyFace(QWidget* face);
    // Loading wins over the list; a failure over both: the list never shows what a failed load
    // left behind.
    void showState(bool loading, bool failed);
    Face face() const;
    ZoListFailure* failure() const { return m_failure; }
    QWidget* list() const { return m_list; }

private:
    QWidget* m_list;
    QWidget* m_busy = nullptr;
    ZoListFailure* m_failure;
};

// Which of a page's lists are loading and which failed to load last, by name (a page may show
// several: the own list and the shared one, say). The page shows them with ZoListStack::showState.
class ZoListLoads {
public:
    bool loading() const { return m_loading > 0; }
    bool failed(const QString& list) const { return m_failed.contains(list); }
    // Loads `list` with `load` (true when it came) and keeps whether it failed. With `shown`, the
    // list counts as loading meanwhile and not as failed (the page shows that it loads). Nothing
    // is kept once `owner`, which holds this, has gone.
    QCoro::Task<bool> load(QObject* owner, QString list, std::function<QCoro::Task<bool>()> load, bool shown = false);

private:
    int m_loading = 0;
    QSet<QString> m_failed;
};

// Has `owner` show its lists (`show`) once `loading`, a load of ZoListLoads, has ended, unless
// `owner` has gone by then; with `now`, also at once: a load that counts as loading shows its busy
// face in place of the note or the list until the answer is in.
QCoro::Task<> zoShowWhenLoaded(QObject* owner, QCoro::Task<bool> loading, std::function<void()> show, bool now = false);

// A note of a failed load laid over `list` (a table, a tree), filling it and following its size;
// hidden until the owner shows it.
ZoListFailure* zoCoverWithFailure(QWidget* list);
