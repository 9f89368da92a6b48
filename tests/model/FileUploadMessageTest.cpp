/*
 * Checks the placeholder row shown for a file or image upload: what each way of making it fills
 * in, which values stay fixed whatever is set, and that setting progress posts a notification. No
 * test uploads anything; each makes a row, calls its setters and reads it back.
 */
#include "model/ORVFileUploadMessage.h"
#include "model/ORVMessage.h"
#include "platform/core/Clock.h"
#include "platform/core/NotificationCenter.h"

#include <gtest/gtest.h>

using orv::platform::Clock;
using orv::platform::ManualClock;
using orv::platform::NotificationCenter;

TEST(FileUploadMessage, AnImagePlaceholderHasItsTypeAndAFileOneWaitsForIt) {
    auto clock = std::make_shared<ManualClock>();
    // The clock is shared by the whole process. A manual one makes the row's date comparable for
    // equality, and it is taken out again before the checks so that a failing one cannot leave it
    // behind.
    Clock::setCurrent(clock);
    QImage image(4, 4, QImage::Format_RGB32);
    const auto fromImage = ORVFileUploadMessage::initWithImage(image);
    const auto fromFile = ORVFileUploadMessage::initWithMediaUrl(QStringLiteral("file:///tmp/a.pdf"));
    Clock::setCurrent(nullptr);

    EXPECT_EQ(fromImage->type(), ORVMessageTypeImage);
    EXPECT_TRUE(fromImage->mediaUrl().isNull());
    EXPECT_EQ(fromImage->image(), image);
    EXPECT_TRUE(fromFile->type().isNull());
    EXPECT_EQ(fromFile->mediaUrl(), QStringLiteral("file:///tmp/a.pdf"));
    EXPECT_EQ(fromFile->date(), clock->now());
    EXPECT_EQ(fromFile->progress(), 0.0);
    EXPECT_FALSE(fromFile->failed());
    fromFile->setType(ORVMessageTypeFile);
    EXPECT_EQ(fromFile->type(), ORVMessageTypeFile);
}

TEST(FileUploadMessage, ReadsAsTheUsersUnsentRowWhateverIsSet) {
    const auto row = ORVFileUploadMessage::init();
    // Calls go through the base type, as code that handles all rows alike would make them, so the
    // test covers the overrides.
    ORVMVMessage& asRow = *row;
    asRow.setIsFromCurrentUser(false);
    asRow.setSent(true);
    asRow.setIsRead(true);
    asRow.setText(QStringLiteral("text"));
    asRow.setDisplayName(QStringLiteral("name"));
    asRow.setAvatarUrl(QStringLiteral("https://a"));
    asRow.setLastRead(QDateTime::currentDateTimeUtc());
    asRow.setMessageId(QStringLiteral("m1"));
    asRow.setUserId(QStringLiteral("u1"));
    asRow.setAppUserId(QStringLiteral("a1"));
    EXPECT_TRUE(asRow.isFromCurrentUser());
    EXPECT_FALSE(asRow.sent());
    EXPECT_FALSE(asRow.isRead());
    EXPECT_TRUE(asRow.text().isNull());
    EXPECT_TRUE(asRow.displayName().isNull());
    EXPECT_TRUE(asRow.avatarUrl().isNull());
    EXPECT_FALSE(asRow.lastRead().isValid());
    EXPECT_TRUE(asRow.actions().isEmpty());
    EXPECT_TRUE(asRow.items().isEmpty());
    // The identifier slots keep what they are given.
    EXPECT_EQ(asRow.messageId(), QStringLiteral("m1"));
    EXPECT_EQ(asRow.userId(), QStringLiteral("u1"));
    EXPECT_EQ(asRow.appUserId(), QStringLiteral("a1"));
}

TEST(FileUploadMessage, EveryProgressSetIsAnnounced) {
    const auto row = ORVFileUploadMessage::init();
    int posts = 0;
    // The token is kept in a variable to hold the registration while progress is set.
    const auto token = NotificationCenter::defaultCenter().addObserver(
        ORVFileUploadMessageProgressDidChangeNotification, row.get(),
        [&](const orv::platform::Notification& notification) {
            ++posts;
            EXPECT_TRUE(notification.userInfo.isEmpty());
        });
    row->setProgress(0.5);
    // Setting an equal value posts again, so two calls give two posts. The empty user info means
    // an observer has to read the progress from the row.
    row->setProgress(0.5);
    EXPECT_EQ(posts, 2);
    EXPECT_EQ(row->progress(), 0.5);
}
