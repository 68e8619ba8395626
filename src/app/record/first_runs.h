#pragma once
// The first run of every unit, kept by the database itself: zarvex_first_runs has one row a
// unit (its key: 'u' and the unit id, or 'r' and the run id for a run without one) holding
// its first settled run ever (by start time, then run id), that run's UTC day, station,
// script key (bundle label, else script sha256, else path) and result, and whether any run
// of the unit went well. zarvex_unit_totals counts the units per station (of their first run)
// and outcome ('ok' when a run went well, else the first run's result).
//
// Triggers fill both on every insert into zarvex_runs, and when a run still under way is
// settled: a run older than a unit's first one, imported later, takes its place. The step
// that makes them fills them from the runs already there.

#include "app/record/results_schema.h"

namespace zarvex {

// The schema step of the first runs (version 5).
SchemaStep firstRunsStep();

} // namespace zarvex
