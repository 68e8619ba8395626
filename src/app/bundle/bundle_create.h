#pragma once
// `zarvex bundle create`: the script checked as `zarvex check` checks it, the images its
// _LF lines name gathered from its folder, and the bundle written.

#include "app/bundle/bundle_options.h"

namespace zarvex {

// The exit status: 0 written, 1 script errors or not written, 2 a file cannot be read.
int createBundle(const BundleOptions& options);

} // namespace zarvex
