/*
 * Builds a dialog with one tree row per finding under a heading that counts errors. It offers Run
 * anyway and Cancel when asks is set, and a single Close otherwise. reviewFindings shows it
 * modally and waits for the answer when asking; when not, it shows it non-modally beside the
 * parent, where it frees itself on close.
 */
#include "ui/findings_dialog.h"

#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace zarvex {

namespace {

// Column indexes in display order; Columns is their count, five.
enum Column { Place, SeverityColumn, Rule, Message, LineText, Columns };
constexpr int kMessageWidth = 340;

// name:line:col, as far as the finding has them; the whole path is the tooltip.
QString placeText(const Finding& f) {
    QString place = QFileInfo(QString::fromStdString(f.file)).fileName();
    if (f.line > 0)
        place += ":" + QString::number(f.line);
    if (f.line > 0 && f.column > 0)
        place += ":" + QString::number(f.column);
    return place;
}

QString headline(const std::vector<Finding>& findings, bool asks) {
    // Only findings of Error severity are counted.
    const auto errors = std::count_if(findings.begin(), findings.end(),
                                      [](const Finding& f) { return f.severity == Severity::Error; });
    // The name comes from the first finding alone; an empty list leaves it blank.
    const QString file =
        findings.empty() ? QString() : QFileInfo(QString::fromStdString(findings.front().file)).fileName();
    if (asks)
        return QString("The check found %1 error(s) in %2: the run would probably fail or harm the unit. "
                       "Run it anyway?")
            .arg(errors)
            .arg(file);
    return QString("The check found warnings in %1. The run has started.").arg(file);
}

} // namespace

FindingsDialog::FindingsDialog(const std::vector<Finding>& findings, bool asks, QWidget* parent)
    : QDialog(parent) {
    setObjectName("findingsDialog");
    setWindowTitle(kTitle);
    auto* layout = new QVBoxLayout(this);

    auto* heading = new QLabel(headline(findings, asks), this);
    heading->setObjectName("findingsHeading");
    heading->setWordWrap(true);
    layout->addWidget(heading);

    list_ = new QTreeWidget(this);
    list_->setObjectName("findingsList");
    list_->setRootIsDecorated(false);
    list_->setAlternatingRowColors(true);
    list_->setColumnCount(Columns);
    list_->setHeaderLabels({"Place", "Severity", "Rule", "Message", "Line"});
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    for (const Finding& f : findings) {
        auto* row = new QTreeWidgetItem(list_);
        row->setText(Place, placeText(f));
        row->setToolTip(Place, QString::fromStdString(f.file));
        row->setText(SeverityColumn, severityName(f.severity));
        // Errors get one colour and every other severity another.
        row->setForeground(SeverityColumn,
                           f.severity == Severity::Error ? QColor(176, 0, 0) : QColor(150, 100, 0));
        row->setText(Rule, QString::fromStdString(f.rule));
        row->setText(Message, QString::fromStdString(f.message));
        row->setToolTip(Message, QString::fromStdString(f.message));
        row->setText(LineText, QString::fromStdString(f.command));
        row->setFont(LineText, fixed);
    }
    // Columns are first sized to their contents, so the cap below only ever narrows the message
    // column.
    for (int c = 0; c < Columns; ++c)
        list_->resizeColumnToContents(c);
    // A long message is cut (its whole text is the tooltip) so that the line stays in view.
    list_->setColumnWidth(Message, std::min(list_->columnWidth(Message), kMessageWidth));
    // The last column, the line text, takes whatever width remains.
    list_->header()->setStretchLastSection(true);
    layout->addWidget(list_, 1);

    auto* buttons = new QDialogButtonBox(this);
    if (asks) {
        QPushButton* run = buttons->addButton(kRunAnyway, QDialogButtonBox::AcceptRole);
        run->setObjectName("runAnywayButton");
        QPushButton* cancel = buttons->addButton(kCancel, QDialogButtonBox::RejectRole);
        cancel->setObjectName("cancelButton");
        cancel->setDefault(true); // Enter does not send a faulty script to the unit
    } else {
        QPushButton* close = buttons->addButton(QDialogButtonBox::Close);
        close->setObjectName("closeButton");
    }
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    // The Close button has the reject role, so it closes through reject.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    // This is only the starting size; the layout lets the operator resize it.
    resize(760, 300);
}

bool reviewFindings(QWidget* parent, const std::vector<Finding>& findings, bool asks) {
    if (asks) {
        // On the stack, exec blocks until the operator answers, and only Run anyway, the one
        // accept-role button, gives Accepted.
        FindingsDialog dialog(findings, true, parent);
        return dialog.exec() == QDialog::Accepted;
    }
    auto* dialog = new FindingsDialog(findings, false, parent);
    // On the heap and deleted by Qt when closed, since this function returns before the operator
    // dismisses it.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setModal(false);
    if (parent) // beside the main window, so that its terminal stays in view
        dialog->move(parent->frameGeometry().topRight() + QPoint(8, 0));
    dialog->show();
    return true;
}

} // namespace zarvex
