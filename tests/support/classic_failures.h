#pragma once
// The classic flow's failure paths as one table, run by the automatic mode's tests and by
// the window's: each case is a script against a unit in loader mode on COM1, a fault put in
// its way, and what must follow: the messages the operator sees, what the unit received
// and whether the script went on to its last line (`_SC "GOES_ON"`), with the status line's
// last word. `zarvex run` stops at the first failure; these runs must not.

#include "events/events.h"
#include "support/fake_links.h"
#include "unit_model.h"

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace zarvex::test {

inline constexpr const char* kClassicSuccess = "SUCCESS. Reading script file complete";
inline constexpr const char* kClassicTerminated = "Script file reading terminated by user/error(s).";
inline constexpr const char* kGoesOn = "GOES_ON";

// What a case reaches of its rig while the script runs.
struct ClassicStage {
    ClassicStage(FakeSerialPort& port, std::string image, std::string imageBytes)
        : port(port), image(std::move(image)), imageBytes(std::move(imageBytes)) {}

    FakeSerialPort& port;
    std::string image;                  // the image file's path
    std::string imageBytes;             // what it holds
    bool mute = false;                  // the unit's answers are lost
    bool muteAfterImage = false;        // and so they are, once an image has arrived
    std::function<void()> duringUpload; // once, when the first image block reaches the unit

    void removeImage() const { std::remove(image.c_str()); }
    void restoreImage() const { std::ofstream(image, std::ios::binary) << imageBytes; }
};

struct ClassicCase {
    const char* name;
    // The script, given the image file's path.
    std::function<std::string(const std::string& image)> script;
    // Called as each command line is published, before it runs.
    std::function<void(ClassicStage&, const std::string& line)> onLine;
    // The messages, in order, given the image file's path.
    std::function<std::vector<std::string>(const std::string& image)> messages;
    const char* header; // the version the load header ended with; empty: no header reached the unit
    bool imageWhole;    // an image arrived whole and checked
    bool goesOn;        // GOES_ON reached the unit
    const char* status;
};

inline std::string classicLoad(const std::string& file, const char* version = "1.0") {
    return "_LF " + file + "\n_LA 8000\n_LV " + version + "\n_LD\n_SC \"GOES_ON\"\n";
}

inline const std::vector<ClassicCase>& classicFailureCases() {
    static const std::vector<ClassicCase> cases = {
        {"missing image", [](const std::string& image) { return classicLoad(image + ".missing"); }, nullptr,
         [](const std::string& image) {
             return std::vector<std::string>{"Error! Unable to open file " + image +
                                                 ".missing. Cannot upload file.",
                                             "Error opening " + image + ".missing.\r"};
         },
         "", false, true, kClassicSuccess},
        {"image gone before its checksum", [](const std::string& image) { return classicLoad(image); },
         [](ClassicStage& stage, const std::string& line) {
             if (line.starts_with("_LA"))
                 stage.removeImage();
         },
         [](const std::string& image) {
             return std::vector<std::string>{"Error opening file " + image + ". Unable to get file checksum",
                                             "Error opening " + image + ".\r"};
         },
         "", false, true, kClassicSuccess},
        {"image away while its date is taken",
         [](const std::string& image) { return classicLoad(image, "date"); },
         [](ClassicStage& stage, const std::string& line) {
             if (line.starts_with("_LV"))
                 stage.removeImage();
             if (line.starts_with("_LD"))
                 stage.restoreImage();
         },
         [](const std::string& image) { return std::vector<std::string>{"Error opening file " + image}; },
         "DATE", true, true, kClassicSuccess},
        {"query without an answer",
         [](const std::string&) { return std::string("_QC \"VER\"\n_SC \"GOES_ON\"\n"); },
         [](ClassicStage& stage, const std::string& line) { stage.mute = line.starts_with("_QC"); },
         [](const std::string&) {
             return std::vector<std::string>{"Error! No response detected with _QC command"};
         },
         "", false, true, kClassicSuccess},
        {"link drops during the image", [](const std::string& image) { return classicLoad(image); },
         [](ClassicStage& stage, const std::string& line) {
             if (line.starts_with("_LD"))
                 stage.duringUpload = [&stage] { stage.port.deviceGoesAway(1); };
         },
         [](const std::string& image) {
             return std::vector<std::string>{"Error! Serial port lost during upload.",
                                             "Upload cancelled/incomplete!!! Upload for " + image +
                                                 " section was incomplete."};
         },
         "1.0", false, false, kClassicTerminated},
        {"no prompt after the image", [](const std::string& image) { return classicLoad(image); },
         [](ClassicStage& stage, const std::string& line) { stage.muteAfterImage = line.starts_with("_LD"); },
         [](const std::string&) {
             return std::vector<std::string>{
                 "Error! Unable to receive prompt after upload. Upload unsuccessful. Exiting script."};
         },
         "1.0", true, false, kClassicTerminated},
    };
    return cases;
}

// The unit behind COM1 as a case sees it: answers lost while muted, or once an image has
// arrived when asked, and the upload's hook at its first block.
inline Peer classicPeer(unit::UnitModel& unit, ClassicStage& stage, std::function<bool()> uploading) {
    return [&unit, &stage, uploading = std::move(uploading)](std::string_view bytes) {
        if (uploading() && stage.duringUpload)
            std::exchange(stage.duringUpload, nullptr)();
        const std::size_t imagesBefore = unit.images().size();
        std::string answer = unit.receive(bytes);
        if (stage.muteAfterImage && unit.images().size() > imagesBefore)
            stage.mute = true;
        if (stage.mute)
            answer.clear();
        return answer;
    };
}

// What the unit received, as the cases judge it.
struct ClassicReceived {
    std::string header; // the version the load header ended with
    bool imageWhole = false;
    bool goesOn = false;
};

inline ClassicReceived classicReceived(const unit::UnitModel& unit) {
    ClassicReceived r;
    for (const unit::ImageRecord& image : unit.images())
        r.imageWhole = r.imageWhole || image.verdict == unit::Verdict::Ok;
    for (const unit::CommandLine& line : unit.lines()) {
        r.goesOn = r.goesOn || line.text == kGoesOn;
        if (line.text.starts_with("LF 8000 "))
            r.header = line.text.substr(line.text.rfind(' ') + 1);
    }
    return r;
}

// The last status that is not the single blank that clears the line.
inline std::string lastStatus(const std::vector<std::string>& statuses) {
    for (auto it = statuses.rbegin(); it != statuses.rend(); ++it)
        if (*it != " ")
            return *it;
    return {};
}

} // namespace zarvex::test
