/*
 * Tests the pixel comparison behind the screenshot tests on both sides of its limits, and the
 * files a failed comparison leaves behind. The first test hands compareImages altered copies of
 * one grey image, so the number of changed pixels and the size of the change are known. The second
 * goes through matchesScreenshot, which compares with a stored golden and writes into the
 * artifacts directory.
 */
#include "platform/kit/Testing.h"
#include "support/Screenshot.h"

#include <gtest/gtest.h>

#include <QFile>

using namespace orv::platform;

TEST(ImageComparison, AllowsSmallChannelDifferencesOnATenthOfAPercentOfPixels) {
    QImage base(100, 100, QImage::Format_ARGB32_Premultiplied);
    base.fill(QColor(100, 100, 100));
    struct Case {
        const char* name;
        int pixels;    // changed pixels, of 10,000
        int channel;   // by how much the red channel moves
        QSize size;
        bool matches;
    };
    const Case cases[] = {
        {"identical", 0, 0, {100, 100}, true},
        {"within the channel tolerance everywhere", 10'000, 24, {100, 100}, true},
        {"ten pixels beyond it", 10, 25, {100, 100}, true},
        {"eleven pixels beyond it", 11, 25, {100, 100}, false},
        {"another size", 0, 0, {100, 99}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QImage actual = base.copy(QRect(QPoint(0, 0), c.size));
        for (int i = 0; i < c.pixels; ++i) {
            // Fills row by row from the top left, so (0, 0) changes first; the diff image is
            // probed there below.
            actual.setPixelColor(i % 100, i / 100, QColor(100 + c.channel, 100, 100));
        }
        const auto difference = kit::testing::compareImages(actual, base);
        EXPECT_EQ(difference.matches(), c.matches);
        if (difference.sizesMatch) {
            // A move of 24 counts as no difference even on all 10,000 pixels; at 25 the changed
            // pixels all count.
            EXPECT_EQ(difference.differingPixels, c.channel > 24 ? c.pixels : 0);
            EXPECT_EQ(difference.diff.pixelColor(0, 0) == QColor(Qt::red), c.channel > 24 && c.pixels > 0);
        }
    }
}

TEST(ImageComparison, AMismatchWritesTheActualExpectedAndDiffImages) {
    if (qEnvironmentVariableIntValue("ORV_UPDATE_SCREENSHOTS") == 1) {
        GTEST_SKIP() << "would overwrite a golden image";
    }
    QImage wrong(480, 300, QImage::Format_ARGB32_Premultiplied);
    wrong.fill(Qt::magenta);
    const QString base = QStringLiteral(ORV_BINARY_DIR "/test-artifacts/screenshots/views");
    // Leftovers of an earlier run would satisfy the checks below without this call writing
    // anything.
    for (const char* suffix : {".actual.png", ".expected.png", ".diff.png"}) {
        QFile::remove(base + QString::fromLatin1(suffix));
    }
    EXPECT_FALSE(orv::test::matchesScreenshot(wrong, QStringLiteral("tests/kit/screenshots/views.png")));
    for (const char* suffix : {".actual.png", ".expected.png", ".diff.png"}) {
        EXPECT_TRUE(QFile::exists(base + QString::fromLatin1(suffix))) << suffix;
    }
    EXPECT_EQ(QImage(base + QStringLiteral(".actual.png")).pixelColor(0, 0), QColor(Qt::magenta));
    EXPECT_FALSE(orv::test::matchesScreenshot(wrong, QStringLiteral("tests/kit/screenshots/missing.png")));
}
