/*
 * Checks how the last known identity of an app's user is stored, read back and cleared, with each
 * kind of keychain. The external id and user id go to user defaults, the JWT and session token to
 * the keychain, each under a key that ends in the app id. The tests write through
 * ORVUserLifecycleManager and then look into the stores directly to see where a value landed.
 * Reading a token can also change the stores, as it moves an old copy from user defaults into the
 * keychain. The environment has to be set up before the first call to the manager.
 */
#include "foundation/PersistenceFixture.h"

#include "engine/ORVUserLifecycleManager.h"
#include "platform/store/UserDefaults.h"

using namespace orv::platform;
using orv::test::KeychainKind;
using orv::test::PersistenceEnvironment;

namespace {

// The parameter is the kind of keychain, so each test body has to hold for both kinds.
class LastKnownIdentityTest : public ::testing::TestWithParam<KeychainKind> {
protected:
    void SetUp() override {
        env_ = std::make_unique<PersistenceEnvironment>(GetParam());
        ORV_REQUIRE_KEYCHAIN(*env_);
        // Only the two token keys are tracked, because the two ids are not kept in the keychain.
        env_->track(ORVUserLifecycleManager::jwtKeyForAppId(app));
        env_->track(ORVUserLifecycleManager::sessionTokenKeyForAppId(app));
    }
    void TearDown() override { env_.reset(); }

    // Reads the store without going through the manager, whose token getters would move the value
    // while reading it. A missing key gives a null string.
    static QString defaults(const QString& key) { return UserDefaults::standard().stringForKey(key); }

    const QString app = QStringLiteral("5963c0d619a30a2e00de36b8");
    std::unique_ptr<PersistenceEnvironment> env_;
};

} // namespace

TEST_P(LastKnownIdentityTest, KeysAndStores) {
    // Spelled out in full to pin the stored form: if the prefix or the way it is joined to the app
    // id changed, values saved earlier would no longer be found.
    EXPECT_EQ(ORVUserLifecycleManager::externalIdKeyForAppId(app),
              QStringLiteral("ORVMESSAGINGSDK_LAST_KNOWN_EXTERNAL_ID_5963c0d619a30a2e00de36b8"));
    EXPECT_EQ(ORVUserLifecycleManager::jwtKeyForAppId(app), QStringLiteral("ORVMESSAGINGSDK_LAST_KNOWN_JWT_") + app);
    EXPECT_EQ(ORVUserLifecycleManager::userIdKeyForAppId(app), QStringLiteral("ORVMESSAGINGSDK_LAST_KNOWN_USER_ID_") + app);
    EXPECT_EQ(ORVUserLifecycleManager::sessionTokenKeyForAppId(app),
              QStringLiteral("ORVMESSAGINGSDK_LAST_KNOWN_SESSION_TOKEN_") + app);

    ORVUserLifecycleManager::setLastKnownExternalId(QStringLiteral("ext"), app);
    ORVUserLifecycleManager::setLastKnownUserId(QStringLiteral("uid"), app);
    ORVUserLifecycleManager::setLastKnownJwt(QStringLiteral("jwt"), app);
    ORVUserLifecycleManager::setLastKnownSessionToken(QStringLiteral("st"), app);

    // Looks behind the manager: the ids must be in user defaults and the tokens in the keychain,
    // under the same keys the manager reports.
    EXPECT_EQ(defaults(ORVUserLifecycleManager::externalIdKeyForAppId(app)), QStringLiteral("ext"));
    EXPECT_EQ(defaults(ORVUserLifecycleManager::userIdKeyForAppId(app)), QStringLiteral("uid"));
    EXPECT_EQ(env_->item(ORVUserLifecycleManager::jwtKeyForAppId(app)), QStringLiteral("jwt"));
    EXPECT_EQ(env_->item(ORVUserLifecycleManager::sessionTokenKeyForAppId(app)), QStringLiteral("st"));
    EXPECT_TRUE(defaults(ORVUserLifecycleManager::jwtKeyForAppId(app)).isNull()) << "tokens never go to user defaults";

    EXPECT_EQ(ORVUserLifecycleManager::lastKnownExternalIdForAppId(app), QStringLiteral("ext"));
    EXPECT_EQ(ORVUserLifecycleManager::lastKnownUserIdForAppId(app), QStringLiteral("uid"));
    EXPECT_EQ(ORVUserLifecycleManager::lastKnownJwtForAppId(app), QStringLiteral("jwt"));
    EXPECT_EQ(ORVUserLifecycleManager::lastKnownSessionTokenForAppId(app), QStringLiteral("st"));
    // The app id is part of the key, so another app does not see this app's token.
    EXPECT_TRUE(ORVUserLifecycleManager::lastKnownJwtForAppId(QStringLiteral("other-app")).isNull());

    // Each value has a clear call of its own, and a cleared value reads as null.
    ORVUserLifecycleManager::clearUserIdForAppId(app);
    ORVUserLifecycleManager::clearSessionTokenForAppId(app);
    ORVUserLifecycleManager::clearExternalIdForAppId(app);
    ORVUserLifecycleManager::clearJwtForAppId(app);
    EXPECT_TRUE(ORVUserLifecycleManager::lastKnownExternalIdForAppId(app).isNull());
    EXPECT_TRUE(ORVUserLifecycleManager::lastKnownUserIdForAppId(app).isNull());
    EXPECT_TRUE(ORVUserLifecycleManager::lastKnownJwtForAppId(app).isNull());
    EXPECT_TRUE(ORVUserLifecycleManager::lastKnownSessionTokenForAppId(app).isNull());
}

