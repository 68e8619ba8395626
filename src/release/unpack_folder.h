#pragma once
// The private folder a bundle is unpacked into. Files and folders are made relative to the
// folder's own descriptor, never following a link and never replacing anything, so that a
// member can only ever land inside it.

#include <QString>

#include <string>

namespace zarvex {

class UnpackFolder {
public:
    // `root` is an existing folder of mode 0700 that only this process writes to.
    explicit UnpackFolder(const QString& root);
    ~UnpackFolder();
    UnpackFolder(const UnpackFolder&) = delete;
    UnpackFolder& operator=(const UnpackFolder&) = delete;

    // Starts the new file `name` (a checked relative name), making its folders (mode 0700);
    // empty when it is open, else why not.
    std::string begin(const std::string& name);
    std::string write(const char* bytes, std::size_t size);
    // Gives the file its modification time (seconds since the epoch) and closes it.
    std::string end(qint64 mtime);

private:
    std::string failure(const std::string& what);
    void closeFile();

    int root_ = -1;
    int file_ = -1;
    std::string name_;
};

} // namespace zarvex
