// Feeds arbitrary unit output, cut into chunks at fuzz-chosen points and times, to the
// receive path and the prompt scan: up to four exchanges (query, prompt wait, either
// prompt) on the serial link or on Ethernet, then unprompted output that is only shown.
// Any crash or sanitizer report is a fault, and so is a reply longer than its buffer.

#include "fuzz_loader.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <string>

namespace {

using namespace zarvex;

constexpr std::int64_t kVirtualBudgetMs = 120000;
constexpr long kPumpBudget = 4000;
constexpr int kStepMs = 40;
constexpr int kTcpPort = 3000;
constexpr int kMaxExchanges = 4;
constexpr int kMaxChunks = 12;

// What the unit sends, chunk by chunk, at virtual times.
struct Schedule {
    std::deque<std::pair<std::int64_t, std::string>> chunks;

    void plan(FuzzedDataProvider& in, std::int64_t from) {
        const int count = in.ConsumeIntegralInRange(0, kMaxChunks);
        std::int64_t at = from;
        for (int i = 0; i < count && in.remaining_bytes() > 0; ++i) {
            at += in.ConsumeIntegralInRange(0, 2000);
            chunks.emplace_back(at, in.ConsumeRandomLengthString(3000));
        }
    }
    void deliverDue(fuzz::FuzzLoader& rig, bool ethernet) {
        while (!chunks.empty() && chunks.front().first <= rig.clock.nowMs()) {
            if (ethernet)
                rig.socket.unitSends(chunks.front().second);
            else
                rig.port.unitSends(chunks.front().second);
            chunks.pop_front();
        }
    }
};

void exchange(fuzz::FuzzLoader& rig, FuzzedDataProvider& in) {
    const int kind = in.ConsumeIntegralInRange(0, 2);
    const std::string text = in.ConsumeRandomLengthString(24);
    const int limit = in.ConsumeIntegralInRange(0, 600);
    const char first = in.ConsumeIntegral<char>();
    const char second = in.ConsumeIntegral<char>();
    if (kind == 0) {
        const Reply reply = rig.link.query(text, in.ConsumeIntegralInRange(0, 1100), limit);
        if (reply.text.size() >= std::size_t(Link::kReplyCapacity))
            std::abort();
    } else if (kind == 1) {
        rig.link.sendAndAwaitPrompt(text, first, PromptLimit{SerialTicks{limit / 10}, EthernetPasses{limit}});
    } else {
        rig.link.awaitEitherPrompt(text, first, second,
                                   PromptLimit{SerialTicks{limit / 10}, EthernetPasses{limit}});
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    fuzz::FuzzLoader rig;
    rig.clock.stepMs = kStepMs;
    rig.limitRun(kVirtualBudgetMs, kPumpBudget);
    const bool ethernet = in.ConsumeBool();
    Schedule schedule;
    rig.clock.onPump.push_back([&] { schedule.deliverDue(rig, ethernet); });
    const test::Peer quiet = [](std::string_view) { return std::string(); };
    if (ethernet)
        test::connectWithPeer(rig.socket, rig.clock, kTcpPort, quiet);
    else
        test::openWithPeer(rig.port, 1, quiet);
    rig.state.prompts.normal = in.ConsumeBool() ? '#' : in.ConsumeIntegral<char>();
    rig.state.prompts.loader = in.ConsumeBool() ? '>' : in.ConsumeIntegral<char>();
    rig.state.prompts.awaited = rig.state.prompts.loader;
    try {
        for (int i = 0; i < kMaxExchanges && in.remaining_bytes() > 0 && !rig.stop.requested(); ++i) {
            schedule.plan(in, rig.clock.nowMs());
            exchange(rig, in);
        }
        // What is still to come, and the rest of the input, arrives while nothing is awaited.
        schedule.chunks.emplace_back(rig.clock.nowMs(), in.ConsumeRemainingBytesAsString());
        for (int i = 0; i < 100 && !schedule.chunks.empty(); ++i)
            rig.wait.pause(std::chrono::milliseconds(1));
        rig.wait.pause(std::chrono::milliseconds(1));
    } catch (const fuzz::RunOverBudget&) {
        // An exchange did not end after its Stop; the budget bounds its cost.
    }
    return 0;
}
