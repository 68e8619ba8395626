#pragma once
// `zarvex bundle create|keygen|verify`: release bundles made, keys for signing them, and a
// bundle checked as a run checks it.

#include <string>
#include <vector>

namespace zarvex {

// The exit status of a refused bundle, for every command that reads one.
inline constexpr int kBundleRefusedExit = 5;

// `args` after the word "bundle".
int bundleCommand(const std::vector<std::string>& args);

} // namespace zarvex
