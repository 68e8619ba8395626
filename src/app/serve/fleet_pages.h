#pragma once
// The line's pages, rendered by the server from the same JSON that its API returns: the
// stations (whose cards a small script refreshes every second), the runs and their CSV, one
// run, one unit, the yields with their charts, and the answer when something is wrong.

#include "app/serve/fleet_query.h"

#include <QJsonObject>
#include <QString>

#include <optional>
#include <string>

namespace zarvex {

// The cards of /api/stations' answer: what the script puts in place every second.
QString stationCards(const QJsonObject& stations);
QString stationsPage(const QString& cards);
// The one script of the pages (inside its <script> element), for the Content-Security-Policy.
const char* liveScript();
QString runsPage(const QJsonObject& runs, const QueryParams& params);
std::string runsCsv(const QJsonObject& runs);
// `transcript`: the transcript's text when it may be shown; `transcriptNote` says why not.
QString runPage(const QJsonObject& detail, const std::optional<QString>& transcript,
                const QString& transcriptNote);
QString unitPage(const QJsonObject& unit);
QString yieldPage(const QJsonObject& byDay, const QJsonObject& byStation, const QJsonObject& byScript,
                  const QJsonObject& failures);
// 400, 404, 503: the message, and for 503 a page that tries again by itself.
QString problemPage(int status, const std::string& message);
// The notice in place of the cards while the database cannot be read.
QString unavailableNotice(const std::string& message);

// A CSV cell that a spreadsheet would take for a formula (=, +, -, @ first) is quoted with a
// leading apostrophe.
std::string spreadsheetCell(const std::string& cell);

} // namespace zarvex
