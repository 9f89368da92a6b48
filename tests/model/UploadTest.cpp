// Uploads of a conversation against a loopback HTTP server standing in for the files endpoint:
// the checks, the start, progress, and the reconciliation of the reply with the realtime echo,
// the upload failure and merges in every order.

#include "ConversationFixtures.h"

#include "foundation/ORVConfig.h"
#include "foundation/ORVUtilitySettings.h"
#include "model/ORVFailedUpload.h"
#include "support/TestHttpServer.h"
#include "support/UploadRecorder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <thread>

using namespace orv::test;
using orv::platform::MainQueue;
using orv::platform::NotificationCenter;

namespace {

// The path is built from the app id and conversation id that SetUp assigns; changing either there
// without changing it here leaves expectPost waiting for a request that goes elsewhere.
const QString FilesPath = QStringLiteral("/v2/apps/app1/conversations/c1/files");
// The scripted reply names this message id, and the echo, merge and failure event use it too; that
// shared id is what pairs them with the waiting upload.
const QString Uploaded = QStringLiteral("m1");

QJsonObject ownFileJson(const QString& id, double seconds = 5) {
    QJsonObject json = messageJson(id, seconds, QStringLiteral("me"));
    json.insert(QStringLiteral("type"), QStringLiteral("file"));
    json.insert(QStringLiteral("mediaUrl"), QStringLiteral("https://files.example/") + id);
    return json;
}

//! A fresh merge of the conversation holding the given messages.
QJsonObject refreshWith(const QJsonArray& messages) {
    return {{QStringLiteral("conversation"), QJsonObject{{QStringLiteral("_id"), QStringLiteral("c1")}}},
            {QStringLiteral("messages"), messages}};
}

// The message id sits under data and the status under err; the tests expect that status, 413 for
// example, as the code of the upload's error.
QJsonObject failedEvent(const QString& id, int status) {
    return {{QStringLiteral("type"), QStringLiteral("upload:failed")},
            {QStringLiteral("conversation"), QJsonObject{{QStringLiteral("_id"), QStringLiteral("c1")}}},
            {QStringLiteral("data"), QJsonObject{{QStringLiteral("messageId"), id}}},
            {QStringLiteral("err"), QJsonObject{{QStringLiteral("status"), status}, {QStringLiteral("code"), QStringLiteral("too_big")}}}};
}

//! A host delegate that hands back a message with the metadata a test chooses.
class MetadataDelegate : public ORVConversationDelegate {
public:
    // Offers three answers. With answer false there is none; with answer true and empty metadata
    // the optional holds a null message; otherwise a text message carries the metadata. The type
    // of the offered message is noted in every case.
    std::optional<MessagePtr> willSendMessage(const ConversationPtr&, const MessagePtr& message) override {
        types.append(message->type());
        if (!answer) {
            return std::nullopt;
        }
        if (metadata.isEmpty()) {
            return MessagePtr();
        }
        return ORVMessage::initWithText(QStringLiteral("x"), QString(), metadata);
    }
    bool answer = false;
    QJsonObject metadata;
    QStringList types;
};

// Runs a whole object graph against the loopback server, so that uploads pass through real
// requests while echoes, merges and failure events are fed in by hand. Notifications are recorded,
// along with whether they all arrive on the main thread.
struct UploadFixture : ::testing::Test {
    void SetUp() override {
        settings = ORVSettings::settingsWithIntegrationId(QStringLiteral("int1"));
        settings->setConfigBaseUrl(server.baseUrl());
        settings->setAppId(QStringLiteral("app1"));
        manager = ORVDependencyManager::initWithSettings(settings);
        manager->config()->setAppId(QStringLiteral("app1"));
        manager->createObjectsWithSettings(settings);
        OrvMessagingSdk::setDependencyManager(manager);
        manager->user()->setUserId(QStringLiteral("me"));
        conversation = manager->conversation();
        conversation->setConversationId(QStringLiteral("c1"));
        conversation->setDelegate(delegate);
        // This is the standing reply; one queued with queueReply for the same path is taken ahead
        // of it.
        server.setReply(FilesPath, ScriptedReply::json(200, R"({"messageId":"m1"})"));
        file = QDir(dir.path()).filePath(QStringLiteral("notes.txt"));
        writeFile(file, 5);

        for (const QString& name :
             {ORVConversationFileUploadDidStartNotification, ORVConversationFileUploadProgressDidChangeNotification,
              ORVConversationFileUploadCompletedNotification, ORVConversationImageUploadDidStartNotification,
              ORVConversationImageUploadProgressDidChangeNotification, ORVConversationImageUploadCompletedNotification}) {
            tokens.push_back(NotificationCenter::defaultCenter().addObserver(
                name, conversation.get(), [this](const orv::platform::Notification& notification) {
                    // posted and infos grow together, one entry each per notification; lastInfo
                    // relies on the shared index, so neither may be changed alone.
                    posted.append(notification.name);
                    infos.append(notification.userInfo);
                    allOnMainThread = allOnMainThread && MainQueue::isMainThread();
                }));
        }
    }
    void TearDown() override {
        tokens.clear();
        OrvMessagingSdk::setDependencyManager(nullptr);
        manager->configFetchScheduler()->destroy();
    }

