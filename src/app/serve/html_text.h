#pragma once
// HTML for the line's page: text escaped wherever it goes (a unit's id, a script's path and a
// file's name come from outside), the frame every page shares, and bar charts drawn as SVG by
// the server. Nothing is fetched from elsewhere: the style and the one script are inline.

#include <QJsonValue>
#include <QString>

#include <vector>

namespace zarvex {

// < > & " ' as entities: safe in text and in quoted attribute values.
QString html(const QString& text);
QString html(const QJsonValue& value); // a string, a number, or "" for null
// A query parameter's value, percent-encoded.
QString urlPart(const QString& text);

// The whole page: `title`, the links to the other pages, `body`. `refreshS` > 0 reloads the
// page that often (the 503 page); with `onlyWithoutScript`, only where JavaScript is off.
QString pageFrame(const QString& title, const QString& body, int refreshS = 0,
                  bool onlyWithoutScript = false);

struct Bar {
    QString label;
    double value = 0; // drawn against `most`
    QString text;     // the figure written beside the bar
};
// Horizontal bars, one a row, the longest `most` wide.
QString barChart(const std::vector<Bar>& bars, double most);

} // namespace zarvex
