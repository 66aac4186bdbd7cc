/*
 * Turns the service's positional summary reply into figures, trends and pie slices. apply() finds
 * each value's key by its position in keys(), and the key then decides whether the value goes to
 * m_figures, pointsFrom() or slicesFrom(). The helpers in the unnamed namespace turn down what
 * they can't read, so a bad value costs its own entry or list element and not the whole reply. The
 * getters give back whatever the replies so far have left in place.
 */
#include "zo_be_dashboard_data.h"

#include "service/zo_log.h"

#include <QDate>
#include <cmath>
#include <limits>
#include <optional>

using velnor::print;

namespace {

// The order is the reply's: apply() pairs entry i with reply[i], so moving or inserting a key
// shifts the meaning of the values after it.
const char* const kDashboardKeys[Velnor_DashboardSummary::kEntries] = {
    "alldevices", "prevmonthdevices", "currentmonthdevices", "currentonlinedevices", "allusers", "prevmonthusers",
    "currentmonthusers", "todayusers", "activatedevicedata", "usersdata", "allamount", "prevmonthamount",
    "currentmonthamount", "todayamount", "activeuser", "activeuserdata", "areadata",
};

// A day as the service writes it: "2024-02-20", or with a time after it.
QDateTime dashboardDay(const Json& value)
{
    if (!value.is_string())
        return {};
    const QString text = toQString(value.get<std::string>()).trimmed();
    // Ten characters are taken as a bare date, which becomes midnight local time: "2024-02-20"
    // gives 2024-02-20 00:00.
    if (text.size() == 10) {
        const QDate day = QDate::fromString(text, Qt::ISODate);
        return day.isValid() ? QDateTime(day, QTime(0, 0)) : QDateTime();
    }
    QDateTime at = QDateTime::fromString(text, Qt::ISODate);
    if (!at.isValid())
        at = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return at;
}

// A count that fits an int, from a JSON number; nothing for anything else.
std::optional<qint64> dashboardCount(const Json& value)
{
    if (value.is_number_integer())
        return value.get<qint64>();
    if (value.is_number_float()) {
        const double d = value.get<double>();
        // llround() has no defined result for NaN, infinity or a value outside its range; half the
        // qint64 maximum leaves a wide margin. 2.5 passes and becomes 3.
        if (!std::isfinite(d) || std::abs(d) > double(std::numeric_limits<qint64>::max() / 2))
            return std::nullopt;
        return qint64(std::llround(d));
    }
    return std::nullopt;
}

// A figure: a JSON number, or a text holding one (amounts may come as "1290.50").
bool dashboardFigure(const Json& value)
{
    if (value.is_number())
        return true;
    if (value.is_string()) {
        bool ok = false;
        // Only `ok` matters here: apply() stores the text itself, so "1290.50" keeps its last zero
        // on the page.
        toQString(value.get<std::string>()).trimmed().toDouble(&ok);
        return ok;
    }
    return false;
}

}  // namespace

Velnor_DashboardSummary::Velnor_DashboardSummary()
{
    // Figure keys start as null, which hasFigure() reports as no figure until apply() stores one.
    m_figures = Json::object();
    for (const QString& key : keys())
        if (isFigureKey(key))
            m_figures[toStd(key)] = nullptr;
}

const QStringList& Velnor_DashboardSummary::keys()
{
    static const QStringList list = [] {
        QStringList out;
        for (const char* k : kDashboardKeys)
            out << QString::fromLatin1(k);
        return out;
    }();
    return list;
}

bool Velnor_DashboardSummary::isTrendKey(const QString& key)
{
    return key == QLatin1String("activatedevicedata") || key == QLatin1String("usersdata") ||
           key == QLatin1String("activeuserdata");
}

bool Velnor_DashboardSummary::isFigureKey(const QString& key)
{
    return !isTrendKey(key) && key != QLatin1String("areadata") && keys().contains(key);
}

