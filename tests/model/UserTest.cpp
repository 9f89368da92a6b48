/*
 * Checks the user model through the two copies it keeps: a remote copy filled by deserialize()
 * from service replies, and a local copy holding changes that still have to be uploaded. The
 * central tests follow a change from a setter into the body made by serialize(), through the
 * reply, to removeRedundancyFromLocalObject() and consolidateMetadata(), then look at what is
 * still pending. The rest cover property size warnings, reply reading, the remote path, storage in
 * user defaults, writes from a second thread, and the JSON built for clients and authors. Tests
 * that create users hold a TemporaryHome while they run.
 */
#include "MessageArchiveFixture.h"
#include "foundation/ORVUserSettings.h"
#include "model/ORVAuthorInfo.h"
#include "model/ORVClientInfo.h"
#include "model/ORVUser.h"
#include "platform/store/UserDefaults.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <thread>

using orv::test::json;

namespace {

// A user whose server copy is read from a reply, as after a login.
ORVUserPtr userWithServerProfile(const char* appUser) {
    // The argument is only the inner object; it is wrapped under "appUser" here because
    // deserialize() ignores a reply without that key. The result has a remote copy and nothing
    // pending.
    auto user = std::make_shared<ORVUser>();
    user->deserialize(QJsonObject{{QStringLiteral("appUser"), json(appUser)}});
    return user;
}

QString repeated(const QString& unit, int count) {
    return unit.repeated(count);
}

} // namespace

class UserTest : public ::testing::Test {
protected:
    // As a fixture member it is built before each test body and outlives the users that body
    // creates as locals.
    orv::test::TemporaryHome home;
};

TEST_F(UserTest, ProfileSettersPendOrClearAgainstTheServerValue) {
    auto user = userWithServerProfile(R"({"_id":"u1","givenName":"Ann","surname":"Lee"})");
    EXPECT_EQ(user->firstName(), QStringLiteral("Ann"));
    EXPECT_FALSE(user->isModified());

    user->setFirstName(QStringLiteral("Anna"));
    EXPECT_EQ(user->firstName(), QStringLiteral("Anna"));
    EXPECT_TRUE(user->isModified());

    // Back to the service's value: the pending change goes, so "Anna" is never uploaded.
    user->setFirstName(QStringLiteral("Ann"));
    // Read from the local copy on purpose: firstName() would give "Ann" both when the pending
    // value was cleared and when it merely equals the server's.
    EXPECT_TRUE(user->localCopy()->firstName().isNull());
    EXPECT_FALSE(user->isModified());

    // Setting nil clears the pending value: the getter falls back to the server's.
    user->setLastName(QStringLiteral("Li"));
    user->setLastName(QString());
    EXPECT_EQ(user->lastName(), QStringLiteral("Lee"));
    EXPECT_FALSE(user->isModified());

    // Nothing on the server: any value pends.
    user->setEmail(QStringLiteral("a@example.com"));
    EXPECT_TRUE(user->isModified());
    // The odd 123 milliseconds show that the fraction survives: the local copy keeps the time as
    // text ending in ".123Z", and the getter must turn it back into the same instant.
    const QDateTime signedUp = QDateTime::fromMSecsSinceEpoch(1700000000123, Qt::UTC);
    user->setSignedUpAt(signedUp);
    EXPECT_EQ(user->localCopy()->signedUpAt(), QStringLiteral("2023-11-14T22:13:20.123Z"));
    EXPECT_EQ(user->signedUpAt(), signedUp);
}

