// Feeds arbitrary bytes from a far end to the receive side of the Telnet / COM-PORT-OPTION
// layer, cut into pieces at fuzz-chosen points, and a fuzz-chosen payload escaped as this
// side sends it. Faults: any crash or sanitizer report; a result that depends on where the
// bytes were cut; more data out than bytes in; an answer that is not a run of option
// answers; an escaped payload that does not come back unchanged.

#include "platform/telnet_codec.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace zarvex::telnet;

constexpr int kMaxCuts = 16;

// Every answer is IAC, one of DO DONT WILL WONT, and an option.
bool onlyOptionAnswers(const std::string& answer) {
    if (answer.size() % 3 != 0)
        return false;
    for (std::size_t i = 0; i < answer.size(); i += 3) {
        const auto verb = static_cast<unsigned char>(answer[i + 1]);
        if (static_cast<unsigned char>(answer[i]) != kIac || verb < kWill || verb > kDont)
            return false;
    }
    return true;
}

Received inPieces(const std::string& bytes, const std::vector<std::size_t>& cuts) {
    TelnetClient client;
    client.start();
    Received out;
    std::size_t from = 0;
    for (const std::size_t cut : cuts) {
        const std::size_t to = std::min(cut, bytes.size());
        client.receive(std::string_view(bytes).substr(from, to - from), out);
        from = to;
    }
    client.receive(std::string_view(bytes).substr(from), out);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const std::string payload = in.ConsumeRandomLengthString(512);
    std::vector<std::size_t> cuts;
    const int cutCount = in.ConsumeIntegralInRange(0, kMaxCuts);
    for (int i = 0; i < cutCount; ++i)
        cuts.push_back(in.ConsumeIntegral<std::uint16_t>());
    const std::string received = in.ConsumeRemainingBytesAsString();
    for (std::size_t& cut : cuts)
        cut %= received.size() + 1;
    std::sort(cuts.begin(), cuts.end());

    const Received whole = inPieces(received, {});
    const Received pieces = inPieces(received, cuts);
    if (whole.data != pieces.data || whole.answer != pieces.answer || !(whole.notices == pieces.notices))
        std::abort();
    if (whole.data.size() > received.size() || !onlyOptionAnswers(whole.answer))
        std::abort();

    // What this side sends, as a far end in binary mode would get it back.
    const Received echoed = inPieces(escape(payload), cuts);
    if (echoed.data != payload || !echoed.answer.empty() || !echoed.notices.empty())
        std::abort();
    return 0;
}
