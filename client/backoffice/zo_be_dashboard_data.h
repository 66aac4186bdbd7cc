#pragma once
// What the back office's home page shows, taken from the service's one summary reply: the
// figures, three trends and the devices by region. No widgets here, so it can be tested alone.

#include "service/zo_json.h"

#include <QDateTime>
#include <QMap>
#include <QList>
#include <QString>
#include <QStringList>

// One point of a trend: a day and a count.
struct TimeSeriesSales {
    QDateTime time;
    int sales = 0;
    bool operator==(const TimeSeriesSales& o) const { return time == o.time && sales == o.sales; }
};

// One slice of the regional pie.
struct DashboardSlice {
    QString genre;
    qint64 sold = 0;
    bool operator==(const DashboardSlice& o) const { return genre == o.genre && sold == o.sold; }
};

class Velnor_DashboardSummary {
public:
    Velnor_DashboardSummary();

    static constexpr int kEntries = 17;
    static constexpr int kNamedSlices = 9;  // regions 0..8 get slices of their own
    // The summary keys in the order of the reply's values.
    static const QStringList& keys();
    static bool isTrendKey(const QString& key);
    static bool isFigureKey(const QString& key);

    // Takes a reply's value list: a null value keeps its entry, a text value is JSON (a trend or
    // the regions), any other value is a figure. Values past the 17th are ignored. A text that
    // is not a JSON list keeps what the entry held; trend points without a day or a count are
    // left out. Regions past the ninth go into a slice named `otherName`. Returns false for a
    // reply that is not a list or holds no value at all.
    bool apply(const Json& reply, const QString& otherName);

    // A figure as the page shows it: the number's ordinary text, or empty while the service
    // has sent none.
    QString figureText(const QString& key) const;
    bool hasFigure(const QString& key) const;
    // The points of a trend (empty until a reply brings some).
    QList<TimeSeriesSales> trend(const QString& key) const;
    QList<DashboardSlice> slices() const { return m_slices; }
    // The slices of a region list: the first nine named regions each, the rest (and regions
    // without a name) summed into a last "其他"/"Other" slice.
    static QList<DashboardSlice> slicesFrom(const Json& regions, const QString& otherName);
    // The points of a trend list, skipping elements without a readable day or count.
    static QList<TimeSeriesSales> pointsFrom(const Json& list);
    // Whether any reply has filled the summary.
    bool loaded() const { return m_loaded; }

private:
    Json m_figures;  // key -> number (null: none yet)
    QMap<QString, QList<TimeSeriesSales>> m_trends;
    QList<DashboardSlice> m_slices;
    bool m_loaded = false;
};
