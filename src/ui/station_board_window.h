#pragma once
// The station's board in a window (`zarvex station ... --window`): a tile per slot in a grid
// that reflows with the window's width, the counts of units done, ok and failed at the top,
// and Stop: the first press lets the units in progress finish and starts no more, the
// second stops them all. Closing the window is Stop pressed twice. It is a StationObserver:
// the station's state reaches it as typed values, never as text.
//
// It opens showing every tile whole on its screen: the columns and the tiles' type size
// are chosen from the number of slots and the room the screen leaves free. A size the
// operator gives the window is remembered (QSettings) and used the next time instead.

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
    void poolsLow(const std::vector<PoolWarning>& pools) override;
    void ended(int status) override;

    const std::vector<StationTile*>& tiles() const { return tiles_; }
    int columns() const { return columns_; }
    // The tiles' type size against the window's own: below 1 when many slots share a screen.
    double tileScale() const { return tileScale_; }

    // The settings key of the remembered size.
    static constexpr const char* kSizeKey = "stationBoard/size";

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void makeTiles(std::size_t count);
    // Opens at the size that shows every tile, or at the one the operator gave it before.
    void openToShowEveryTile();
    // The window's size that shows `columns` columns of tiles at their present type size.
    QSize sizeFor(int columns) const;
    void setTileScale(double scale);
    void reflow();
    void applyFonts();
    void showCounts(const StationCounts& counts);

    bool loop_;
    bool ended_ = false;
    QLabel* done_ = nullptr;
    QLabel* ok_ = nullptr;
    QLabel* failed_ = nullptr;
    QLabel* note_ = nullptr;
    QLabel* pools_ = nullptr; // the unit-data pools below their warning level
    QPushButton* stop_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* grid_ = nullptr;
    QGridLayout* gridLayout_ = nullptr;
    std::vector<StationTile*> tiles_;
    int columns_ = 0;
    double tileScale_ = 1.0;
    QSize chosenSize_;           // the size the board gave itself
    bool operatorSized_ = false; // the operator has resized the window since
};

} // namespace zarvex
