#pragma once
// The loader program's run once its Qt application and views exist: the clock, the serial
// port and the socket of this machine wired to the loader logic, until the program ends.
// `zarvex` calls it headless; `zarvex-windows` with the windows.

#include "app/loader/view_set.h"

class QCoreApplication;

namespace zarvex {

int runLoaderProgram(QCoreApplication& app, ViewSet& views);

} // namespace zarvex
