// The conversation screen's outgoing work: upload placeholders through their notices in each
// outcome and order, retry of placeholders and of the model's failed messages, location sharing
// and its retry with and without coordinates and permission, and the push prompt once a process.
#include "ui/MediaFixture.h"

#include "engine/OrvMessagingSdk.h"
#include "foundation/ORVErrorIdentifiers.h"
#include "foundation/ORVImageLoader.h"
#include "foundation/ORVImageLoaderStrategy.h"
#include "model/ORVCoordinates.h"
#include "model/ORVFailedUpload.h"
#include "model/ORVFileUploadMessage.h"
#include "model/ORVMessageAction.h"
#include "model/ORVUser.h"
#include "platform/app/UserNotificationCenter.h"
#include "platform/core/NotificationCenter.h"
#include "platform/kit/Label.h"
#include "ui/conversation/ORVErrorMessageOverlay.h"
#include "ui/conversation/ORVMVMessageInputView.h"

#include "support/FakePositionProvider.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace orv::platform;
using namespace orv::platform::kit;
using orv::test::MediaFixture;
namespace kt = orv::platform::kit::testing;

namespace {

//! Never loads: the tests only look at the loader's memory cache.
struct NoDownloads : ORVImageLoaderStrategy {
    // The completion is never called, so an image found in the loader's cache can only have been
    // put there by the screen.
    void loadImageForUrl(const QString&, ORVImageLoaderCompletion) override {}
};

// The status becomes the error's code, and info can add a description or a service code. The
// screen decides from these whether an upload can be retried.
ORVError uploadError(qint64 status, const QVariantMap& info = {}) {
    return ORVError(ORVErrorDomainIdentifier, status, info);
}

// The tests play the engine's part: they post its notices on the conversation in delegate->shown
// and read the outcome from the screen's pending rows, its messages and its banner. show() makes
// the screen under test, and several tests call it again to start over with a new one.
class Uploads : public MediaFixture {
protected:
    void SetUp() override {
        MediaFixture::SetUp();
        // A started conversation: the display list follows its pending rows both ways.
        auto user = std::make_shared<ORVUser>();
        user->setConversationStarted(true);
        delegate->shown->setUser(user);
        // The loader is set for the whole SDK and before show(), so the screen finds it in place
        // from its start. TearDown() takes it back so that it does not reach into the next test.
        OrvMessagingSdk::setImageLoader(loader);
        show();
    }
    void TearDown() override {
        OrvMessagingSdk::setImageLoader(nullptr);
        MediaFixture::TearDown();
    }

    // The conversation is the sender, which is how a screen tells its own notices from those of
    // others. The flush lets the queued work run, so the expectations after a post see its effect.
    void post(const QString& name, const QVariantMap& info) {
        NotificationCenter::defaultCenter().post(name, delegate->shown.get(), info);
        kt::flush();
    }
    // The image or file under its key is what ties a notice to its placeholder, so the start,
    // progress and completion of one upload must carry the same item.
    static QVariantMap subject(const QVariant& item, bool image) {
        return {{image ? ORVConversationImageKey : ORVConversationFileKey, item}};
    }
    // The map is taken by value, so the caller's copy stays as it was and can serve for the next
    // notice of the same upload.
    static QVariantMap with(QVariantMap info, const QString& key, const QVariant& value) {
        info.insert(key, value);
        return info;
    }
    // Gives null for an index past the end and also for a pending row that is not an upload, such
    // as a shared location. Callers assert on it before they use it.
    std::shared_ptr<ORVFileUploadMessage> placeholder(int index = 0) const {
        return index < screen->pendingMessages().size()
            ? std::dynamic_pointer_cast<ORVFileUploadMessage>(screen->pendingMessages().at(index))
            : nullptr;
    }
    QUrl writeFile(const QString& name, qint64 size = 10) {
        const QString path = files.filePath(name);
        QFile file(path);
        // This is EXPECT and not ASSERT because a fatal GoogleTest assertion can only stand in a
        // function that returns void.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(size, 'x'));
        return QUrl::fromLocalFile(path);
    }
    QString bannerText() const { return screen->errorMessageOverlay()->textLabel()->text(); }
    double bannerAlpha() const { return screen->errorMessageOverlay()->alpha(); }

