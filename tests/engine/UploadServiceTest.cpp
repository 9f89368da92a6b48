// Uploads end to end against the stand-in messaging service: the multipart request through the
// facade, the stored file, and the reply reconciled with the echo or the failure that the
// service publishes on the user's realtime channel, in either order.
#include "engine/ORVConfigFetchScheduler.h"
#include "engine/ORVDependencyManager.h"
#include "engine/OrvMessagingSdk.h"
#include "engine/realtime/ORVQVFayeClient.h"
#include "foundation/ORVConfig.h"
#include "foundation/ORVOrvMessagingSdkUtilitySettings.h"
#include "foundation/ORVPersistence.h"
#include "foundation/ORVSettings.h"
#include "model/ORVConversation.h"
#include "model/ORVConversationDelegate.h"
#include "model/ORVEventTypeFactory.h"
#include "model/ORVMessage.h"
#include "model/ORVUser.h"
#include "platform/core/MainQueue.h"
#include "platform/core/NotificationCenter.h"

#include "support/StandInService.h"
#include "support/TestSupport.h"
#include "support/UploadRecorder.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

namespace {

using orv::platform::MainQueue;
using orv::test::recordUploadInto;
using orv::test::StandInService;
using orv::test::UploadOutcome;
using orv::test::waitUntil;

// Replaces each outgoing message with one that carries the metadata {"origin": "test"}. Finding
// that object on the stored file shows that the delegate's answer, and not the first message, went
// into the request.
class MetadataDelegate : public ORVConversationDelegate {
public:
    std::optional<MessagePtr> willSendMessage(const ConversationPtr&, const MessagePtr&) override {
        return ORVMessage::initWithText(QStringLiteral("x"), QString(),
                                        QJsonObject{{QStringLiteral("origin"), QStringLiteral("test")}});
    }
};

// Builds the dependency manager by hand instead of starting the library through the facade, so
// each part can be prepared before the first upload. The realtime client is also the fixture's own
// and feeds its events into the same conversation that sends the files.
class UploadService : public ::testing::Test {
protected:
    void SetUp() override {
        ORV_START_STAND_IN(service);
        const QString appId = StandInService::defaultAppId();
        // An anonymous user of this device, known to the service: Basic credentials name it.
        const QJsonObject user = service.control("POST", QStringLiteral("/_control/apps/%1/users").arg(appId));
        userId = user.value(QStringLiteral("_id")).toString();
        const QString sessionToken = user.value(QStringLiteral("sessionToken")).toString();
        ASSERT_FALSE(userId.isEmpty());
        settings = ORVSettings::settingsWithIntegrationId(StandInService::defaultIntegrationId());
        settings->setConfigBaseUrl(service.baseUrl());
        // Nothing here waits for a fetched configuration, so the app id is put into the settings
        // and, further down, into the manager's config before the objects are created from them.
        settings->setAppId(appId);
        settings->setUserId(userId);
        settings->setSessionToken(sessionToken);
        manager = ORVDependencyManager::initWithSettings(settings);
        manager->config()->setAppId(appId);
        manager->createObjectsWithSettings(settings);
        // The facade works with this manager from here on, until TearDown takes it away again.
        OrvMessagingSdk::setDependencyManager(manager);
        // Made at initialisation: the device's identifier, which names the uploader's client.
        ASSERT_FALSE(ORVGetOrGenerateUniqueDeviceIdentifier().isEmpty());
        manager->user()->setUserId(userId);
        // No identifier yet: the first upload starts the conversation on the service.
        conversation = manager->conversation();
        conversation->setDelegate(delegate);

        // The realtime half: the user's channel applied to the conversation as the engine does.
        realtime = ORVQVFayeClient::clientWithURL(QUrl(QStringLiteral("ws://127.0.0.1:%1/faye").arg(service.port())));
        const QString channel = QStringLiteral("/sdk/apps/%1/appusers/%2").arg(appId, userId);
        // The credentials are tied to the user's channel and set before subscribing, so the
        // subscription can carry them.
        realtime->setExtension({{QStringLiteral("appId"), appId},
                                {QStringLiteral("appUserId"), userId},
                                {QStringLiteral("sessionToken"), sessionToken}},
                               channel);
        // One delivery may hold several events. They are handled in array order, each by its own
        // factory, and a delivery without the events key does nothing because the array is then
        // empty.
        realtime->subscribeToChannel(channel, [this](const QJsonObject& data) {
            for (const auto& value : data.value(ORVEventsKey).toArray()) {
                const QJsonObject event = value.toObject();
                ORVEventTypeFactory::initWithConversation(conversation, utilities)
                    ->handleEventType(ORVEventTypeFactory::eventTypeFromString(event.value(ORVEventTypeString).toString()),
                                      event);
            }
        });
        realtime->connect();
        // No upload may start before the subscription is open, or an echo or failure published
        // early could be missed.
        ASSERT_TRUE(waitUntil([&] { return realtime->openSubscriptions().contains(channel); }, 10000));

        file = QDir(dir.path()).filePath(QStringLiteral("report.pdf"));
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        // 24 bytes repeated 40 times make 960. The bytes are kept in the fixture so that a test
        // can compare their hash with the stored file, and the local QFile flushes and closes when
        // SetUp returns.
        content = QByteArray("%PDF-1.4 a small report\n").repeated(40);
        out.write(content);
    }

