#pragma once
// How a station hands a slot's run the values it took for it: the run id they were taken
// under and the values, as JSON in an anonymous memory file whose descriptor the child
// inherits (`zarvex run --unit-data-fd N`). Nothing of it is on a command line or on disk.

#include "events/error_code.h"
#include "script/unit_values.h"

#include <optional>
#include <string>

namespace zarvex {

struct HandedUnitData {
    std::string runId;
    UnitValues values;
    std::optional<Failure> failure; // the station could not take them: the run fails with this
};

// A descriptor (close-on-exec) of a memory file that holds `data`; -1 with `error`.
int handOverUnitData(const HandedUnitData& data, std::string& error);

// Lets a child about to be started keep `fd` open across its exec; for the child's side of
// a fork, so it only calls what is safe there.
void keepAcrossExec(int fd);

// Reads what a station handed over on `fd` and closes it; nullopt with `error`.
std::optional<HandedUnitData> takeHandedUnitData(int fd, std::string& error);

} // namespace zarvex