TEST_F(UserTest, PropertyCheckWarnsAtTheLimitsAndDescribesOtherTypes) {
    // One case: the key and value passed in, the exact log lines expected in order (an empty list
    // means nothing may be logged), and the value that must come back.
    struct Row {
        const char* name;
        QString key;
        QVariant value;
        QStringList warnings;
        QVariant result;
    };
    const QString k100 = repeated(QStringLiteral("k"), 100);
    const QString k101 = repeated(QStringLiteral("k"), 101);
    const QString v800 = repeated(QStringLiteral("v"), 800);
    const QString v801 = repeated(QStringLiteral("v"), 801);
    // Limits count UTF-8 bytes, not characters. Each "é" takes two, so 401 of them make 802 bytes
    // and must warn, although 401 characters would be far below a limit of 800 characters.
    const QString e400 = repeated(QStringLiteral("\u00e9"), 400); // 800 bytes in UTF-8
    const QString e401 = repeated(QStringLiteral("\u00e9"), 401); // 802 bytes
    const QString keyWarning = QStringLiteral("<ORVMESSAGINGSDK::WARNING> Property key \"%1\" exceeds max size, keys "
                                              "larger than 100 bytes will be truncated");
    const QString valueWarning = QStringLiteral("<ORVMESSAGINGSDK::WARNING> Property value \"%1\" exceeds max size, "
                                                "values larger than 800 bytes will be truncated");
    const QVariantList list{1, QStringLiteral("a")};
    // Key and value hold QString place markers themselves. Were the warning built by chained arg()
    // calls, a later substitution could replace the "%1" or "%2" inside text already inserted; the
    // expected lines keep them as they are.
    const QString placeholderKey = QStringLiteral("%1%2") + repeated(QStringLiteral("k"), 97); // 101 bytes
    const QString placeholderValue = QStringLiteral("%1") + v800;
    // Overlong text is reported but comes back whole: the 801-byte value is returned with all 801
    // characters. Only a value of an unsupported type is changed, here the list, which becomes its
    // compact JSON text.
    const Row rows[] = {
        {"KeyAt100", k100, QStringLiteral("x"), {}, QStringLiteral("x")},
        {"KeyAt101", k101, QStringLiteral("x"), {keyWarning.arg(k101)}, QStringLiteral("x")},
        {"LongKeyNumberValue", k101, 5, {keyWarning.arg(k101)}, 5},
        {"ValueAt800", QStringLiteral("a"), v800, {}, v800},
        {"ValueAt801", QStringLiteral("a"), v801, {valueWarning.arg(v801)}, v801},
        {"NonAsciiAt800Bytes", QStringLiteral("a"), e400, {}, e400},
        {"NonAsciiAbove800Bytes", QStringLiteral("a"), e401, {valueWarning.arg(e401)}, e401},
        {"BothTooLong", k101, v801, {keyWarning.arg(k101), valueWarning.arg(v801)}, v801},
        {"PlaceholdersInKeyAndValueStayText", placeholderKey, placeholderValue,
         {keyWarning.arg(placeholderKey), valueWarning.arg(placeholderValue)}, placeholderValue},
        {"Date", QStringLiteral("d"), QDateTime::fromMSecsSinceEpoch(0, Qt::UTC), {},
         QDateTime::fromMSecsSinceEpoch(0, Qt::UTC)},
        {"Bool", QStringLiteral("b"), true, {}, true},
        {"ArrayBecomesDescription", QStringLiteral("a"), list,
         {QStringLiteral("<ORVMESSAGINGSDK::WARNING> Property values must be of type NSString, NSNumber, or NSDate, "
                         "got \"QVariantList\". Will use the object's description instead : [1,\"a\"]")},
         QStringLiteral("[1,\"a\"]")},
    };
    for (const Row& row : rows) {
        // A new capture for each row, so warnings of one case can't be counted in the next.
        orv::test::LogCapture log;
        const QVariantMap result = ORVUser::validateMetadata({{row.key, row.value}});
        EXPECT_EQ(log.lines(), row.warnings) << row.name;
        EXPECT_EQ(result.value(row.key), row.result) << row.name;
        // Looking up the full key and finding exactly one entry shows that the key was neither
        // shortened nor stored twice.
        EXPECT_EQ(result.size(), 1) << row.name;
    }
}

