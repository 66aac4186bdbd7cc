#pragma once
// Velnor_BackendUserDetail: one end user in the users page's dialog: picture, nickname and
// AI-coin figures over the user's pens and orders, each list whole in one table.

#include "service/zo_json.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QWidget>

class QLabel;
class Velnor_API;
class Velnor_table_display;
class ZoAvatar;

class Velnor_BackendUserDetail : public QWidget {
    Q_OBJECT
public:
    Velnor_BackendUserDetail(Velnor_API* api, QString user, QString nickname, qint64 alltoken, qint64 usagetoken,
                             QWidget* parent = nullptr);

    // The user's picture on the service, always over TLS; the user name is one path segment.
    static QString pictureUrl(const QString& host, const QString& user);
    static Json deviceColumns();
    static Json orderColumns();
    // Table rows from the service's positional pen rows (2 name, 3 id, 6 type, 5 bound on).
    static Json deviceRows(const Json& devices);
    // Table rows from the order maps.
    static Json orderRows(const Json& orders);

    QCoro::Task<Json> getDevices();
    QCoro::Task<Json> getOrders();

    ZoAvatar* avatar() const { return m_avatar; }
    QLabel* coinsLabel() const { return m_coins; }
    Velnor_table_display* deviceTable() const { return m_devices; }
    Velnor_table_display* orderTable() const { return m_orders; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    Velnor_API* m_api;
    QString m_user;
    ZoAvatar* m_avatar;
    QLabel* m_coins;
    Velnor_table_display* m_devices;
    Velnor_table_display* m_orders;
};
