#pragma once
// The progress window's logic: it shows the facts of the image going out and steps its
// bar block by block; its Cancel asks the run to stop.

#include "platform/waiter.h"
#include "upload/image_record.h"

#include <cstdint>

namespace zarvex {

// The progress window's display; the headless run prints instead.
class ProgressDisplay {
public:
    virtual ~ProgressDisplay() = default;
    virtual void showFacts(const ImageRecord& image, int maximum) = 0;
    virtual void step() = 0;
    virtual void resetAndHide() = 0;
    virtual bool isVisible() const = 0;
};

class Progress {
public:
    Progress(Waiter& wait, ProgressDisplay& display) : wait_(wait), display_(display) {}

    void show(std::int32_t blocks, const ImageRecord& image) {
        display_.showFacts(image, blocks > 0 ? blocks : 1);
        wait_.pump();
    }
    void step() { display_.step(); }
    void hide() {
        display_.resetAndHide();
        wait_.pump();
    }
    void cancel() { wait_.stopToken().request(); }

private:
    Waiter& wait_;
    ProgressDisplay& display_;
};

} // namespace zarvex
