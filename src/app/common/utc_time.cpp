/*
 * Turns a date or an ISO 8601 time into the UTC text kept by the results database, using Qt's
 * parsers.
 */
#include "app/common/utc_time.h"

#include <QDateTime>

namespace zarvex {

std::optional<std::string> utcTimeText(const std::string& text) {
    const QString given = QString::fromStdString(text);
    QDateTime time = QDateTime::fromString(given, Qt::ISODateWithMs);
    if (!time.isValid()) {
        const QDate day = QDate::fromString(given, Qt::ISODate);
        if (!day.isValid())
            return std::nullopt;
        time = QDateTime(day, QTime(0, 0), Qt::UTC);
    }
    // Qt reads a time without an offset as local time. Unless the text names Z or +, that time is
    // relabelled as UTC rather than converted.
    if (time.timeSpec() == Qt::LocalTime && !given.contains('Z') && !given.contains('+'))
        time.setTimeSpec(Qt::UTC); // a time without a zone is taken as UTC
    return time.toUTC().toString(Qt::ISODateWithMs).toStdString();
}

} // namespace zarvex
