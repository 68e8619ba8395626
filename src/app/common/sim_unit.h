#pragma once
// `zarvex run --port sim[:OPTIONS]`: the unit model that zarvex-unit serves, run in process
// behind a serial port of its own. In virtual time (the default) a wait moves the clock on
// at once and the model answers at once; a transfer costs bytes × 10 / baud of that time,
// as on the line. With `realtime` the waits are real. Faults of zarvex-unit work the same.

#include "platform/serial_port.h"
#include "platform/virtual_clock.h"
#include "unit/options.h"
#include "unit/unit_model.h"

#include <QElapsedTimer>

#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace zarvex {

// The options after "sim:", split at commas: "version=3.1,start-loader" reads as
// zarvex-unit's "--version 3.1 --start-loader"; "realtime" is ours.
struct SimOptions {
    unit::Options unit;
    bool realtime = false;
};
// The options, or why they are refused: zarvex-unit's own refusal, naming the option, or a
// link option of zarvex-unit, which has no meaning here.
struct SimReading {
    std::optional<SimOptions> options;
    std::string error; // when refused
};
SimReading readSimOptions(const std::string& text);

// Virtual time that still lets Qt's own events (signals, timers of the record) run now and
// then; in real time every sleep is a real sleep.
class SimClock : public VirtualClock {
public:
    explicit SimClock(bool realtime);
    void processMessages() override;
    void sleep(std::chrono::milliseconds time) override;
    std::int64_t nowMs() const override;

private:
    bool realtime_;
    QElapsedTimer elapsed_;
    long pumps_ = 0;
};

class SimSerialPort : public SerialPort {
public:
    SimSerialPort(VirtualClock& clock, const unit::Options& options);

    bool open(std::string* error) override;
    void close() override;
    bool isOpen() const override { return open_; }
    bool isPortAvailable(int n) override { return n == comNumber_; }
    std::string devicePath(int) const override { return "sim"; }
    int outputUsed() override;
    bool cts() override { return true; }
    ModemLines modemLines() override { return {true, true, false}; }
    bool putString(std::string_view text) override;
    bool putBlock(const char* data, int count) override;
    void flushOutBuffer() override;
    void flushInBuffer() override;
    void processCommunications() override { pump(); }

    const unit::UnitModel& model() const { return model_; }

protected:
    void applySettings() override {}

private:
    struct Chunk {
        double at; // virtual milliseconds: when the bytes have crossed the line
        std::string bytes;
    };
    double bytesPerMs() const;
    bool send(std::string_view bytes);
    void pump();
    bool feedUnit();
    bool stalled() const { return options_.stallAfter >= 0 && taken_ >= options_.stallAfter; }
    void takeByUnit(std::string bytes, double at);

    VirtualClock& clock_;
    unit::Options options_;
    unit::UnitModel model_;
    bool open_ = false;
    double lineFreeAt_ = 0;
    long long taken_ = 0; // bytes the unit took on this link
    std::deque<Chunk> toUnit_;
    std::deque<Chunk> toLoader_;
};

} // namespace zarvex