TEST_F(UserTest, AddMetadataPendsOnlyWhatDiffersFromTheServer) {
    auto user = userWithServerProfile(R"({"_id":"u1","properties":{"plan":"gold","n":3}})");
    // Three cases in one call: "plan" differs from the server's "gold" and pends, "n" equals the
    // server's 3 and is skipped, "when" is unknown there and pends as ISO text with milliseconds.
    user->addMetadata({{QStringLiteral("plan"), QStringLiteral("silver")},
                       {QStringLiteral("n"), 3},
                       {QStringLiteral("when"), QDateTime::fromMSecsSinceEpoch(1000, Qt::UTC)}});
    EXPECT_EQ(user->localCopy()->innerMetadata(),
              json(R"({"plan":"silver","when":"1970-01-01T00:00:01.000Z"})"));
    // The server's value wins in the combined view.
    EXPECT_EQ(user->metadata().value(QStringLiteral("plan")), QStringLiteral("gold"));
    EXPECT_TRUE(user->isModified());

    // Back to the server's value: the pending change is dropped.
    user->addMetadata({{QStringLiteral("plan"), QStringLiteral("gold")}});
    EXPECT_FALSE(user->localCopy()->innerMetadata().contains(QStringLiteral("plan")));
    EXPECT_TRUE(user->isModified()); // "when" is still pending
}

TEST_F(UserTest, ConsolidationTakesOnlyWhatTheUploadCarried) {
    auto user = userWithServerProfile(R"({"_id":"u1","givenName":"Ann","properties":{"a":1}})");
    user->setFirstName(QStringLiteral("Anna"));
    user->addMetadata({{QStringLiteral("a"), 2}, {QStringLiteral("b"), QStringLiteral("x")}});
    // serialize() does more than build the body: it also notes what the upload carries.
    // consolidateMetadata() depends on that note, since the setters below overwrite "Anna" before
    // the upload is settled.
    const QJsonObject body = user->serialize();
    EXPECT_EQ(body, json(R"({"givenName":"Anna","properties":{"a":2,"b":"x"}})"));

    // Changes while the upload is under way.
    user->setFirstName(QStringLiteral("Annie"));
    user->addMetadata({{QStringLiteral("c"), true}});

    // At this point the remote copy still has "Ann" and a=1, so the comparison finds nothing
    // redundant. consolidateMetadata() then moves the carried values to the remote copy and drops
    // from the local one only those not changed since: "a" and "b" go, "Annie" and "c" stay.
    user->removeRedundancyFromLocalObject();
    user->consolidateMetadata();
    EXPECT_EQ(user->remoteCopy()->firstName(), QStringLiteral("Anna"));
    EXPECT_EQ(user->remoteCopy()->innerMetadata(), json(R"({"a":2,"b":"x"})"));
    EXPECT_EQ(user->localCopy()->firstName(), QStringLiteral("Annie"));
    EXPECT_EQ(user->localCopy()->innerMetadata(), json(R"({"c":true})"));
    EXPECT_TRUE(user->isModified());

    // The next upload carries the rest, and then nothing is pending.
    user->serialize();
    user->consolidateMetadata();
    EXPECT_FALSE(user->isModified());
    // An idle local copy still serializes an empty "properties" object, so "nothing pending" does
    // not mean an empty body.
    EXPECT_EQ(user->localCopy()->serialize(), json(R"({"properties":{}})"));
    EXPECT_EQ(user->firstName(), QStringLiteral("Annie"));
}

