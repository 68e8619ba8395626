/*
 * Builds the fleet server's HTML pages and its runs CSV from JSON objects: station cards with slot
 * tiles, the runs table with filters and paging, one run with its loads, record and transcript,
 * one unit's runs, and yield tables with bar charts. Text from the JSON is escaped with html() or
 * urlPart() where it is placed in markup here. Each full page is wrapped by pageFrame. The
 * stations page embeds kLiveScript, which fetches /?part=cards every second and replaces only the
 * #stations element, so stationCards must give the markup that element first held. liveScript()
 * returns the same text for the Content-Security-Policy.
 */
#include "app/serve/fleet_pages.h"

#include "app/common/text_table.h"
#include "app/serve/html_text.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <string_view>

namespace zarvex {

namespace {

constexpr int kSha256Shown = 12; // the prefix of a sha256 a card shows
// Seconds between self-reloads of the stations page when scripts are off.
constexpr int kRefreshWithoutScriptS = 5;
// Seconds after which the 503 page reloads itself.
constexpr int kRetryUnavailableS = 5;

// Every second the cards are fetched anew; the rest of the page stays. Without JavaScript the
// page reloads itself instead (the <noscript> refresh of the frame).
const char* const kLiveScript = R"(
(function () {
  var box = document.getElementById('stations'), note = document.getElementById('live-note');
  function look() {
    fetch('/?part=cards', {cache: 'no-store', credentials: 'same-origin'})
      .then(function (r) { return r.text(); })
      .then(function (t) { box.innerHTML = t; note.textContent = ''; })
      .catch(function () { note.textContent = 'The server cannot be reached; trying again.'; });
  }
  setInterval(look, 1000);
})();
)";

// Callers pass unescaped text. Both the target and the text are escaped here, so text that is
// already escaped would be escaped twice.
QString link(const QString& href, const QString& text) {
    return "<a href=\"" + html(href) + "\">" + html(text) + "</a>";
}

// Empty when the id is not a JSON string, for example when it is missing or null, so the cell of a
// run without an id stays blank.
QString runLink(const QJsonValue& runId, const QString& text) {
    return runId.isString() ? link("/runs/" + urlPart(runId.toString()), text) : QString();
}

// Also empty for an empty string, so no link points at a bare /units/.
QString unitLink(const QJsonValue& unitId) {
    return unitId.isString() && !unitId.toString().isEmpty()
               ? link("/units/" + urlPart(unitId.toString()), unitId.toString())
               : QString();
}

// Takes a fraction and shows one decimal: 0.875 gives "87.5 %".
QString percent(double share) {
    return QString::number(share * 100.0, 'f', 1) + " %";
}

QString cell(const QString& inner) {
    return "<td>" + inner + "</td>";
}

QString headerRow(const QStringList& names) {
    QString row = "<tr>";
    for (const QString& name : names)
        row += "<th>" + html(name) + "</th>";
    return row + "</tr>";
}

// A station that reports a bundle is shown by its label and hash prefix; its script path is shown
// only when there is no bundle. A missing label reads "(no label)".
QString scriptText(const QJsonObject& station) {
    const QJsonObject bundle = station["bundle"].toObject();
    const QJsonObject script = station["script"].toObject();
    if (!bundle.isEmpty())
        return "bundle " + html(bundle["label"].toString("(no label)")) + " " +
               html(bundle["sha256"].toString().left(kSha256Shown));
    return "script " + html(script["path"]) + " " + html(script["sha256"].toString().left(kSha256Shown));
}

// progress is a fraction of 1. The element's value carries three decimals and its fallback text
// the percentage, so 0.5 gives value 0.500 and "50.0 %". A missing progress gives 0.
QString slotTile(const QJsonObject& slot) {
    const double progress = slot["progress"].toDouble();
    QString tile = "<div class=\"slot\" data-slot=\"" + html(slot["slot"]) + "\">";
    tile += "<div class=\"name\">" + html(slot["slot"]) + "</div>";
    tile += "<div class=\"phase\">" + html(slot["phase"]) + "</div>";
    tile += "<div class=\"unit\">" + unitLink(slot["unit_id"]) + "</div>";
    tile += QString("<progress value=\"%1\" max=\"1\">%2</progress>")
                .arg(QString::number(progress, 'f', 3), percent(progress));
    tile += "<div class=\"error-code\">" + html(slot["error_code"]) + "</div>";
    tile += "<div class=\"run\">" + runLink(slot["run_id"], "run") + "</div>";
    return tile + "</div>";
}

// Rebuilds the query string from the request's parameters, leaving out the one named by skip and
// any empty value, with each name and value percent-encoded.
QString queryString(const QueryParams& params, const std::string& skip) {
    QStringList parts;
    for (const auto& [name, value] : params)
        if (name != skip && !value.empty())
            parts << urlPart(QString::fromStdString(name)) + "=" + urlPart(QString::fromStdString(value));
    return parts.join('&');
}

// duration_s is printed with one decimal only when it is a number; otherwise its cell is empty.
// The run id is both the link target and its text.
QString runsTable(const QJsonArray& runs) {
    QString table =
        "<table class=\"runs\">" + headerRow({"started", "station", "slot", "unit", "result", "error code",
                                              "seconds", "script", "bundle", "run"});
    for (const QJsonValue& each : runs) {
        const QJsonObject r = each.toObject();
        table += "<tr>" + cell(html(r["started_at"])) + cell(html(r["station"])) + cell(html(r["slot"])) +
                 cell(unitLink(r["unit_id"])) + cell(html(r["result"])) + cell(html(r["error_code"])) +
                 cell(r["duration_s"].isDouble() ? QString::number(r["duration_s"].toDouble(), 'f', 1)
                                                 : QString()) +
                 cell(html(r["script_sha256"].toString().left(kSha256Shown))) +
                 cell(html(r["bundle_label"])) + cell(runLink(r["run_id"], r["run_id"].toString())) + "</tr>";
    }
    return table + "</table>";
}

// Each known filter becomes a text input filled with its current value, so submitting keeps the
// filters. cursor is not in the list, so a changed filter starts again at the first page.
QString filterForm(const QueryParams& params) {
    QString form = "<form method=\"get\" action=\"/runs\">";
    for (const char* name :
         {"station", "slot", "script", "result", "error_code", "unit", "since", "until", "limit"}) {
        const auto at = params.find(name);
        const QString value = at == params.end() ? QString() : QString::fromStdString(at->second);
        form += QString("<label>%1 <input name=\"%1\" size=\"12\" value=\"").arg(name) + html(value) +
                "\"></label>";
    }
    return form + "<button type=\"submit\">Show</button></form>";
}

// Each row gives key, units, ok, failed and first_pass_yield. barChart gets 1.0 here, whereas the
// failures chart passes its largest count, since a yield is a fraction of at most 1.
QString yieldSection(const QString& title, const QJsonObject& answer) {
    QString table = "<table>" + headerRow({"key", "units", "ok", "failed", "first-pass yield"});
    std::vector<Bar> bars;
    for (const QJsonValue& each : answer["rows"].toArray()) {
        const QJsonObject r = each.toObject();
        const double fpy = r["first_pass_yield"].toDouble();
        table += "<tr>" + cell(html(r["key"])) + cell(html(r["units"])) + cell(html(r["ok"])) +
                 cell(html(r["failed"])) + cell(percent(fpy)) + "</tr>";
        bars.push_back({r["key"].toString(), fpy, percent(fpy)});
    }
    return "<section><h2>" + html(title) + "</h2><div class=\"pair\">" + table + "</table>" +
           barChart(bars, 1.0) + "</div></section>";
}

} // namespace