    std::shared_ptr<ORVImageLoader> loader = ORVImageLoader::initWithStrategy(std::make_shared<NoDownloads>());
    // One image serves the whole test, as uploads are matched by image identity and not by pixels.
    // Its copies share its data and its cache key.
    QImage image = [] {
        QImage picture(40, 30, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        return picture;
    }();
    // The directory and the files written into it are deleted with the fixture.
    QTemporaryDir files;
};

// Each row takes one upload through start, progress and completion. Errors 500 and -1009 leave the
// placeholder failed and ready for retry without a banner. Errors 413, 415 and 400 with the virus
// code remove it and show a banner, as sending the same file again would not help.
TEST_F(Uploads, PlaceholdersLiveFromTheStartToTheirOutcome) {
    const QString sentUrl = QStringLiteral("https://media.example/sent.png");
    struct Row {
        const char* name;
        bool image;
        std::optional<ORVError> error; //!< none: sent
        bool echoFirst;                //!< the conversation holds the sent message before the notice
        bool stays;
        // A null string means that no banner is expected.
        QString banner;
    };
    const QList<Row> rows{
        {"image sent", true, std::nullopt, false, false, {}},
        {"image sent, echo first", true, std::nullopt, true, false, {}},
        {"image failing with 500 stays for retry", true, uploadError(500), false, true, {}},
        {"image too large", true,
         uploadError(413, {{ORVErrorDescriptionIdentifier, QStringLiteral("The file is too large.")}}), false, false,
         QStringLiteral("The file is too large.")},
        {"file sent", false, std::nullopt, false, false, {}},
        {"file sent, echo first", false, std::nullopt, true, false, {}},
        {"file with a network failure stays", false, uploadError(-1009), false, true, {}},
        {"file of an unsupported type, no description", false, uploadError(415), false, false,
         QStringLiteral("Invalid file")},
        {"file with a virus", false,
         uploadError(400, {{ORVErrorCodeIdentifier, ORVFailedUploadVirusDetectedCode}}), false, false,
         QStringLiteral("Invalid file")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        show();
        // The space in the name matters: a file URL would normally show it as %20, and the media
        // URL below has to keep it plain.
        const QUrl file = writeFile(QStringLiteral("notes %1.pdf").arg(row.image), 1234);
        const QVariantMap about = row.image ? subject(QVariant::fromValue(image), true) : subject(file, false);
        const QString started = row.image ? ORVConversationImageUploadDidStartNotification
                                          : ORVConversationFileUploadDidStartNotification;
        // Only the start notice creates the placeholder. It shows in the message list at once,
        // next to its entry among the pending rows.
        post(started, about);
        ASSERT_TRUE(placeholder());
        EXPECT_EQ(screen->messages().size(), 1);
        EXPECT_EQ(screen->messages().first(), placeholder());
        EXPECT_EQ(placeholder()->type(), row.image ? ORVMessageTypeImage : ORVMessageTypeFile);
        if (!row.image) {
            EXPECT_EQ(placeholder()->mediaUrl(), QStringLiteral("file://") + file.toLocalFile()); // spaces unescaped
            EXPECT_EQ(placeholder()->mediaSize(), std::optional<qint64>(1234));
            EXPECT_EQ(placeholder()->fileUrl(), file);
        }
        post(row.image ? ORVConversationImageUploadProgressDidChangeNotification
                       : ORVConversationFileUploadProgressDidChangeNotification,
             with(about, ORVConversationProgressKey, 0.25));
        // Progress is found by the same image or file and changes the existing placeholder.
        EXPECT_EQ(placeholder()->progress(), 0.25);

        auto sent = ORVMessage::init();
        sent->setType(row.image ? ORVMessageTypeImage : ORVMessageTypeFile);
        sent->setMediaUrl(sentUrl);
        sent->setIsFromCurrentUser(true);
        sent->setUploadStatus(ORVMessageUploadStatusSent);
        // The sent message can reach the conversation before the completion notice does. For that
        // moment the list's sources hold both the message and its placeholder, and the notice must
        // still remove the placeholder.
        if (row.echoFirst) {
            delegate->shown->insertObject(sent, 0);
            kt::flush();
        }
        // The pointer is kept because placeholder() returns null once the row has gone, while its
        // failed flag is still checked below.
        const auto held = placeholder();
        post(row.image ? ORVConversationImageUploadCompletedNotification : ORVConversationFileUploadCompletedNotification,
             row.error ? with(about, ORVConversationErrorKey, QVariant::fromValue(*row.error))
                       : with(about, ORVConversationMessageKey, QVariant::fromValue(sent)));
        // The other order: the placeholder leaves first and the sent message comes in afterwards.
        if (!row.error && !row.echoFirst) {
            delegate->shown->insertObject(sent, 0);
            kt::flush();
        }
        EXPECT_EQ(screen->pendingMessages().contains(held), row.stays);
        // A placeholder that is removed for good is not marked failed; only one that waits for
        // retry is.
        EXPECT_EQ(held->failed(), row.stays);
        if (!row.error) {
            // Whichever came first, the upload must end as a single row that shows the sent URL.
            ASSERT_EQ(screen->messages().size(), 1);
            EXPECT_EQ(screen->messages().first()->mediaUrl(), sentUrl);
        } else {
            EXPECT_EQ(screen->messages().size(), row.stays ? 1 : 0);
        }
        if (row.image && !row.error) {
            // The sent photo shows from the local image at once.
            EXPECT_EQ(loader->cachedImageForUrl(sentUrl).cacheKey(), image.cacheKey());
        }
        if (row.banner.isNull()) {
            EXPECT_NE(bannerAlpha(), 1);
        } else {
            EXPECT_EQ(bannerText(), row.banner);
            EXPECT_EQ(bannerAlpha(), 1);
            // The banner hides by itself, so the test moves its clock on and does not wait.
            kt::advance(*clock, 3100);
            EXPECT_EQ(bannerAlpha(), 0);
        }
        // The image rows share one sent URL and one image. An entry left in the cache would let
        // the next row pass without the screen storing anything.
        loader->clearImageCache();
        // The next row expects exactly one message after its start notice, so the conversation has
        // to be empty again.
        delegate->shown->setMessages({});
    }
}

TEST_F(Uploads, NoticesFindTheFirstPlaceholderOfTheirImageOrFileAndIgnoreOthers) {
    post(ORVConversationImageUploadDidStartNotification, subject(QVariant::fromValue(image), true));
    const QImage same = image; // the same image object, shared
    post(ORVConversationImageUploadDidStartNotification, subject(QVariant::fromValue(same), true));
    // Starting the same image twice makes two placeholders, since a start notice adds a row
    // without looking for an earlier one.
    ASSERT_EQ(screen->pendingMessages().size(), 2);
    post(ORVConversationImageUploadProgressDidChangeNotification,
         with(subject(QVariant::fromValue(same), true), ORVConversationProgressKey, 0.5));
    // Both rows match the notice, and only the first of them takes the progress.
    EXPECT_EQ(placeholder(0)->progress(), 0.5);
    EXPECT_EQ(placeholder(1)->progress(), 0);

    // Another image with equal pixels is not that image; an unknown file finds nothing; a notice
    // of another conversation is not this screen's.
    QImage lookalike(40, 30, QImage::Format_RGB32);
    // The size, format and colour equal those of the fixture's image, but the data is separate. A
    // comparison of pixels would wrongly match here.
    lookalike.fill(Qt::darkCyan);
    // A completion with 413 removes the placeholder it finds, so a false match would show in the
    // count below. The notice for the unknown file works the same way.
    post(ORVConversationImageUploadCompletedNotification,
         with(subject(QVariant::fromValue(lookalike), true), ORVConversationErrorKey, QVariant::fromValue(uploadError(413))));
    post(ORVConversationFileUploadCompletedNotification,
         with(subject(writeFile(QStringLiteral("other.txt")), false), ORVConversationErrorKey,
              QVariant::fromValue(uploadError(413))));
    // A start notice adds a row without needing a match, so only the check of its sender can keep
    // this one out.
    const auto other = std::make_shared<ORVConversation>();
    NotificationCenter::defaultCenter().post(ORVConversationImageUploadDidStartNotification, other.get(),
                                             subject(QVariant::fromValue(lookalike), true));
    kt::flush();
    EXPECT_EQ(screen->pendingMessages().size(), 2);
    EXPECT_NE(bannerAlpha(), 1);
}

TEST_F(Uploads, FilePlaceholdersKeepTheFileHandedOverAndRetryIt) {
    // The engine uploads a copy of the file and names the copy in its notices.
    const QUrl original = writeFile(QStringLiteral("my photo.png"));
    QDir(files.path()).mkdir(QStringLiteral("copy"));
    const QUrl copy = writeFile(QStringLiteral("copy/upload.png"), 20);
    // The hook answers for the engine: when the screen hands over the original, it posts a start
    // notice that names the copy. The screen has to link the two by itself.
    delegate->onSendFile = [&](const QUrl&) {
        NotificationCenter::defaultCenter().post(ORVConversationFileUploadDidStartNotification, delegate->shown.get(),
                                                 subject(copy, false));
    };
    screen->sendFile(original);
    kt::flush();
    ASSERT_TRUE(placeholder());
    // An image file gets an image-type placeholder, and retries as a file all the same.
    EXPECT_EQ(placeholder()->type(), ORVMessageTypeImage);
    EXPECT_EQ(placeholder()->mediaUrl(), QStringLiteral("file://") + copy.toLocalFile());
    // The placeholder keeps two files apart: the media URL points at the copy, and the file URL at
    // the original, which is the one a retry sends.
    EXPECT_EQ(placeholder()->fileUrl(), original);
    // There is no image, although the type says image. That sets this row apart from an image
    // upload and makes its retry go out as a file.
    EXPECT_TRUE(placeholder()->image().isNull());
    // The notice names only the copy, so the row must be found by that and not by its file URL.
    // The 500 then leaves it in place, ready for retry.
    post(ORVConversationFileUploadCompletedNotification,
         with(subject(copy, false), ORVConversationErrorKey, QVariant::fromValue(uploadError(500))));
    const auto failed = placeholder();
    ASSERT_TRUE(failed && failed->failed());

    // Not while sending is impossible: the banner shakes and the row stays.
    delegate->canSend = false;
    delegate->log.clear();
    screen->retryFailedMessage(failed);
    // The empty log shows that nothing was sent, nor even checked, and the failed row is still
    // there to try again later.
    EXPECT_TRUE(delegate->log.isEmpty());
    EXPECT_EQ(placeholder(), failed);

    delegate->canSend = true;
    screen->retryFailedMessage(failed);
    kt::flush();
    // The file is checked again before it is sent, and the log names the original, not upload.png.
    EXPECT_EQ(delegate->log, (QStringList{QStringLiteral("check my photo.png"), QStringLiteral("file my photo.png")}));
    ASSERT_EQ(screen->pendingMessages().size(), 1);
    // A retry does not revive the old row. That one is removed, and the start notice from the hook
    // brings in a new placeholder, so the count stays at one.
    EXPECT_NE(placeholder(), failed);
    EXPECT_FALSE(placeholder()->failed());

    // A second retry of the row that went does nothing.
    delegate->log.clear();
    // The screen still gets a valid pointer, but the row is no longer pending. Without a check for
    // that, a double tap would upload the file twice.
    screen->retryFailedMessage(failed);
    EXPECT_TRUE(delegate->log.isEmpty());
}

TEST_F(Uploads, ImagePlaceholdersRetryTheirImageAndModelMessagesGoToTheDelegate) {
    // The hook posts back the image it was given, so the new placeholder is tied to the same image
    // data as the old one.
    delegate->onSendImage = [&](const QImage& sent) {
        NotificationCenter::defaultCenter().post(ORVConversationImageUploadDidStartNotification, delegate->shown.get(),
                                                 subject(QVariant::fromValue(sent), true));
    };
    screen->sendImage(image);
    kt::flush();
    post(ORVConversationImageUploadCompletedNotification,
         with(subject(QVariant::fromValue(image), true), ORVConversationErrorKey, QVariant::fromValue(uploadError(503))));
    const auto failed = placeholder();
    ASSERT_TRUE(failed && failed->failed());
    delegate->log.clear();
    screen->retryFailedMessage(failed);
    kt::flush();
    // The image goes straight out, without the check entry that a file leaves in the log.
    EXPECT_EQ(delegate->log, QStringList{QStringLiteral("image 40x30")});
    ASSERT_TRUE(placeholder());
    EXPECT_FALSE(placeholder()->failed());

    // A failed text: retried when the engine accepts its text, else nothing (and no shake).
    auto text = ORVMessage::initWithText(QStringLiteral("hello"));
    text->setIsFromCurrentUser(true);
    text->setUploadStatus(ORVMessageUploadStatusFailed);
    delegate->log.clear();
    // The delegate's verdict on the text comes before the retry, so a refused text leaves no trace
    // in the log.
    delegate->textAccepted = false;
    screen->retryFailedMessage(text);
    EXPECT_TRUE(delegate->log.isEmpty());
    delegate->textAccepted = true;
    screen->retryFailedMessage(text);
    EXPECT_EQ(delegate->log, QStringList{QStringLiteral("retry text")});
    // A message that did not fail is not retried.
    text->setUploadStatus(ORVMessageUploadStatusSent);
    screen->retryFailedMessage(text);
    // The log was not cleared after the successful retry, so a size of 1 means that nothing was
    // added.
    EXPECT_EQ(delegate->log.size(), 1);
}

TEST_F(Uploads, LocationRetryWithAndWithoutCoordinatesAndPermission) {
    // The usage description is declared, so the rows differ only in coordinates and permission.
    declare({ORVLocationWhenInUseUsageDescriptionKey});
    struct Row {
        const char* name;
        bool coordinates;
        LocationAuthorizationStatus status;
        QStringList sent;
        qint64 uploadStatus;
        bool alert;
        size_t fixRequests;
    };
    const QList<Row> rows{
        {"coordinates: resent unchanged", true, LocationAuthorizationStatusDenied, {QStringLiteral("retry location")},
         ORVMessageUploadStatusFailed, false, 0},
        {"no coordinates, permitted: a new fix", false, LocationAuthorizationStatusAuthorizedWhenInUse, {},
         ORVMessageUploadStatusUnsent, false, 1},
        {"no coordinates, refused: stays failed, with the alert", false, LocationAuthorizationStatusDenied, {},
         ORVMessageUploadStatusFailed, true, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The location fake is made before the screen, so each new screen meets the permission of
        // its own row.
        orv::testing::FakeLocation location(row.status);
        show();
        delegate->log.clear();
        auto message = ORVMessage::initWithCoordinates(
            row.coordinates ? ORVCoordinates::initWithLatitude(52.5, 13.4) : std::make_shared<ORVCoordinates>(),
            QString(), QJsonObject());
        message->setIsFromCurrentUser(true);
        message->setUploadStatus(ORVMessageUploadStatusFailed);
        screen->retryFailedMessage(message);
        settle();
        EXPECT_EQ(delegate->log, row.sent);
        // A message resent with its coordinates still reads as failed here, because the screen
        // passes it on without touching its status. One that waits for a position goes back to
        // unsent.
        EXPECT_EQ(message->uploadStatus(), row.uploadStatus);
        EXPECT_EQ(location.requestCount(), row.fixRequests);
        const auto alert = presented<AlertController>();
        // The alert belongs to the refused case alone. With coordinates at hand, the same refused
        // permission does not matter, as no position is needed.
        EXPECT_EQ(alert != nullptr, row.alert);
        if (alert) {
            EXPECT_EQ(alert->title(), QStringLiteral("Can't Access Location"));
        }
        if (row.fixRequests) {
            // The row waits for its fix among the pending ones, and goes out with it.
            EXPECT_TRUE(screen->pendingMessages().contains(message));
            location.deliverFix(0, 48.1, 11.6);
            kt::flush();
            // A message completed by a new position goes out as a first send, not as "retry
            // location", since it never had anything to send before.
            EXPECT_EQ(delegate->log, QStringList{QStringLiteral("send location")});
        }
        // The screen is dropped while this row's location fake still exists, as the fake ends with
        // the loop body and the screen would outlive it.
        screen.reset();
        kt::flush();
    }
}

TEST_F(Uploads, SharedLocationsCarryTheReplyAndLeaveThePendingListOnceTheConversationHoldsThem) {
    declare({ORVLocationWhenInUseUsageDescriptionKey});
    orv::testing::FakeLocation location(LocationAuthorizationStatusAuthorizedWhenInUse);
    show();
    auto reply = std::make_shared<ORVMessageAction>();
    reply->setType(ORVMessageActionTypeLocationRequest);
    reply->setText(QStringLiteral("Send location"));
    reply->setPayload(QStringLiteral("WHERE"));
    reply->setMetadata(QJsonObject{{QStringLiteral("step"), 2}});
    screen->didSelectLocationRequest(reply);
    kt::flush();
    // The message is pending as soon as the reply is tapped, before any position is known, so the
    // user sees it at once.
    ASSERT_EQ(screen->pendingMessages().size(), 1);
    const auto message = std::dynamic_pointer_cast<ORVMessage>(screen->pendingMessages().first());
    ASSERT_TRUE(message);
    EXPECT_TRUE(message->isFromCurrentUser());
    // Payload and metadata are taken from the action, so the answer can be matched to the question
    // that asked for the location.
    EXPECT_EQ(message->payload(), QStringLiteral("WHERE"));
    EXPECT_EQ(message->metadata(), (QJsonObject{{QStringLiteral("step"), 2}}));
    EXPECT_FALSE(message->hasCoordinates());
    location.deliverFix(0, 48.1, 11.6);
    kt::flush();
    EXPECT_EQ(delegate->log, QStringList{QStringLiteral("send location")});
    // The position is filled into the message already on screen, and no second one is made.
    EXPECT_TRUE(message->hasCoordinates());

    // The engine's conversation takes it while an older page loads: it shows once, not twice.
    screen->setLoadStatus(ORVMVLoadStatusLoadingPrevious);
    // The conversation receives the same object that is pending. If it stayed in both lists, the
    // row would show twice.
    delegate->shown->insertObject(message, 0);
    kt::flush();
    EXPECT_TRUE(screen->pendingMessages().isEmpty());
    EXPECT_EQ(screen->messages().size(), 1);
}

TEST_F(Uploads, AMissingLocationUsageDescriptionShowsTheMessageFailedWithItsLogLine) {
    // Never asked yet, and the host declares no reason to ask.
    orv::testing::FakeLocation location;
    orv::test::LogCapture log;
    // Without an action there is no payload or metadata to carry. The message appears all the
    // same, but failed.
    screen->requestLocation(nullptr);
    kt::flush();
    ASSERT_EQ(screen->pendingMessages().size(), 1);
    EXPECT_TRUE(screen->pendingMessages().first()->failed());
    // This stops the test when nothing was logged, because last() must not be called on an empty
    // list.
    ASSERT_FALSE(log.lines().isEmpty());
    // Only the start of the line is compared, as the error's own text follows it.
    EXPECT_TRUE(log.lines().last().startsWith(QStringLiteral(
        "<ORVMESSAGINGSDK::ERROR> No usage description for location services provided. Make sure to add either "
        "NSLocationWhenInUseUsageDescription or NSLocationAlwaysUsageDescription in your app's Info.plist. Error : ")))
        << log.lines().last().toStdString();
    // The missing description is found before anything is asked of the location service, so there
    // is neither a request nor a prompt.
    EXPECT_EQ(location.requestCount(), 0u);
    EXPECT_TRUE(location.prompts().empty());
}

TEST_F(Uploads, ThePushPromptIsAskedOncePerProcessOnTheFirstTextWithPushEnabled) {
    // The flag is static and outlives screens and tests. It is cleared here so that the result
    // does not depend on the tests before, and again at the end for those after.
    ORVConversationViewController::setDidRegisterForRemoteNotifications(false);
    auto first = UserNotificationCenter::makeInProcess();
    UserNotificationCenter::setCurrentForTesting(first);

    screen->didSendMessage(*screen->chatInputView(), QStringLiteral("no push yet"));
    kt::flush();
    EXPECT_EQ(first->requestedAuthorizationOptions(), 0u);
    // A text sent while push is off must not use up the single chance to ask, so the flag stays
    // false.
    EXPECT_FALSE(ORVConversationViewController::didRegisterForRemoteNotifications());

    delegate->pushEnabled = true;
    screen->didSendMessage(*screen->chatInputView(), QStringLiteral("one"));
    kt::flush();
    // All three options are asked for in one request, and the SDK's notification categories are
    // registered along with it.
    EXPECT_EQ(first->requestedAuthorizationOptions(),
              quint32(UserNotificationOptionBadge | UserNotificationOptionSound | UserNotificationOptionAlert));
    EXPECT_EQ(first->notificationCategories().size(), OrvMessagingSdk::userNotificationCategories().size());
    EXPECT_TRUE(ORVConversationViewController::didRegisterForRemoteNotifications());

    // Later texts and later screens do not ask again.
    auto second = UserNotificationCenter::makeInProcess();
    // A fresh center starts without any request, so the 0 below shows that neither the old screen
    // nor the new one asked again.
    UserNotificationCenter::setCurrentForTesting(second);
    screen->didSendMessage(*screen->chatInputView(), QStringLiteral("two"));
    show();
    screen->didSendMessage(*screen->chatInputView(), QStringLiteral("three"));
    kt::flush();
    EXPECT_EQ(second->requestedAuthorizationOptions(), 0u);
    // All four texts reached the delegate, so the prompt neither blocks a message nor replaces it.
    EXPECT_EQ(delegate->log.size(), 4);
    UserNotificationCenter::setCurrentForTesting(nullptr);
    ORVConversationViewController::setDidRegisterForRemoteNotifications(false);
}

} // namespace
