// A record written whole or not at all: a new file and a replaced one hold exactly what was
// written and nothing else is left in the folder; a pipe given as the file is written
// through, not replaced by a plain file; a folder or a missing folder is refused and left
// as it was. The check before a run makes no file.

#include "app/common/atomic_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace zarvex;

namespace {

QByteArray contentOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(AtomicFile, WholeOrNotAtAll) {
    struct Case {
        const char* what;
        QByteArray before;  // the file there before; empty: none
        bool folderInPlace; // a folder where the file would go
        const char* name;
        bool written;
    };
    const std::vector<Case> cases = {
        {"a new file", "", false, "result.json", true},
        {"a file replaced", "an older, longer record than this one", false, "result.json", true},
        {"a folder in its place", "", true, "result.json", false},
        {"a folder that is not there", "", false, "missing/result.json", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const QString path = dir.filePath(c.name);
        if (!c.before.isEmpty()) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.before);
        }
        if (c.folderInPlace) {
            ASSERT_TRUE(QDir().mkpath(path));
        }
        EXPECT_EQ(unwritableReason(path).isEmpty(), c.written);
        QString error;
        EXPECT_EQ(writeFileAtomically(path, "{\"schema\": 1}\n", error), c.written);
        EXPECT_EQ(error.isEmpty(), c.written) << error.toStdString();
        if (c.written) {
            EXPECT_EQ(contentOf(path), "{\"schema\": 1}\n");
        }
        if (c.folderInPlace) {
            EXPECT_TRUE(QFileInfo(path).isDir());
        }
        const QStringList left =
            QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        EXPECT_EQ(left, (c.written || c.folderInPlace ? QStringList{"result.json"} : QStringList{}))
            << left.join(' ').toStdString();
    }
}

TEST(AtomicFile, APipeIsWrittenThroughNotReplaced) {
    QTemporaryDir dir;
    const QString path = dir.filePath("record.pipe");
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    const int reader = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    EXPECT_TRUE(unwritableReason(path).isEmpty());
    QString error;
    EXPECT_TRUE(writeFileAtomically(path, "whole\n", error)) << error.toStdString();
    char got[16] = {};
    EXPECT_EQ(::read(reader, got, sizeof got), 6);
    EXPECT_STREQ(got, "whole\n");
    ::close(reader);
    struct stat facts {};
    ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &facts), 0);
    EXPECT_TRUE(S_ISFIFO(facts.st_mode)) << "still the pipe";
}

} // namespace
