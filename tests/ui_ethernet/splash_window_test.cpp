// The splash window: our two pictures at their sizes, the brand's choice of picture and
// window size, the minimum time on the screen (on virtual time), and the click.

#include "support/recording_clock.h"
#include "ui/splash_window.h"

#include <QFile>
#include <QImageReader>
#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

using namespace zarvex;
using namespace zarvex::test;

namespace {

// Builds an unsigned value from `size` bytes starting at `at`, least significant byte first, as
// the bitmap header stores its numbers. The loop walks from the last byte down and shifts the
// value 8 bits left before each byte. For example, bytes 58 02 00 00 at offset 18 give 0x258,
// which is 600.
quint32 littleEndian(const QByteArray& bytes, int at, int size) {
    quint32 value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = value << 8 | quint8(bytes.at(at + i));
    return value;
}

// The 54 bytes are the bitmap file header plus its info header. In that layout the width is at
// offset 18 and the height at 22, both 4 bytes, and the bits per pixel are at 28, in 2 bytes.
TEST(SplashWindow, ThePicturesAreA24BitBitmapAndAJpegOfTheDesignedSizes) {
    QFile bitmap(SplashWindow::kKavrinPath);
    // ASSERT stops the test here, because every header check below would read from a file that
    // never opened.
    ASSERT_TRUE(bitmap.open(QIODevice::ReadOnly)) << "the splash pictures are not compiled in";
    const QByteArray header = bitmap.read(54);
    ASSERT_EQ(header.size(), 54);
    EXPECT_EQ(header.left(2), "BM");
    EXPECT_EQ(littleEndian(header, 18, 4), 600u);
    EXPECT_EQ(littleEndian(header, 22, 4), 400u);
    EXPECT_EQ(littleEndian(header, 28, 2), 24u) << "bits per pixel";

    // QImageReader gives the format and size from the header alone. The read() check then decodes
    // the whole picture, so a damaged body fails there with the reader's own message.
    QImageReader jpeg(SplashWindow::kTressikPath);
    EXPECT_EQ(jpeg.format(), "jpeg");
    EXPECT_EQ(jpeg.size(), QSize(800, 700));
    EXPECT_FALSE(jpeg.read().isNull()) << jpeg.errorString().toStdString();
}

// One row of the brand table. `brand` goes to brandFor, with nullopt standing for no brand at all.
// `size` and `kavrin` are only checked when `shown` is true.
struct SplashCase {
    const char* name;
    std::optional<long> brand;
    bool shown;
    QSize size;
    bool kavrin; // which picture shows
};

TEST(SplashWindow, TheBrandChoosesPictureSizeAndTime) {
    const SplashCase cases[] = {
        {"brand 0", 0, true, QSize(600, 400), true},
        {"brand 100", 100, true, QSize(800, 700), false},
        {"brand 7", 7, false, {}, false},
        {"no brand", std::nullopt, false, {}, false},
    };
    for (const SplashCase& c : cases) {
        // A fresh clock and window for each case, so that sleeps and pumps recorded for one brand
        // never count for the next.
        RecordingClock clock;
        SplashWindow splash;
        std::vector<bool> visibleAtPumps;
        // Records the window's visibility at every pump of the clock. The expected {true, true}
        // means there were exactly two pumps during applyBrand and the window was already up at
        // both.
        clock.onPump.push_back([&] { visibleAtPumps.push_back(splash.isVisible()); });
        splash.applyBrand(brandFor(c.brand), clock);
        // Brands that show nothing must also skip the minimum-time wait, so no long sleep may be
        // recorded.
        if (!c.shown) {
            EXPECT_FALSE(splash.isVisible()) << c.name;
            EXPECT_TRUE(clock.longSleeps.empty()) << c.name;
            continue;
        }
        EXPECT_TRUE(splash.isVisible()) << c.name;
        EXPECT_EQ(splash.size(), c.size) << c.name;
        // Shown and painted, then at least 600 ms on the screen before start-up goes on.
        EXPECT_EQ(clock.longSleeps, std::vector<int>{int(kSplashMinimumMs.count())}) << c.name;
        EXPECT_EQ(visibleAtPumps, (std::vector<bool>{true, true})) << c.name;
        // Exactly one of the two labels is visible. It fills the whole window and its pixmap has
        // the window's size, for example 600x400 for brand 0.
        const QLabel* shown = c.kavrin ? splash.kavrinPicture() : splash.tressikPicture();
        const QLabel* hidden = c.kavrin ? splash.tressikPicture() : splash.kavrinPicture();
        EXPECT_TRUE(shown->isVisible()) << c.name;
        EXPECT_FALSE(hidden->isVisible()) << c.name;
        EXPECT_EQ(shown->geometry(), splash.rect()) << c.name;
        EXPECT_EQ(shown->pixmap().size(), c.size) << c.name;
    }
}

// The accessors return const labels and QTest::mouseClick takes a non-const widget, hence the
// const_cast. A click on brand 100's picture leaves the window up, while a click on brand 0's
// picture hides it.
TEST(SplashWindow, OnlyTheBrandZeroPictureHidesItWhenClicked) {
    RecordingClock clock;
    SplashWindow tressik;
    tressik.applyBrand(brandFor(100), clock);
    QTest::mouseClick(const_cast<QLabel*>(tressik.tressikPicture()), Qt::LeftButton);
    EXPECT_TRUE(tressik.isVisible());

    SplashWindow kavrin;
    kavrin.applyBrand(brandFor(0), clock);
    QTest::mouseClick(const_cast<QLabel*>(kavrin.kavrinPicture()), Qt::LeftButton);
    EXPECT_FALSE(kavrin.isVisible());
}

// Brand 7's captions are applied to a main window, an Ethernet window and a null window. Only the
// main title changes, to "Zarvex"; the Ethernet title keeps its design text.
TEST(SplashWindow, ABrandCaptionReplacesOnlyWhatItNames) {
    QWidget main, ethernet;
    main.setWindowTitle(kDesignMainCaption);
    ethernet.setWindowTitle(kDesignEthernetCaption);
    const Brand plain = brandFor(7);
    applyBrandCaption(&main, plain.mainCaption);
    applyBrandCaption(&ethernet, plain.ethernetCaption);
    applyBrandCaption(nullptr, plain.infoCaption); // a window not created yet
    EXPECT_EQ(main.windowTitle(), "Zarvex");
    EXPECT_EQ(ethernet.windowTitle(), kDesignEthernetCaption);
}

} // namespace
