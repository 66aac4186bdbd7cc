// The web-authentication window on QtWebEngine.

#include <QCloseEvent>
#include <QKeySequence>
#include <QPointer>
#include <QShortcut>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <QWidget>
#include <functional>
#include <optional>

namespace {

using AuthDone = std::function<void(std::optional<QUrl>)>;

// Shows a sign-in page in a window and hands the caller one result: the URL that starts with the
// redirect prefix, or nullopt if the window goes first. The redirect, closing and destruction all
// end in finish(), which reports only the first of them. The exported functions keep track of the
// latest window through current(), so a new request or a cancel can close it.
class AuthWindow : public QWidget {
public:
    AuthWindow(const QString& redirectPrefix, AuthDone done) : m_prefix(redirectPrefix), m_done(std::move(done))
    {
        setAttribute(Qt::WA_DeleteOnClose);
        setWindowTitle(QStringLiteral("Sign in"));
        resize(520, 680);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        // A profile of its own that keeps nothing on disk.
        m_profile = new QWebEngineProfile(this);
        // As the profile is the older child, Qt would delete it before the view; the destructor
        // therefore deletes the view by hand.
        m_view = new QWebEngineView(m_profile, this);
        layout->addWidget(m_view);
        connect(m_view, &QWebEngineView::urlChanged, this, [this](const QUrl& url) {
            if (url.toString().startsWith(m_prefix))
                finish(url);
        });
        // Escape gives up, as closing the window does; the page cannot take the key for itself.
        auto* cancel = new QShortcut(QKeySequence(Qt::Key_Escape), this);
        cancel->setContext(Qt::WindowShortcut);
        connect(cancel, &QShortcut::activated, this, &QWidget::close);
    }
    ~AuthWindow() override
    {
        finish(std::nullopt);
        // The page goes before the profile it was made with.
        delete m_view;
        m_view = nullptr;
    }

    void load(const QUrl& url) { m_view->load(url); }
    void finish(std::optional<QUrl> result)
    {
        // Emptying m_done before the call makes the result single: on a redirect, close() comes
        // back here through closeEvent with nullopt and finds nothing to call. A moved-from
        // optional still holds a value, so the test after the call still tells a redirect from a
        // cancel.
        if (auto done = std::exchange(m_done, nullptr)) {
            done(std::move(result));
            if (result)
                close();
        }
    }

protected:
    void closeEvent(QCloseEvent* e) override
    {
        finish(std::nullopt);
        QWidget::closeEvent(e);
    }

private:
    QString m_prefix;
    AuthDone m_done;
    QWebEngineProfile* m_profile;
    QWebEngineView* m_view;
};

QPointer<AuthWindow>& current()
{
    // The QPointer turns null once the window is deleted, so callers need not reset it.
    static QPointer<AuthWindow> window;
    return window;
}

}  // namespace

extern "C" Q_DECL_EXPORT void velnor_webengine_authenticate(const QUrl& url, const QString& redirectPrefix, AuthDone done)
{
    // The earlier caller gets its nullopt here, before the new window exists; the old window
    // itself is deleted later, from the event loop.
    if (current())
        current()->close();
    auto* window = new AuthWindow(redirectPrefix, std::move(done));
    current() = window;
    window->load(url);
    window->show();
}

extern "C" Q_DECL_EXPORT void velnor_webengine_cancel_authentication()
{
    // The pending callback runs with nullopt before this returns.
    if (current())
        current()->close();
}
