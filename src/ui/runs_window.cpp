/*
 * Lists the recorded runs of a root folder in a tree with one row per run, and lets the operator
 * filter them, open a run's folder and view its transcript. Each row stores its index into runs_
 * under Qt::UserRole in the Time column, and runOf maps a row back through that index, so runs_
 * must not change without a refill. reload reads the folder and fill rebuilds every row;
 * applyFilters then hides rows and updates the count note and the buttons. The window reloads each
 * time it is shown. The transcript view is created on first use, reused after that, and placed
 * over this window on its screen.
 */
#include "ui/runs_window.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QFile>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace zarvex {

namespace {

// The enumerators are the tree's column numbers; Columns is the count, 6.
enum Column { Time, Script, Port, Result, Loads, Duration, Columns };

// The results the filter offers, in the order of the exit statuses, then what is not a record.
// A run under way (or one whose program died, until an import settles it) is `running`.
const char* const kResults[] = {"ok",          "failed",  "usage",   "no-unit",   "link-lost",
                                "interrupted", "refused", "running", "no record", "unreadable"};

QString loadsText(const RecordedRun& run) {
    // Rows without a record leave Loads and Duration blank.
    if (run.state != RecordedRun::State::Recorded)
        return {};
    // 3 of 3 shows "3"; 2 of 3 shows "2 of 3 ok".
    if (run.loadsOk == run.loads)
        return QString::number(run.loads);
    return QString("%1 of %2 ok").arg(run.loadsOk).arg(run.loads);
}

QString durationText(const RecordedRun& run) {
    if (run.state != RecordedRun::State::Recorded)
        return {};
    // One decimal place: 12.34 shows as "12.3 s".
    return QString::number(run.durationS, 'f', 1) + " s";
}

QColor resultColour(const RecordedRun& run) {
    // Grey for rows without a record, green for ok, dark red for any other result.
    if (run.state != RecordedRun::State::Recorded)
        return QColor(128, 128, 128);
    return run.result == "ok" ? QColor(0, 128, 0) : QColor(176, 0, 0);
}

} // namespace

RunsWindow::RunsWindow(std::string root, QWidget* parent)
    : QWidget(parent, Qt::Window), root_(std::move(root)) {
    setObjectName("runsWindow");
    setWindowTitle(kTitle);
    // The opener's return value decides whether openSelectedFolder shows its failure note.
    openFolder = [](const QString& folder) { return QDesktopServices::openUrl(QUrl::fromLocalFile(folder)); };
    buildControls();
    resize(820, 460);
}

void RunsWindow::buildControls() {
    auto* layout = new QVBoxLayout(this);

    auto* filters = new QHBoxLayout;
    filters->addWidget(new QLabel("Result:", this));
    resultFilter_ = new QComboBox(this);
    resultFilter_->setObjectName("resultFilter");
    // Index 0 is the no-filter entry; applyFilters treats index 0 or below as no result filter.
    resultFilter_->addItem(kAllResults);
    for (const char* result : kResults)
        resultFilter_->addItem(result);
    filters->addWidget(resultFilter_);
    filters->addSpacing(12);
    filters->addWidget(new QLabel("Script:", this));
    scriptFilter_ = new QLineEdit(this);
    scriptFilter_->setObjectName("scriptFilter");
    scriptFilter_->setPlaceholderText("part of the script's name");
    scriptFilter_->setClearButtonEnabled(true);
    filters->addWidget(scriptFilter_, 1);
    auto* refresh = new QPushButton("Refresh", this);
    refresh->setObjectName("refreshButton");
    filters->addWidget(refresh);
    layout->addLayout(filters);

    list_ = new QTreeWidget(this);
    list_->setObjectName("runsList");
    list_->setRootIsDecorated(false);
    list_->setAlternatingRowColors(true);
    list_->setUniformRowHeights(true);
    list_->setColumnCount(Columns);
    list_->setHeaderLabels({"Time", "Script", "Port", "Result", "Loads", "Duration"});
    list_->header()->setStretchLastSection(false);
    // Only Script stretches; fill sizes the other columns to their contents.
    list_->header()->setSectionResizeMode(Script, QHeaderView::Stretch);
    layout->addWidget(list_, 1);

    auto* bottom = new QHBoxLayout;
    note_ = new QLabel(this);
    note_->setObjectName("runsNote");
    bottom->addWidget(note_, 1);
    // A red note under the buttons, hidden until opening a folder fails, selectable so the path
    // can be copied.
    action_ = new QLabel(this);
    action_->setObjectName("runsActionNote");
    action_->setStyleSheet("color: #b00000");
    action_->setWordWrap(true);
    action_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    transcriptButton_ = new QPushButton("Show transcript", this);
    transcriptButton_->setObjectName("transcriptButton");
    bottom->addWidget(transcriptButton_);
    openFolderButton_ = new QPushButton("Open folder", this);
    openFolderButton_->setObjectName("openFolderButton");
    bottom->addWidget(openFolderButton_);
    layout->addLayout(bottom);
    layout->addWidget(action_);
    action_->hide();

    connect(refresh, &QPushButton::clicked, this, &RunsWindow::reload);
    // Filters apply on every change of selection or text.
    connect(resultFilter_, &QComboBox::currentIndexChanged, this, &RunsWindow::applyFilters);
    connect(scriptFilter_, &QLineEdit::textChanged, this, &RunsWindow::applyFilters);
    connect(list_, &QTreeWidget::itemSelectionChanged, this, &RunsWindow::updateButtons);
    connect(list_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        if (const RecordedRun* run = runOf(item))
            showTranscript(*run);
    });
    connect(transcriptButton_, &QPushButton::clicked, this, [this] {
        if (const RecordedRun* run = selectedRun())
            showTranscript(*run);
    });
    connect(openFolderButton_, &QPushButton::clicked, this, &RunsWindow::openSelectedFolder);
    // With no rows yet, this disables both buttons.
    updateButtons();
}

