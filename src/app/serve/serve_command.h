#pragma once
// `zarvex serve`: the line's page over HTTP, from the results database the stations write.
// Exit status: 0 stopped by SIGINT or SIGTERM, 1 the address cannot be listened on, 2 usage
// (a token file refused, a public address without one).

#include <string>
#include <vector>

namespace zarvex {

int serveCommand(const std::vector<std::string>& args);

} // namespace zarvex