    static void writeFile(const QString& path, qint64 size) {
        QFile out(path);
        // A fatal assertion returns only from this helper, and the test goes on after it. It also
        // needs a function returning void.
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        if (size <= 16) {
            out.write(QByteArray(size, 'x'));
        } else {
            ASSERT_TRUE(out.resize(size)); // sparse: the size is what counts
        }
    }

    //! The next request to the path; others the graph may send meanwhile (a profile upload) are
    //! passed over.
    RecordedRequest expectPost(const QString& path, int timeoutMs = 5000) {
        // Each request passed over starts a new wait of the full timeout, so the timeout bounds
        // the gap between requests and not the whole search.
        while (const auto request = server.takeRequest(timeoutMs)) {
            if (request->path == path) {
                EXPECT_EQ(request->method, QByteArray("POST"));
                return *request;
            }
        }
        // An ASSERT cannot be used in a function that returns a value, so a plain failure is added
        // and an empty request returned.
        ADD_FAILURE() << "no request to " << path.toStdString();
        return {};
    }

    //! Starts the upload of the test's file and waits for its reply to be handled.
    void uploadAndAwaitReply(UploadOutcome& outcome) {
        conversation->sendFile(QUrl::fromLocalFile(file), nullptr, recordUploadInto(outcome));
        expectPost(FilesPath);
        // A handled reply shows in one of two ways: the upload has been answered, because it
        // failed or its echo or merge was there first, or it waits in the list for one of these.
        // Waiting for calls alone would time out in the ordinary case where the reply comes first.
        ASSERT_TRUE(waitUntil([&] { return outcome.calls > 0 || conversation->pendingUploadCount() > 0; }));
    }

    void echo(const QString& id = Uploaded) {
        // The message is built anew on each call, so a repeated echo is matched by its id and not
        // by its address.
        conversation->handleSuccessfulUpload(ORVMessage::initWithDictionary(ownFileJson(id), true));
    }

    qsizetype held(const QString& id) const {
        return idsOf(conversation->messages()).count(id);
    }

    qsizetype count(const QString& name) const { return posted.count(name); }
    void clearPosted() {
        posted.clear();
        infos.clear();
    }

    QVariantMap lastInfo(const QString& name) const {
        const qsizetype at = posted.lastIndexOf(name);
        return at < 0 ? QVariantMap() : infos.at(at);
    }

