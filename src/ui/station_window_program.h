#pragma once
// `zarvex station ... --window` as zarvex-windows runs it: the same station as the terminal's
// (its runs `zarvex run` children, its files and database), shown on the board window.

#include <QString>

#include <string>
#include <vector>

class QApplication;

namespace zarvex {

// `args` after the word "station"; `runProgram` is the `zarvex` the units run as. Returns
// the station's exit status once it has ended and its window is closed.
int stationWindowProgram(QApplication& app, const std::vector<std::string>& args, const QString& runProgram);

// The `zarvex` beside zarvex-windows: in the same folder (the build) or, installed,
// in ../../bin; empty when there is none.
QString runProgramBeside(const QString& windowsProgramDir);

} // namespace zarvex
