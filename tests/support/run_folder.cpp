/*
 * Builds the inputs of a loader run in a temporary folder: a load script naming an image, and an
 * image file of repeatable bytes. It also reads back the JSON the run leaves there.
 */
#include "run_folder.h"

#include <QFile>
#include <QJsonDocument>

namespace zarvex::test {

QString loadScript(const QString& image) {
    return QString("; loads one image\n"
                   "_TC \"^M\"\n"
                   "_QC \"VER\"\n"
                   "_LP 1\n"
                   "_LF %1\n"
                   "_LA 8000\n"
                   "_LV 1.0\n"
                   "_LD\n")
        .arg(image);
}

RunFolder::RunFolder() = default;

void RunFolder::write(const QString& name, const QByteArray& bytes) const {
    QFile file(path(name));
    // A file that cannot be opened is left absent, with no failure raised.
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
}

QByteArray RunFolder::writeImage(const QString& name, int size) const {
    QByteArray bytes(size, '\0');
    // Byte i is (i*37+11) mod 256, so byte 0 is 11 and byte 1 is 48, the same on every run.
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 37 + 11) & 0xFF);
    write(name, bytes);
    return bytes;
}

QJsonObject readJson(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

} // namespace zarvex::test