void RunsWindow::showEvent(QShowEvent* event) {
    reload(); // what ran since it was last open
    QWidget::showEvent(event);
}

void RunsWindow::reload() {
    // Replaces runs_ whole; the rows' stored indices match it again only after fill().
    runs_ = readRecordedRuns(root_);
    fill();
}

void RunsWindow::fill() {
    list_->clear();
    // unreadable_ is counted again from zero on each fill and covers all rows, shown or not.
    unreadable_ = 0;
    for (std::size_t i = 0; i < runs_.size(); ++i) {
        const RecordedRun& run = runs_[i];
        auto* row = new QTreeWidgetItem(list_);
        // The row keeps its index, not a pointer; runOf checks it against runs_.size().
        row->setData(Time, Qt::UserRole, qulonglong(i));
        row->setText(Time, run.started.toLocalTime().toString("yyyy-MM-dd HH:mm:ss"));
        row->setText(Script, QString::fromStdString(run.script));
        // Falls back to the run's folder when the script path is empty.
        row->setToolTip(Script, QString::fromStdString(run.scriptPath.empty() ? run.folder : run.scriptPath));
        row->setText(Port, QString::fromStdString(run.port));
        row->setText(Result, QString::fromStdString(resultText(run)));
        row->setForeground(Result, resultColour(run));
        row->setText(Loads, loadsText(run));
        row->setText(Duration, durationText(run));
        // Any state but Recorded counts as unreadable, and its problem text becomes the tooltip of
        // every cell, replacing the Script tooltip set above.
        if (run.state != RecordedRun::State::Recorded) {
            ++unreadable_;
            for (int c = 0; c < Columns; ++c)
                row->setToolTip(c, QString::fromStdString(run.problem));
        }
    }
    // Script is left out because it stretches.
    for (int c : {Time, Port, Result, Loads, Duration})
        list_->resizeColumnToContents(c);
    // Applies the current filters again, so a reload keeps the operator's choices.
    applyFilters();
}

// "6 run(s) in ROOT" with every row on view; under a filter, how many of them are shown.
void RunsWindow::showCount() {
    const std::size_t shown = shownRuns().size();
    const QString root = QString::fromStdString(root_);
    // Six runs with two of them hidden give "4 of 6 run(s) shown, in ROOT".
    QString note = shown == runs_.size()
                       ? QString("%1 run(s) in %2").arg(runs_.size()).arg(root)
                       : QString("%1 of %2 run(s) shown, in %3").arg(shown).arg(runs_.size()).arg(root);
    if (unreadable_ > 0)
        note += QString("; %1 without a readable record").arg(unreadable_);
    note_->setText(note);
}

void RunsWindow::openSelectedFolder() {
    const RecordedRun* run = selectedRun();
    // No visible selection, or openFolder unset: nothing happens.
    if (!run || !openFolder)
        return;
    const QString folder = QString::fromStdString(run->folder);
    if (openFolder(folder)) {
        // A success removes any earlier failure note.
        action_->clear();
        action_->hide();
        return;
    }
    action_->setText(
        QString("No file manager could be started to open %1. The run's files are there.").arg(folder));
    action_->show();
}

QString RunsWindow::noteText() const {
    return note_->text();
}

QString RunsWindow::actionText() const {
    // Empty while the note is hidden.
    return action_->isVisible() ? action_->text() : QString();
}

