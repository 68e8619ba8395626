#pragma once
// What the check before a run found in a picked script: one row a finding (file:line:col,
// severity, rule, message, the line's text). With errors it asks: "Run anyway" runs the
// script, "Cancel" runs nothing. With warnings only it is shown beside the main window,
// without a question, while the run goes on.

#include "script/script_check.h"

#include <QDialog>

#include <vector>

class QTreeWidget;

namespace zarvex {

class FindingsDialog : public QDialog {
    Q_OBJECT

public:
    static constexpr const char* kTitle = "Script check";
    static constexpr const char* kRunAnyway = "Run anyway";
    static constexpr const char* kCancel = "Cancel";

    // `asks`: the findings hold errors, and the operator decides whether the script runs.
    FindingsDialog(const std::vector<Finding>& findings, bool asks, QWidget* parent = nullptr);

    QTreeWidget& list() { return *list_; }

private:
    QTreeWidget* list_ = nullptr;
};

// The main window's review of a picked script's findings: with errors a modal dialog, true
// when the operator chose "Run anyway"; with warnings only a dialog beside `parent` that
// closes itself when dismissed, and true at once.
bool reviewFindings(QWidget* parent, const std::vector<Finding>& findings, bool asks);

} // namespace zarvex
