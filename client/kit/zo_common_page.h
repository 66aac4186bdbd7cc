#pragma once
// A full page pushed over the window: an app bar with a back button and the title, and the page
// below it. Pages stack in the order they were pushed; popToRoot() closes them all.
// The pages are layers of the window (zo_layers.h): the system back (Escape, or the mouse's back
// button) closes the page in front when nothing lies over it, and only that one. The keyboard
// moves into a page when it is pushed and back to where it was when it closes.
// A user leaves a page one way, whatever was pressed (its back arrow, Escape, the mouse's back
// button): leave(), which asks the page's content through mayClose first.

#include <QPointer>
#include <QWidget>
#include <functional>

class QAbstractButton;
class QLabel;
class QToolButton;

class ZoFullPage : public QWidget {
    Q_OBJECT
public:
    // Covers the window of `context` (or the navigator's) and takes ownership of `page`.
    ZoFullPage(QWidget* context, QWidget* page, const QString& title);
    ~ZoFullPage() override;

    QWidget* page() const { return m_page; }
    QLabel* titleLabel() const { return m_title; }
    // Puts `bar` in the app bar beside the back button, in place of the title (a page with a
    // title bar of its own: menu button, title, actions). The app bar owns it from then on.
    void setTitleWidget(QWidget* bar);
    // Runs once when the page goes, however it goes.
    std::function<void()> onClosed;
    // Asked when the user leaves the page: whether it may close now. Content with something to
    // settle first (changes to save) answers false, settles it (asks the user, say) and closes
    // the page itself afterwards. The program's own closes (close(), popToRoot) do not ask.
    std::function<bool()> mayClose;

    // Closes every page pushed over the window of `context`.
    static void popToRoot(QWidget* context);
    // The page in front over the window of `context`, if any.
    static ZoFullPage* top(QWidget* context);
    // Moves the keyboard into the page (unless it is there already), remembering where it was.
    void takeKeyboard();
    // The back arrow shown: the app bar's, else the topmost of the page's own bars.
    QAbstractButton* backButton() const;
    // The system back: what the back arrow shown does (the arrow of a bar of the page's own may
    // do something else there, such as going back inside the page), else leave().
    void goBack();
    // The user leaves the page: unless it is held (it says why) or its content keeps it
    // (mayClose), the page closes.
    void leave();
    // While work the user confirmed runs on the page (a cancellation of the account), the back
    // arrow and the system back leave the page where it is and show `reason` instead; an empty
    // reason lets them close it again. The page may still be closed by the program.
    void holdBack(const QString& reason);
    bool backHeld() const { return !m_heldFor.isEmpty(); }
    // The page that holds `widget`, or null.
    static ZoFullPage* of(QWidget* widget);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void applyTheme();
    // Shows why the page stays, when it is held.
    bool saysWhyHeld();
    QPointer<QWidget> m_host;
    QWidget* m_page;
    QLabel* m_title;
    QToolButton* m_back = nullptr;
    QPointer<QWidget> m_focusBefore;
    QString m_heldFor;
    bool m_closed = false;
};

// Pushes `page` as a full page titled `title` and shows it.
ZoFullPage* pushPage(QWidget* context, QWidget* page, const QString& title);
