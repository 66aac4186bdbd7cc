/*
 * Fills a paged table with one device's usage records. The table asks for a page by number; the
 * fetch routine awaits the service, turns each record array into a row of display texts and
 * returns the rows with the totals. The page, count and page total kept in the widget change only
 * after a usable reply, so a failed request leaves the former values standing.
 */
#include "zo_benefits_usages.h"

#include "service/zo_api.h"
#include "gen_l10n/app_localizations.h"
#include "kit/zo_be_table.h"
#include "kit/zo_page.h"

#include <QDateTime>
#include <QLocale>
#include <QPointer>
#include <QVBoxLayout>
#include <cmath>

// Leading zero units are dropped but inner ones stay: 0, 0, 59 gives "59sec", while 1, 0, 5 gives
// "1hours0min5sec".
QString Zo_formatTimeString(int hours, int minutes, int seconds)
{
    const bool zh = isZh();
    const QString sec = QString::number(seconds) + (zh ? QStringLiteral("秒") : QStringLiteral("sec"));
    const QString min = QString::number(minutes) + (zh ? QStringLiteral("分钟") : QStringLiteral("min"));
    if (hours == 0 && minutes == 0)
        return sec;
    if (hours == 0)
        return min + sec;
    return QString::number(hours) + (zh ? QStringLiteral("小时") : QStringLiteral("hours")) + min + sec;
}

// 3725 splits into 1 hour, 125 / 60 = 2 minutes and 5 seconds. Hours are not capped, so a whole
// day reads as 24 hours.
QString Zo_formatDuration(qint64 s)
{
    return Zo_formatTimeString(int(s / 3600), int((s % 3600) / 60), int(s % 60));
}

QString Velnor_Benefits_usages::recordTime(const QString& text)
{
    // Day and month names are English whatever the interface language.
    const QDateTime t = QLocale::c().toDateTime(text.trimmed(), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss"));
    if (!t.isValid())
        return text;
    return t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// Rounds to the nearest second, so 59.5 and "59.5" both give 60. On -1 the caller shows the raw
// value instead of a duration.
qint64 Velnor_Benefits_usages::recordSeconds(const Json& value)
{
    if (value.is_number())
        return qint64(std::llround(value.get<double>()));
    if (value.is_string()) {
        bool ok = false;
        const double v = toQString(value.get<std::string>()).trimmed().toDouble(&ok);
        if (ok && std::isfinite(v))
            return qint64(std::llround(v));
    }
    return -1;
}

// Rounds up: at 50 a page, 101 records give (101 + 49) / 50 = 3 pages.
int Velnor_Benefits_usages::pagesFor(int count)
{
    return count <= 0 ? 0 : (count + Velnor_API::usagePageSize - 1) / Velnor_API::usagePageSize;
}

Velnor_Benefits_usages::Velnor_Benefits_usages(Velnor_API* api, QString deviceId, QWidget* parent)
    : QWidget(parent), m_api(api), m_deviceId(std::move(deviceId))
{
    setObjectName(QStringLiteral("benefitsUsages"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* bar = new Zo_PageBar(zhen(QStringLiteral("权益使用记录"), QStringLiteral("Quota Usage Record")), this, this);
    layout->addWidget(bar);

    const Json columns = Json::array(
        {{{"title", toStd(zhen(QStringLiteral("更新时间"), QStringLiteral("Update Time")))}, {"field", "time"}, {"width", 250}},
         {{"title", toStd(zhen(QStringLiteral("录音时长"), QStringLiteral("Recording duration")))},
          {"field", "usages"},
          {"width", 120}}});
    // The table keeps the routine below, so it holds a guarded pointer and answers an empty page
    // once the widget has gone.
    QPointer<Velnor_Benefits_usages> self(this);
    auto fetch = [self](int page, Velnor_table_display*) -> QCoro::Task<Json> {
        if (!self)
            co_return Json{{"totalpage", 0}, {"data", Json::array()}, {"total", 0}};
        auto task = self->getBenefitsUsage(page);
        co_return co_await std::move(task);
    };
    m_table = new Velnor_table_display({}, [](const QString&, int) {}, columns, fetch, 1, 0, 0, 0, this);
    auto* body = new QVBoxLayout();
    body->setContentsMargins(16, 16, 16, 16);
    body->addWidget(m_table);
    layout->addLayout(body, 1);
}

QCoro::Task<Json> Velnor_Benefits_usages::getBenefitsUsage(int page)
{
    QPointer<Velnor_Benefits_usages> self(this);
    auto fetch = m_api->getbenefitsusages(m_deviceId, page);
    Json reply = co_await std::move(fetch);
    // A failed request answers an empty object: the table says so, with Try again.
    if (!self || reply.empty())
        co_return Velnor_table_display::failedPage();
    m_page = page;
    Json rows = Json::array();
    for (const Json& record : reply["data"]) {
        // Fields 3 and 6 are read below, so the shape is tested first.
        if (!record.is_array() || record.size() < 7)
            continue;  // not a usage record
        const Json& time = record[6];
        const qint64 seconds = recordSeconds(record[3]);
        rows.push_back(Json{{"time", toStd(time.is_string() ? recordTime(toQString(time.get<std::string>())) : jsonText(time))},
                            {"usages", toStd(seconds >= 0 ? Zo_formatDuration(seconds) : jsonText(record[3]))}});
    }
    m_count = reply["count"].get<int>();
    m_totalPage = pagesFor(m_count);
    co_return Json{{"totalpage", m_totalPage}, {"data", rows}, {"total", m_count}};
}
