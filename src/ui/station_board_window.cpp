#include "ui/station_board_window.h"

#include "ui/station_tile.h"

#include <QCloseEvent>
#include <QEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace zarvex {

namespace {

constexpr double kCountScale = 1.6;
constexpr int kFirstColumns = 3; // the window opens this many tiles wide, at most
constexpr const char* kOkColour = "#1e8e3e";
constexpr const char* kFailedColour = "#d93025";

QLabel* countLabel(const char* name) {
    auto* label = new QLabel;
    label->setObjectName(name);
    return label;
}

} // namespace

StationBoardWindow::StationBoardWindow(bool loop, QWidget* parent) : QWidget(parent), loop_(loop) {
    setObjectName("stationBoard");
    setWindowTitle("Zarvex station");
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    done_ = countLabel("doneCount");
    ok_ = countLabel("okCount");
    failed_ = countLabel("failedCount");
    for (QLabel* label : {done_, ok_, failed_}) {
        top->addWidget(label);
        top->addSpacing(QFontMetrics(font()).averageCharWidth() * 3);
    }
    top->addStretch(1);
    stop_ = new QPushButton("Stop");
    stop_->setObjectName("stopButton");
    stop_->setToolTip("First press: the units in progress finish and no new one starts. "
                      "Second press: every unit is stopped now.");
    top->addWidget(stop_);
    layout->addLayout(top);
    note_ = new QLabel;
    note_->setObjectName("stationNote");
    note_->setWordWrap(true);
    layout->addWidget(note_);
    scroll_ = new QScrollArea;
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    grid_ = new QWidget;
    gridLayout_ = new QGridLayout(grid_);
    gridLayout_->setAlignment(Qt::AlignTop);
    scroll_->setWidget(grid_);
    layout->addWidget(scroll_, 1);
    scroll_->viewport()->installEventFilter(this);
    connect(stop_, &QPushButton::clicked, this, [this] {
        if (onStop && !ended_)
            onStop();
    });
    applyFonts();
    showCounts({});
}

void StationBoardWindow::applyFonts() {
    QFont counts = font();
    if (counts.pointSizeF() > 0)
        counts.setPointSizeF(counts.pointSizeF() * kCountScale);
    counts.setBold(true);
    for (QLabel* label : {done_, ok_, failed_})
        label->setFont(counts);
    stop_->setFont(counts);
}

void StationBoardWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        applyFonts();
        columns_ = 0; // the tiles' width follows the font
        reflow();
    }
}

void StationBoardWindow::showCounts(const StationCounts& counts) {
    done_->setText(QString("Done %1").arg(counts.done));
    ok_->setText(QString("OK %1").arg(counts.ok));
    failed_->setText(QString("Failed %1").arg(counts.failed));
    ok_->setStyleSheet(counts.ok > 0 ? QString("color: %1").arg(kOkColour) : QString());
    failed_->setStyleSheet(counts.failed > 0 ? QString("color: %1").arg(kFailedColour) : QString());
}

void StationBoardWindow::started() {
    show();
}

void StationBoardWindow::makeTiles(std::size_t count) {
    for (StationTile* tile : tiles_)
        delete tile;
    tiles_.clear();
    for (std::size_t i = 0; i < count; ++i)
        tiles_.push_back(new StationTile(loop_, grid_));
    columns_ = 0;
    if (tiles_.empty())
        return;
    // Opens wide enough for a few tiles side by side, within the screen.
    const int across = std::min<int>(int(count), kFirstColumns);
    const int down = (int(count) + across - 1) / across;
    const int spacing = gridLayout_->spacing();
    QSize wanted(across * (tiles_[0]->columnWidth() + spacing) + 4 * spacing,
                 sizeHint().height() + down * (tiles_[0]->sizeHint().height() + spacing));
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        wanted = wanted.boundedTo(screen->availableSize() * 9 / 10);
    resize(wanted.expandedTo(size()));
    reflow();
}

// As many columns as tiles fit across; each row shares the width evenly.
void StationBoardWindow::reflow() {
    if (tiles_.empty())
        return;
    const int spacing = gridLayout_->spacing();
    const QMargins margins = gridLayout_->contentsMargins();
    const int room = scroll_->viewport()->width() - margins.left() - margins.right();
    const int across =
        std::clamp((room + spacing) / (tiles_[0]->columnWidth() + spacing), 1, int(tiles_.size()));
    if (across == columns_)
        return;
    for (StationTile* tile : tiles_)
        gridLayout_->removeWidget(tile);
    for (int c = 0; c < gridLayout_->columnCount(); ++c)
        gridLayout_->setColumnStretch(c, 0);
    for (std::size_t i = 0; i < tiles_.size(); ++i)
        gridLayout_->addWidget(tiles_[i], int(i) / across, int(i) % across);
    for (int c = 0; c < across; ++c)
        gridLayout_->setColumnStretch(c, 1);
    columns_ = across;
}

// The tiles reflow whenever the room for them changes: the window's size, a scroll bar.
bool StationBoardWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == scroll_->viewport() && event->type() == QEvent::Resize)
        reflow();
    return QWidget::eventFilter(watched, event);
}

void StationBoardWindow::slotsChanged(const std::vector<SlotLine>& lines) {
    if (lines.size() != tiles_.size())
        makeTiles(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i)
        tiles_[i]->showLine(lines[i]);
    showCounts(countsOf(lines));
}

void StationBoardWindow::unitEnded(const SlotLine& /*line*/, const std::string& /*message*/) {
    // The tile shows the unit's end with the next slotsChanged, which follows at once.
}

void StationBoardWindow::stopping(StopStage stage) {
    if (stage == StopStage::Finishing) {
        stop_->setText("Stop all now");
        note_->setText("Stopping: the units in progress finish, no new one starts. "
                       "Press Stop again to stop them all.");
        return;
    }
    stop_->setText("Stopping");
    stop_->setEnabled(false);
    note_->setText("Stopping every unit now.");
}

void StationBoardWindow::ended(int status) {
    ended_ = true;
    stop_->setText("Stop");
    stop_->setEnabled(false);
    note_->setText(status == 0 ? "The station has ended: every unit is ok."
                               : "The station has ended: not every unit is ok.");
}

void StationBoardWindow::closeEvent(QCloseEvent* event) {
    if (!ended_ && onClose)
        onClose();
    event->accept();
}

} // namespace zarvex
