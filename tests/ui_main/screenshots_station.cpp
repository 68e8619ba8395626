/*
 * Renders a StationBoardWindow over six made-up slots in mixed phases and saves it as
 * station_board.png. The helpers build each SlotLine in layers: unitAt sets slot, port and phase,
 * and ended or loading add an end result or upload progress to a copy. The board gets started(),
 * then a list where A and F still await the prompt at 100 percent, then the final list, so it has
 * watched those two finish; after the resize the final list is sent once more.
 */
#include "screenshots_station.h"

#include "ui/station_board_window.h"
#include "ui/station_tile.h"

#include <QApplication>
#include <QPixmap>

#include <iostream>

namespace zarvex::test {

namespace {

SlotLine unitAt(const char* slot, const char* port, SlotPhase phase) {
    SlotLine line;
    line.slot = slot;
    line.port = port;
    line.phase = phase;
    // running relies on the enum's order: every phase from Probing through AwaitingPrompt counts
    // as running.
    line.running = phase >= SlotPhase::Probing && phase <= SlotPhase::AwaitingPrompt;
    return line;
}

SlotLine ended(SlotLine line, const char* result, const char* unitId) {
    line.result = result;
    line.unitId = unitId;
    line.units = 1;
    // Any result other than exactly "ok" counts as one failed unit.
    line.failed = std::string(result) == "ok" ? 0 : 1;
    line.percent = 100;
    return line;
}

SlotLine loading(SlotLine line, int percent, double bytesPerSecond) {
    line.percent = percent;
    line.bytesTotal = 262144;
    // Integer arithmetic: 63 percent of 262144 gives 16515072 / 100 = 165150 bytes.
    line.bytesSent = line.bytesTotal * percent / 100;
    line.bytesPerSecond = bytesPerSecond;
    return line;
}

} // namespace

bool renderStationBoard(const QDir& folder) {
    SlotLine failed = ended(unitAt("B", "/dev/ttyUSB1", SlotPhase::Done), "failed", "SN-0042");
    failed.errorCode = "reply-timeout";
    failed.message = "load.sld:3: no reply to VER within 2000 ms";
    const std::vector<SlotLine> six = {
        ended(unitAt("A", "/dev/ttyUSB0", SlotPhase::Done), "ok", "SN-0041"),
        failed,
        loading(unitAt("C", "/dev/ttyUSB2", SlotPhase::Loading), 63, 11200),
        unitAt("D", "rfc2217://rack3.lab:3333", SlotPhase::Waiting),
        loading(unitAt("E", "tcp://10.0.0.7:23", SlotPhase::Loading), 12, 86300),
        ended(unitAt("F", "/dev/ttyUSB3", SlotPhase::Done), "ok", "SN-0044"),
    };
    // A and F were seen at the end of their loads, as a board that watched them would have.
    std::vector<SlotLine> before = six;
    // Indices 0 and 5 are slots A and F.
    for (const std::size_t i : {0, 5})
        before[i] =
            loading(unitAt(six[i].slot.c_str(), six[i].port.c_str(), SlotPhase::AwaitingPrompt), 100, 0);
    StationBoardWindow board(false);
    board.started();
    board.slotsChanged(before);
    board.slotsChanged(six);
    board.resize(board.tiles()[0]->columnWidth() * 3 + 60, board.height());
    QApplication::processEvents();
    board.slotsChanged(six); // the ports are cut to the tiles' final width
    board.repaint();
    QApplication::processEvents();
    const QString path = folder.filePath("station_board.png");
    if (board.grab().save(path))
        return true;
    std::cerr << "cannot write " << path.toStdString() << "\n";
    return false;
}

} // namespace zarvex::test
