/*
 * Prints pool levels and the values held by unsettled runs, either as indented JSON built with
 * Qt's JSON classes or as aligned text tables. In JSON both arrays are always present. In text the
 * held table follows the level table only when some value is held, with a hint on how to settle
 * it. A held value with empty text shows as "(secret)" in the table and has no "value" key in
 * JSON. A secret pool's value listing has no "values" key.
 */
#include "app/pool/pool_report.h"

#include "app/common/text_table.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <ostream>

namespace zarvex {

namespace {

QString text(const std::string& s) {
    return QString::fromStdString(s);
}

QJsonObject levelJson(const PoolLevel& level) {
    return QJsonObject{{"name", text(level.name)},   {"size", qint64(level.size)},
                       {"free", qint64(level.free)}, {"taken", qint64(level.taken)},
                       {"sent", qint64(level.sent)}, {"warn_below", qint64(level.warnBelow)},
                       {"low", level.low()},         {"secret", level.secret}};
}

QJsonObject heldJson(const HeldValue& held) {
    QJsonObject object{{"pool", text(held.pool)},        {"run_id", text(held.runId)},
                       {"station", text(held.station)},  {"slot", held.slot},
                       {"taken_at", text(held.takenAt)}, {"age_s", held.ageS}};
    // An empty value leaves the key out rather than writing an empty string.
    if (!held.value.empty())
        object["value"] = text(held.value);
    return object;
}

void printJson(const QJsonObject& object, std::ostream& out) {
    out << QJsonDocument(object).toJson(QJsonDocument::Indented).toStdString();
}

} // namespace

std::string ageText(double seconds) {
    // Negative ages count as 0, and fractions are cut off.
    const qint64 s = seconds < 0 ? 0 : qint64(seconds);
    const auto two = [](qint64 n) { return QString::number(n).rightJustified(2, '0'); };
    QString text;
    // Times under two minutes stay in seconds. 90 gives "90s", 150 gives "2m", 3725 gives "1h02m"
    // and 90061 gives "1d01h"; the second field is padded to two digits.
    if (s < 120)
        text = QString("%1s").arg(s);
    else if (s < 3600)
        text = QString("%1m").arg(s / 60);
    else if (s < 86400)
        text = QString("%1h%2m").arg(s / 3600).arg(two(s % 3600 / 60));
    else
        text = QString("%1d%2h").arg(s / 86400).arg(two(s % 86400 / 3600));
    return text.toStdString();
}

void printPoolStatus(const std::vector<PoolLevel>& levels, const std::vector<HeldValue>& held,
                     const std::string& format, std::ostream& out) {
    if (format == "json") {
        QJsonArray pools;
        for (const PoolLevel& level : levels)
            pools.append(levelJson(level));
        QJsonArray taken;
        for (const HeldValue& value : held)
            taken.append(heldJson(value));
        printJson(QJsonObject{{"pools", pools}, {"unsettled", taken}}, out);
        return;
    }
    std::vector<TextRow> rows;
    for (const PoolLevel& level : levels)
        rows.push_back({level.name, std::to_string(level.size), std::to_string(level.free),
                        std::to_string(level.taken), std::to_string(level.sent),
                        level.warnBelow > 0 ? std::to_string(level.warnBelow) : "-",
                        level.low() ? "LOW" : "ok", level.secret ? "yes" : "no"});
    out << alignedTable({"pool", "size", "free", "taken", "sent", "warn_below", "level", "secret"}, rows);
    if (held.empty())
        return;
    rows.clear();
    for (const HeldValue& value : held)
        rows.push_back({value.pool, value.value.empty() ? "(secret)" : value.value, value.runId,
                        value.station.empty() ? "-" : value.station, std::to_string(value.slot),
                        ageText(value.ageS)});
    out << "\nTaken by runs not settled (zarvex results import settles them from their records;\n"
           "without a record: zarvex pool release|burn NAME --run RUN_ID):\n"
        << alignedTable({"pool", "value", "run_id", "station", "slot", "age"}, rows);
}

void printPoolValuesJson(const std::string& pool, const std::string& state, bool secret,
                         const std::vector<std::string>& values, std::int64_t count, std::ostream& out) {
    QJsonObject object{
        {"pool", text(pool)}, {"state", text(state)}, {"count", qint64(count)}, {"secret", secret}};
    if (!secret) {
        QJsonArray list;
        for (const std::string& value : values)
            list.append(text(value));
        object["values"] = list;
    }
    printJson(object, out);
}

} // namespace zarvex
