#pragma once
// The web-authentication window: a window of its own that opens an authorization page and ends
// when the page reaches the redirect address, handing that address back; closing the window
// without reaching it gives nothing.

#include <QObject>
#include <QUrl>
#include <functional>
#include <optional>

namespace velnor {

class WebAuth : public QObject {
public:
    using QObject::QObject;
    // Opens `url`; `done` runs once with the first address that starts with `redirectPrefix`,
    // or with nothing when the user closes the window. An authentication already running is
    // ended (with nothing) first.
    virtual void authenticate(const QUrl& url, const QString& redirectPrefix,
                              std::function<void(std::optional<QUrl>)> done) = 0;
    // Ends the authentication running, if any, as closing its window does (`done` gets nothing).
    virtual void cancel() {}
};

// The QtWebEngine implementation, loaded on first use.
class QtWebAuth : public WebAuth {
public:
    using WebAuth::WebAuth;
    void authenticate(const QUrl& url, const QString& redirectPrefix,
                      std::function<void(std::optional<QUrl>)> done) override;
    void cancel() override;

private:
    bool m_started = false;
};

}  // namespace velnor
