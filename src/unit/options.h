#pragma once
// The command line of zarvex-unit: what it asks for, and the usage text.

#include "unit_model.h"

#include <optional>
#include <string>
#include <vector>

namespace zarvex::unit {

// A command line the tool cannot run with; the message names the option.
struct UsageError {
    std::string message;
};

struct Options {
    bool help = false; // --help: show the usage text and do nothing else
    bool tcp = false;
    bool ptyAsked = false; // --pty given (it is the default either way)
    int port = 0;
    std::string listenHost = "127.0.0.1"; // with --tcp: the address listened on
    bool listenHostGiven = false;
    std::string linkPath;
    std::optional<bool> echo;
    double rate = 0;              // bytes per second; 0: as fast as the bytes come
    long long reenumerateMs = -1; // >= 0: on loader entry, go away and come back after this long
    std::string logPath;
    UnitConfig config;
    long long stallAfter = -1;
    long long slowMs = 0;
    long long flashMs = 0; // between an image's last byte and its answer
    bool exitAfterImage = false;
    double timeout = 0; // seconds; 0: none
};

// Throws UsageError. Parsing stops at --help, so that it works beside any other option.
Options parseOptions(int argc, char** argv);
// The same for the words after the program's name.
Options parseOptionWords(const std::vector<std::string>& words);

extern const char* const kUsage;

} // namespace zarvex::unit