QList<TimeSeriesSales> Velnor_DashboardSummary::pointsFrom(const Json& list)
{
    QList<TimeSeriesSales> points;
    if (!list.is_array())
        return points;
    for (const Json& e : list) {
        print(jsonText(e));
        if (!e.is_object())
            continue;
        const QDateTime day = dashboardDay(e.contains("date") ? e["date"] : Json());
        const std::optional<qint64> count = dashboardCount(e.contains("number") ? e["number"] : Json());
        // The range check must come before the cast below, since TimeSeriesSales holds an int and
        // a larger count would be cut to a wrong number.
        if (!day.isValid() || !count || *count < std::numeric_limits<int>::min() || *count > std::numeric_limits<int>::max())
            continue;
        points.append(TimeSeriesSales{day, int(*count)});
    }
    return points;
}

QList<DashboardSlice> Velnor_DashboardSummary::slicesFrom(const Json& regions, const QString& otherName)
{
    QList<DashboardSlice> slices;
    if (!regions.is_array())
        return slices;
    qint64 other = 0;
    bool anyOther = false;
    int j = 0;
    for (const Json& e : regions) {
        print(jsonText(e));
        // The position counts skipped elements too: if element 0 is not an object, at most
        // positions 1 to 8 can still get slices of their own.
        const int at = j++;
        if (!e.is_object())
            continue;
        const std::optional<qint64> number = dashboardCount(e.contains("number") ? e["number"] : Json());
        const QString area = jsonString(e, "area");
        if (at < kNamedSlices && !area.isEmpty()) {
            // A named region among the first nine without a readable count is dropped; it does not
            // reach the other slice.
            if (number)
                slices.append(DashboardSlice{area, *number});
            continue;
        }
        if (number) {
            other += *number;
            anyOther = true;
        }
    }
    // Tested by flag and not by sum, so leftovers adding up to 0 still show. Counts 5 and 7 at
    // positions 9 and 10 give one slice of 12.
    if (anyOther)
        slices.append(DashboardSlice{otherName, other});
    return slices;
}

bool Velnor_DashboardSummary::apply(const Json& reply, const QString& otherName)
{
    if (!reply.is_array() || reply.empty())
        return false;
    // A short reply fills only the leading keys; the rest keep their earlier values.
    const size_t n = std::min(reply.size(), size_t(kEntries));
    for (size_t i = 0; i < n; ++i) {
        const Json& value = reply[i];
        if (value.is_null())
            continue;
        const QString key = keys()[int(i)];
        if (isFigureKey(key)) {
            if (dashboardFigure(value))
                m_figures[toStd(key)] = value;
            continue;
        }
        // A trend or the regions: JSON text (a list sent as it is counts too).
        Json list;
        if (value.is_string()) {
            list = parseJson(QByteArrayView(value.get_ref<const std::string&>()));
        } else {
            list = value;
        }
        // An empty list passes this test and so clears the earlier points or slices, unlike a
        // null.
        if (!list.is_array()) {
            print(QStringLiteral("dashboard: %1 is not a list, kept as it was").arg(key));
            continue;
        }
        if (key == QLatin1String("areadata"))
            m_slices = slicesFrom(list, otherName);
        else
            m_trends[key] = pointsFrom(list);
    }
    m_loaded = true;
    return true;
}

bool Velnor_DashboardSummary::hasFigure(const QString& key) const
{
    const std::string k = toStd(key);
    // contains() has to come first: operator[] on a const Json requires the key to exist.
    return m_figures.contains(k) && !m_figures[k].is_null();
}

QString Velnor_DashboardSummary::figureText(const QString& key) const
{
    if (!hasFigure(key))
        return QString();
    const Json& v = m_figures[toStd(key)];
    return v.is_string() ? toQString(v.get<std::string>()).trimmed() : jsonText(v);
}

QList<TimeSeriesSales> Velnor_DashboardSummary::trend(const QString& key) const
{
    return m_trends.value(key);
}
