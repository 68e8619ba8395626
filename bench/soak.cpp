// Soak: uploads in a row (500 unless --uploads N) of random images, 0 to 2 MiB of random
// bytes from a fixed seed, through one long-lived loader (the composition root with the
// headless views, each upload a script run as the Run Script menu starts it) against a
// fresh zarvex-unit each time, alternating a pseudo-terminal and TCP on 127.0.0.1. Every
// tenth upload has a fault: the link dropped mid-image, garbage before the prompt, a unit
// that stops reading mid-image, a long flash delay (every answer 5 s late).
//
// It prints what the unit got against what the loader reported: a failure reported as
// success must never happen; peak memory after upload 50 and after the last must stay
// within 1 MiB of each other; the open file descriptors at the end must equal those at
// the start. The serial line is set to 8,000,000 baud: the loader paces an upload at the
// rate it set, and the unit reads the pseudo-terminal as fast as the bytes come.

#include "app/loader/headless_views.h"
#include "app/loader/loader_app.h"
#include "platform/qt_client_socket.h"
#include "platform/qt_clock.h"
#include "platform/qt_serial_port.h"
#include "support/com_mapping.h"
#include "support/unit_process.h"
#include "unit_model.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>

using namespace zarvex;

namespace {

constexpr int kDefaultUploads = 500;
constexpr std::uint64_t kSeed = 20261212;
constexpr std::size_t kMaxImage = 2u << 20;
constexpr int kBaud = 8000000;
constexpr int kFaultEvery = 10;
constexpr int kSlowAnswerMs = 5000;
// An upload that runs this long gets the operator's Stop, as a person would press it.
constexpr int kStopAfterMs = 180000;
// A run that has not ended this long after its Stop hangs: the soak ends with its table.
constexpr int kHangMs = kStopAfterMs + 120000;
constexpr int kRssMark = 50;
constexpr long kRssToleranceKiB = 1024;

enum class Fault { None, LinkDropped, Garbage, StopsReading, SlowFlash };

const char* faultName(Fault f) {
    switch (f) {
    case Fault::None:
        return "none";
    case Fault::LinkDropped:
        return "link dropped mid-image";
    case Fault::Garbage:
        return "garbage before the prompt";
    case Fault::StopsReading:
        return "unit stops reading";
    case Fault::SlowFlash:
        return "long flash delay";
    }
    return "?";
}

Fault faultOf(int index) {
    if ((index + 1) % kFaultEvery != 0)
        return Fault::None;
    const int nth = (index + 1) / kFaultEvery - 1;
    static constexpr Fault kCycle[] = {Fault::LinkDropped, Fault::Garbage, Fault::StopsReading,
                                       Fault::SlowFlash};
    return kCycle[nth % 4];
}

// Uploads alternate the pseudo-terminal and TCP. Faults fall on every tenth upload, which
// would always be TCP: they take four in a row on the pseudo-terminal, then four on TCP,
// so that every kind of fault meets both links.
bool linkIsTcp(int index) {
    if (faultOf(index) == Fault::None)
        return index % 2 == 1;
    const int nth = (index + 1) / kFaultEvery - 1;
    return (nth / 4) % 2 == 1;
}

long statusKiB(const char* field) {
    std::ifstream status("/proc/self/status");
    const std::string key = std::string(field) + ":";
    for (std::string line; std::getline(status, line);)
        if (line.rfind(key, 0) == 0)
            return std::stol(line.substr(key.size()));
    return -1;
}

int openFds() {
    int n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++n;
    return n - 1; // the iterator's own handle
}

// Writes `size` random bytes and returns their FNV-1a hash, as the unit logs it.
std::string writeRandomImage(const std::string& path, std::size_t size, std::mt19937_64& rng) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::uint64_t hash = unit::fnv1a64({});
    std::string chunk;
    for (std::size_t done = 0; done < size;) {
        chunk.resize(std::min<std::size_t>(size - done, 64 * 1024));
        for (char& c : chunk)
            c = static_cast<char>(rng() & 0xFF);
        hash = unit::fnv1a64(chunk, hash);
        out.write(chunk.data(), std::streamsize(chunk.size()));
        done += chunk.size();
    }
    char text[24];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

// Answers every question with OK and the file dialog with the script of the upload;
// keeps the messages of the current upload only.
class SoakOperator : public Operator {
public:
    std::string scriptPath;
    std::vector<std::string> messages;

