// The texts the page makes from what units, scripts and files bring: HTML escaping, the
// Prometheus label values, the CSV cells a spreadsheet would run, and the cursor of a page.

#include "app/serve/fleet_pages.h"
#include "app/serve/fleet_query.h"
#include "app/serve/html_text.h"
#include "app/serve/metrics_text.h"

#include <gtest/gtest.h>

namespace zarvex::test {
namespace {

TEST(FleetText, EscapesWhatComesFromOutside) {
    const std::pair<QString, QString> htmlCases[] = {
        {"<img src=x onerror=alert(1)>", "&lt;img src=x onerror=alert(1)&gt;"},
        {"a\"b'c&d", "a&quot;b&#39;c&amp;d"},
        {"%1 %2", "%1 %2"},
        {"SN-004711", "SN-004711"},
    };
    for (const auto& [given, wanted] : htmlCases)
        EXPECT_EQ(html(given), wanted) << given.toStdString();
    const std::pair<const char*, const char*> labelCases[] = {
        {"bench-1", "\"bench-1\""},
        {"a\"b", "\"a\\\"b\""},
        {"back\\slash", "\"back\\\\slash\""},
        {"two\nlines", "\"two\\nlines\""},
    };
    for (const auto& [given, wanted] : labelCases)
        EXPECT_EQ(labelValue(given), wanted) << given;
    const std::pair<const char*, const char*> cellCases[] = {
        {"=SUM(A1)", "\"'=SUM(A1)\""}, {"+1", "\"'+1\""}, {"-2", "\"'-2\""}, {"@cmd", "\"'@cmd\""},
        {"=\"x\"", "\"'=\"\"x\"\"\""}, {"SN-1", "SN-1"},  {"", ""},
    };
    for (const auto& [given, wanted] : cellCases)
        EXPECT_EQ(spreadsheetCell(given), wanted) << given;
}

TEST(FleetText, ABarChartLabelIsText) {
    const QString svg = barChart({{"<b>%1</b>", 0.5, "50 %"}}, 1.0);
    EXPECT_NE(svg.indexOf("&lt;b&gt;%1&lt;/b&gt;"), -1) << svg.toStdString();
    EXPECT_EQ(svg.indexOf("<b>"), -1);
}

TEST(FleetText, ACursorComesBackAsItWasMade) {
    const RunsCursor cursor{"2026-12-12T08:00:00.000Z", "run/with odd&chars"};
    const auto back = readCursor(cursorText(cursor));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->startedAt, cursor.startedAt);
    EXPECT_EQ(back->runId, cursor.runId);
    for (const char* made : {"", "!!", "bm90LWEtdGltZQpydW4"}) // the last: a time that is none
        EXPECT_FALSE(readCursor(made)) << made;
}

} // namespace
} // namespace zarvex::test
