// A new user's mistakes, run end to end against zarvex-unit on a pseudo-terminal: what
// reaches the unit (its own log of the lines it took), the exit status, the record's fields
// and the finding the run prints on stderr before anything is sent. The rows run side by side.

#include "run_rig.h"

#include <QJsonArray>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

using namespace zarvex::test;

namespace {

// One mistake and what must follow from it; every field is checked for every row. `reached` must
// equal the unit's log exactly, so an empty list means nothing at all reached the unit. `unitId`
// is compared as a QJsonValue, so a null there needs the record's id to be null.
struct Row {
    const char* name;
    QString script; // fw.bin beside it is an image of 3000 bytes
    QStringList extraArgs;
    QStringList reached; // exactly the lines the unit took, in order
    int exitCode;
    QString errorCode; // empty: null
    QJsonValue unitId; // the record's unit.id
    QString finding;   // a line of stderr begins with this; empty: no finding at all
};

// Owns one row's folder, unit and run, so the row's processes and files stay alive while the
// vector of rows grows.
struct Started {
    std::unique_ptr<RunFolder> folder;
    std::unique_ptr<UnitProcess> unit;
    std::unique_ptr<ZarvexRun> run;
};

// The text of each "line" event in the unit's log, in the order the log gives them; an entry may
// be empty.
QStringList linesTaken(const UnitProcess& unit) {
    QStringList lines;
    for (const QJsonObject& line : unit.events("line"))
        lines << line.value("text").toString();
    return lines;
}

// All units and runs are started first and only then awaited, so the rows run at the same time and
// the test waits about as long as its slowest row.
TEST(RunMistakes, WhatReachesTheUnitWhatIsRecordedAndWhatIsSaid) {
    // A null to compare with. A missing unit.id would read as undefined, not null, and fail the
    // check.
    const QJsonValue none(QJsonValue::Null);
    const std::vector<Row> rows = {
        {"--unit-id that the unit does not know: its prompt is no id, and the script never runs",
         "_SC \"HELLO\"\n",
         {"--unit-id", "SERIAL?"},
         {"", "SERIAL?"},
         1,
         "unit-id-missing",
         none,
         ""},
        {"--unit-id answered: the reply is the id, and the script runs",
         "_SC \"HELLO\"\n",
         {"--unit-id", "VER"},
         {"", "VER", "HELLO"},
         0,
         "",
         "3.1",
         ""},
        {"a typo of a command: the run goes on, and says so",
         "_QX \"VER\"\n",
         {},
         {""},
         0,
         "",
         none,
         "load.sld:1:1: warning: '_QX' is not a command; the run skips this line [unknown-command]"},
        {"a blank after the closing quote: the quote goes out, and the column is named",
         "_SC \"HELLO\" \n",
         {},
         {"", "HELLO\""},
         0,
         "",
         none,
         "load.sld:1:12: warning: text after the closing quote: only the line's last character is "
         "dropped, so _SC takes 'HELLO\"' [text-after-quote]"},
        {"a word after the closing quote",
         "_SC \"x\" junk\n",
         {},
         {"", "x\" jun"},
         0,
         "",
         none,
         "load.sld:1:8: warning: text after the closing quote"},
        {"a query with a blank after its quote",
         "_QC \"VER\" \n",
         {},
         {"", "VER\""},
         0,
         "",
         none,
         "load.sld:1:10: warning: text after the closing quote: only the line's last character is "
         "dropped, so _QC takes 'VER\"' [text-after-quote]"},
        {"a delay that is no number waits nothing",
         "_DY abc\n_SC \"GO\"\n",
         {},
         {"", "GO"},
         0,
         "",
         none,
         "load.sld:1:1: warning: 'abc' is not a number: _DY takes 0 [not-a-number]"},
        {"a delay out of range, refused with --strict: nothing is sent",
         "_DY 99999999999\n_SC \"GO\"\n",
         {"--strict"},
         {},
         1,
         "check-failed",
         none,
         "load.sld:1:1: warning: _DY takes 0 to 818181 (4.4 ms each); the run waits an hour and no more "
         "[delay-out-of-range]"},
        {"an image name that ends in a blank: refused, and the blank is named",
         "_TC \"^M\"\n_LF fw.bin \n_LA 8000\n_LV 1.0\n_LD\n",
         {},
         {},
         1,
         "check-failed",
         none,
         "load.sld:2:1: error: the image 'fw.bin ' does not exist"},
    };
    std::vector<Started> started;
    for (const Row& row : rows) {
        Started s;
        s.folder = std::make_unique<RunFolder>();
        s.folder->writeImage("fw.bin", 3000);
        s.folder->write("load.sld", row.script.toUtf8());
        // Every unit reports version 3.1. The row whose --unit-id is VER expects that reply as its
        // id.
        s.unit = std::make_unique<UnitProcess>(QStringList{"--pty", "--version", "3.1"});
        EXPECT_TRUE(s.unit->started()) << row.name;
        // The row's extra arguments come last, after the port and the record's path.
        s.run = std::make_unique<ZarvexRun>(
            s.folder->path(""), QStringList{"load.sld", "-q", "--progress", "none", "--json", "result.json",
                                            "-p", QString::fromStdString(s.unit->where())} +
                                    row.extraArgs);
        started.push_back(std::move(s));
    }
    // Rows are awaited in order. A row that ends early simply waits until its turn comes.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        ZarvexRun& run = *started[i].run;
        // A run that never ends stops the whole test rather than leaving its outputs half read.
        ASSERT_TRUE(run.waitForEnd()) << row.name;
        const std::string err = run.stdErr().toStdString();
        EXPECT_EQ(run.exitCode(), row.exitCode) << row.name << "\n" << err;
        const QJsonObject record = readJson(started[i].folder->path("result.json"));
        EXPECT_EQ(record.value("error_code").toString(), row.errorCode) << row.name;
        EXPECT_EQ(record.value("unit").toObject().value("id"), row.unitId) << row.name;
        const QStringList errLines = run.stdErr().split('\n');
        // With no finding expected, no warning or error of any kind may appear on stderr.
        // Otherwise a single stderr line must begin with the finding, which may be only its first
        // part.
        if (row.finding.isEmpty())
            EXPECT_FALSE(run.stdErr().contains(": warning: ") || run.stdErr().contains(": error: "))
                << row.name << "\n"
                << err;
        else
            EXPECT_TRUE(std::any_of(errLines.begin(), errLines.end(),
                                    [&](const QString& line) { return line.startsWith(row.finding); }))
                << row.name << "\n"
                << err;

        UnitProcess& unit = *started[i].unit;
        // The unit's log is read only after its links have ended, so no line it took is missing.
        EXPECT_TRUE(unit.waitForLinksToEnd()) << row.name;
        EXPECT_EQ(linesTaken(unit), row.reached)
            << row.name << ": " << linesTaken(unit).join('|').toStdString();
    }
    // The record keeps the query that gave no id, and the reply it got.
    const QJsonArray queries =
        readJson(started[0].folder->path("result.json")).value("unit").toObject().value("queries").toArray();
    ASSERT_EQ(queries.size(), 1);
    EXPECT_EQ(queries[0].toObject().value("query").toString(), "SERIAL?");
    // The reply is the unit's prompt, which the run did not take as an id.
    EXPECT_EQ(queries[0].toObject().value("reply").toString(), "#");
}

} // namespace
