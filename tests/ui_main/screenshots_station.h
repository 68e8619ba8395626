#pragma once
// The station board's picture for the README, rendered like the other windows'.

#include <QDir>

namespace zarvex::test {

// Writes station_board.png into `folder`: a board of six units in mixed phases.
bool renderStationBoard(const QDir& folder);

} // namespace zarvex::test