    TemporaryHome home;
    TestHttpServer server;
    QTemporaryDir dir;
    QString file;
    std::shared_ptr<ORVSettings> settings;
    std::shared_ptr<ORVDependencyManager> manager;
    std::shared_ptr<ORVConversation> conversation;
    std::shared_ptr<MetadataDelegate> delegate = std::make_shared<MetadataDelegate>();
    std::vector<orv::platform::ObserverToken> tokens;
    QStringList posted;
    QList<QVariantMap> infos;
    bool allOnMainThread = true;
};

// ---------------------------------------------------------------------------------------------
// The outcome of one upload by the order in which its halves arrive

enum class Step { Reply, Echo, Failure, MergeWith, MergeWithout, OlderPageWith };

struct OrderCase {
    const char* name;
    std::vector<Step> steps;
    qint64 errorCode; //!< 0: success with the uploaded message
};

// An upload is settled by its reply together with an echo, a failure event or a merge, in
// whichever order these come. After a reply, a refresh without the message fails the upload with
// 400, while an older page settles nothing and leaves it waiting even if it holds the message. An
// echo or failure that arrives before the reply still counts once the reply names its id.
TEST_F(UploadFixture, EveryOrderOfReplyEchoFailureAndMergeCompletesOnce) {
    const QList<OrderCase> cases{
        {"reply, then echo", {Step::Reply, Step::Echo}, 0},
        {"echo, then reply; a later merge reports nothing more", {Step::Echo, Step::Reply, Step::MergeWith}, 0},
        {"reply, then failure", {Step::Reply, Step::Failure}, 413},
        {"failure, then reply", {Step::Failure, Step::Reply}, 413},
        {"reply, then a merge holding the message", {Step::Reply, Step::MergeWith}, 0},
        {"reply, then a merge without it; a late echo and merge change nothing",
         {Step::Reply, Step::MergeWithout, Step::Echo, Step::MergeWith},
         400},
        {"an older page settles nothing", {Step::Reply, Step::OlderPageWith, Step::Echo}, 0},
        {"echo and merge before the reply", {Step::Echo, Step::MergeWith, Step::Reply}, 0},
        {"a merge before echo and reply", {Step::MergeWith, Step::Echo, Step::Reply}, 0},
        {"a repeated echo", {Step::Reply, Step::Echo, Step::Echo}, 0},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // The message m1 of the previous row would otherwise still be held, and the reply of this
        // row could be matched with it at once.
        conversation->setMessages({});
        clearPosted();
        UploadOutcome outcome;
        for (const Step step : row.steps) {
            switch (step) {
            case Step::Reply: uploadAndAwaitReply(outcome); break;
            case Step::Echo: echo(); break;
            case Step::Failure:
                conversation->handleFailedUpload(ORVFailedUpload::initWithDictionary(failedEvent(Uploaded, 413)));
                break;
            case Step::MergeWith: conversation->deserialize(refreshWith({ownFileJson(Uploaded)})); break;
            case Step::MergeWithout: conversation->deserialize(refreshWith({messageJson(QStringLiteral("a1"), 1)})); break;
            case Step::OlderPageWith:
                conversation->deserialize({{QStringLiteral("messages"), QJsonArray{ownFileJson(Uploaded)}},
                                           {QStringLiteral("next"), true}});
                break;
            }
        }
        // Gives a wrong second completion time to arrive before the calls are counted.
        processEvents(20);

        EXPECT_EQ(outcome.calls, 1);
        EXPECT_TRUE(outcome.onMainThread);
        EXPECT_EQ(count(ORVConversationFileUploadCompletedNotification), 1);
        EXPECT_EQ(conversation->pendingUploadCount(), 0);
        const QVariantMap info = lastInfo(ORVConversationFileUploadCompletedNotification);
        EXPECT_EQ(info.value(ORVConversationFileKey).toUrl(), QUrl::fromLocalFile(file));
        if (row.errorCode == 0) {
            ASSERT_TRUE(outcome.message);
            EXPECT_FALSE(outcome.error);
            EXPECT_EQ(outcome.message->messageId(), Uploaded);
            EXPECT_EQ(info.value(ORVConversationMessageKey).value<std::shared_ptr<ORVMessage>>(), outcome.message);
            EXPECT_EQ(held(Uploaded), 1);
        } else {
            ASSERT_TRUE(outcome.error);
            EXPECT_FALSE(outcome.message);
            EXPECT_EQ(outcome.error->domain, ORVErrorDomainIdentifier);
            EXPECT_EQ(outcome.error->code, row.errorCode);
            EXPECT_EQ(info.value(ORVConversationErrorKey).value<ORVError>(), *outcome.error);
            EXPECT_FALSE(info.contains(ORVConversationMessageKey));
        }
        // Whatever came first took the entry: nothing is left to settle a second time.
        conversation->deserialize(refreshWith({ownFileJson(Uploaded)}));
        echo();
        processEvents(20);
        EXPECT_EQ(outcome.calls, 1);
        EXPECT_EQ(count(ORVConversationFileUploadCompletedNotification), 1);
        // This also holds for the rows that ended in an error: the upload's outcome stays as
        // reported, but the merge still brings the message in, and the echo after it adds no
        // second one.
        EXPECT_EQ(held(Uploaded), 1);
    }
    EXPECT_TRUE(allOnMainThread);
}

// Both sides look for the same waiting entry at about the same moment, one on a worker and one on
// the main thread. Whichever takes the entry completes the upload and the other finds nothing.
// Twenty rounds give the two a chance to interleave differently.
TEST_F(UploadFixture, AMergeOnAWorkerAndTheEchoRacingForOneUploadCompleteItOnce) {
    for (int round = 0; round < 20; ++round) {
        conversation->setMessages({});
        UploadOutcome outcome;
        uploadAndAwaitReply(outcome);
        ASSERT_EQ(conversation->pendingUploadCount(), 1);
        std::atomic<bool> merged{false};
        std::thread merger([this, &merged] {
            conversation->deserialize(refreshWith({ownFileJson(Uploaded)}));
            merged = true;
        });
        echo();
        // The merge's completion, when it wins, waits for the main thread.
        const bool finished = waitUntil([&] { return merged.load(); });
        // The join follows the wait, since a blocked main thread could not run a completion the
        // worker is waiting for. It comes before the assertion because leaving the scope with a
        // joinable thread ends the program.
        merger.join();
        ASSERT_TRUE(finished);
        processEvents(10);
        ASSERT_EQ(outcome.calls, 1);
        ASSERT_FALSE(outcome.error);
        ASSERT_EQ(held(Uploaded), 1);
    }
}

// ---------------------------------------------------------------------------------------------
// Replies that fail, and the upload's request

TEST_F(UploadFixture, ARefusalKeepsItsCodeAndAFailedReplyGivesItsStatusElse500) {
    // A conversation identifier no REST path may hold: refused before any request, code 400.
    conversation->setConversationId(QStringLiteral(".."));
    UploadOutcome refused;
    // uploadAndAwaitReply is not used, as it reports a failure when no request comes, and here
    // none may.
    conversation->sendFile(QUrl::fromLocalFile(file), nullptr, recordUploadInto(refused));
    ASSERT_TRUE(waitUntil([&] { return refused.calls > 0; }));
    ASSERT_TRUE(refused.error);
    EXPECT_EQ(refused.error->code, 400);
    server.expectNoMoreRequests();
    conversation->setConversationId(QStringLiteral("c1"));

    struct Case {
        const char* name;
        ScriptedReply reply;
        qint64 code;
    };
    // The error code is the reply's status when the upload failed with one. Without a status it is
    // 500, and so is a 200 whose body names no message, since there is no id to wait for.
    const QList<Case> cases{
        {"413 with the service's body",
         ScriptedReply::json(413, R"({"error":{"code":"file_too_large","description":"Too large"}})"), 413},
        {"no status: the connection is lost", ScriptedReply::dropped(), 500},
        {"a success naming no message", ScriptedReply::json(200, R"({})"), 500},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        server.queueReply(FilesPath, row.reply);
        // With a single dropped reply queued, the second try would get the standing reply with m1,
        // and the upload would wait for an echo instead of failing with 500.
        if (row.reply.drop) {
            server.queueReply(FilesPath, row.reply); // the network layer tries a lost request once more
        }
        UploadOutcome outcome;
        uploadAndAwaitReply(outcome);
        ASSERT_EQ(outcome.calls, 1);
        ASSERT_TRUE(outcome.error);
        EXPECT_EQ(outcome.error->domain, ORVErrorDomainIdentifier);
        EXPECT_EQ(outcome.error->code, row.code);
        EXPECT_EQ(conversation->pendingUploadCount(), 0);
    }
    // The reply's entries travel with the transport's information.
    server.queueReply(FilesPath, ScriptedReply::json(413, R"({"error":{"code":"file_too_large"}})"));
    UploadOutcome outcome;
    uploadAndAwaitReply(outcome);
    ASSERT_TRUE(outcome.error);
    // The body's error object and the status both stay readable in userInfo, so a caller can get
    // at file_too_large although the code is 413.
    EXPECT_EQ(outcome.error->userInfo.value(QStringLiteral("error")).toMap().value(QStringLiteral("code")),
              QStringLiteral("file_too_large"));
    EXPECT_EQ(outcome.error->userInfo.value(QStringLiteral("ORVErrorStatusCode")).toLongLong(), 413);
}

// The delegate's answer contributes only its metadata. A null answer, which stops sendMessage,
// does not stop an upload: all three rows send a request, and the two without metadata merely have
// no message part.
TEST_F(UploadFixture, TheDelegatesMetadataReachesTheBody) {
    struct Case {
        const char* name;
        bool answer;
        QJsonObject metadata;
        bool sent;
    };
    const QList<Case> cases{
        {"metadata given", true, QJsonObject{{QStringLiteral("k"), QStringLiteral("v")}}, true},
        {"the delegate returns no message", true, {}, false},
        {"the delegate does not answer", false, {}, false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        delegate->answer = row.answer;
        delegate->metadata = row.metadata;
        delegate->types.clear();
        conversation->sendFile(QUrl::fromLocalFile(file), nullptr, nullptr);
        const RecordedRequest request = expectPost(FilesPath);
        EXPECT_EQ(delegate->types, QStringList{ORVMessageTypeFile});
        EXPECT_TRUE(request.header("Content-Type").startsWith("multipart/form-data; boundary="));
        EXPECT_TRUE(request.body.contains("name=\"author\""));
        EXPECT_TRUE(request.body.contains("\"appUserId\":\"me\""));
        EXPECT_TRUE(request.body.contains("filename=\"notes.txt\""));
        // The match is on the complete JSON object, so the text x of the delegate's message would
        // break it if it were sent along.
        EXPECT_EQ(request.body.contains("{\"metadata\":{\"k\":\"v\"}}"), row.sent);
        EXPECT_EQ(request.body.contains("name=\"message\""), row.sent);
    }
}

TEST_F(UploadFixture, AnImageIsAnnouncedAndCompletedWithItsImage) {
    QImage image(40, 20, QImage::Format_RGB32);
    image.fill(Qt::red);
    UploadOutcome outcome;
    conversation->sendImage(image, nullptr, recordUploadInto(outcome));
    const RecordedRequest request = expectPost(FilesPath);
    EXPECT_TRUE(request.body.contains("filename=\"image.jpg\""));
    // A count of one means the reply has been handled and the upload waits for its echo, so the
    // success below meets a waiting entry.
    ASSERT_TRUE(waitUntil([&] { return conversation->pendingUploadCount() == 1; }));
    // echo builds a message of type file, so the image's is put together here.
    QJsonObject json = ownFileJson(Uploaded);
    json.insert(QStringLiteral("type"), QStringLiteral("image"));
    conversation->handleSuccessfulUpload(ORVMessage::initWithDictionary(json, true));
    processEvents(10);
    ASSERT_EQ(outcome.calls, 1);
    EXPECT_FALSE(outcome.error);
    EXPECT_EQ(count(ORVConversationImageUploadDidStartNotification), 1);
    EXPECT_EQ(lastInfo(ORVConversationImageUploadDidStartNotification).value(ORVConversationImageKey).value<QImage>(), image);
    const QVariantMap done = lastInfo(ORVConversationImageUploadCompletedNotification);
    EXPECT_EQ(done.value(ORVConversationImageKey).value<QImage>(), image);
    EXPECT_EQ(done.value(ORVConversationMessageKey).value<std::shared_ptr<ORVMessage>>(), outcome.message);
    EXPECT_EQ(count(ORVConversationFileUploadCompletedNotification), 0);
}

// ---------------------------------------------------------------------------------------------
// Refusals, the size limit, progress, and a conversation without an identifier

TEST_F(UploadFixture, RefusedFilesAreAnsweredWithTheReasonAndNothingIsSent) {
    LogCapture log;
    const QString big = QDir(dir.path()).filePath(QStringLiteral("big.bin"));
    // writeFile only sets the size for a file this large, so the refusal can be tested without
    // writing 25 MB.
    writeFile(big, ORVMessageFileSizeLimit + 1);
    QDir(dir.path()).mkdir(QStringLiteral("folder"));
    struct Case {
        const char* name;
        QUrl url;
        QString reason;
    };
    // The web address carries the path of a file that does exist, so its refusal rests on the
    // scheme and not on the path. The directory also exists, and is refused with its own reason.
    const QList<Case> cases{
        {"no location", QUrl(), QStringLiteral("Ignoring a file upload with nil location")},
        {"a missing file", QUrl::fromLocalFile(dir.filePath(QStringLiteral("gone.txt"))),
         QStringLiteral("Ignoring a file that doesn't exist")},
        {"not a local file", QUrl(QStringLiteral("https://example.com") + file),
         QStringLiteral("Ignoring a file that doesn't exist")},
        {"a directory", QUrl::fromLocalFile(dir.filePath(QStringLiteral("folder"))),
         QStringLiteral("Ignoring file upload for directory")},
        {"one byte over 25 MB", QUrl::fromLocalFile(big), QStringLiteral("Ignoring file upload for files bigger than 25 MB")},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        clearPosted();
        UploadOutcome outcome;
        conversation->sendFile(row.url, nullptr, recordUploadInto(outcome));
        // Refusals are answered before sendFile returns, so the check needs no waiting.
        ASSERT_EQ(outcome.calls, 1);
        ASSERT_TRUE(outcome.error);
        EXPECT_EQ(*outcome.error, ORVError(ORVErrorDomainIdentifier, 400, {{ORVErrorDescriptionIdentifier, row.reason}}));
        EXPECT_TRUE(log.contains(QStringLiteral("<ORVMESSAGINGSDK::WARNING> ") + row.reason));
        // No start notification is posted for a refused file; an observer sees the completion
        // alone.
        EXPECT_EQ(posted, QStringList{ORVConversationFileUploadCompletedNotification});
        EXPECT_EQ(lastInfo(ORVConversationFileUploadCompletedNotification).contains(ORVConversationFileKey),
                  !row.url.isEmpty());
    }
    // An absent image: the same answer, and a notification without "image".
    clearPosted();
    UploadOutcome outcome;
    conversation->sendImage(QImage(), nullptr, recordUploadInto(outcome));
    ASSERT_EQ(outcome.calls, 1);
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->code, 400);
    EXPECT_EQ(posted, QStringList{ORVConversationImageUploadCompletedNotification});
    EXPECT_FALSE(lastInfo(ORVConversationImageUploadCompletedNotification).contains(ORVConversationImageKey));
    server.expectNoMoreRequests();
}

TEST_F(UploadFixture, AFileOfExactly25MBIsUploadedWithProgressOnTheMainThread) {
    const QString limit = QDir(dir.path()).filePath(QStringLiteral("limit.bin"));
    writeFile(limit, ORVMessageFileSizeLimit);
    QList<double> fractions;
    bool progressOnMain = true;
    UploadOutcome outcome;
    conversation->sendFile(
        QUrl::fromLocalFile(limit),
        [&](double fraction) {
            fractions.append(fraction);
            progressOnMain = progressOnMain && MainQueue::isMainThread();
        },
        recordUploadInto(outcome));
    // Read straight after the call: the start is announced before sendFile returns.
    EXPECT_EQ(posted.value(0), ORVConversationFileUploadDidStartNotification);
    const RecordedRequest request = expectPost(FilesPath, 60000);
    EXPECT_GT(request.body.size(), ORVMessageFileSizeLimit);
    // The reply and the last progress call are waited for together, as neither is taken to imply
    // the other. The list is tested for being empty before last is called on it, which needs an
    // element.
    ASSERT_TRUE(waitUntil([&] { return conversation->pendingUploadCount() == 1 && !fractions.isEmpty() &&
                                       fractions.last() == 1.0; },
                          30000));
    EXPECT_TRUE(progressOnMain);
    EXPECT_TRUE(std::is_sorted(fractions.cbegin(), fractions.cend()));
    EXPECT_EQ(count(ORVConversationFileUploadProgressDidChangeNotification), fractions.size());
    const QVariantMap info = lastInfo(ORVConversationFileUploadProgressDidChangeNotification);
    EXPECT_EQ(info.value(ORVConversationFileKey).toUrl(), QUrl::fromLocalFile(limit));
    EXPECT_EQ(info.value(ORVConversationProgressKey).toDouble(), 1.0);
    EXPECT_TRUE(allOnMainThread);
    EXPECT_EQ(outcome.calls, 0);
    // Made on the main thread, the echo completes the upload within the call.
    echo();
    EXPECT_EQ(outcome.calls, 1);
}

// Without an id there is no files path to send to, so sendFile first creates the conversation. If
// that fails, its error becomes the upload's; if it succeeds, the upload goes on under the new id.
TEST_F(UploadFixture, AConversationWithoutAnIdentifierStartsFirstAndAFailedStartSendsNothing) {
    const QString create = QStringLiteral("/v2/apps/app1/appusers/me/conversations");
    conversation->setConversationId(QString());
    server.queueReply(create, ScriptedReply::json(400, R"({"error":{"code":"bad_request","description":"No"}})"));
    UploadOutcome refused;
    conversation->sendFile(QUrl::fromLocalFile(file), nullptr, recordUploadInto(refused));
    expectPost(create);
    ASSERT_TRUE(waitUntil([&] { return refused.calls > 0; }));
    ASSERT_TRUE(refused.error);
    // The start's answer is the upload's: nothing is sent.
    EXPECT_EQ(refused.error->userInfo.value(ORVErrorCodeIdentifier), QStringLiteral("bad_request"));
    // The start is announced even though the conversation could not be created, so observers see a
    // start and a completion for an upload that never left.
    EXPECT_EQ(posted, (QStringList{ORVConversationFileUploadDidStartNotification,
                                   ORVConversationFileUploadCompletedNotification}));
    server.expectNoMoreRequests();

    // Started: the upload goes to the new conversation.
    server.queueReply(create, ScriptedReply::json(201, R"({"conversation":{"_id":"c9"},"messages":[]})"));
    server.setReply(QStringLiteral("/v2/apps/app1/conversations/c9/files"),
                    ScriptedReply::json(200, R"({"messageId":"m1"})"));
    UploadOutcome started;
    conversation->sendFile(QUrl::fromLocalFile(file), nullptr, recordUploadInto(started));
    // The order matters: expectPost drops requests to other paths, so asking for the files path
    // first would swallow the create request.
    expectPost(create);
    expectPost(QStringLiteral("/v2/apps/app1/conversations/c9/files"));
    EXPECT_EQ(conversation->conversationId(), QStringLiteral("c9"));
    ASSERT_TRUE(waitUntil([&] { return conversation->pendingUploadCount() == 1; }));
    echo();
    EXPECT_EQ(started.calls, 1);
    EXPECT_FALSE(started.error);
}

// An upload waiting for its echo must still be answered when its conversation is destroyed; the
// caller gets URLErrorCancelled.
TEST_F(UploadFixture, AConversationGoingWithUploadsWaitingAnswersThem) {
    UploadOutcome outcome;
    uploadAndAwaitReply(outcome);
    ASSERT_EQ(conversation->pendingUploadCount(), 1);
    OrvMessagingSdk::setDependencyManager(nullptr);
    manager->createObjectsWithSettings(settings); // the graph's conversation is replaced
    // The graph has let go of this conversation by now, so dropping the fixture's reference is
    // what lets it be destroyed. The fixture keeps manager itself, which TearDown still uses.
    conversation.reset();
    tokens.clear();
    ASSERT_TRUE(waitUntil([&] { return outcome.calls == 1; }));
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->code, orv::platform::URLErrorCancelled);
}

} // namespace
