/*
 * Compares an image with a golden PNG in the source tree and returns the outcome as a gtest
 * result, which the calling test asserts on. When ORV_UPDATE_SCREENSHOTS is 1 it overwrites the
 * golden and succeeds without comparing anything. A mismatch leaves the images in the build tree
 * for inspection.
 */
#include "support/Screenshot.h"

#include "platform/kit/Testing.h"

#include <QDir>
#include <QFileInfo>

namespace orv::test {

::testing::AssertionResult matchesScreenshot(const QImage& image, const QString& relativePath) {
    const QString golden = QStringLiteral(ORV_SOURCE_DIR "/") + relativePath;
    if (qEnvironmentVariableIntValue("ORV_UPDATE_SCREENSHOTS") == 1) {
        QDir().mkpath(QFileInfo(golden).absolutePath());
        if (!image.save(golden, "PNG")) {
            return ::testing::AssertionFailure() << "cannot write " << golden.toStdString();
        }
        return ::testing::AssertionSuccess();
    }
    const QString artifacts = QStringLiteral(ORV_BINARY_DIR "/test-artifacts/screenshots/");
    // Only the file name is kept: "a/list.png" and "b/list.png" both write to "list.actual.png",
    // the later one replacing the earlier.
    const QString base = artifacts + QFileInfo(relativePath).completeBaseName();
    const QImage expected(golden);
    const auto difference = platform::kit::testing::compareImages(image, expected);
    if (difference.matches()) {
        return ::testing::AssertionSuccess();
    }
    QDir().mkpath(artifacts);
    image.save(base + QStringLiteral(".actual.png"), "PNG");
    if (!expected.isNull()) {
        expected.save(base + QStringLiteral(".expected.png"), "PNG");
    }
    if (!difference.diff.isNull()) {
        difference.diff.save(base + QStringLiteral(".diff.png"), "PNG");
    }
    auto failure = ::testing::AssertionFailure();
    // A golden that is missing or cannot be read loads as a null image. This is tested first, or
    // it would be reported as a size difference.
    if (expected.isNull()) {
        failure << "no golden image at " << golden.toStdString();
    } else if (!difference.sizesMatch) {
        failure << "size " << image.width() << "x" << image.height() << " differs from the golden's "
                << expected.width() << "x" << expected.height();
    } else {
        failure << difference.differingPixels << " of " << difference.totalPixels << " pixels differ";
    }
    return failure << " (actual written to " << base.toStdString() << ".actual.png)";
}

} // namespace orv::test
