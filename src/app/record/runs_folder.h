#pragma once
// Where the window keeps its runs: one folder a run under $XDG_DATA_HOME/zarvex/runs
// (~/.local/share/zarvex/runs), named after the run's start in UTC and its script,
// 20261213T151758Z-load.sld, holding result.json and transcript.txt.

#include <QDateTime>

#include <string>

namespace zarvex {

inline constexpr const char* kRunRecordFile = "result.json";
inline constexpr const char* kRunTranscriptFile = "transcript.txt";

// $XDG_DATA_HOME/zarvex/runs, or ~/.local/share/zarvex/runs.
std::string runsFolder();

// Makes the folder of a run under `root` (made too when missing): the start as
// YYYYmmddTHHMMSSZ, a dash and the script's file name; a second run of the same second and
// script gets -2, -3 ... after it. The folder's path, or empty with `error`.
std::string makeRunFolder(const std::string& root, const QDateTime& started, const std::string& scriptPath,
                          std::string& error);

} // namespace zarvex