// Without the live flag, the database has no live tables and a notice takes the place of the
// cards. An empty station list gets its own notice. A card's yield is ok / (ok + failed): 9 ok and
// 1 failed give "90.0 %". When both counts are 0 the card shows a dash, so there is no division by
// zero.
QString stationCards(const QJsonObject& answer) {
    if (!answer["live"].toBool())
        return "<p class=\"notice\">Stations do not report live to this database: it has no tables for live "
               "state."
               " Its owner adds them with: zarvex results migrate --results DB</p>";
    const QJsonArray stations = answer["stations"].toArray();
    if (stations.isEmpty())
        return "<p class=\"notice\">No station has reported to this database yet.</p>";
    QString cards = "<div class=\"stations\">";
    for (const QJsonValue& each : stations) {
        const QJsonObject s = each.toObject();
        const QJsonObject totals = s["totals"].toObject();
        const int ok = totals["ok"].toInt();
        const int failed = totals["failed"].toInt();
        const QString state = s["state"].toString();
        cards += "<section class=\"station\" data-station=\"" + html(s["name"]) + "\" data-host=\"" +
                 html(s["host"]) + "\"><h2>" + html(s["name"]) + " <span class=\"state state-" + html(state) +
                 "\">" + html(state) + "</span></h2>";
        cards += "<div class=\"facts\">host " + html(s["host"]) + " &middot; " + scriptText(s) +
                 " &middot; started " + html(s["started_at"]) + "</div>";
        cards += "<div class=\"facts totals\">ok <span class=\"ok\">" + QString::number(ok) +
                 "</span> &middot; failed <span class=\"failed\">" + QString::number(failed) +
                 "</span> &middot; yield " + (ok + failed > 0 ? percent(double(ok) / (ok + failed)) : "-") +
                 "</div>";
        cards += "<div class=\"slots\">";
        for (const QJsonValue& slot : s["slots"].toArray())
            cards += slotTile(slot.toObject());
        cards += "</div></section>";
    }
    return cards + "</div>";
}

