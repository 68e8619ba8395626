/*
 * Defines the help text of the bundle commands: how create, keygen and verify are called, their
 * options, and the exit status of each outcome. A const object at namespace scope has internal
 * linkage unless an extern declaration comes before it, so the declaration other files use must be
 * visible here through the include.
 */
#include "app/bundle/bundle_options.h"

namespace zarvex {

// A raw string literal, printed as it stands: its indentation, blank lines and final line end
// reach the terminal unchanged. The exit statuses listed at its end describe what the bundle
// commands return, so they must change together with those commands.
const char* const kBundleUsageText =
    R"(Usage: zarvex bundle create SCRIPT -o FILE [--settings FILE] [--label TEXT] [--sign KEYFILE]
       zarvex bundle keygen NAME
       zarvex bundle verify FILE [--key PUBFILE]

A release bundle is one file that carries a script, every image it names and its
settings: an uncompressed POSIX tar (tar -tvf lists it) with manifest.json first,
which lists each file's size, SHA-256 and modification time. zarvex run and
zarvex station take a bundle wherever they take a script, check all of it before
anything is sent, and refuse it when anything in it changed.

  create    checks SCRIPT as zarvex check does (a script with errors is refused)
            and writes FILE: manifest.json, manifest.sig when signed, the script,
            the settings file, and every image the script's _LF lines name, under
            its path relative to the script's folder (a path that leaves the
            folder is refused)
      -o, --output FILE   the bundle to write (replaced whole, or left as it was)
      --settings FILE     a settings file to carry (positional, as LoaderDefault.ini)
      --label TEXT        the release's label, kept in the manifest and the records
      --sign KEYFILE      sign the manifest with this private key (from keygen)
  keygen    writes NAME.key (the private key, PEM, mode 0600; never overwritten)
            and NAME.pub (the public key, PEM), and prints the key's fingerprint:
            the SHA-256 of the raw public key, in hex
  verify    checks FILE as a run would and prints what it checked
      --key PUBFILE       require a signature by this public key, and verify it
  -h, --help              show this text

Exit status:
  0    done; verify: the bundle is good
  1    create: the script has errors, or the bundle cannot be written;
       keygen: a key file exists already or cannot be written
  2    a command line that is not understood; a file that cannot be read
  5    verify: the bundle is refused (the message names the first fault)
)";

} // namespace zarvex
