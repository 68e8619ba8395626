// The brand from position 23 of LoaderDefault.ini, read with the file's line rules.

#include "app/loader/branding.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace zarvex;

namespace {

// `count` significant lines, with comments, section headers and empty lines between them,
// which take no position.
std::string settings(int count) {
    // A section header, a comment and an empty line come first, so position 1 is the first Setting
    // line and not the first line of text.
    std::string text = "[Serial]\n; the serial line\n\n";
    for (int n = 1; n <= count; ++n)
        text += "Setting" + std::to_string(n) + "=x\r\n" + (n % 5 == 0 ? "\n;note\n[More]\n" : "");
    return text;
}

// A configuration file whose 23rd significant line is `brandLine`.
std::string fileWith(const std::string& brandLine) {
    // 22 settings followed by brandLine make brandLine position 23. The address line after it
    // keeps the brand from being the file's last line.
    return settings(22) + brandLine + "\nEthernetAddr=127.0.0.1\n";
}

class BrandFile : public ::testing::Test {
protected:
    std::string write(const std::string& text) {
        // Binary mode writes the CR LF endings unchanged, so the reader sees exactly the line ends
        // the test chose.
        std::ofstream(path_, std::ios::binary) << text;
        return path_.string();
    }
    void TearDown() override { std::filesystem::remove(path_); }

private:
    // The random seed and the test name make the path differ per test and per run. TearDown
    // removes the file.
    std::filesystem::path path_ =
        std::filesystem::temp_directory_path() /
        ("zarvex-brand-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
         ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".ini");
};

struct BrandCase {
    const char* name;
    std::string file;
    const char* main; // nullptr: the design caption stays
    const char* progress;
    const char* ethernet;
    const char* info;
    SplashPicture splash;
    // Every case below with SplashPicture::None expects a size of 0 by 0.
    int width, height;
};

TEST_F(BrandFile, PositionTwentyThreeChoosesCaptionsAndSplash) {
    const BrandCase brand0{"",
                           "",
                           "Quorrel Velmora LLC :- Zarvex",
                           "Quorrel Velmora LLC :- File Upload Progress",
                           "Quorrel Velmora LLC :- Ethernet Connection",
                           "Quorrel Velmora LLC :- Information",
                           SplashPicture::Kavrin,
                           600,
                           400};
    const BrandCase brand100{"",
                             "",
                             "Tressik :- Zarvex",
                             "Tressik :- File Upload Progress",
                             "Tressik :- Ethernet Connection",
                             "Tressik :- Information",
                             SplashPicture::Tressik,
                             800,
                             700};
    // In plain, the Ethernet caption keeps its design text (nullptr) while the other three read
    // "Zarvex".
    const BrandCase plain{"", "", "Zarvex", "Zarvex", nullptr, "Zarvex", SplashPicture::None, 0, 0};
    const BrandCase design{"", "", nullptr, nullptr, nullptr, nullptr, SplashPicture::None, 0, 0};
    // Copies a template case and sets its name and file, so each row only says which outcome it
    // expects.
    const auto as = [](BrandCase c, const char* name, std::string file) {
        c.name = name;
        c.file = std::move(file);
        return c;
    };
    // 0, an empty value, a word and blanks before 0 all give brand0. 100, with or without a
    // trailing word, gives brand100. 7, -100 and a number too large for any integer give plain. A
    // file with only 22 positions, or a position 23 without '=', keeps the design captions.
    const BrandCase cases[] = {
        as(brand0, "0", fileWith("Brand=0")),
        as(brand0, "empty value", fileWith("Brand=")),
        as(brand0, "a word", fileWith("Brand=Tressik")),
        as(brand0, "blanks, then 0", fileWith("Brand=   0")),
        as(brand100, "100", fileWith("Brand=100")),
        as(brand100, "100 and a word", fileWith("Brand= 100 Tressik")),
        as(plain, "7", fileWith("Brand=7")),
        as(plain, "-100", fileWith("Brand=-100")),
        as(plain, "beyond every integer", fileWith("Brand=99999999999999999999999")),
        as(design, "22 significant lines", settings(22)),
        as(design, "position 23 without '='", fileWith("Brand 0")),
    };
    // A nullptr want means the caption must be absent. Otherwise it must be present and equal to
    // want.
    const auto same = [](const std::optional<std::string>& got, const char* want) {
        return want ? got == std::string(want) : !got.has_value();
    };
    for (const BrandCase& c : cases) {
        // write reuses the test's single path, so each case overwrites the previous file before
        // readBrand reads it.
        const Brand b = readBrand(write(c.file));
        EXPECT_TRUE(same(b.mainCaption, c.main)) << c.name << ": " << b.mainCaption.value_or("(design)");
        EXPECT_TRUE(same(b.progressCaption, c.progress)) << c.name;
        EXPECT_TRUE(same(b.ethernetCaption, c.ethernet)) << c.name;
        EXPECT_TRUE(same(b.infoCaption, c.info)) << c.name;
        EXPECT_EQ(b.splash, c.splash) << c.name;
        EXPECT_EQ(b.splashWidth, c.width) << c.name;
        EXPECT_EQ(b.splashHeight, c.height) << c.name;
    }
}

// The path lies inside a directory that does not exist. readBrand yields no caption and no splash
// instead of failing.
TEST_F(BrandFile, AMissingFileAppliesNoBrand) {
    const Brand b =
        readBrand((std::filesystem::temp_directory_path() / "zarvex-no-such-dir" / "x.ini").string());
    EXPECT_FALSE(b.mainCaption || b.progressCaption || b.ethernetCaption || b.infoCaption);
    EXPECT_EQ(b.splash, SplashPicture::None);
}

} // namespace
