#pragma once
// The location tab of a dictionary pen: the service's map page of the pen in the web view.

#include <QUrl>
#include <QWidget>

class QToolButton;
class Velnor_API;
class Zo_PageBar;
class Zo_Web;

// The map page's address: protocol://host/map.html?access_token=…&devid=…, both values
// percent-encoded. It carries the access token: never print it.
QString spottingMapUrl(const Velnor_API& api, const QString& devid);
// Whether `url` lies on the same scheme, host and port as `home`.
bool spottingSameOrigin(const QUrl& url, const QUrl& home);

class Velnor_Spotting_pen_Localtion : public QWidget {
    Q_OBJECT
public:
    Velnor_Spotting_pen_Localtion(Velnor_API* api, QString devid, QString devname, QWidget* parent = nullptr);

    Zo_PageBar* titleBar() const { return m_titleBar; }
    QToolButton* refreshButton() const { return m_refresh; }
    Zo_Web* web() const { return m_web; }

signals:
    // The title bar's back arrow: the pen page closes.
    void backRequested();

private:
    Velnor_API* m_api;
    QString m_devid;
    QString m_devname;
    Zo_PageBar* m_titleBar = nullptr;
    QToolButton* m_refresh = nullptr;
    Zo_Web* m_web = nullptr;
};
