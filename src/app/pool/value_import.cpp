/*
 * Reads an import file line by line into values tagged with their line numbers, and stops at the
 * first bad line with a message naming the file and line but never the line's text. Each line is
 * length-checked as it is read, stripped of its line end and outer whitespace, skipped if blank or
 * a # comment, then checked for control characters and UTF-8. An empty file, or one of only
 * comments, gives an empty list rather than an error.
 */
#include "app/pool/value_import.h"

#include <QFile>
#include <QStringDecoder>

namespace zarvex {

namespace {

bool hasControl(const QByteArray& text) {
    for (const char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return true;
    return false;
}

bool isUtf8(const QByteArray& text) {
    // Stateless: bytes cut short at the end are an error, not kept for more input.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = decoder.decode(text);
    return !decoder.hasError();
}

} // namespace

std::optional<std::vector<NewValue>> readImportFile(const std::string& path, std::string& error) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) {
        error = path + ": " + file.errorString().toStdString();
        return std::nullopt;
    }
    std::vector<NewValue> values;
    int number = 0;
    while (!file.atEnd()) {
        // Every line is counted, skipped ones too, so the number kept with a value is its line in
        // the file.
        ++number;
        const auto refuse = [&](const std::string& why) {
            error = path + " line " + std::to_string(number) + ": " + why;
            return std::nullopt;
        };
        // A line end and a CR besides the longest value: anything longer is refused unread.
        QByteArray line = file.readLine(kMaxValueBytes + 3);
        if (line.isEmpty() && file.error() != QFileDevice::NoError)
            return refuse(file.errorString().toStdString());
        // A last line with no line end still counts as whole.
        const bool ended = line.endsWith('\n') || file.atEnd();
        if (!ended)
            return refuse("the line is longer than " + std::to_string(kMaxValueBytes) +
                          " bytes; a value is one line of at most that");
        if (line.endsWith('\n'))
            line.chop(1);
        if (line.endsWith('\r'))
            line.chop(1);
        const QByteArray value = line.trimmed();
        if (value.isEmpty() || value.startsWith('#'))
            continue;
        if (value.size() > kMaxValueBytes)
            return refuse("the value is longer than " + std::to_string(kMaxValueBytes) + " bytes");
        // A tab inside a value is a control character and refuses the file; trimmed only removed
        // the outer ones.
        if (hasControl(value))
            return refuse("the value holds a control character");
        if (!isUtf8(value))
            return refuse("the line is not UTF-8 text");
        values.push_back(NewValue{value.toStdString(), number});
    }
    return values;
}

} // namespace zarvex
