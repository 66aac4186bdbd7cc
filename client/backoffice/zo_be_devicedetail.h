#pragma once
// Velnor_BackendDeviceDetail: one pen in the devices page's dialog: the orders bought for it,
// whole in one table, and its status as the service describes it, read-only but selectable.

#include "service/zo_json.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QWidget>

class QLabel;
class QPlainTextEdit;
class Velnor_API;
class Velnor_table_display;

class Velnor_BackendDeviceDetail : public QWidget {
    Q_OBJECT
public:
    Velnor_BackendDeviceDetail(Velnor_API* api, QString devid, QWidget* parent = nullptr);

    static constexpr int kStatusLines = 15;
    static Json orderColumns();
    // Table rows from the order maps.
    static Json orderRows(const Json& orders);

    // Loads the status text into its field (run once, when the view is made).
    QCoro::Task<> init();
    QCoro::Task<Json> getOrders();

    QLabel* heading() const { return m_heading; }
    QPlainTextEdit* statusField() const { return m_status; }
    Velnor_table_display* orderTable() const { return m_orders; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    Velnor_API* m_api;
    QString m_devid;
    QLabel* m_heading;
    Velnor_table_display* m_orders;
    QPlainTextEdit* m_status;
};
