// Size and 16-bit byte sum of an image file, and its date stamp text.

#include "upload/image_facts.h"
#include "upload_rig.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace zarvex;
using namespace zarvex::test;

namespace {

// Each case gives the low 16 bits of the plain sum of the bytes read as unsigned values: 300 x
// 0xFF is 76500, and 76500 - 65536 = 10964 = 0x2AD4; 1023 x 0xFF is 260865, which leaves 64257 =
// 0xFB01; 1032 x 0xFF is 263160, which leaves 1016 = 0x3F8; 262144 x 0x01 is exactly four wraps,
// so the last case comes back to 0x2AD4.
TEST(FileChecksum, SumsEveryByteUnsignedModulo65536) {
    struct Case {
        const char* name;
        std::string bytes;
        std::uint32_t checksum;
    };
    const std::vector<Case> cases = {
        {"empty", "", 0},
        {"one byte 0xFF counts 255, not -1", "\xFF", 0xFF},
        {"300 x 0xFF sum 76500", std::string(300, '\xFF'), 0x2AD4},
        {"65536 x 0x01 wraps to 0", std::string(65536, '\x01'), 0},
        {"1023 x 0xFF, a ragged tail", std::string(1023, '\xFF'), 0xFB01},
        {"1032 x 0xFF, past one round of word sums", std::string(1032, '\xFF'), 0x03F8},
        {"past several read chunks", std::string(262144, '\x01') + std::string(300, '\xFF'), 0x2AD4},
    };
    for (const Case& c : cases) {
        UploadRig rig;
        ImageFiles files;
        rig.image.fileName.assign(files.write("image.bin", c.bytes));
        // Seeding checksum and size with values no case expects proves that measureImage
        // overwrites both, even for the empty file, whose sum is 0.
        rig.image.checksum = 0x1234;
        rig.image.size = 77;
        // measureImage returns an empty optional on success and a Failure otherwise.
        EXPECT_FALSE(measureImage(rig.image)) << c.name << ": no failure";
        EXPECT_EQ(rig.image.checksum, c.checksum) << c.name;
        EXPECT_EQ(rig.image.size, std::int32_t(c.bytes.size())) << c.name;
    }
}

TEST(FileChecksum, FailuresHaveTheirCodeAndMessageAndKeepTheOldFacts) {
    ImageFiles files;
    const std::string missing = files.path("no-such.bin");
    const std::string folder = files.path("a-folder");
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder)));
    // One byte more than the header's signed 32-bit size can carry; sparse, so it costs
    // no disk.
    const std::string huge = files.write("huge.bin", "");
    // The size check is what fails here, so this file gets ImageTooLarge and a message naming the
    // 2147483647 limit, while the missing file and the folder both get ImageUnreadable.
    ASSERT_TRUE(QFile::resize(QString::fromStdString(huge), 2147483648LL));
    struct Case {
        std::string file;
        ErrorCode code;
        std::string message;
    };
    // A folder, like a device or a FIFO, is not opened at all: only a regular file is read.
    const std::vector<Case> cases = {
        {missing, ErrorCode::ImageUnreadable,
         "Error opening file " + missing + ". Unable to get file checksum"},
        {folder, ErrorCode::ImageUnreadable,
         "Error opening file " + folder + ". Unable to get file checksum"},
        {huge, ErrorCode::ImageTooLarge,
         "Error! File " + huge + " is larger than 2147483647 bytes. Unable to get file checksum"},
    };
    for (const Case& c : cases) {
        UploadRig rig;
        rig.image.fileName.assign(c.file);
        rig.image.checksum = 0x1234;
        rig.image.size = 77;
        const std::optional<Failure> failure = measureImage(rig.image);
        ASSERT_TRUE(failure) << c.file;
        EXPECT_EQ(failure->code, c.code) << c.file;
        EXPECT_EQ(failure->message, c.message);
        // On every failure the seeded 0x1234 and 77 survive, so the record keeps the facts it had
        // before the call.
        EXPECT_EQ(rig.image.checksum, 0x1234u);
        EXPECT_EQ(rig.image.size, 77);
    }
}

// Builds a broken-down time from calendar values: tm_year counts from 1900 and tm_mon from 0, and
// the brace initialiser zeroes every other field, tm_isdst included.
std::tm localTime(int year, int month, int day, int hour, int minute, int second) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return t;
}

// The seconds are rounded down to an even number, so 47 gives 46, 1 gives 0 and 59 gives 58;
// month, day and hour have no leading zero, while minutes and seconds always have two digits.
TEST(DateStamp, TextHasNoLeadingZerosButTwoDigitMinutesAndEvenSeconds) {
    struct Case {
        std::tm time;
        const char* text;
    };
    const std::vector<Case> cases = {
        {localTime(2006, 1, 1, 0, 0, 0), "1/1/2006_0:00:00"},
        {localTime(2006, 3, 7, 9, 5, 8), "3/7/2006_9:05:08"},
        {localTime(2006, 5, 9, 10, 7, 4), "5/9/2006_10:07:04"},
        {localTime(2006, 12, 25, 14, 30, 46), "12/25/2006_14:30:46"},
        {localTime(2006, 12, 25, 14, 30, 47), "12/25/2006_14:30:46"},
        {localTime(2020, 6, 1, 8, 0, 1), "6/1/2020_8:00:00"},
        {localTime(2107, 12, 31, 23, 59, 59), "12/31/2107_23:59:58"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dateStampText(c.time), c.text);
    // The check measures a header with the longest stamp the engine can write.
    EXPECT_EQ(dateStampText(localTime(2107, 12, 31, 23, 59, 59)).size(), kLongestDateStamp);
}

TEST(DateStamp, GetDateWritesTheFilesLocalModificationTime) {
    UploadRig rig;
    ImageFiles files;
    const std::string file = files.write("image.bin", "abc");
    QFile f(QString::fromStdString(file));
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    // The modification time is set through QDateTime in local time, and the stamp shows 46 for the
    // 47 seconds set here.
    ASSERT_TRUE(
        f.setFileTime(QDateTime(QDate(2006, 12, 25), QTime(14, 30, 47)), QFileDevice::FileModificationTime));
    f.close();
    rig.image.fileName.assign(file);
    rig.image.versionText.assign("DATE");
    EXPECT_FALSE(stampImageDate(rig.image)) << "no failure";
    EXPECT_EQ(rig.image.versionText.str(), "12/25/2006_14:30:46");
}

// Unlike measureImage, the message ends right after the file name, and versionText keeps its old
// text when the date cannot be read.
TEST(DateStamp, MissingFileIsAFailureAndKeepsTheText) {
    UploadRig rig;
    ImageFiles files;
    const std::string missing = files.path("gone.bin");
    rig.image.fileName.assign(missing);
    rig.image.versionText.assign("DATE");
    const std::optional<Failure> failure = stampImageDate(rig.image);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->code, ErrorCode::ImageUnreadable);
    EXPECT_EQ(failure->message, "Error opening file " + missing);
    EXPECT_EQ(rig.image.versionText.str(), "DATE");
}

} // namespace
