#pragma once
// AIFlow_Dashboard: the workspace's statistics page, the service's big-data monitoring page in
// the embedded web view. The view stays on that page's scheme and host: a link elsewhere brings
// the monitoring page back. The page holds the client's dealer-change slot while it lives (a
// handler that does nothing: the workspace has no dealer selector) and gives it up on closing.

#include <QPointer>
#include <QUrl>
#include <QWidget>

class Velnor_API;
class Zo_Web;

class AIFlow_Dashboard : public QWidget {
    Q_OBJECT
public:
    explicit AIFlow_Dashboard(Velnor_API* api, QWidget* parent = nullptr);
    ~AIFlow_Dashboard() override;

    // "https://" + the service host + "/bigdata-v2/#/monitor"; empty when the host is not a
    // plain host (with an optional port).
    static QUrl monitorUrl(const QString& host);
    // Whether the web view may stay on `url`: https on the monitoring page's host and port.
    static bool allowed(const QUrl& url, const QUrl& monitor);

    // The dealer-change handler: nothing to reload here.
    void onODMChange() {}
    // Whether the client's dealer-change slot holds this page's handler.
    bool holdsOdmSlot() const;

    Zo_Web* web() const { return m_web; }
    QUrl monitor() const { return m_monitor; }

private:
    void onUrlChanged(const QString& url);

    Velnor_API* m_api;
    QUrl m_monitor;
    int m_bounces = 0;
    Zo_Web* m_web = nullptr;
};
