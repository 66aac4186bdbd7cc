#pragma once
// A web view without a web engine: it records what it was asked to load and lets a test play
// the page's side (reached URLs, loading state, permission requests, a failing set-up).

#include "velnor/plugin_registry.h"
#include "velnor/web_view.h"

#include <QLabel>
#include <QPointer>
#include <vector>

namespace testsupport {

class FakeWebController : public velnor::WebViewController {
public:
    explicit FakeWebController(QWidget* parent) : m_parent(parent) {}
    ~FakeWebController() override { delete m_widget.data(); }

    void initialize() override
    {
        if (failWith)
            throw velnor::WebViewError(QStringLiteral("fake-code"), QStringLiteral("fake set-up failure"));
        m_widget = new QLabel(QStringLiteral("fake web view"), m_parent);
        m_widget->setObjectName(QStringLiteral("fakeWebView"));
    }
    QWidget* widget() const override { return m_widget; }
    void setBackgroundColor(const QColor& c) override { background = c; }
    void setPopupWindowPolicy(velnor::PopupWindowPolicy p) override { popupPolicy = p; }
    void loadUrl(const QUrl& url) override { loadedUrl = url; }
    void loadHtml(const QString& html) override { loadedHtml = html; }

    bool failWith = false;
    QColor background = Qt::white;
    velnor::PopupWindowPolicy popupPolicy = velnor::PopupWindowPolicy::Allow;
    QUrl loadedUrl;
    QString loadedHtml;

private:
    QWidget* m_parent;
    QPointer<QLabel> m_widget;
};

class FakeWebView : public velnor::WebView {
public:
    std::unique_ptr<velnor::WebViewController> createController(QWidget* parent) override
    {
        auto c = std::make_unique<FakeWebController>(parent);
        c->failWith = failNext || failAlways;
        failNext = false;
        last = c.get();
        ++created;
        return c;
    }
    // Installs a fresh fake under the web-view key and returns it.
    static FakeWebView* install()
    {
        auto* fake = new FakeWebView;
        velnor::PluginRegistry::instance().add(velnor::plugin_keys::WebView, fake);
        return fake;
    }

    FakeWebController* last = nullptr;
    int created = 0;
    bool failNext = false;
    bool failAlways = false;  // every view fails to set up, as where the engine cannot start
};

}  // namespace testsupport
