#pragma once
// The station's board in a window (`zarvex station ... --window`): a tile per slot in a grid
// that reflows with the window's width, the counts of units done, ok and failed at the top,
// and Stop: the first press lets the units in progress finish and starts no more, the
// second stops them all. Closing the window is Stop pressed twice. It is a StationObserver:
// the station's state reaches it as typed values, never as text.

#include "app/station/station_observer.h"

#include <QWidget>

#include <functional>
#include <vector>

class QGridLayout;
class QLabel;
class QPushButton;
class QScrollArea;

namespace zarvex {

class StationTile;

class StationBoardWindow : public QWidget, public StationObserver {
    Q_OBJECT

public:
    explicit StationBoardWindow(bool loop, QWidget* parent = nullptr);

    // Called for each press of Stop while the station runs.
    std::function<void()> onStop;
    // Called when the window is closed while the station runs: every unit is stopped.
    std::function<void()> onClose;

    void started() override;
    void slotsChanged(const std::vector<SlotLine>& lines) override;
    void unitEnded(const SlotLine& line, const std::string& message) override;
    void stopping(StopStage stage) override;
    void ended(int status) override;

    const std::vector<StationTile*>& tiles() const { return tiles_; }
    int columns() const { return columns_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void makeTiles(std::size_t count);
    void reflow();
    void applyFonts();
    void showCounts(const StationCounts& counts);

    bool loop_;
    bool ended_ = false;
    QLabel* done_ = nullptr;
    QLabel* ok_ = nullptr;
    QLabel* failed_ = nullptr;
    QLabel* note_ = nullptr;
    QPushButton* stop_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* grid_ = nullptr;
    QGridLayout* gridLayout_ = nullptr;
    std::vector<StationTile*> tiles_;
    int columns_ = 0;
};

} // namespace zarvex