    // The null checks matter when SetUp stopped at a failed assertion. The client disconnects
    // first and gets time to finish, as its callback uses this fixture. The fetch scheduler is
    // stopped last, while the manager still exists.
    void TearDown() override {
        if (realtime) {
            realtime->disconnect();
            orv::test::processEvents(20);
        }
        realtime.reset();
        OrvMessagingSdk::setDependencyManager(nullptr);
        if (manager) {
            manager->configFetchScheduler()->destroy();
        }
    }

    // Takes the last entry of the service's list as the file just uploaded, so call it after an
    // upload has finished and before the next one starts.
    QJsonObject lastStoredFile() const {
        return service.control("GET", QStringLiteral("/_control/uploads"))
            .value(QStringLiteral("files"))
            .toArray()
            .last()
            .toObject();
    }

    orv::test::TemporaryHome home;
    StandInService service;
    QString userId;
    QTemporaryDir dir;
    QString file;
    QByteArray content;
    std::shared_ptr<ORVSettings> settings;
    std::shared_ptr<ORVDependencyManager> manager;
    std::shared_ptr<ORVConversation> conversation;
    std::shared_ptr<MetadataDelegate> delegate = std::make_shared<MetadataDelegate>();
    std::shared_ptr<ORVUtilitySettings> utilities = std::make_shared<ORVOrvMessagingSdkUtilitySettings>();
    std::shared_ptr<ORVQVFayeClient> realtime;
};

// The reply to the request and the realtime event are two halves of one upload, and the callback
// must run once whichever comes first. All four rows use the same conversation, so anything left
// over from one row would disturb the next.
TEST_F(UploadService, TheReplyMeetsTheEchoOrTheFailureInEitherOrder) {
    struct Case {
        const char* outcome;
        const char* order;
        qint64 errorCode; //!< 0: the uploaded message
    };
    for (const Case& row : {Case{"echo", "reply-first", 0}, Case{"echo", "echo-first", 0},
                            Case{"failed", "reply-first", 413}, Case{"failed", "echo-first", 413}}) {
        SCOPED_TRACE(std::string(row.outcome) + ", " + row.order);
        // The service is told what to publish, which half goes first and how long to wait between
        // them. The 413 is sent for the echo rows too, but it matters only when the outcome is a
        // failure.
        service.control("PUT", QStringLiteral("/_control/uploads"),
                        {{QStringLiteral("outcome"), QString::fromLatin1(row.outcome)},
                         {QStringLiteral("order"), QString::fromLatin1(row.order)},
                         {QStringLiteral("delayMs"), 100},
                         {QStringLiteral("status"), 413}});
        // Made anew for each row, so the count starts at zero and an earlier callback cannot end
        // the wait.
        UploadOutcome outcome;
        conversation->sendFile(QUrl::fromLocalFile(file), nullptr, recordUploadInto(outcome));
        ASSERT_TRUE(waitUntil([&] { return outcome.calls > 0; }, 10000));
        orv::test::processEvents(200); // nothing more arrives for this upload

        // The second half has had time to arrive by now, so a count of two would mean that both
        // halves had reported the result.
        EXPECT_EQ(outcome.calls, 1);
        EXPECT_TRUE(outcome.onMainThread);
        // The upload must leave the pending list on success and on failure alike.
        EXPECT_EQ(conversation->pendingUploadCount(), 0);
        const QJsonObject stored = lastStoredFile();
        EXPECT_EQ(stored.value(QStringLiteral("name")).toString(), QStringLiteral("report.pdf"));
        EXPECT_EQ(stored.value(QStringLiteral("mediaType")).toString(), QStringLiteral("application/pdf"));
        EXPECT_EQ(stored.value(QStringLiteral("sha256")).toString(),
                  QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex()));
        EXPECT_EQ(stored.value(QStringLiteral("metadata")).toObject(),
                  (QJsonObject{{QStringLiteral("origin"), QStringLiteral("test")}}));
        // The service records a message id with the file even when the upload is then reported as
        // failed, so both branches can look for the same id in the conversation.
        const QString messageId = stored.value(QStringLiteral("messageId")).toString();
        if (row.errorCode == 0) {
            ASSERT_TRUE(outcome.message);
            EXPECT_EQ(outcome.message->messageId(), messageId);
            EXPECT_EQ(outcome.message->type(), ORVMessageTypeFile);
            // The reply and the echo describe one message, so it must be listed once and not once
            // for each half.
            EXPECT_EQ(conversation->messages().count(outcome.message), 1);
        } else {
            ASSERT_TRUE(outcome.error);
            EXPECT_EQ(outcome.error->code, row.errorCode);
            // The file did reach the service, yet a failed upload must leave no message with its
            // id behind.
            EXPECT_FALSE(conversation->messageWithIdExists(messageId));
        }
    }
}

