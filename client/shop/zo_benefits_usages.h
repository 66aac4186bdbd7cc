#pragma once
// Velnor_Benefits_usages: a pen's quota usage records, page by page, in the paged table.

#include "service/zo_json.h"

#include <QCoro/QCoroTask>
#include <QWidget>

class Velnor_API;
class Velnor_table_display;

// The duration text of one record ("1小时2分钟5秒", "1hours2min5sec", "59sec", ...).
QString Zo_formatTimeString(int hours, int minutes, int seconds);
// The same from a number of seconds.
QString Zo_formatDuration(qint64 seconds);

class Velnor_Benefits_usages : public QWidget {
    Q_OBJECT
public:
    Velnor_Benefits_usages(Velnor_API* api, QString deviceId, QWidget* parent = nullptr);

    // The table's fetch routine: one page of the pen's records as {"totalpage", "data", "total"}.
    QCoro::Task<Json> getBenefitsUsage(int page);
    // A record's time as "yyyy-MM-dd HH:mm:ss" (read as "ddd, dd MMM yyyy HH:mm:ss" in English
    // names); a text of another form is shown as it came.
    static QString recordTime(const QString& text);
    // Seconds from a number or a text holding one; -1 when neither.
    static qint64 recordSeconds(const Json& value);
    // Pages of 50 for a record count.
    static int pagesFor(int count);

    Velnor_table_display* table() const { return m_table; }
    int page() const { return m_page; }
    int count() const { return m_count; }
    int totalPage() const { return m_totalPage; }

private:
    Velnor_API* m_api;
    QString m_deviceId;
    int m_page = 1;
    int m_count = 0;
    int m_totalPage = 0;
    Velnor_table_display* m_table = nullptr;
};
