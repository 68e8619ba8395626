#pragma once
// A scripted operator and recording windows for tests without a display; the windows are
// set by the real presenter from the loader's events.

#include "app/loader/link_views.h"
#include "app/settings/window_settings.h"
#include "platform/operator.h"
#include "ui/presented_views.h"
#include "upload/progress.h"

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zarvex::test {

// OK/Cancel and Yes/No questions draw from the same `answers` queue, in the order they are asked.
class ScriptedOperator : public Operator {
public:
    std::vector<std::string> messages;            // every message box text, in order
    std::vector<std::string> questions;           // "title|text" of every question
    std::deque<bool> answers;                     // next OK/Cancel or Yes/No answers; Cancel/No when empty
    std::deque<std::optional<std::string>> files; // next open-dialog results
    std::vector<std::string> dialogDirs;
    std::optional<FontChoice> font;
    std::function<void(const std::string&)> onMessage; // runs while the "box" is open

    // The text is already in `messages` when onMessage runs, and whatever the hook triggers
    // finishes before showMessage returns.
    void showMessage(const std::string& text) override {
        messages.push_back(text);
        if (onMessage)
            onMessage(text);
    }
    bool askOkCancel(const std::string& title, const std::string& text) override { return ask(title, text); }
    bool askYesNo(const std::string& title, const std::string& text) override { return ask(title, text); }
    // The directory is recorded even when no file is queued, and the filter argument is ignored. A
    // queued nullopt gives the same result as an empty queue.
    std::optional<std::string> chooseOpenFile(const std::string& dir, const std::string&) override {
        dialogDirs.push_back(dir);
        if (files.empty())
            return std::nullopt;
        auto f = files.front();
        files.pop_front();
        return f;
    }
    // The current choice passed in is ignored; the answer is always the preset `font`, or nullopt
    // when none is set.
    std::optional<FontChoice> chooseFont(const FontChoice&) override { return font; }

private:
    // The question is recorded before an answer is taken, so questions asked after `answers` ran
    // out still count.
    bool ask(const std::string& title, const std::string& text) {
        questions.push_back(title + "|" + text);
        if (answers.empty())
            return false;
        const bool a = answers.front();
        answers.pop_front();
        return a;
    }
};

// The main window without a window: what the presenters set (the terminal: what the
// loader shows of the TCP link) and what the settings set, each kept in a field.
class RecordingView : public MainWindowView, public Terminal, public WindowSettings {
public:
    // `statuses` keeps every status, including the single blank that clears the line; `status`
    // keeps only the latest.
    std::vector<std::string> statuses;
    std::string status;
    bool buttons = true;
    // Counts calls, not changes of value, so setting the same state twice counts twice.
    int buttonChanges = 0;
    std::string terminal;
    int terminalClears = 0;
    bool terminalEnabled = true;
    bool configVisible = true, ethernetVisible = true;
    bool configEnabled = true, ethernetEnabled = true, connectEntry = true, ethernetChecked = false;
    std::string comLabel = "None", baudLabel = "38400";
    bool comCheckEnabled = true, lights = false, busy = false, windowEnabled = true, hidden = false;
    bool terminalVisible = true;
    int background = 0, textColor = 0;
    std::string dialogDir = "..";

    // MainWindowView
    void showStatus(const std::string& text) override {
        status = text;
        statuses.push_back(text);
    }
    void setScriptButtonsEnabled(bool on) override {
        buttons = on;
        ++buttonChanges;
    }
    void setConfigMenuVisible(bool on) override { configVisible = on; }
    void setEthernetMenuVisible(bool on) override { ethernetVisible = on; }
    void setConfigMenuEnabled(bool on) override { configEnabled = on; }
    void setEthernetMenuEnabled(bool on) override { ethernetEnabled = on; }
    void setConnectEntryEnabled(bool on) override { connectEntry = on; }
    void setEthernetChecked(bool on) override { ethernetChecked = on; }
    void setComNumberLabel(const std::string& text) override { comLabel = text; }
    void setComBaudLabel(const std::string& text) override { baudLabel = text; }
    void setUsePortEnabled(bool on) override { comCheckEnabled = on; }
    void setLightsMonitoring(bool on) override { lights = on; }
    void setBusyCursor(bool b) override { busy = b; }
    void setWindowEnabled(bool on) override { windowEnabled = on; }
    void hideWindow() override { hidden = true; }

    // Terminal
    void write(std::string_view bytes) override { terminal.append(bytes); }
    // Empties the recorded text and counts the call, so a test can tell a cleared terminal from
    // one that was never written.
    void clear() override {
        terminal.clear();
        ++terminalClears;
    }
    void setEnabled(bool on) override { terminalEnabled = on; }
    void focus() override {}

    // WindowSettings
    void toggleTerminalVisible() override { terminalVisible = !terminalVisible; }
    void setTerminalBackground(int item) override { background = item; }
    void setTerminalTextColor(int item) override { textColor = item; }
    void setScriptDialogDir(const std::string& dir) override { dialogDir = dir; }
};

// step has no bound against `maximum`. resetAndHide records the position before zeroing it, so
// positionsAtHide holds the number of steps each showing of the bar received.
class RecordingProgress : public ProgressDisplay {
public:
    bool visible = false;
    int maximum = 0, position = 0, shows = 0;
    std::vector<int> positionsAtHide;
    ImageRecord shown;
    // Showing does not reset position, so steps taken after the last reset carry into this
    // showing; `shows` counts the calls.
    void showFacts(const ImageRecord& image, int max) override {
        visible = true;
        maximum = max;
        shown = image;
        ++shows;
    }
    void step() override { ++position; }
    void resetAndHide() override {
        positionsAtHide.push_back(position);
        position = 0;
        visible = false;
    }
    bool isVisible() const override { return visible; }
};

class RecordingInfo : public PortCheckView {
public:
    std::vector<std::string> notices;
    bool visible = false;
    // Notices accumulate and hideNotice keeps them, so the list covers the whole test.
    void showNotice(const std::string& text) override {
        notices.push_back(text);
        visible = true;
    }
    void hideNotice() override { visible = false; }
};

class RecordingEthernetDialog : public EthernetDialogView {
public:
    std::string boxes[4] = {"127", "0", "0", "1"};
    std::string portText = "3000";
    bool controlsEnabled = true, visible = false;
    std::string dialogStatus;
    int portFocus = 0;
    // Masking with & 3 maps any index into 0..3: 5 reads box 1 and -1 reads box 3.
    std::string addressBox(int i) const override { return boxes[i & 3]; }
    void setAddressBox(int i, const std::string& t) override { boxes[i & 3] = t; }
    std::string portBox() const override { return portText; }
    void setPortBox(const std::string& t) override { portText = t; }
    void setControlsEnabled(bool on) override { controlsEnabled = on; }
    // Port-box focus is counted, while focusAddressBox records nothing.
    void focusPortBox() override { ++portFocus; }
    void focusAddressBox(int) override {}
    bool isDialogVisible() const override { return visible; }
    void showDialog() override { visible = true; }
    void hideDialog() override { visible = false; }
    void setDialogStatus(const std::string& t) override { dialogStatus = t; }
};

} // namespace zarvex::test