// cards goes inside #stations, the element the script replaces every second.
// kRefreshWithoutScriptS is the reload that takes over when JavaScript is off.
QString stationsPage(const QString& cards) {
    return pageFrame("Stations",
                     "<p id=\"live-note\" class=\"facts\"></p><div id=\"stations\">" + cards +
                         "</div><script>" + QString::fromLatin1(kLiveScript) + "</script>",
                     kRefreshWithoutScriptS, true);
}

const char* liveScript() {
    return kLiveScript;
}

// The CSV and JSON links carry the current filters without the cursor, so they start from the
// first page. The next link appends the server's cursor to those filters, so station=A gives
// /runs?station=A&cursor= followed by the encoded cursor.
QString runsPage(const QJsonObject& runs, const QueryParams& params) {
    const QString query = queryString(params, "cursor");
    QString body = filterForm(params) + "<p>" +
                   link("/runs.csv" + (query.isEmpty() ? "" : "?" + query), "CSV") + " " +
                   link("/api/runs" + (query.isEmpty() ? "" : "?" + query), "JSON") + "</p>";
    body += runsTable(runs["runs"].toArray());
    if (runs["next"].isString())
        body += "<p>" +
                link("/runs?" + (query.isEmpty() ? "" : query + "&") +
                         "cursor=" + urlPart(runs["next"].toString()),
                     "Next page") +
                "</p>";
    return pageFrame("Runs", body);
}