TEST_F(UploadService, AnImageIsSentAsAJpegAndEchoedAsAnImage) {
    QImage image(64, 32, QImage::Format_RGB32);
    image.fill(Qt::blue);
    UploadOutcome outcome;
    // Only pixels are passed in. The name image.jpg and the type image/jpeg checked below must
    // therefore come from the library.
    conversation->sendImage(image, nullptr, recordUploadInto(outcome));
    ASSERT_TRUE(waitUntil([&] { return outcome.calls > 0; }, 10000));
    // On failure the error's user info is printed as JSON. The inner check covers the case where
    // neither a message nor an error arrived.
    ASSERT_TRUE(outcome.message) << (outcome.error ? QJsonDocument(QJsonObject::fromVariantMap(outcome.error->userInfo)).toJson().toStdString() : std::string());
    EXPECT_EQ(outcome.message->type(), ORVMessageTypeImage);
    const QJsonObject stored = lastStoredFile();
    EXPECT_EQ(stored.value(QStringLiteral("name")).toString(), QStringLiteral("image.jpg"));
    EXPECT_EQ(stored.value(QStringLiteral("mediaType")).toString(), QStringLiteral("image/jpeg"));
}

// Each row makes the service refuse or lose the request itself, so the callback has to report the
// error without a failure event on the channel. A refusal keeps its HTTP status as the code, and a
// request without any answer becomes 500.
TEST_F(UploadService, RefusalsOfTheServiceCarryTheirStatusElse500) {
    struct Case {
        const char* name;
        // Prepares the service or the settings just before the upload of its row.
        std::function<void(const StandInService&)> script;
        qint64 code;
    };
    const QList<Case> cases{
        {"413", [](const StandInService& s) { s.failNext(QStringLiteral("files"), 1, 413, QStringLiteral("file_too_large")); },
         413},
        // The network layer sends a lost request once more: both attempts are lost.
        {"no status", [](const StandInService& s) { s.dropNext(QStringLiteral("files"), 2); }, 500},
        {"credentials naming someone else",
         [this](const StandInService&) { settings->setUserId(QStringLiteral("someoneElse")); }, 401},
    };
    // The order of the rows matters. The last one changes the user id in the settings and does not
    // put it back, so a row added after it would also send credentials for someoneElse and get
    // 401.
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        row.script(service);
        UploadOutcome outcome;
        conversation->sendFile(QUrl::fromLocalFile(file), nullptr, recordUploadInto(outcome));
        ASSERT_TRUE(waitUntil([&] { return outcome.calls > 0; }, 10000));
        ASSERT_TRUE(outcome.error);
        // The code alone could belong to another layer's error. The domain shows that the library
        // turned the refusal into an error of its own.
        EXPECT_EQ(outcome.error->domain, ORVErrorDomainIdentifier);
        EXPECT_EQ(outcome.error->code, row.code);
    }
}

} // namespace
