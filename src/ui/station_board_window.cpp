/*
 * Shows a station's slots as tiles in a scrolling grid, with done, ok and failed counts, a Stop
 * button and notes, updated through the StationObserver calls. When the number of slots changes,
 * makeTiles rebuilds the tiles, openToShowEveryTile picks the tiles' type scale and the window
 * size, and reflow places the tiles in as many columns as the viewport's width allows. A viewport
 * resize or a font change runs reflow again; columns_ records the current column count so that an
 * unchanged count leaves the grid alone. A resize from the window system marks the size as the
 * operator's, and closing saves that size in QSettings for the next opening.
 */
#include "ui/station_board_window.h"

#include "ui/station_tile.h"

#include <QCloseEvent>
#include <QEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollArea>
#include <QSettings>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace zarvex {

namespace {

// The counts and the Stop button are set at 1.6 times the window's point size.
constexpr double kCountScale = 1.6;
// The tiles' type size, against the window's, tried from the largest down until every tile
// fits the screen; below the smallest the board scrolls instead.
constexpr double kLargestTileScale = 1.0;
// Scales from 1.0 down to 0.5 in steps of 0.05: eleven sizes are tried.
constexpr double kSmallestTileScale = 0.5;
constexpr double kTileScaleStep = 0.05;
// Room left on the screen for the window manager's frame and title bar.
constexpr int kFrameWidth = 16;
// Taken off the height of the screen's available area to leave room for the frame and title bar.
constexpr int kFrameHeight = 48;
constexpr const char* kOkColour = "#1e8e3e";
constexpr const char* kFailedColour = "#d93025";

QLabel* countLabel(const char* name) {
    auto* label = new QLabel;
    label->setObjectName(name);
    return label;
}

QSettings boardSettings() {
    return QSettings("Zarvex", "zarvex");
}

// What the screen leaves free for the window, its frame taken off.
QRect freeRoom(const QWidget& window) {
    // Uses the window's own screen, or else the primary one; with neither, the empty rectangle
    // makes any nonzero size fail fits().
    const QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return {};
    return screen->availableGeometry().adjusted(0, 0, -kFrameWidth, -kFrameHeight);
}

bool fits(const QSize& size, const QRect& room) {
    return size.width() <= room.width() && size.height() <= room.height();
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
    // Each count is followed by a gap of three average character widths.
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
    pools_ = new QLabel;
    pools_->setObjectName("poolWarnings");
    pools_->setWordWrap(true);
    pools_->setVisible(false);
    layout->addWidget(pools_);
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
        // Stop does nothing once the station has ended or when no handler is set.
        if (onStop && !ended_)
            onStop();
    });
    applyFonts();
    showCounts({});
}

void StationBoardWindow::applyFonts() {
    QFont counts = font();
    // A font set in pixels has no point size, so only boldness changes.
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
        // Sets the current scale again so that the tiles follow the window's new font.
        setTileScale(tileScale_); // the tiles follow the window's font at their scale
        // A zero column count makes reflow rebuild the grid even when the number of columns stays
        // the same.
        columns_ = 0;             // and their width follows theirs
        reflow();
    }
}

void StationBoardWindow::showCounts(const StationCounts& counts) {
    done_->setText(QString("Done %1").arg(counts.done));
    ok_->setText(QString("OK %1").arg(counts.ok));
    failed_->setText(QString("Failed %1").arg(counts.failed));
    // OK and Failed are coloured only when their count is above zero.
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
    // Zero forces the next reflow to place the new tiles.
    columns_ = 0;
    // With no slots there is nothing to size, and the window keeps its size.
    if (tiles_.empty())
        return;
    openToShowEveryTile();
    reflow();
}

void StationBoardWindow::setTileScale(double scale) {
    tileScale_ = scale;
    QFont tileFont = font();
    if (tileFont.pointSizeF() > 0)
        tileFont.setPointSizeF(tileFont.pointSizeF() * scale);
    else
        tileFont.setPixelSize(std::max(1, int(std::lround(tileFont.pixelSize() * scale))));
    grid_->setFont(tileFont);
    // Invalidates the layouts so that the size hints sizeFor reads reflect the new font.
    for (StationTile* tile : tiles_)
        if (tile->layout())
            tile->layout()->invalidate();
    gridLayout_->invalidate();
    layout()->invalidate();
}

QSize StationBoardWindow::sizeFor(int columns) const {
    const int count = int(tiles_.size());
    // Rows are rounded up: 7 tiles in 3 columns take 3 rows.
    const int rows = (count + columns - 1) / columns;
    const int spacing = gridLayout_->spacing();
    const QMargins grid = gridLayout_->contentsMargins();
    const QMargins outer = layout()->contentsMargins();
    // Tile 0 stands for every tile's height and width, so at least one tile must exist.
    const int tileHeight = tiles_[0]->sizeHint().height();
    // Everything above the tiles, as the window's layout sums it.
    const int above =
        layout()->sizeHint().height() - scroll_->sizeHint().height() - outer.top() - outer.bottom();
    return {outer.left() + outer.right() + grid.left() + grid.right() + columns * tiles_[0]->columnWidth() +
                (columns - 1) * spacing,
            outer.top() + outer.bottom() + above + grid.top() + grid.bottom() + rows * tileHeight +
                (rows - 1) * spacing};
}

