#pragma once
// One slot of the station board: its name, port and phase, a bar with the load's rate and
// time left, and the unit's result in large type (green OK, red FAILED with the error code
// and message), readable from two metres. A failed tile reads "failed" with its reason in
// place of the bar, on a red ground inside a thick red border. Sizes follow the font the
// board gives it.

#include "app/station/station_observer.h"

#include <QFrame>

class QLabel;
class QProgressBar;

namespace zarvex {

class StationTile : public QFrame {
    Q_OBJECT

public:
    // With `loop` the tile counts the units of its slot.
    explicit StationTile(bool loop, QWidget* parent = nullptr);

    void showLine(const SlotLine& line);
    // The result in large type: "OK", "FAILED" or empty.
    QString resultText() const;
    // The tile is marked as failed (its ground and border).
    bool markedFailed() const { return failed_; }

    // The width a tile needs at this font: the board lays tiles out in columns of it.
    int columnWidth() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void applyFonts();
    void showPort();
    void markFailed(bool failed);

    bool loop_;
    bool failed_ = false;
    std::string port_;
    QLabel* name_ = nullptr;
    QLabel* units_ = nullptr;
    QLabel* portLabel_ = nullptr;
    QLabel* phase_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QLabel* rate_ = nullptr;
    QLabel* result_ = nullptr;
    QLabel* error_ = nullptr;
};

// "87.3 KB/s, 12 s left", "87.3 KB/s", "" when nothing is loading.
QString loadFiguresText(const SlotLine& line);
// "4 s", "2 min 5 s", "1 h 3 min".
QString durationText(double seconds);

} // namespace zarvex
