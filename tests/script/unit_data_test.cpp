// `_UD` and `{NAME}`: the value goes into the arguments of _SC, _QC and _TC after its pool's
// `_UD`, nothing else changes, and the run says which pools' values went out, before they do.

#include "events/secret_mask.h"
#include "script/unit_data.h"
#include "support/engine_rig.h"

#include <gtest/gtest.h>

using namespace zarvex;
using namespace zarvex::test;

namespace {

TEST(UnitData, FillsOnlyTheNamesOfPoolsGiven) {
    const UnitValue serial{"SN", "ZX0001", "ZX0001", false};
    const UnitValue mac{"MAC", "00:1B:C5:00:00:07", "00:1B:C5:00:00:07", false};
    const UnitValue braced{"B", "{SN}", "{SN}", false};
    struct Case {
        const char* name;
        std::string text;
        std::vector<const UnitValue*> values;
        std::string filled;
        std::vector<std::string> pools;
    };
    const std::vector<Case> cases = {
        {"no values", "SET {SN}", {}, "SET {SN}", {}},
        {"one value", "SET {SN}\r", {&serial}, "SET ZX0001\r", {"SN"}},
        {"twice and another",
         "{SN}{MAC}{SN}",
         {&serial, &mac},
         "ZX000100:1B:C5:00:00:07ZX0001",
         {"SN", "MAC"}},
        {"unknown names stay", "{X} {} {S N} {sn}", {&serial}, "{X} {} {S N} {sn}", {}},
        {"a brace before a name", "{{SN}}", {&serial}, "{ZX0001}", {"SN"}},
        {"never closed", "{SN", {&serial}, "{SN", {}},
        {"JSON stays", "{\"sn\":\"{SN}\"}", {&serial}, "{\"sn\":\"ZX0001\"}", {"SN"}},
        {"a value is not read again", "{B} {SN}", {&braced}, "{SN} {SN}", {"B"}},
    };
    for (const Case& c : cases) {
        const FilledText got = fillUnitData(c.text, c.values);
        EXPECT_EQ(got.text, c.filled) << c.name;
        EXPECT_EQ(got.pools, c.pools) << c.name;
    }
}

struct ValuesRig : EngineRig {
    ValuesRig() {
        openSerial(1, nullptr);
        script.unitData = {{"SN", "ZX0001", "ZX0001", false}, {"KEY", "s3cr3t", "hmac", true}};
        events.subscribe([this](const Event& event) {
            if (const auto* sent = std::get_if<UnitDataSentEvent>(&event))
                published.push_back(sent->pool + " before " + std::to_string(port.written.size()));
        });
    }
    std::vector<std::string> published; // each pool sent, with the bytes on the line before it
};

TEST(UnitData, ValuesGoIntoLaterSendsAndQueriesOnly) {
    ValuesRig rig;
    rig.run("_SC \"A {SN}\"\n_UD \"SN\"\n_SR \"B {SN}\"\n_DM \"{SN}\"\n_SC \"C {SN}^M\"\n"
            "_UD \"SN\"\n_QC \"D {SN} {KEY}\"\n");
    EXPECT_EQ(rig.port.written.substr(0, 24), "A {SN}\rB {SN}\rC ZX0001\r\r");
    EXPECT_NE(rig.port.written.find("D ZX0001 {KEY}"), std::string::npos) << rig.port.written;
    EXPECT_EQ(rig.op.messages.at(0), "{SN}");
    EXPECT_EQ(rig.published, std::vector<std::string>{"SN before 14"}); // once, before its bytes
    EXPECT_EQ(rig.script.unitDataSent, std::vector<std::string>{"SN"});
}

TEST(UnitData, APoolThatWasNotTakenStopsTheRunBeforeItsCommand) {
    ValuesRig rig;
    EXPECT_FALSE(rig.run("_UD \"MAC\"\n_SC \"{MAC}\"\n"));
    ASSERT_TRUE(rig.outcome.failure);
    EXPECT_EQ(rig.outcome.failure->code, ErrorCode::PoolUnavailable);
    EXPECT_EQ(rig.outcome.line, 1);
    EXPECT_EQ(rig.port.written, "");
    EXPECT_TRUE(rig.published.empty());
}

TEST(UnitData, EachRunStartsWithoutTakenOrSentPools) {
    ValuesRig rig;
    rig.run("_UD \"KEY\"\n_TC \"{KEY}\"\n"); // no unit answers: the _TC fails after its probe
    EXPECT_EQ(rig.script.unitDataSent, std::vector<std::string>{"KEY"});
    EXPECT_EQ(rig.port.written.substr(0, 6), "s3cr3t");
    rig.port.written.clear();
    EXPECT_TRUE(rig.run("_SC \"{KEY}\"\n"));
    EXPECT_EQ(rig.port.written, "{KEY}\r");
    EXPECT_TRUE(rig.script.unitDataSent.empty());
}

// Received bytes come in pieces of any size: a secret cut across them is still masked, and a
// piece that only looked like a secret's beginning is passed on whole once it is not one.
TEST(SecretMask, MasksSecretsCutAcrossReceivedPieces) {
    SecretMask mask;
    mask.hide("s3cr3t", "{KEY}");
    mask.hide("s3cr3t-long", "{LONG}");
    const auto shown = [&](const std::string& bytes) {
        const std::optional<Event> event = mask.masked(RxEvent{bytes});
        return event ? std::get<RxEvent>(*event).bytes : std::string("(held)");
    };
    EXPECT_EQ(shown("SETKEY s3"), "SETKEY ");
    EXPECT_EQ(shown("cr"), "(held)");
    EXPECT_EQ(shown("3t\r\n#"), "{KEY}\r\n#");
    EXPECT_EQ(shown("s3cr3t-lo"), "(held)");
    EXPECT_EQ(shown("ng s3x"), "{LONG} s3x");
    EXPECT_EQ(shown("s"), "(held)");
    EXPECT_EQ(mask.releaseHeld(), "s");
    EXPECT_EQ(mask.releaseHeld(), "");
}

TEST(SecretMask, MasksEveryTextThatCanCarryAValue) {
    SecretMask mask;
    mask.hide("K3Y", "{KEY}");
    mask.hide("", "{EMPTY}"); // hides nothing
    const auto masked = [&](const Event& event) { return *mask.masked(event); };
    EXPECT_EQ(std::get<TxEvent>(masked(TxEvent{"SET K3Y K3Y\r"})).text, "SET {KEY} {KEY}\r");
    const QueryEvent query = std::get<QueryEvent>(masked(QueryEvent{"GET K3Y", "=K3Y", false, std::nullopt}));
    EXPECT_EQ(query.query + "|" + query.reply, "GET {KEY}|={KEY}");
    EXPECT_EQ(std::get<FailureEvent>(masked(FailureEvent{{ErrorCode::NoResponse, "no K3Y"}})).failure.message,
              "no {KEY}");
    EXPECT_EQ(std::get<MessageEvent>(masked(MessageEvent{MessageLevel::Info, "K3"})).text, "K3");
    EXPECT_EQ(mask.text("xK3YK3"), "x{KEY}K3");
}

} // namespace