// The server holds "S", the upload carries "A", and during it the host sets "S" again: that
// change must survive the upload's reply, for names and custom properties alike.
TEST_F(UserTest, AChangeMadeDuringAnUploadStaysPendingWhateverItsValue) {
    auto user = userWithServerProfile(R"({"_id":"u1","givenName":"S","properties":{"k":"S"}})");
    user->setFirstName(QStringLiteral("A"));
    user->addMetadata({{QStringLiteral("k"), QStringLiteral("A")}});
    EXPECT_EQ(user->serialize(), json(R"({"givenName":"A","properties":{"k":"A"}})"));

    // With no upload under way, "S" would equal the server's value and merely clear the pending
    // one. Here "A" is already on its way and will replace "S" at the service, so "S" has to be
    // kept as a new change.
    user->setFirstName(QStringLiteral("S"));
    user->addMetadata({{QStringLiteral("k"), QStringLiteral("S")}});

    // The reply: the service now holds what the upload carried.
    user->deserialize(json(R"({"appUser":{"_id":"u1","givenName":"A","properties":{"k":"A"}}})"));
    // Neither step may drop "S": the remote copy now holds "A", which differs from it, and "A" is
    // also what the upload carried.
    user->removeRedundancyFromLocalObject();
    user->consolidateMetadata();
    EXPECT_EQ(user->firstName(), QStringLiteral("S"));
    EXPECT_EQ(user->localCopy()->innerMetadata(), json(R"({"k":"S"})"));
    EXPECT_TRUE(user->isModified());

    // Once no upload is under way, the server's value clears a pending change again.
    user->setFirstName(QStringLiteral("A"));
    EXPECT_TRUE(user->localCopy()->firstName().isNull());
    user->addMetadata({{QStringLiteral("k"), QStringLiteral("A")}});
    EXPECT_FALSE(user->isModified());
}

TEST_F(UserTest, RemoveRedundancyAndClearLocalMetadata) {
    auto user = userWithServerProfile(R"({"_id":"u1"})");
    user->setFirstName(QStringLiteral("Bo"));
    user->addMetadata({{QStringLiteral("a"), 1}, {QStringLiteral("b"), 2}});
    // The service now holds the name and "a".
    user->deserialize(json(R"({"appUser":{"_id":"u1","givenName":"Bo","properties":{"a":1}}})"));
    // No serialize() came before, so only the comparison with the remote copy decides: "Bo" and
    // a=1 match and are dropped, while b=2 is unknown to the server and stays.
    user->removeRedundancyFromLocalObject();
    EXPECT_TRUE(user->localCopy()->firstName().isNull());
    EXPECT_EQ(user->localCopy()->innerMetadata(), json(R"({"b":2})"));

    user->setEmail(QStringLiteral("bo@example.com"));
    // Empties the custom properties only; pending profile fields such as the email remain.
    user->clearLocalMetadata();
    EXPECT_TRUE(user->localCopy()->innerMetadata().isEmpty());
    EXPECT_EQ(user->localCopy()->email(), QStringLiteral("bo@example.com"));
}

TEST_F(UserTest, UploadBodyAddsIdentityOnlyWithoutServiceIdentifier) {
    auto known = userWithServerProfile(R"({"_id":"u1","givenName":"A"})");
    // The user has an "_id" and no changes, so neither identity fields nor the server's own "A"
    // are sent back.
    EXPECT_EQ(known->serialize(), json(R"({"properties":{}})"));

    ORVUser fresh;
    fresh.setExternalId(QStringLiteral("ext-7"));
    const QJsonObject body = fresh.serialize();
    EXPECT_EQ(body.value(QStringLiteral("userId")).toString(), QStringLiteral("ext-7"));
    EXPECT_TRUE(body.value(QStringLiteral("client")).isObject());
    EXPECT_EQ(body.value(QStringLiteral("client")).toObject().value(QStringLiteral("platform")).toString(),
              QStringLiteral("ios"));

    // Without an external identifier the key is left out altogether, rather than sent as null or
    // empty text.
    ORVUser anonymous;
    EXPECT_FALSE(anonymous.serialize().contains(QStringLiteral("userId")));
}

