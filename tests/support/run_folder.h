#pragma once
// A private folder for a run of zarvex against zarvex-unit: the script and its image, and
// the JSON files the run leaves there.

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QTemporaryDir>

namespace zarvex::test {

// A script that takes the unit into loader mode and loads `image` at 8000 with version 1.0,
// with a pause of one second after the upload.
QString loadScript(const QString& image);

class RunFolder {
public:
    RunFolder();
    QString path(const QString& name) const { return dir_.filePath(name); }
    void write(const QString& name, const QByteArray& bytes) const;
    // An image of `size` bytes of a fixed pattern.
    QByteArray writeImage(const QString& name, int size) const;

private:
    QTemporaryDir dir_;
};

// The JSON object in a file; empty when the file is missing or is not one object.
QJsonObject readJson(const QString& path);

} // namespace zarvex::test
