/*
 * Defines the help text that checkCommand prints on stdout for -h or --help. check_command.h
 * declares it extern, so this definition has external linkage and is the one the program links to.
 */
#include "app/check/check_command.h"

namespace zarvex {

// The options and exit statuses described here must match parseCheckOptions and CheckRun::finish;
// for example, exit 2 is what those return for an unreadable file or a command line that is not
// understood.
const char* const kCheckUsageText =
    R"(Usage: zarvex check SCRIPT... [--settings FILE] [--results DB] [--format text|json] [--strict]

Reads each script exactly as a run reads it (the same reader, command table and
argument forms) and reports, without touching any port, what would stop or harm
a run (errors) and what is legal but probably not meant (warnings). Image files
named by _LF are looked for in the script's folder. A file ending in .ini, and
the file of --settings, is read as LoaderDefault.ini is at start-up: the value
of each of the 29 positions is listed and doubtful lines are flagged. A release
bundle is checked whole, then the script and settings file inside; findings
name a member as BUNDLE(MEMBER).

Options:
      --settings FILE   check a settings file too; its load word (position 24)
                        is the one the scripts' load headers start with
      --results DB      the results database whose unit-data pools the scripts
                        take from: a _UD of a pool it does not hold is an
                        error (unknown-pool)
      --format FORMAT   text (default): compiler-style lines on stderr,
                        file:line:column: error|warning: message [rule];
                        json: an array of {file, line, column, severity, rule,
                        message} on stdout
      --strict          warnings fail the check as well
  -h, --help            show this text

Exit status:
  0    no errors (warnings allowed, unless --strict)
  1    errors, or warnings with --strict
  2    a file cannot be read, or the command line is not understood

The rules and how to mend what they find are listed in the README.
)";

} // namespace zarvex
