/*
 * Builds the HTML that the line's page is made of. html() escapes text and JSON values, urlPart()
 * percent-encodes a query value, pageFrame() wraps a body in the shared head, style and links, and
 * barChart() draws an inline SVG bar chart. pageFrame() escapes only the title and puts the body
 * in as it is, so callers must escape what they place in a body with html() before passing it.
 * Every chart row is sized from the three pixel constants below.
 */
#include "app/serve/html_text.h"

#include <QUrl>

#include <algorithm>

namespace zarvex {

namespace {

// Each bar gets a row this tall, so three bars make an SVG 3*22+4 = 70 pixels high.
constexpr int kBarRowPx = 22;
constexpr int kLabelPx = 260;
// The longest bar's width. The SVG is 260 for labels, 360 for bars and 80 for the figure, 700
// pixels wide in all.
constexpr int kBarPx = 360;

const char* const kStyle = R"(
body{font-family:sans-serif;margin:0;background:#f4f5f7;color:#1d2230}
header{background:#1d2230;color:#fff;padding:.6em 1em;display:flex;gap:1.5em;align-items:baseline}
header a{color:#cfe0ff;text-decoration:none}header strong{font-size:1.2em}
main{padding:1em}
table{border-collapse:collapse;background:#fff;margin:.5em 0}
td,th{border:1px solid #d7dbe3;padding:.25em .5em;text-align:left;font-size:.9em}
.stations{display:flex;flex-wrap:wrap;gap:1em}
.station{background:#fff;border-radius:6px;padding:.8em;box-shadow:0 1px 3px #0002;min-width:22em}
.station h2{margin:0 0 .3em 0;font-size:1.1em}
.state{padding:.1em .5em;border-radius:1em;font-size:.8em;color:#fff}
.state-running{background:#2f8f46}.state-stale{background:#c27c0e}.state-ended{background:#6b7280}
.facts{font-size:.85em;color:#4b5263;margin:.2em 0}
.slots{display:grid;grid-template-columns:repeat(auto-fill,minmax(10em,1fr));gap:.5em;margin-top:.5em}
.slot{border:1px solid #d7dbe3;border-radius:4px;padding:.4em;font-size:.85em}
.slot .name{font-weight:bold}.slot progress{width:100%}
.error-code{color:#b42318;font-weight:bold}
.notice{background:#fff4e5;border:1px solid #f0b35b;padding:.8em;border-radius:4px}
pre{background:#fff;border:1px solid #d7dbe3;padding:.5em;overflow:auto;max-height:40em}
form label{margin-right:.6em;font-size:.9em}
)";

} // namespace

// Escaping only ever makes the text longer, so the input's size is reserved up front. Quotes are
// escaped too, so the result can also go inside a quoted attribute.
QString html(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '&':
            out += "&amp;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Numbers keep 12 significant digits. Null, arrays and objects all give an empty string.
QString html(const QJsonValue& value) {
    if (value.isString())
        return html(value.toString());
    if (value.isDouble())
        return QString::number(value.toDouble(), 'g', 12);
    if (value.isBool())
        return value.toBool() ? "true" : "false";
    return {};
}

QString urlPart(const QString& text) {
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

QString pageFrame(const QString& title, const QString& body, int refreshS, bool onlyWithoutScript) {
    // A refreshS of 0 or less adds no meta tag at all.
    QString refresh =
        refreshS > 0 ? QString("<meta http-equiv=\"refresh\" content=\"%1\">").arg(refreshS) : QString();
    // Inside noscript, only browsers with scripting off follow the meta refresh.
    if (onlyWithoutScript && !refresh.isEmpty())
        refresh = "<noscript>" + refresh + "</noscript>";
    // arg() with several arguments fills every placeholder in one pass, so a body that contains %1
    // or %2 is not rewritten. %2 appears twice and gets the escaped title in both places.
    return QString("<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">%1"
                   "<meta name=\"viewport\" content=\"width=device-width\"><title>%2 - Zarvex</title>"
                   "<style>%3</style></head><body><header><strong>Zarvex line</strong>"
                   "<a href=\"/\">Stations</a><a href=\"/runs\">Runs</a><a href=\"/yield\">Yield</a>"
                   "<a href=\"/metrics\">Metrics</a></header><main><h1>%2</h1>%4</main></body></html>\n")
        .arg(refresh, html(title), QString::fromLatin1(kStyle), body);
}

QString barChart(const std::vector<Bar>& bars, double most) {
    const int height = int(bars.size()) * kBarRowPx + 4;
    QString svg =
        QString("<svg class=\"chart\" xmlns=\"http://www.w3.org/2000/svg\" width=\"%1\" height=\"%2\""
                " role=\"img\">")
            .arg(kLabelPx + kBarPx + 80)
            .arg(height);
    for (std::size_t i = 0; i < bars.size(); ++i) {
        // Row i starts at i*22+2. Its text baseline is 14 pixels lower and its 16-pixel bar starts
        // 2 pixels lower. For row 1 that gives y 24, text at 38 and the bar from 26.
        const int y = int(i) * kBarRowPx + 2;
        // For example, most 200 and value 50 give share 0.25 and a 90-pixel bar. A value above
        // most is clamped to full width, and most of 0 or less draws every bar at zero width.
        const double share = most > 0 ? std::clamp(bars[i].value / most, 0.0, 1.0) : 0.0;
        // The label is cut to 40 characters before it is escaped, so an entity is never split. The
        // figure starts 6 pixels past the bar's end.
        const int width = int(share * kBarPx);
        // One pass of arg(): a label holding "%1" stays as it is.
        svg += QString("<text x=\"%1\" y=\"%2\" text-anchor=\"end\" font-size=\"12\">%3</text>"
                       "<rect x=\"%4\" y=\"%5\" width=\"%6\" height=\"%7\" fill=\"#3b6fd8\"></rect>"
                       "<text x=\"%8\" y=\"%2\" font-size=\"12\">%9</text>")
                   .arg(QString::number(kLabelPx - 6), QString::number(y + 14), html(bars[i].label.left(40)),
                        QString::number(kLabelPx), QString::number(y + 2), QString::number(width),
                        QString::number(kBarRowPx - 6), QString::number(kLabelPx + width + 6),
                        html(bars[i].text));
    }
    return svg + "</svg>";
}

} // namespace zarvex