TEST_F(UserTest, ReplyReading) {
    auto user = std::make_shared<ORVUser>();
    user->setUserId(QStringLiteral("keep"));
    user->settings()->setTypingEnabled(true);
    user->deserialize(json(R"({"settings":{"typing":{"enabled":false}}})"));
    EXPECT_TRUE(user->settings()->typingEnabled()); // no "appUser": nothing changes

    user->deserialize(json(R"({"appUser":{"userId":"ext","conversationStarted":true,"hasPaymentInfo":true,
        "credentialRequired":true,"clients":[{"id":"c1"}],"givenName":null,"surname":"S","properties":{"p":1}},
        "settings":{"typing":{"enabled":true},"profile":{"enabled":true,"uploadInterval":30}}})"));
    // The JSON names are easy to mix up: "_id" fills userId(), while "userId" fills externalId().
    // This reply has no "_id", so "keep" stays.
    EXPECT_EQ(user->userId(), QStringLiteral("keep"));
    EXPECT_EQ(user->externalId(), QStringLiteral("ext"));
    EXPECT_TRUE(user->conversationStarted());
    EXPECT_TRUE(user->hasPaymentInfo());
    EXPECT_TRUE(user->credentialRequired());
    EXPECT_EQ(user->clients().size(), 1);
    // A JSON null reads as a null string, the same as a field that was never set.
    EXPECT_TRUE(user->remoteCopy()->firstName().isNull());
    EXPECT_EQ(user->lastName(), QStringLiteral("S"));
    EXPECT_EQ(user->metadata(), (QVariantMap{{QStringLiteral("p"), 1}}));
    EXPECT_EQ(user->settings()->uploadInterval(), 30);

    user->deserialize(json(R"({"appUser":{"_id":"new"}})"));
    EXPECT_EQ(user->userId(), QStringLiteral("new"));
    // An empty identifier is no identifier: the known ones stay.
    user->deserialize(json(R"({"appUser":{"_id":"","userId":""}})"));
    EXPECT_EQ(user->userId(), QStringLiteral("new"));
    EXPECT_EQ(user->externalId(), QStringLiteral("ext"));
    // Unlike the identifiers, flags and clients follow the latest reply: left out there, they fall
    // back to false and to an empty list.
    EXPECT_FALSE(user->conversationStarted());
    EXPECT_TRUE(user->clients().isEmpty());
}

TEST_F(UserTest, RemotePathEncodesIdentifiersAndNeedsBoth) {
    ORVUser user;
    user.setAppId(QStringLiteral("app"));
    EXPECT_TRUE(user.remotePath().isNull());
    user.setUserId(QStringLiteral("a/../b"));
    // The slashes become %2F, so an identifier can't add segments to the path; the dots remain as
    // they are.
    EXPECT_EQ(user.remotePath(), QStringLiteral("/v2/apps/app/appusers/a%2F..%2Fb"));
    EXPECT_EQ(user.synchronizeMethod(), QStringLiteral("PUT"));
    EXPECT_FALSE(user.fetchMethod().has_value());
}

TEST_F(UserTest, PendingCopySurvivesInUserDefaults) {
    {
        // No save is called: the setters store the pending copy themselves. The scope ends this
        // user first, so the next one can only get the values from the store.
        auto user = userWithServerProfile(R"({"_id":"u1"})");
        user->setFirstName(QStringLiteral("Cy"));
        user->addMetadata({{QStringLiteral("k"), QStringLiteral("v")}});
    }
    ORVUser restarted;
    restarted.readLocalMetadata();
    EXPECT_EQ(restarted.firstName(), QStringLiteral("Cy"));
    EXPECT_EQ(restarted.localCopy()->innerMetadata(), json(R"({"k":"v"})"));

    // With the stored entry gone, reading must leave a plain empty local copy.
    orv::platform::UserDefaults::standard().removeObjectForKey(ORVUserNSUserDefaultsKey);
    ORVUser empty;
    empty.readLocalMetadata();
    EXPECT_EQ(empty.localCopy()->serialize(), json(R"({"properties":{}})"));
}

