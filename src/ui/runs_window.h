#pragma once
// The Runs window: the last runs of the runs folder, newest first, one row a run (time,
// script, port, result with its error code, loads, duration), filtered by result and by
// script, with the count of the rows on view. A double click shows the run's transcript
// in a text view of its own, on the Runs window's screen; "Open folder" hands the run's
// folder to the desktop and says so when nothing could open it. Runs without a readable
// record are listed as such, with why in their tooltip.

#include "app/record/recorded_runs.h"

#include <QWidget>

#include <functional>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace zarvex {

class RunsWindow : public QWidget {
    Q_OBJECT

public:
    static constexpr const char* kTitle = "Runs";
    static constexpr const char* kAllResults = "All results";
    // A transcript larger than this shows its first part, with a note.
    static constexpr qint64 kShownTranscriptBytes = 8 * 1024 * 1024;

    explicit RunsWindow(std::string root, QWidget* parent = nullptr);

    // Reads the runs folder again.
    void reload();
    // The rows on view, after the filters.
    std::vector<const RecordedRun*> shownRuns() const;
    const std::vector<RecordedRun>& runs() const { return runs_; }
    // Shows the transcript of the run in that row; false when it has none.
    bool showTranscript(const RecordedRun& run);
    // The text view of the last transcript shown; nullptr before.
    QPlainTextEdit* transcriptView() const { return transcriptView_; }

    // Opens a folder on the desktop; QDesktopServices unless a test sets it. False when
    // nothing could open it: the window then says so.
    std::function<bool(const QString& folder)> openFolder;
    // What the window says about its list and about the last action, as shown.
    QString noteText() const;
    QString actionText() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void buildControls();
    void fill();
    void applyFilters();
    void updateButtons();
    void showCount();
    void openSelectedFolder();
    void placeTranscriptView();
    const RecordedRun* selectedRun() const;
    const RecordedRun* runOf(const QTreeWidgetItem* item) const;

    std::string root_;
    std::vector<RecordedRun> runs_;
    QComboBox* resultFilter_ = nullptr;
    QLineEdit* scriptFilter_ = nullptr;
    QTreeWidget* list_ = nullptr;
    QLabel* note_ = nullptr;
    QLabel* action_ = nullptr;
    int unreadable_ = 0;
    QPushButton* openFolderButton_ = nullptr;
    QPushButton* transcriptButton_ = nullptr;
    QPlainTextEdit* transcriptView_ = nullptr;
};

} // namespace zarvex