// The largest type at which some number of columns shows every tile within the screen's
// free room; of those, the fewest rows and then the fewest columns.
void StationBoardWindow::openToShowEveryTile() {
    const QRect room = freeRoom(*this);
    const int count = int(tiles_.size());
    int columns = 0;
    // The -1e-9 lets 0.5 be tried despite rounding in the repeated subtraction; the loop ends at
    // the first scale where some column count fits, and the tiles keep that scale.
    for (double scale = kLargestTileScale; scale >= kSmallestTileScale - 1e-9 && columns == 0;
         scale -= kTileScaleStep) {
        setTileScale(scale);
        int fewestRows = count + 1;
        for (int across = 1; across <= count; ++across) {
            const int rows = (count + across - 1) / across;
            // Only a strictly smaller row count replaces the choice, so for each row count the
            // fewest columns win: with 10 tiles, 6 to 9 across all give 2 rows, as 5 do.
            if (rows < fewestRows && fits(sizeFor(across), room)) {
                fewestRows = rows;
                columns = across;
            }
        }
    }
    // Too many for the screen even at the smallest type: as many columns as fit across.
    if (columns == 0)
        for (columns = count; columns > 1 && sizeFor(columns).width() > room.width();)
            --columns;
    chosenSize_ = sizeFor(columns).boundedTo(room.size());
    const QSize remembered = boardSettings().value(kSizeKey).toSize();
    // A remembered size wins over the chosen one, but is cut down to the screen's free room.
    const QSize opened = remembered.isValid() ? remembered.boundedTo(room.size()) : chosenSize_;
    resize(opened);
    chosenSize_ = opened;
    // Centres the window in the free room when it is hidden or its frame lies partly outside.
    if (!isVisible() || !room.contains(frameGeometry()))
        move(room.center() - QPoint(opened.width() / 2, opened.height() / 2));
}

// A size the window system gives the window after the board chose its own is the operator's.
void StationBoardWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Only a spontaneous resize to a size other than chosenSize_ counts as the operator's.
    if (event->spontaneous() && chosenSize_.isValid() && event->size() != chosenSize_)
        operatorSized_ = true;
}

// As many columns as tiles fit across; each row shares the width evenly.
void StationBoardWindow::reflow() {
    if (tiles_.empty())
        return;
    const int spacing = gridLayout_->spacing();
    const QMargins margins = gridLayout_->contentsMargins();
    const int room = scroll_->viewport()->width() - margins.left() - margins.right();
    // For example, 1000 px of room, a spacing of 6 and tiles 240 px wide give 1006 / 246 = 4
    // columns, kept between 1 and the tile count.
    const int across =
        std::clamp((room + spacing) / (tiles_[0]->columnWidth() + spacing), 1, int(tiles_.size()));
    if (across == columns_)
        return;
    for (StationTile* tile : tiles_)
        gridLayout_->removeWidget(tile);
    // Clears the stretch on the old columns so that a smaller count leaves no stretched empty
    // column.
    for (int c = 0; c < gridLayout_->columnCount(); ++c)
        gridLayout_->setColumnStretch(c, 0);
    for (std::size_t i = 0; i < tiles_.size(); ++i)
        gridLayout_->addWidget(tiles_[i], int(i) / across, int(i) % across);
    // Equal stretch shares any extra width evenly among the columns in use.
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
    // Tiles are built again only when the number of slots changes; tile i shows line i.
    if (lines.size() != tiles_.size())
        makeTiles(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i)
        tiles_[i]->showLine(lines[i]);
    showCounts(countsOf(lines));
}

void StationBoardWindow::unitEnded(const SlotLine& /*line*/, const std::string& /*message*/) {
    // The tile shows the unit's end with the next slotsChanged, which follows at once.
}

void StationBoardWindow::poolsLow(const std::vector<PoolWarning>& pools) {
    QStringList lines;
    for (const PoolWarning& pool : pools)
        lines << QString::fromStdString(poolWarningText(pool));
    pools_->setText(lines.join('\n'));
    // An empty list hides the warnings.
    pools_->setVisible(!lines.isEmpty());
}

void StationBoardWindow::stopping(StopStage stage) {
    // The first stage leaves Stop enabled for the second press; any other stage disables it.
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
    // From here on, neither Stop nor closing the window calls the station.
    ended_ = true;
    stop_->setText("Stop");
    stop_->setEnabled(false);
    note_->setText(status == 0 ? "The station has ended: every unit is ok."
                               : "The station has ended: not every unit is ok.");
}

void StationBoardWindow::closeEvent(QCloseEvent* event) {
    // Saves only a size the operator gave, and not while the window is maximised or full screen.
    if (operatorSized_ && !isMaximized() && !isFullScreen())
        boardSettings().setValue(kSizeKey, size());
    // Closing while the station runs calls onClose; the window always accepts the close.
    if (!ended_ && onClose)
        onClose();
    event->accept();
}

} // namespace zarvex