    void showMessage(const std::string& text) override { messages.push_back(text); }
    bool askOkCancel(const std::string&, const std::string&) override { return true; }
    bool askYesNo(const std::string&, const std::string&) override { return true; }
    std::optional<std::string> chooseOpenFile(const std::string&, const std::string&) override {
        return scriptPath;
    }
    std::optional<FontChoice> chooseFont(const FontChoice&) override { return std::nullopt; }
};

struct Upload {
    int index = 0;
    bool tcp = false;
    Fault fault = Fault::None;
    std::size_t size = 0;
    std::string hash;
};

struct Verdict {
    bool reportedSuccess = false;
    bool identical = false;
    bool stoppedBySoak = false;
    bool unitNotStarted = false;
    std::string note;
};

struct Tally {
    int uploads = 0, identical = 0, failuresAsFailures = 0, failuresAsSuccess = 0, falseAlarms = 0;
    int losses = 0, stoppedBySoak = 0, unitTrouble = 0;
    long rssAtMark = -1, rssAtEnd = -1;
    int fdsAtStart = -1, fdsAtEnd = -1;
    std::deque<std::string> notes;

    void add(const Upload& u, const Verdict& v) {
        ++uploads;
        identical += v.identical;
        losses += !v.identical;
        failuresAsFailures += !v.identical && !v.reportedSuccess;
        failuresAsSuccess += !v.identical && v.reportedSuccess;
        falseAlarms += v.identical && !v.reportedSuccess && u.fault == Fault::None;
        stoppedBySoak += v.stoppedBySoak;
        unitTrouble += v.unitNotStarted;
        if (u.fault != Fault::None || !v.identical || !v.reportedSuccess || !v.note.empty()) {
            std::ostringstream line;
            line << "#" << u.index + 1 << " " << (u.tcp ? "tcp" : "pty") << " " << u.size << " B, "
                 << faultName(u.fault) << ": " << (v.identical ? "identical" : "not identical")
                 << ", reported " << (v.reportedSuccess ? "success" : "failure")
                 << (v.stoppedBySoak ? " (after the soak's Stop)" : "")
                 << (v.note.empty() ? "" : "; " + v.note);
            notes.push_back(line.str());
        }
    }
    void print(std::ostream& out) const {
        for (const std::string& n : notes)
            out << "  " << n << "\n";
        char line[160];
        const auto row = [&](const char* name, long value, const char* goal = "") {
            std::snprintf(line, sizeof line, "%-44s %10ld  %s\n", name, value, goal);
            out << line;
        };
        out << "\n";
        row("uploads", uploads);
        row("byte-identical at the unit", identical);
        row("failures reported as failures", failuresAsFailures);
        row("failures reported as success", failuresAsSuccess,
            failuresAsSuccess == 0 ? "(must be 0: ok)" : "(must be 0: FAIL)");
        row("losses (image not identical at the unit)", losses);
        row("false alarms (fault-free, arrived, failed)", falseAlarms);
        row("runs that needed the soak's Stop", stoppedBySoak);
        row("uploads the unit could not start", unitTrouble);
        row("peak RSS after upload 50 (KiB)", rssAtMark);
        const long growth = rssAtEnd - rssAtMark;
        row("peak RSS after the last upload (KiB)", rssAtEnd,
            rssAtMark < 0                ? ""
            : growth <= kRssToleranceKiB ? "(within 1 MiB: ok)"
                                         : "(grew over 1 MiB: FAIL)");
        row("open file descriptors at start", fdsAtStart);
        row("open file descriptors at end", fdsAtEnd,
            fdsAtStart == fdsAtEnd ? "(equal: ok)" : "(differ: FAIL)");
        out.flush();
    }
};

QStringList unitArguments(const Upload& u, int occurrence) {
    QStringList args = {"--loader-mode", "--timeout", "900"};
    if (u.tcp)
        args << "--tcp"
             << "0";
    const QString half = QString::number(u.size / 2 + 40); // past the header, into the image
    switch (u.fault) {
    case Fault::None:
        break;
    case Fault::LinkDropped:
        args << "--close-after" << half;
        break;
    case Fault::Garbage:
        if (occurrence % 2 == 0)
            args << "--binary-reply";
        else
            args << "--long-reply"
                 << "3000";
        break;
    case Fault::StopsReading:
        args << "--stall-after" << half;
        break;
    case Fault::SlowFlash:
        args << "--slow" << QString::number(kSlowAnswerMs);
        break;
    }
    return args;
}

class Soak {
public:
    Soak() : views_{terminal_, windowSettings_, progress_, ethernet_} {
        port_.setBaud(kBaud);
        app_.linkState.keepAliveAllowed = false;
        // As the headless run wires it: what the unit sends outside a reply is shown.
        port_.onReceived = [this](std::string_view bytes) { terminal_.write(bytes); };
    }

