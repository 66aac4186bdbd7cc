#pragma once
// AIFlow_Dashboard: the workspace's statistics page, the monitoring page of the service's host in
// the embedded web view. It stores a dealer-change handler that does nothing in the client's
// slot (the workspace has no dealer selector) and leaves it there when it closes.

#include <QUrl>
#include <QWidget>

class Velnor_API;
class Zo_Web;

class AIFlow_Dashboard : public QWidget {
    Q_OBJECT
public:
    explicit AIFlow_Dashboard(Velnor_API* api, QWidget* parent = nullptr);

    // "https://" + the service host + "/bigdata-v2/#/monitor"; empty when the host is not a
    // plain host (with an optional port).
    static QUrl monitorUrl(const QString& host);

    // The dealer-change handler: nothing to reload here.
    void onODMChange() {}
    // Whether the client's dealer-change slot holds this page's handler.
    bool holdsOdmSlot() const;

    Zo_Web* web() const { return m_web; }
    QUrl monitor() const { return m_monitor; }

private:
    Velnor_API* m_api;
    QUrl m_monitor;
    Zo_Web* m_web = nullptr;
};
