/*
 * Renders /metrics in the Prometheus text format from two JSON answers. First come the unit counts
 * per station and result from the totals' rows, then each station's up flag and each slot's
 * progress from the stations list. labelValue() quotes and escapes every label value, and number()
 * writes sample values with 15 significant digits.
 */
#include "app/serve/metrics_text.h"

#include <QJsonArray>

namespace zarvex {

namespace {

std::string number(double value) {
    return QString::number(value, 'g', 15).toStdString();
}

} // namespace

std::string labelValue(const QString& text) {
    std::string out = "\"";
    // Works on the UTF-8 bytes and escapes only backslash, double quote and line feed. For
    // example, a"b becomes "a\"b", with the surrounding quotes added.
    for (const char c : text.toStdString()) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '"')
            out += "\\\"";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out + "\"";
}

std::string metricsText(const QJsonObject& stations, const QJsonObject& totals) {
    std::string out =
        "# HELP zarvex_units_total Units recorded in the results database, by the station of their first "
        "run and their outcome (ok when one of their runs was, else their first run's result).\n"
        "# TYPE zarvex_units_total gauge\n";
    for (const QJsonValue& each : totals["rows"].toArray()) {
        const QJsonObject r = each.toObject();
        out += "zarvex_units_total{station=" + labelValue(r["station"].toString()) +
               ",result=" + labelValue(r["result"].toString()) + "} " + number(r["count"].toDouble()) + "\n";
    }
    out += "# HELP zarvex_station_up 1 while the station runs and its heartbeat is fresh, else 0.\n"
           "# TYPE zarvex_station_up gauge\n";
    // Slot samples are gathered separately and appended after every station_up line, so each
    // metric's samples stay together under their own HELP and TYPE lines.
    std::string progress =
        "# HELP zarvex_slot_progress The share of the load in progress in each slot, 0 to 1.\n"
        "# TYPE zarvex_slot_progress gauge\n";
    for (const QJsonValue& each : stations["stations"].toArray()) {
        const QJsonObject s = each.toObject();
        const std::string station = labelValue(s["name"].toString());
        // Only the state running counts as up. Stale, ended or a missing state all give 0.
        out += "zarvex_station_up{station=" + station + "} " +
               (s["state"].toString() == "running" ? "1" : "0") + "\n";
        for (const QJsonValue& slot : s["slots"].toArray())
            progress += "zarvex_slot_progress{station=" + station +
                        ",slot=" + labelValue(slot.toObject()["slot"].toString()) + "} " +
                        number(slot.toObject()["progress"].toDouble()) + "\n";
    }
    return out + progress;
}

} // namespace zarvex