    LoaderApp& app() { return app_; }

    Verdict run(const Upload& u, const std::string& image, const std::string& script, int occurrence) {
        Verdict v;
        test::UnitProcess unit(unitArguments(u, occurrence));
        if (!unit.started()) {
            v.unitNotStarted = true;
            v.note = "unit did not start: " + unit.firstLine();
            return v;
        }
        std::optional<test::ComMapping> com;
        if (!u.tcp)
            com.emplace(std::map<int, std::string>{{1, unit.where()}});
        if (!connect(u, unit)) {
            v.note = "no link: " + joinedMessages();
            disconnect(u);
            return v;
        }
        writeScript(script, image, u);
        clearOutput();
        op_.scriptPath = script;
        QTimer stopper;
        stopper.setSingleShot(true);
        QObject::connect(&stopper, &QTimer::timeout, [&] {
            v.stoppedBySoak = true;
            app_.stop.request();
        });
        stopper.start(kStopAfterMs);
        app_.selection.pickAndRunScript();
        stopper.stop();
        v.reportedSuccess = !app_.stop.requested() && lastStatus() == "SUCCESS. Reading script file complete";
        disconnect(u);
        unit.waitForLinksToEnd(20000);
        for (const QJsonObject& e : unit.events("image"))
            if (e.value("verdict").toString() == "ok" &&
                e.value("fnv1a64").toString().toStdString() == u.hash &&
                std::size_t(e.value("size").toInteger()) == u.size)
                v.identical = true;
        if (!v.reportedSuccess && u.fault == Fault::None)
            v.note = joinedMessages();
        return v;
    }

private:
    bool connect(const Upload& u, test::UnitProcess& unit) {
        op_.messages.clear();
        if (!u.tcp) {
            app_.discovery.selectPort(1);
            return port_.isOpen();
        }
        for (int i = 0; i < 4; ++i)
            ethernet_.setAddressBox(i, i == 0 ? "127" : i == 3 ? "1" : "0");
        ethernet_.setPortBox(std::to_string(unit.port()));
        app_.ethernet.connectToUnit();
        QElapsedTimer patience;
        patience.start();
        while (!socket_.active() && patience.elapsed() < 10000) {
            clock_.processMessages();
            clock_.sleep(std::chrono::milliseconds(1));
        }
        return socket_.active();
    }
    void disconnect(const Upload& u) {
        if (u.tcp)
            app_.ethernet.disconnect();
        else
            app_.discovery.selectNoPort();
        for (int i = 0; i < 20; ++i) {
            clock_.processMessages();
            clock_.sleep(std::chrono::milliseconds(1));
        }
    }
    static void writeScript(const std::string& path, const std::string& image, const Upload& u) {
        std::ofstream(path, std::ios::trunc)
            << "_LP 1\n_LF " << image << "\n_LA 8000\n_LV S" << u.index + 1 << "\n_LD\n";
    }
    void clearOutput() {
        out_.str({});
        err_.str({});
        op_.messages.clear();
    }
    // The last status line the headless display printed.
    std::string lastStatus() const {
        static const std::string kPrefix = "Status: ";
        std::istringstream lines(err_.str());
        std::string line, last;
        while (std::getline(lines, line))
            if (line.rfind(kPrefix, 0) == 0)
                last = line.substr(kPrefix.size());
        return last;
    }
    std::string joinedMessages() const {
        std::string all;
        for (const std::string& m : op_.messages)
            all += (all.empty() ? "" : " | ") + m;
        return all;
    }