// A cell starting with =, +, -, @, tab or carriage return is put in double quotes, with an
// apostrophe after the opening quote and inner quotes doubled, so =1+1 becomes "'=1+1". Any other
// cell, and an empty one, comes back unchanged.
std::string spreadsheetCell(const std::string& cell) {
    if (cell.empty() || std::string_view("=+-@\t\r").find(cell.front()) == std::string_view::npos)
        return cell;
    std::string quoted = "\"'";
    for (const char c : cell)
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

// Columns come in kColumns order. Numbers are written with up to 12 significant digits, and any
// other value as its string, which is empty when the value is missing or not a string. Each row
// gets its own CRLF end.
std::string runsCsv(const QJsonObject& runs) {
    static const char* const kColumns[] = {"run_id",     "station",       "slot",        "result",
                                           "error_code", "unit_id",       "started_at",  "ended_at",
                                           "duration_s", "script_sha256", "bundle_label"};
    TextRow header(std::begin(kColumns), std::end(kColumns));
    std::string out = csvLine(header);
    for (const QJsonValue& each : runs["runs"].toArray()) {
        const QJsonObject r = each.toObject();
        std::string line;
        for (const char* name : kColumns) {
            const QJsonValue v = r[name];
            const std::string text = v.isDouble() ? QString::number(v.toDouble(), 'g', 12).toStdString()
                                                  : v.toString().toStdString();
            // A cell is treated as made safe when spreadsheetCell returned something different
            // from the input.
            const std::string safe = spreadsheetCell(text);
            // A cell made safe is quoted already; the others as CSV has them.
            line += (line.empty() ? "" : ",") +
                    (safe != text ? safe : csvLine({text}).substr(0, csvLine({text}).size() - 2));
        }
        out += line + "\r\n";
    }
    return out;
}

// Each field of the run becomes a row in the JSON object's key order, with unit_id shown as a
// link. The record section appears only when detail holds a record object. The transcript is shown
// escaped in a pre block when given; otherwise transcriptNote takes its place.
QString runPage(const QJsonObject& detail, const std::optional<QString>& transcript,
                const QString& transcriptNote) {
    const QJsonObject run = detail["run"].toObject();
    const QString id = run["run_id"].toString();
    QString body = "<table class=\"facts\">";
    for (auto it = run.begin(); it != run.end(); ++it) {
        QString value = html(it.value());
        if (it.key() == "unit_id")
            value = unitLink(it.value());
        body += "<tr><th>" + html(it.key()) + "</th>" + cell(value) + "</tr>";
    }
    body += "</table><p>" + link("/api/runs/" + urlPart(id), "The record as JSON") + "</p>";
    body += "<h2>Loads</h2><table>" +
            headerRow({"#", "file", "sha256", "size", "checksum", "bytes sent", "result"});
    for (const QJsonValue& each : detail["loads"].toArray()) {
        const QJsonObject l = each.toObject();
        body += "<tr>";
        for (const char* name : {"seq", "file", "sha256", "size", "checksum", "bytes_sent", "result"})
            body += cell(html(l[name]));
        body += "</tr>";
    }
    body += "</table>";
    if (detail["record"].isObject())
        body += "<h2>Record</h2><pre class=\"record\">" +
                html(QString::fromUtf8(
                    QJsonDocument(detail["record"].toObject()).toJson(QJsonDocument::Indented))) +
                "</pre>";
    body += "<h2>Transcript</h2>";
    body += transcript ? "<pre class=\"transcript\">" + html(*transcript) + "</pre>"
                       : "<p class=\"facts\">" + html(transcriptNote) + "</p>";
    return pageFrame("Run " + id, body);
}

QString unitPage(const QJsonObject& unit) {
    return pageFrame("Unit " + unit["unit_id"].toString(), runsTable(unit["runs"].toArray()));
}

// The failures chart scales to the largest count, which stays 0 when there are no rows. An
// error_code that is not a string is shown as "(none)", and counts are shown as whole numbers
// through qint64.
QString yieldPage(const QJsonObject& byDay, const QJsonObject& byStation, const QJsonObject& byScript,
                  const QJsonObject& failures) {
    QString body =
        "<p class=\"facts\">Since " + html(byDay["since"]) +
        ". A unit counts once, on the day, station and script of its first run ever, when that run "
        "started in this time: ok when one of its runs was ok; first-pass yield is the share of "
        "units whose first run was ok.</p>";
    body += yieldSection("Per day", byDay) + yieldSection("Per station", byStation) +
            yieldSection("Per script or bundle", byScript);
    QString table = "<table>" + headerRow({"error code", "failed runs"});
    std::vector<Bar> bars;
    double most = 0;
    for (const QJsonValue& each : failures["rows"].toArray()) {
        const QJsonObject r = each.toObject();
        const QString code = r["error_code"].isString() ? r["error_code"].toString() : "(none)";
        const double count = r["count"].toDouble();
        most = std::max(most, count);
        table += "<tr>" + cell(html(code)) + cell(html(r["count"])) + "</tr>";
        bars.push_back({code, count, QString::number(qint64(count))});
    }
    body += "<section><h2>Failures by error code</h2><div class=\"pair\">" + table + "</table>" +
            barChart(bars, most) + "</div></section>";
    return pageFrame("Yield", body);
}

// A full stop is appended to the message, so the message should not end with one.
QString unavailableNotice(const std::string& message) {
    return "<p class=\"notice unavailable\">" + html(QString::fromStdString(message)) +
           ". This page tries again by itself.</p>";
}

// 503 gets the self-retrying page. 404 and 401 get their own titles, and any other status is
// titled "Bad request".
QString problemPage(int status, const std::string& message) {
    if (status == 503)
        return pageFrame("The results database cannot be reached", unavailableNotice(message),
                         kRetryUnavailableS);
    const QString title = status == 404 ? "Not found" : status == 401 ? "Not signed in" : "Bad request";
    return pageFrame(title, "<p class=\"notice\">" + html(QString::fromStdString(message)) + "</p>");
}

} // namespace zarvex
