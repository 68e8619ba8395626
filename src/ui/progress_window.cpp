/*
 * Builds a fixed-size tool window at the top-left of the screen that shows the facts of one image
 * and a bar that moves one step per block, and serves as the ProgressDisplay for the upload code.
 * Call showFacts first: it fills the labels and sets the bar's maximum, or the bar keeps its
 * initial 0 to 100 range. Then step advances the bar, and resetAndHide empties and hides it. The
 * Cancel button is created hidden and disabled, and connectCancel ties its click to the Progress
 * it is given.
 */
#include "ui/progress_window.h"

#include "upload/progress.h"

#include <QFile>
#include <QFont>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <algorithm>

namespace zarvex {

namespace {

const char* const kDesignCaption = "Velmora Research Inc. :- File Upload Progress";

QString localText(std::string_view text) {
    // Decodes the bytes with the local 8-bit file-name encoding, so text stored as raw bytes reads
    // as the system would show it; the size is cast because QByteArray takes a qsizetype.
    return QFile::decodeName(QByteArray(text.data(), static_cast<qsizetype>(text.size())));
}

} // namespace

ProgressWindow::ProgressWindow(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setObjectName("progressWindow");
    setWindowTitle(kDesignCaption);
    setFont(QFont("Comic Sans MS", 8));
    setFixedSize(kClientWidth, kClientHeight);
    move(0, 0);

    QLabel* heading = addLabel("headingLabel", "TRANSFER STATUS ", 0, 6, kClientWidth);
    heading->setFont(QFont("Comic Sans MS", 11));
    heading->setAlignment(Qt::AlignHCenter);
    // Designed but never filled.
    addLabel("filePathCaption", "File Path :", 8, 30, 60)->setVisible(false);
    addLabel("filePathLabel", "FilePathLabel", 72, 30, 340)->setVisible(false);

    progressBar_ = new QProgressBar(this);
    progressBar_->setObjectName("progressBar");
    // Inset 8 pixels on each side: 430 - 16 = 414 pixels wide.
    progressBar_->setGeometry(8, 34, kClientWidth - 16, 18);
    progressBar_->setRange(0, 100);
    progressBar_->setValue(0);

    addLabel("fileNameCaption", "File Name : ", 8, 64, 64);
    fileNameLabel_ = addLabel("fileNameLabel", "", 72, 64, 200);
    addLabel("fileSizeCaption", "File Size", 284, 64, 56);
    fileSizeLabel_ = addLabel("fileSizeLabel", "", 344, 64, 80);
    addLabel("checksumCaption", "Checksum :", 8, 88, 64);
    checksumLabel_ = addLabel("checksumLabel", "", 72, 88, 120);
    addLabel("loadAddressCaption", "Load Address :", 200, 88, 84);
    loadAddressLabel_ = addLabel("loadAddressLabel", "", 288, 88, 136);
    addLabel("dateModifiedCaption", "Date Modified:", 8, 112, 84);
    dateModifiedLabel_ = addLabel("dateModifiedLabel", "", 96, 112, 200);

    cancelButton_ = new QPushButton("Cancel", this);
    cancelButton_->setObjectName("cancelButton");
    cancelButton_->setGeometry(340, 120, 75, 25);
    cancelButton_->setVisible(false);
    cancelButton_->setEnabled(false);
}

QLabel* ProgressWindow::addLabel(const char* name, const QString& caption, int x, int y, int width) {
    auto* label = new QLabel(caption, this);
    label->setObjectName(name);
    label->setGeometry(x, y, width, 18);
    return label;
}

void ProgressWindow::connectCancel(Progress& progress) {
    // The lambda holds a reference, so progress must outlive this window or the connection; each
    // call adds one more connection.
    connect(cancelButton_, &QPushButton::clicked, this, [&progress] { progress.cancel(); });
}

void ProgressWindow::setCaption(const QString& caption) {
    setWindowTitle(caption);
}

void ProgressWindow::showFacts(const ImageRecord& image, int maximum) {
    show();
    fileNameLabel_->setText(localText(image.fileName.view()));
    // Upper-case hexadecimal without a prefix, e.g. 48879 shows as BEEF.
    checksumLabel_->setText(QString::number(image.checksum, 16).toUpper());
    loadAddressLabel_->setText(localText(image.loadAddress.view()));
    fileSizeLabel_->setText(QString::number(image.size));
    dateModifiedLabel_->setText(localText(image.versionText.view()));
    // A zero or negative maximum becomes 1, so the range is never empty; with maximum 0 a single
    // step() fills the bar.
    progressBar_->setMaximum(maximum > 0 ? maximum : 1);
}

// The final partial block steps once past the whole blocks: the bar then stays full
// rather than wrapping to empty in the moment before the window hides.
void ProgressWindow::step() {
    // With maximum 5, a sixth call leaves the value at 5.
    progressBar_->setValue(std::min(progressBar_->value() + 1, progressBar_->maximum()));
}

void ProgressWindow::resetAndHide() {
    progressBar_->setValue(0);
    // On a hidden window only the bar is reset.
    if (QWidget::isVisible())
        hide();
}

} // namespace zarvex