    QtClock clock_;
    QtSerialPort port_{clock_};
    QtClientSocket socket_;
    SoakOperator op_;
    std::ostringstream out_, err_;
    HeadlessTerminal terminal_{out_};
    NoWindowSettings windowSettings_;
    StderrProgress progress_{err_, [this] { return clock_.nowMs(); }};
    HeadlessEthernetDialog ethernet_{err_};
    ViewParts views_;
    LoaderApp app_{{clock_, port_, socket_, op_}, views_, [](int) {}};
    HeadlessDisplay display_{app_.events, err_, err_};
};

std::optional<int> uploadsAsked(int argc, char** argv) {
    if (argc == 1)
        return kDefaultUploads;
    if (argc == 3 && std::string(argv[1]) == "--uploads") {
        const int n = std::atoi(argv[2]);
        if (n > 0)
            return n;
    }
    return std::nullopt;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication qapp(argc, argv);
    const std::optional<int> uploads = uploadsAsked(argc, argv);
    if (!uploads) {
        std::cerr << "usage: soak [--uploads N]   (default " << kDefaultUploads << ")\n";
        return 2;
    }
    QTemporaryDir dir;
    const std::string image = dir.filePath("image.bin").toStdString();
    const std::string script = dir.filePath("soak.sld").toStdString();
    std::mt19937_64 rng(kSeed);
    Tally tally;
    auto soak = std::make_unique<Soak>();

    // Ends the soak with its table when one upload hangs past its Stop.
    std::atomic<std::int64_t> uploadStarted{0};
    std::mutex tallyLock;
    std::thread watchdog([&] {
        for (;;) {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            const std::int64_t started = uploadStarted.load();
            const auto now =
                std::chrono::steady_clock::now().time_since_epoch() / std::chrono::milliseconds(1);
            if (started > 0 && now - started > kHangMs) {
                std::lock_guard lock(tallyLock);
                std::cout << "upload " << tally.uploads + 1 << " hangs: it has not ended " << kHangMs / 1000
                          << " s after it began, although the soak pressed Stop\n";
                tally.print(std::cout);
                std::_Exit(3);
            }
        }
    });
    watchdog.detach();

    QElapsedTimer elapsed;
    elapsed.start();
    tally.fdsAtStart = openFds();
    int faultsSeen[5] = {};
    for (int i = 0; i < *uploads; ++i) {
        Upload u;
        u.index = i;
        u.fault = faultOf(i);
        u.tcp = linkIsTcp(i);
        u.size = std::size_t(rng() % (kMaxImage + 1));
        u.hash = writeRandomImage(image, u.size, rng);
        uploadStarted = std::chrono::steady_clock::now().time_since_epoch() / std::chrono::milliseconds(1);
        const Verdict v = soak->run(u, image, script, faultsSeen[int(u.fault)]++);
        uploadStarted = 0;
        {
            std::lock_guard lock(tallyLock);
            tally.add(u, v);
            if (i + 1 == kRssMark)
                tally.rssAtMark = statusKiB("VmHWM");
        }
        if ((i + 1) % 10 == 0)
            std::cerr << "soak: " << i + 1 << " of " << *uploads << " uploads\n";
    }
    tally.rssAtEnd = statusKiB("VmHWM");
    tally.fdsAtEnd = openFds();
    std::cout << "soak: " << *uploads << " uploads, seed " << kSeed << ", images 0 to " << kMaxImage
              << " bytes, serial at " << kBaud << " baud, " << elapsed.elapsed() / 1000 << " s in all\n";
    tally.print(std::cout);
    return tally.failuresAsSuccess == 0 ? 0 : 1;
}
