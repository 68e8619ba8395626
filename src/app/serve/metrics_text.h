#pragma once
// /metrics in the Prometheus text format: runs recorded by station and result, whether each
// station is up (its heartbeat fresh), and each slot's progress.

#include <QJsonObject>

#include <string>

namespace zarvex {

// `stations`: /api/stations' answer; `totals`: FleetReader::unitTotals().
std::string metricsText(const QJsonObject& stations, const QJsonObject& totals);

// A label value as the format has it: \ " and line feeds escaped.
std::string labelValue(const QString& text);

} // namespace zarvex
