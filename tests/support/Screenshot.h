#pragma once

#include <gtest/gtest.h>

#include <QImage>
#include <QString>

namespace orv::test {

//! Compares an image with the golden file at a path relative to the source tree
//! ("tests/kit/screenshots/<name>.png"): equal sizes, and at most 0.1 % of the pixels differing
//! by more than 24/255 in a channel. On a mismatch the actual, expected and diff images are
//! written to <build>/test-artifacts/screenshots/. ORV_UPDATE_SCREENSHOTS=1 rewrites the golden
//! instead of comparing.
::testing::AssertionResult matchesScreenshot(const QImage& image, const QString& relativePath);

} // namespace orv::test

#define EXPECT_SCREENSHOT(image, path) EXPECT_TRUE(::orv::test::matchesScreenshot((image), QStringLiteral(path)))
