#pragma once
// `zarvex check` for scripts: walks the command lines exactly as the run reads them (the
// same reader, the same command table and argument forms) without executing anything,
// and reports what would stop or harm a run (errors) and what is legal but probably not
// meant (warnings), each under a short rule id.

#include <string>
#include <vector>

namespace zarvex {

enum class Severity { Error, Warning };

struct Finding {
    std::string file; // as given
    int line = 0;     // from 1; 0 for the file as a whole
    int column = 0;   // from 1; 0 for the line as a whole
    Severity severity = Severity::Warning;
    std::string rule;
    std::string message;
    std::string command; // the command line of `line`, as the run publishes it; empty if none
};

struct ScriptCheck {
    bool readable = false;
    std::string unreadableReason; // why not, when not readable
    std::vector<Finding> findings;
    // The file lines whose command lines the run hands to the dispatcher, in order, when no
    // command fails on the unit's side and every condition is left to the unit.
    std::vector<int> plannedLines;
    // Every image file name that an _LF gives, as written, each once, in the order met.
    std::vector<std::string> images;
    // Every unit-data pool that a `_UD` names, each once, in the order met: the values a run
    // of this script takes before anything is sent.
    std::vector<std::string> pools;
    std::vector<int> poolLines; // the line of each pool's first _UD
};

// `path` is read as the run reads it; image files are taken from the script's folder.
// `loadWord` is the load header's first word in force when the script starts.
ScriptCheck checkScript(const std::string& path, const std::string& loadWord = "LF");

const char* severityName(Severity severity);

} // namespace zarvex