TEST_P(LastKnownIdentityTest, NilValuesRemoveOrAreRefused) {
    ORVUserLifecycleManager::setLastKnownExternalId(QStringLiteral("ext"), app);
    // For the external id, writing null is a way to remove it.
    ORVUserLifecycleManager::setLastKnownExternalId(QString(), app);
    EXPECT_TRUE(ORVUserLifecycleManager::lastKnownExternalIdForAppId(app).isNull());

    // The capture has to exist before the refused write, or the warning would not be in it.
    orv::test::LogCapture log;
    ORVUserLifecycleManager::setLastKnownJwt(QStringLiteral("jwt"), app);
    // For a token, null is refused instead: the earlier JWT stays and a warning is logged.
    // Removing a token takes the clear call.
    ORVUserLifecycleManager::setLastKnownJwt(QString(), app);
    EXPECT_EQ(ORVUserLifecycleManager::lastKnownJwtForAppId(app), QStringLiteral("jwt"));
    EXPECT_TRUE(log.contains(QStringLiteral("<ORVMESSAGINGSDK::WARNING> Tried to persist a nil value to keychain.")));
}

TEST_P(LastKnownIdentityTest, TokenLeftInUserDefaultsMovesIntoTheKeychain) {
    const QString key = ORVUserLifecycleManager::jwtKeyForAppId(app);
    UserDefaults::standard().setObject(QStringLiteral("old-jwt"), key);
    // The read itself does the move, so it must come before the two checks on the stores. It
    // returns the old token, puts it in the keychain and removes it from user defaults.
    EXPECT_EQ(ORVUserLifecycleManager::lastKnownJwtForAppId(app), QStringLiteral("old-jwt"));
    EXPECT_EQ(env_->item(key), QStringLiteral("old-jwt"));
    EXPECT_TRUE(defaults(key).isNull());

    const QString sessionKey = ORVUserLifecycleManager::sessionTokenKeyForAppId(app);
    UserDefaults::standard().setObject(QStringLiteral("old-session"), sessionKey);
    // Placed after the first half, which needs keychain writes to work. From here on the move
    // cannot be completed.
    env_->failKeychainWrites();
    // The caller still gets the token although it could not be moved. The copy in user defaults
    // may go only once the keychain has the value; otherwise the session would be lost.
    EXPECT_EQ(ORVUserLifecycleManager::lastKnownSessionTokenForAppId(app), QStringLiteral("old-session"));
    EXPECT_EQ(defaults(sessionKey), QStringLiteral("old-session")) << "kept where it was when the keychain refuses it";
}

TEST_P(LastKnownIdentityTest, ClearingATokenAlsoRemovesAnOldUserDefaultsCopy) {
    const QString key = ORVUserLifecycleManager::sessionTokenKeyForAppId(app);
    // Puts a token in both stores under one key. If clearing removed only the keychain item, the
    // next read would find the old copy in user defaults and move it back into the keychain, and
    // the cleared session would return.
    ORVUserLifecycleManager::setLastKnownSessionToken(QStringLiteral("st"), app);
    UserDefaults::standard().setObject(QStringLiteral("old"), key);
    ORVUserLifecycleManager::clearSessionTokenForAppId(app);
    EXPECT_TRUE(env_->item(key).isNull());
    EXPECT_TRUE(defaults(key).isNull());
}

TEST_P(LastKnownIdentityTest, AnUnknownAppNamesNoKey) {
    // A null and an empty app id are treated alike: there is no key, so the setters store nothing
    // and the getters return null.
    for (const QString& none : {QString(), QStringLiteral("")}) {
        EXPECT_TRUE(ORVUserLifecycleManager::externalIdKeyForAppId(none).isNull());
        ORVUserLifecycleManager::setLastKnownExternalId(QStringLiteral("ext"), none);
        ORVUserLifecycleManager::setLastKnownJwt(QStringLiteral("jwt"), none);
        EXPECT_TRUE(ORVUserLifecycleManager::lastKnownExternalIdForAppId(none).isNull());
        EXPECT_TRUE(ORVUserLifecycleManager::lastKnownJwtForAppId(none).isNull());
    }
    // The prefix with a bare underscore is where the values would land if a key were built without
    // checking the app id first. Apps without an id would then share one entry.
    EXPECT_TRUE(UserDefaults::standard().stringForKey(ORVLastKnownExternalIdKeyPrefix + QStringLiteral("_")).isNull());
    EXPECT_TRUE(env_->item(ORVLastKnownJwtKeyPrefix + QStringLiteral("_")).isNull());
}

// Runs the five tests above once per kind, which makes ten, and the last argument names each run
// after its kind.
INSTANTIATE_TEST_SUITE_P(Keychains, LastKnownIdentityTest,
                         ::testing::Values(KeychainKind::SecretService, KeychainKind::Fallback),
                         orv::test::keychainKindName);
