#pragma once
// A file that is either whole or absent, also across a crash or a power cut: written to a
// temporary file in the same folder, flushed to disk, renamed over the name, and the
// folder flushed so that the rename itself is kept. Records and summaries are written so.
// A device or a pipe given as the file (/dev/null, /dev/stdout) is written as it is.

#include <QByteArray>
#include <QString>

namespace zarvex {

// False with `error` (naming the file) when the file could not be written; the file as it
// was before is then left as it was.
bool writeFileAtomically(const QString& path, const QByteArray& bytes, QString& error);

// Empty when a file could be written at `path` that way, else the reason. Leaves nothing
// behind: no file of that name is made.
QString unwritableReason(const QString& path);

} // namespace zarvex