void RunsWindow::applyFilters() {
    // Index 0 (all results) or -1 (no item) means no result filter.
    const QString result = resultFilter_->currentIndex() <= 0 ? QString() : resultFilter_->currentText();
    const QString script = scriptFilter_->text().trimmed();
    for (int i = 0; i < list_->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = list_->topLevelItem(i);
        const RecordedRun* run = runOf(row);
        // A row with no run is hidden; the script filter is a case-insensitive substring test, so
        // "boot" matches "Boot_v2".
        const bool shown =
            run && (result.isEmpty() || QString::fromStdString(resultName(*run)) == result) &&
            (script.isEmpty() || QString::fromStdString(run->script).contains(script, Qt::CaseInsensitive));
        row->setHidden(!shown);
    }
    // The count and the buttons follow the rows now visible.
    showCount();
    updateButtons();
}

std::vector<const RecordedRun*> RunsWindow::shownRuns() const {
    std::vector<const RecordedRun*> shown;
    for (int i = 0; i < list_->topLevelItemCount(); ++i)
        if (const QTreeWidgetItem* row = list_->topLevelItem(i); !row->isHidden())
            shown.push_back(runOf(row));
    return shown;
}

const RecordedRun* RunsWindow::runOf(const QTreeWidgetItem* item) const {
    if (!item)
        return nullptr;
    // An index past the end gives nullptr.
    const auto i = std::size_t(item->data(Time, Qt::UserRole).toULongLong());
    return i < runs_.size() ? &runs_[i] : nullptr;
}

const RecordedRun* RunsWindow::selectedRun() const {
    const QList<QTreeWidgetItem*> selected = list_->selectedItems();
    // Only the first selected row counts, and only while no filter hides it.
    return selected.isEmpty() || selected.front()->isHidden() ? nullptr : runOf(selected.front());
}

void RunsWindow::updateButtons() {
    const RecordedRun* run = selectedRun();
    openFolderButton_->setEnabled(run != nullptr);
    // The transcript button also needs a transcript path.
    transcriptButton_->setEnabled(run && !run->transcript.empty());
}

bool RunsWindow::showTranscript(const RecordedRun& run) {
    if (run.transcript.empty())
        return false;
    QFile file(QString::fromStdString(run.transcript));
    // A file that cannot be opened returns false and shows nothing.
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Reads at most kShownTranscriptBytes; if bytes remain, a note naming the file is added.
    QString text = QString::fromUtf8(file.read(kShownTranscriptBytes));
    if (!file.atEnd())
        text += QString("\n[the rest of the transcript is in %1]\n").arg(file.fileName());
    // Created once with this window as parent, so it is deleted with it; Qt::Window makes it a
    // separate top-level window, and later calls change only its title and text.
    if (!transcriptView_) {
        transcriptView_ = new QPlainTextEdit(this);
        transcriptView_->setWindowFlag(Qt::Window);
        transcriptView_->setObjectName("transcriptView");
        transcriptView_->setReadOnly(true);
        transcriptView_->setLineWrapMode(QPlainTextEdit::NoWrap);
        transcriptView_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        transcriptView_->resize(900, 520);
    }
    transcriptView_->setWindowTitle("Transcript: " + QString::fromStdString(run.folder));
    transcriptView_->setPlainText(text);
    placeTranscriptView();
    transcriptView_->show();
    transcriptView_->raise();
    return true;
}

// Over the Runs window, on its screen, and wholly inside what that screen leaves free
// (room kept for the window manager's frame).
void RunsWindow::placeTranscriptView() {
    QScreen* on = screen();
    // Without a screen the view keeps its current place.
    if (!on)
        return;
    transcriptView_->setScreen(on);
    const QRect free = on->availableGeometry();
    // frame allows for the title bar plus 8 pixels.
    const int frame = style()->pixelMetric(QStyle::PM_TitleBarHeight) + 8;
    // Free space less one frame across and two frames down, at least 1; with 1920x1040 free and a
    // 30-pixel title bar, frame is 38 and room is 1882x964, so a 900x520 view keeps its size.
    const QSize room(std::max(1, free.width() - frame), std::max(1, free.height() - 2 * frame));
    QRect place(QPoint(), transcriptView_->size().boundedTo(room));
    // Centred on this window's frame first, then moved back inside the free area.
    place.moveCenter(frameGeometry().center());
    const auto within = [](int at, int low, int high) { return std::max(low, std::min(at, high)); };
    // within clamps at to [low, high]; when high < low, low wins, so the left edge stays on the
    // screen.
    place.moveLeft(within(place.left(), free.left() + frame / 2, free.right() - frame / 2 - place.width()));
    // Vertically, a full frame is kept from the top and from the bottom.
    place.moveTop(within(place.top(), free.top() + frame, free.bottom() - frame - place.height()));
    transcriptView_->setGeometry(place);
}

} // namespace zarvex
