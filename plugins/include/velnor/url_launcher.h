#pragma once
// The URL launcher: hands a web page to the system's browser.

#include <QObject>
#include <QUrl>

namespace velnor {

class UrlLauncher : public QObject {
public:
    using QObject::QObject;
    // Opens an http or https page in the system's browser; false when it is another kind of
    // address or the system took nothing.
    virtual bool launchUrl(const QUrl& url) = 0;
};

class QtUrlLauncher : public UrlLauncher {
public:
    using UrlLauncher::UrlLauncher;
    bool launchUrl(const QUrl& url) override;
};

}  // namespace velnor