TEST_F(UserTest, ProfileWritesFromAWorkerWhileTheMainThreadReads) {
    auto user = userWithServerProfile(R"({"_id":"u1","properties":{"base":0}})");
    // Atomic because both threads use it. The writer sets it after its last change, which ends the
    // reading loop below.
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; i < 50; ++i) {
            user->addMetadata({{QStringLiteral("n"), i}});
            user->setFirstName(QStringLiteral("N%1").arg(i));
        }
        done = true;
    });
    // The writer's stores hop to the main thread: keep it running while reading.
    while (!done) {
        orv::test::processEvents(1);
        (void)user->metadata();
        (void)user->isModified();
        (void)user->serialize();
    }
    // The lambda captures locals by reference, so the thread has to end before they go out of
    // scope; the checks below then see the last write, i = 49.
    writer.join();
    EXPECT_EQ(user->firstName(), QStringLiteral("N49"));
    EXPECT_EQ(user->metadata().value(QStringLiteral("n")), 49);
}

TEST_F(UserTest, CurrentUserIsSwappedWhole) {
    auto first = std::make_shared<ORVUser>();
    ORVUser::setCurrentUser(first);
    EXPECT_EQ(ORVUser::currentUser(), first);
    // The current user is shared by the whole process, so clearing it also keeps this one from
    // reaching later tests.
    ORVUser::setCurrentUser(nullptr);
    EXPECT_FALSE(ORVUser::currentUser());
}

TEST(ClientInfo, ObjectFromFacts) {
    ORVClientInfo::Facts facts;
    facts.deviceId = QStringLiteral("dev");
    facts.appVersion = QStringLiteral("1.2");
    facts.integrationId = QStringLiteral("int");
    facts.os = QStringLiteral("debian");
    facts.osVersion = QStringLiteral("12");
    facts.devicePlatform = QStringLiteral("x86_64");
    facts.appName = QStringLiteral("Demo");
    facts.buildNumber = QStringLiteral("42");
    facts.appId = QStringLiteral("com.example.demo");
    facts.installer = QStringLiteral("app store");
    // None of the facts above gives a carrier, and it appears as the text "nil". "platform" is
    // "ios" even though the os fact says "debian".
    EXPECT_EQ(ORVClientInfo::clientInfoWithFacts(facts), json(R"({"id":"dev","appVersion":"1.2","platform":"ios",
        "integrationId":"int","info":{"os":"debian","osVersion":"12","devicePlatform":"x86_64","appName":"Demo",
        "buildNumber":"42","carrier":"nil","appId":"com.example.demo","sdkVersion":"5.0.0",
        "vendor":"orvMessagingSdk","installer":"app store"}})"));

    facts.pushNotificationToken = QStringLiteral("tok");
    // Two missing facts, handled differently: without a device identifier the "id" key is left
    // out, while a missing app version is written as the text "nil".
    facts.deviceId = QString();
    facts.appVersion = QString();
    const QJsonObject client = ORVClientInfo::clientInfoWithFacts(facts);
    EXPECT_EQ(client.value(QStringLiteral("pushNotificationToken")).toString(), QStringLiteral("tok"));
    EXPECT_FALSE(client.contains(QStringLiteral("id")));
    EXPECT_EQ(client.value(QStringLiteral("appVersion")).toString(), QStringLiteral("nil"));
}

TEST(AuthorInfo, NeedsAUserWhoExistsAtTheService) {
    // This test doesn't use the fixture, so it brings its own temporary home for the user it
    // creates.
    orv::test::TemporaryHome home;
    EXPECT_TRUE(ORVAuthorInfo::authorFieldForUser(nullptr).isEmpty());
    auto user = std::make_shared<ORVUser>();
    EXPECT_TRUE(ORVAuthorInfo::authorFieldForUser(user).isEmpty());
    // The service's identifier alone decides: the same user gave an empty author before it was
    // set.
    user->setUserId(QStringLiteral("u9"));
    const QJsonObject author = ORVAuthorInfo::authorFieldForUser(user);
    EXPECT_EQ(author.value(QStringLiteral("role")).toString(), QStringLiteral("appUser"));
    EXPECT_EQ(author.value(QStringLiteral("appUserId")).toString(), QStringLiteral("u9"));
    EXPECT_EQ(author.value(QStringLiteral("client")).toObject().value(QStringLiteral("info")).toObject()
                  .value(QStringLiteral("carrier")).toString(),
              QStringLiteral("nil"));
}
