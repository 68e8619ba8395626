#include "ui/station_tile.h"

#include "app/station/station_screen.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include <cmath>

namespace zarvex {

namespace {

// Type sizes as multiples of the desktop's font, so that the board follows its setting.
constexpr double kNameScale = 1.5;
constexpr double kPhaseScale = 1.25;
constexpr double kResultScale = 2.8; // OK and FAILED, to be read from two metres
constexpr const char* kOkColour = "#1e8e3e";
constexpr const char* kFailedColour = "#d93025";
// A failed tile: a red ground inside a thick red border, seen across the room.
constexpr const char* kFailedTile =
    "QFrame#stationTile { background-color: #fce8e6; border: 4px solid #d93025; border-radius: 4px; }";
// Lines of type kept for a failure's code and message, so that a tile does not grow when
// its unit fails; a longer message is in the line's tooltip.
constexpr int kErrorLines = 2;

QLabel* addLabel(QVBoxLayout* layout, const char* name) {
    auto* label = new QLabel;
    label->setObjectName(name);
    layout->addWidget(label);
    return label;
}

QFont scaled(const QFont& base, double scale, bool bold) {
    QFont font = base;
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * scale);
    else
        font.setPixelSize(int(std::lround(font.pixelSize() * scale)));
    font.setBold(bold);
    return font;
}

// The last unit's result is shown while it is the slot's news: at its end and, in --loop,
// until it is taken away.
bool resultShown(const SlotLine& line) {
    return !line.result.empty() &&
           (line.phase == SlotPhase::Done || line.phase == SlotPhase::AwaitingRemoval);
}

// What the phase line says: a unit that failed reads "failed" and why, not "done".
QString tilePhaseText(const SlotLine& line, bool failed) {
    if (!failed || line.phase != SlotPhase::Done)
        return QString::fromStdString(phaseText(line));
    return line.errorCode.empty() ? QString("failed") : "failed: " + QString::fromStdString(line.errorCode);
}

} // namespace

QString durationText(double seconds) {
    const long total = std::max(0L, std::lround(seconds));
    if (total < 60)
        return QString("%1 s").arg(total);
    if (total < 3600)
        return QString("%1 min %2 s").arg(total / 60).arg(total % 60);
    return QString("%1 h %2 min").arg(total / 3600).arg(total % 3600 / 60);
}

QString loadFiguresText(const SlotLine& line) {
    if (!line.running || line.bytesPerSecond <= 0)
        return {};
    QString text = QString::fromStdString(rateText(line.bytesPerSecond));
    if (const std::optional<double> left = secondsLeft(line))
        text += ", " + durationText(*left) + " left";
    return text;
}

StationTile::StationTile(bool loop, QWidget* parent) : QFrame(parent), loop_(loop) {
    setObjectName("stationTile");
    setFrameStyle(QFrame::StyledPanel | QFrame::Raised);
    setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    name_ = new QLabel;
    name_->setObjectName("slotName");
    top->addWidget(name_, 1);
    units_ = new QLabel;
    units_->setObjectName("units");
    units_->setVisible(loop_);
    top->addWidget(units_);
    layout->addLayout(top);
    portLabel_ = addLabel(layout, "port");
    // A long port is cut at its start: by-path names differ at their end.
    portLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    phase_ = addLabel(layout, "phase");
    bar_ = new QProgressBar;
    bar_->setObjectName("progress");
    bar_->setRange(0, 100);
    bar_->setValue(0);
    layout->addWidget(bar_);
    rate_ = addLabel(layout, "rate");
    result_ = addLabel(layout, "result");
    result_->setAlignment(Qt::AlignCenter);
    error_ = addLabel(layout, "error");
    error_->setWordWrap(true);
    error_->setTextFormat(Qt::RichText);
    error_->setStyleSheet(QString("color: %1").arg(kFailedColour));
    error_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addStretch(1);
    applyFonts();
}

void StationTile::applyFonts() {
    name_->setFont(scaled(font(), kNameScale, true));
    phase_->setFont(scaled(font(), kPhaseScale, false));
    result_->setFont(scaled(font(), kResultScale, true));
    // A line of type is kept for the result, shown or not, so that the tiles do not jump.
    result_->setMinimumHeight(QFontMetrics(result_->font()).height());
    error_->setFixedHeight(QFontMetrics(error_->font()).lineSpacing() * kErrorLines);
}

void StationTile::changeEvent(QEvent* event) {
    QFrame::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        applyFonts();
}

int StationTile::columnWidth() const {
    const int byResult = QFontMetrics(result_->font()).horizontalAdvance("FAILED") * 3 / 2;
    const int byText = QFontMetrics(font()).averageCharWidth() * 34;
    return std::max(byResult, byText);
}

void StationTile::showLine(const SlotLine& line) {
    name_->setText(QString::fromStdString(line.slot) +
                   (line.unitId.empty() ? QString() : "  " + QString::fromStdString(line.unitId)));
    if (loop_)
        units_->setText(QString("units %1, failed %2").arg(line.units).arg(line.failed));
    port_ = line.port;
    showPort();
    const bool shown = resultShown(line);
    const bool ok = line.result == "ok";
    markFailed(shown && !ok);
    phase_->setText(tilePhaseText(line, failed_));
    // A failed unit's bar says nothing: its reason takes the bar's place.
    bar_->setVisible(!failed_);
    if (line.running)
        bar_->setValue(line.phase == SlotPhase::AwaitingPrompt ? 100 : line.percent);
    else if (line.phase == SlotPhase::Waiting || line.phase == SlotPhase::AwaitingUnit)
        bar_->setValue(0);
    rate_->setText(loadFiguresText(line));

    result_->setText(!shown ? QString() : ok ? "OK" : "FAILED");
    result_->setStyleSheet(QString("color: %1").arg(ok ? kOkColour : kFailedColour));
    // A failure's code shows the moment the run reports it; its message once the run has ended.
    QString error;
    if ((line.running || (shown && !ok)) && !line.errorCode.empty())
        error = "<b>" + QString::fromStdString(line.errorCode).toHtmlEscaped() + "</b>";
    if (shown && !ok && !line.message.empty())
        error += (error.isEmpty() ? "" : ": ") + QString::fromStdString(line.message).toHtmlEscaped();
    error_->setText(error);
    error_->setToolTip(error);
}

void StationTile::markFailed(bool failed) {
    if (failed == failed_)
        return;
    failed_ = failed;
    setStyleSheet(failed ? kFailedTile : "");
}

QString StationTile::resultText() const {
    return result_->text();
}

void StationTile::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    showPort();
}

void StationTile::showPort() {
    const QString port = QString::fromStdString(port_);
    portLabel_->setToolTip(port);
    portLabel_->setText(portLabel_->fontMetrics().elidedText(port, Qt::ElideLeft, portLabel_->width()));
}

} // namespace zarvex
