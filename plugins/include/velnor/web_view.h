#pragma once
// The embedded web view: a page by URL or a piece of HTML, the URLs it reaches, its loading
// state and the device permissions it asks for. Nothing of the web engine exists until a screen
// creates a controller and initialises it.

#include <QColor>
#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <stdexcept>

class QWidget;

namespace velnor {

enum class WebPermissionKind { Unknown, Microphone, Camera, GeoLocation, Notifications, OtherSensors, ClipboardRead };
enum class WebPermissionDecision { None, Allow, Deny };

inline QString webPermissionKindName(WebPermissionKind kind)
{
    switch (kind) {
    case WebPermissionKind::Microphone: return QStringLiteral("microphone");
    case WebPermissionKind::Camera: return QStringLiteral("camera");
    case WebPermissionKind::GeoLocation: return QStringLiteral("geoLocation");
    case WebPermissionKind::Notifications: return QStringLiteral("notifications");
    case WebPermissionKind::OtherSensors: return QStringLiteral("otherSensors");
    case WebPermissionKind::ClipboardRead: return QStringLiteral("clipboardRead");
    case WebPermissionKind::Unknown: break;
    }
    return QStringLiteral("unknown");
}

struct WebPermissionRequest {
    QUrl origin;  // the page (scheme, host and port) that asks
    WebPermissionKind kind = WebPermissionKind::Unknown;
    bool userInitiated = false;
};

// A failure of the platform's web view while it is set up.
class WebViewError : public std::runtime_error {
public:
    WebViewError(QString code, const QString& message)
        : std::runtime_error(message.toStdString()), m_code(std::move(code)) {}
    QString code() const { return m_code; }

private:
    QString m_code;
};

enum class PopupWindowPolicy { Allow, Deny };

// One web view. Destroying the controller disposes the view and ends its callbacks.
class WebViewController {
public:
    virtual ~WebViewController() = default;
    // Creates the view; throws WebViewError when the platform cannot.
    virtual void initialize() = 0;
    // The view's widget once initialised, else null.
    virtual QWidget* widget() const = 0;
    virtual void setBackgroundColor(const QColor& color) = 0;
    virtual void setPopupWindowPolicy(PopupWindowPolicy policy) = 0;
    virtual void loadUrl(const QUrl& url) = 0;
    virtual void loadHtml(const QString& html) = 0;

    std::function<void(const QUrl&)> onUrlChanged;
    std::function<void(bool loading)> onLoadingChanged;
    // Asked before the page itself (not a frame inside it) goes to a URL; false keeps the page
    // where it is. Empty: every URL is taken.
    std::function<bool(const QUrl&)> acceptNavigation;
    // Answer once with the decision; no answer leaves the view's default in force.
    std::function<void(const WebPermissionRequest&, std::function<void(WebPermissionDecision)> answer)> onPermissionRequested;
    // A set-up failure found after initialize() returned (a view that starts its engine later):
    // the code and message a WebViewError would have carried.
    std::function<void(const QString& code, const QString& message)> onSetupFailed;
    // The page can no longer be shown, after the set-up: the engine or the page's own process
    // ended, the page could not be had (no connection, an error status), or a loaded page drew
    // nothing within the wait. The view shows nothing of the page from then on; a new controller
    // loads it again. `code` names the cause ("engineExited", "pageEnded", "loadFailed",
    // "notShown").
    std::function<void(const QString& code, const QString& message)> onPageLost;

protected:
    // Ends every callback: a controller on its way out reports nothing more.
    void clearCallbacks()
    {
        onUrlChanged = nullptr;
        onLoadingChanged = nullptr;
        acceptNavigation = nullptr;
        onPermissionRequested = nullptr;
        onSetupFailed = nullptr;
        onPageLost = nullptr;
    }
};

class WebView : public QObject {
public:
    using QObject::QObject;
    // A controller whose widget will be a child of `parent`.
    virtual std::unique_ptr<WebViewController> createController(QWidget* parent) = 0;
};

// The QtWebEngine implementation. On X11 the engine runs in a process of its own (see
// webHostProcessId) whose window the controller's widget holds. Elsewhere it runs in this process,
// and the controller's widget is a plain holder at first: the engine's
// library loads on a worker thread, and the engine's view is made only once the holder has been
// painted on screen, so the screen that asked for it shows its first frame (with its loading bar)
// before the engine's long start. A view that closes is kept for a while, hidden and emptied, and
// the next controller takes it with its running page process.
class QtWebEngineView : public WebView {
public:
    using WebView::WebView;
    std::unique_ptr<WebViewController> createController(QWidget* parent) override;
};

// The web engine's own process that draws this program's views where the platform lets another
// process draw into the program's windows (X11), or 0 while none runs. It starts with the first
// view and ends a while after the last one has closed.
qint64 webHostProcessId();

// How long the web host runs on once the last view has closed: two minutes unless set (tests set
// a short time).
void setWebHostIdleTime(int ms);

}  // namespace velnor
