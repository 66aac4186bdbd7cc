// The back office's home-page figures with a fortnight of trends and a dozen regions, and the
// big-data monitoring page that the workspace's statistics page shows.

#include "standin.h"

#include <string>

namespace standin {

namespace {

// Returns the series as JSON text, not as an array, so whoever reads the summary parses that
// element a second time. Days count from 1 December 2026, so more than 31 would run past the
// month.
std::string dashboardTrend(int days, int base, int step)
{
    // Starting from an array makes zero days give "[]" rather than "null".
    Json points = Json::array();
    for (int d = 0; d < days; ++d) {
        const int day = 1 + d;
        const std::string date = "2026-12-" + std::string(day < 10 ? "0" : "") + std::to_string(day);
        // A sawtooth on a slow rise: with base 2 and step 5 the first four days give 2, 7, 4 and
        // 9.
        points.push_back(Json{{"date", date}, {"number", base + (d * step) % 9 + d / 2}});
    }
    return points.dump();
}

// Self-contained: style, drawing and script are inline. Only the online count moves, by -2 to 2
// every two seconds from 42.
const char* const kMonitorPage = R"HTML(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Monitor</title>
<style>
body{margin:0;background:#06101f;color:#cfe3ff;font-family:sans-serif}
h1{font-size:22px;text-align:center;margin:18px 0 8px;letter-spacing:2px}
.row{display:flex;flex-wrap:wrap;justify-content:center;gap:16px;padding:12px}
.card{border:1px solid #1d4f8f;background:rgba(20,60,120,.25);padding:14px 18px;min-width:180px}
.card b{display:block;font-size:28px;color:#4fc3f7;margin-top:6px}
svg{display:block;margin:0 auto}
</style></head>
<body>
<h1>Big data monitor</h1>
<div class="row">
  <div class="card">Devices online<b id="online">42</b></div>
  <div class="card">Requests / min<b>1,284</b></div>
  <div class="card">Transcription queue<b>7</b></div>
  <div class="card">AI coins today<b>35,920</b></div>
</div>
<div class="row"><div class="card">
<svg width="560" height="180" viewBox="0 0 560 180">
  <polyline fill="none" stroke="#4fc3f7" stroke-width="2"
    points="0,150 40,120 80,130 120,90 160,100 200,60 240,80 280,50 320,70 360,40 400,60 440,30 480,50 520,20 560,35"/>
  <line x1="0" y1="170" x2="560" y2="170" stroke="#1d4f8f"/>
</svg></div></div>
<script>
var n=42;setInterval(function(){n+=Math.round(Math.random()*4-2);document.getElementById('online').textContent=n;},2000);
</script>
</body></html>
)HTML";

}  // namespace

void seedDashboard(Json& data)
{
    // 0-7 device and user counts, 8-9 trends, 10-13 amounts, 14 active users, 15 their trend,
    // 16 the regions (twelve: the last three and the unnamed one go into "Other").
    Json regions = Json::array();
    const char* names[] = {"上海", "浙江", "北京", "广东", "江苏", "Stockholm", "四川", "", "湖北", "福建", "Oslo", "Berlin"};
    int number = 60;
    for (const char* name : names) {
        regions.push_back(Json{{"area", name}, {"number", number}});
        // Falls by 6 down to 12, then stays at 8: 60, 54, ... 18 for the unnamed region, 12, 8, 8,
        // 8.
        number = number > 12 ? number - 6 : 8;
    }
    // Positional, so a new figure must not shift the others. Only "summary" is replaced; other
    // keys of "backoffice" stay.
    data["backoffice"]["summary"] = Json::array({160, 25, 31, 42, 62, 9, 12, 3, dashboardTrend(14, 2, 5), dashboardTrend(14, 1, 4),
                                                 1290.5, 310.0, 420.9, 39.0, 17, dashboardTrend(14, 9, 7), regions.dump()});
}

void installDashboardRoutes(Standin& s)
{
    // One handler serves the bare address and everything below it.
    auto page = [](Call& c) { c.replyText(kMonitorPage, "text/html; charset=utf-8"); };
    s.route("GET", "/bigdata-v2/", page);
    s.route("GET", "/bigdata-v2/*", page);
}

}  // namespace standin
