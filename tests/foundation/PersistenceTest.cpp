/*
 * Checks how values and the device identifier are stored, found, upgraded and kept back. Every
 * parameterised test runs once per keychain kind. A test acts through the persistence or the free
 * functions, then looks at the outcome with env_->item() and defaultsValue(), which read the
 * stores directly, past the protected-data gate and the identifier cache. Where a test needs the
 * state of a new launch it resets that cache, since otherwise an identifier could come from memory
 * and prove nothing about the stores.
 */
#include "foundation/PersistenceFixture.h"

#include "foundation/ORVPersistence.h"
#include "platform/core/MainQueue.h"
#include "platform/store/UserDefaults.h"

#include <QRegularExpression>

#include <atomic>
#include <thread>

using namespace orv::platform;
using orv::test::KeychainKind;
using orv::test::PersistenceEnvironment;

namespace {

class PersistenceTest : public ::testing::TestWithParam<KeychainKind> {
protected:
    void SetUp() override {
        env_ = std::make_unique<PersistenceEnvironment>(GetParam());
        // The macro returns from SetUp() on a skip or failure. GoogleTest then leaves out the test
        // body but still runs TearDown(), which copes with a null persistence_.
        ORV_REQUIRE_KEYCHAIN(*env_);
        persistence_ = ORVPersistence::sharedPersistence();
    }
    void TearDown() override {
        // The test's own reference goes first, so the persistence is not held beyond the
        // environment that set it up.
        persistence_.reset();
        env_.reset();
    }

    QString defaultsValue(const QString& key) const { return UserDefaults::standard().stringForKey(key); }
    // Writes past the persistence, so an entry can be prepared whatever the state of the gate.
    void putDefaults(const QString& key, const QString& value) {
        UserDefaults::standard().setObject(value, key);
        UserDefaults::standard().synchronize();
    }

    std::unique_ptr<PersistenceEnvironment> env_;
    std::shared_ptr<ORVPersistence> persistence_;
};

// Serves as keychain account and as user-defaults key, so a test can fill both stores under one
// name and check them apart.
const QString key = QStringLiteral("ORV_TEST_KEY");

} // namespace

TEST_P(PersistenceTest, KeychainValuesAreStoredReplacedAndRemoved) {
    // The library creates this item, not putItem(), so it has to be registered for cleanup by
    // hand.
    env_->track(key);
    // Has to exist before the call whose warning it is to catch.
    orv::test::LogCapture log;
    // A null value is refused: the call returns false, logs a warning and leaves no item behind.
    EXPECT_FALSE(persistence_->persistValueInKeychain(QString(), key));
    EXPECT_TRUE(log.contains(QStringLiteral("<ORVMESSAGINGSDK::WARNING> Tried to persist a nil value to keychain.")));
    EXPECT_TRUE(env_->item(key).isNull());

    // The check mark is outside ASCII, so this also covers the round trip through UTF-8.
    EXPECT_TRUE(persistence_->persistValueInKeychain(QStringLiteral("first ✓"), key));
    EXPECT_EQ(persistence_->getValueFromKeychain(key), QStringLiteral("first ✓"));
    // Storing under a key that exists must replace the value, not fail as a duplicate.
    EXPECT_TRUE(persistence_->persistValueInKeychain(QStringLiteral("second"), key));
    EXPECT_EQ(persistence_->getValueFromKeychain(key), QStringLiteral("second"));

    EXPECT_TRUE(persistence_->removeValueFromKeychain(key));
    EXPECT_TRUE(persistence_->getValueFromKeychain(key).isNull());
    EXPECT_FALSE(persistence_->removeValueFromKeychain(key)) << "nothing left to remove";

    // Written directly to the keychain, to show how the persistence reads an item that is present
    // but has no data.
    env_->putItem(key, QByteArray());
    EXPECT_TRUE(persistence_->getValueFromKeychain(key).isNull()) << "an empty item reads as nil";
}

TEST_P(PersistenceTest, ItemOfTheOlderAccessibilityMovesToTheCurrentOneWhenRead) {
    env_->putItem(key, "kept", KeychainAccessibleAlwaysThisDeviceOnly);
    // This read also does the move: it returns the value, stores it under the current
    // accessibility and removes the older item, as the next two lines check.
    EXPECT_EQ(persistence_->getValueFromKeychain(key), QStringLiteral("kept"));
    EXPECT_EQ(env_->item(key), QStringLiteral("kept"));
    EXPECT_TRUE(env_->item(key, KeychainAccessibleAlwaysThisDeviceOnly).isNull());
    // The second read has only the moved item to find.
    EXPECT_EQ(persistence_->getValueFromKeychain(key), QStringLiteral("kept"));
}

TEST_P(PersistenceTest, FailedMoveKeepsTheOldItem) {
    env_->putItem(key, "kept", KeychainAccessibleAlwaysThisDeviceOnly);
    // Adds and updates now fail for the library, while reads and removals still work.
    env_->failKeychainWrites();
    // The caller gets the value even though it could not be moved.
    EXPECT_EQ(persistence_->getValueFromKeychain(key), QStringLiteral("kept"));
    // The old item may go only once the new one is written. Removal still works here, so removing
    // it first would lose the value and fail this check.
    EXPECT_EQ(env_->item(key, KeychainAccessibleAlwaysThisDeviceOnly), QStringLiteral("kept"));
    EXPECT_EQ(persistence_->getValueFromKeychain(key), QStringLiteral("kept")) << "still readable next time";
}

TEST_P(PersistenceTest, UserDefaultsValues) {
    persistence_->persistValueInUserDefaults(QStringLiteral("value"), key);
    EXPECT_EQ(persistence_->getValueFromUserDefaults(key), QStringLiteral("value"));
    persistence_->persistValueInUserDefaults(QStringLiteral(""), key);
    const QString empty = persistence_->getValueFromUserDefaults(key);
    // isEmpty() is also true for a null string, so both checks are needed to show that a stored
    // empty string stays distinct from a missing value.
    EXPECT_TRUE(empty.isEmpty() && !empty.isNull());
    // A null value clears the entry here, whereas the keychain call refuses it and changes
    // nothing.
    persistence_->persistValueInUserDefaults(QString(), key);
    EXPECT_TRUE(persistence_->getValueFromUserDefaults(key).isNull());
    // Stored again so that the removal has something to remove.
    persistence_->persistValueInUserDefaults(QStringLiteral("again"), key);
    persistence_->removeValueFromUserDefaults(key);
    EXPECT_TRUE(persistence_->getValueFromUserDefaults(key).isNull());
}

TEST_P(PersistenceTest, ClosedGateSkipsEveryStoreAccess) {
    // Both stores hold a value before the gate closes, so the null reads below come from the gate
    // and not from missing data.
    env_->putItem(key, "secret");
    putDefaults(key, QStringLiteral("default"));
    env_->application->setProtectedDataAvailable(false);

    EXPECT_TRUE(persistence_->getValueFromKeychain(key).isNull());
    EXPECT_TRUE(persistence_->getValueFromUserDefaults(key).isNull());
    EXPECT_FALSE(persistence_->persistValueInKeychain(QStringLiteral("new"), key));
    EXPECT_FALSE(persistence_->removeValueFromKeychain(key));
    // These two calls return nothing, so their effect is judged from the stored value further
    // down.
    persistence_->persistValueInUserDefaults(QStringLiteral("new"), key);
    persistence_->removeValueFromUserDefaults(key);
    bool ran = false;
    // With the gate closed the block must not have run by the time the call returns.
    persistence_->ensureProtectedDataAvailable([&] { ran = true; });
    EXPECT_FALSE(ran);

    EXPECT_TRUE(ORVGetUniqueDeviceIdentifier().isNull());
    // A caller still gets an identifier with the gate closed. It is held in memory only, so the
    // second call must return the same one.
    const QString identifier = ORVGetOrGenerateUniqueDeviceIdentifier();
    EXPECT_FALSE(identifier.isEmpty());
    EXPECT_EQ(ORVGetOrGenerateUniqueDeviceIdentifier(), identifier) << "kept for this process";

    env_->application->setProtectedDataAvailable(true);
    // The old values prove that nothing got through: a leaked write would leave "new" and a leaked
    // removal would leave null.
    EXPECT_EQ(env_->item(key), QStringLiteral("secret"));
    EXPECT_EQ(defaultsValue(key), QStringLiteral("default"));
    EXPECT_TRUE(env_->item(ORVUniqueDeviceIdentifierAccount).isNull()) << "a gated identifier is not stored";
    EXPECT_TRUE(defaultsValue(ORVUniqueDeviceIdentifierDefaultsKey).isNull());
}

TEST_P(PersistenceTest, DeviceIdentifierLookupOrder) {
    struct Case {
        const char* name;
        // In the four source fields nullptr means that nothing is stored, while "" stores an item
        // without data.
        const char* keychain;
        const char* defaults;
        const char* legacyKeychain;
        const char* legacyDefaults;
        const char* expected;
    };
    // Each source has its own letter, so the answer shows which one was used. In the second row D,
    // L and M are stored and D must win.
    const Case cases[] = {
        {"keychain first", "K", "D", "L", "M", "K"},
        {"then user defaults", nullptr, "D", "L", "M", "D"},
        {"then the legacy keychain item", nullptr, nullptr, "L", "M", "L"},
        {"then the legacy user-defaults entry", nullptr, nullptr, nullptr, "M", "M"},
        {"an empty item counts as missing", "", "D", nullptr, nullptr, "D"},
        {"nothing stored", nullptr, nullptr, nullptr, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, every later row could get the identifier cached by the row before it.
        ORVResetUniqueDeviceIdentifierCacheForTesting();
        // All rows share one environment, so both accounts and both defaults entries are cleared
        // first. One accessibility is enough because putItem() uses it by default.
        for (const QString& account : {ORVUniqueDeviceIdentifierAccount, ORVLegacyUniqueDeviceIdentifierAccount}) {
            env_->keychain->remove(PersistenceEnvironment::query(account, KeychainAccessibleAfterFirstUnlockThisDeviceOnly));
        }
        UserDefaults::standard().removeObjectForKey(ORVUniqueDeviceIdentifierDefaultsKey);
        UserDefaults::standard().removeObjectForKey(ORVLegacyUniqueDeviceIdentifierDefaultsKey);
        if (c.keychain) {
            env_->putItem(ORVUniqueDeviceIdentifierAccount, c.keychain);
        }
        if (c.defaults) {
            putDefaults(ORVUniqueDeviceIdentifierDefaultsKey, QString::fromUtf8(c.defaults));
        }
        if (c.legacyKeychain) {
            env_->putItem(ORVLegacyUniqueDeviceIdentifierAccount, c.legacyKeychain);
        }
        if (c.legacyDefaults) {
            putDefaults(ORVLegacyUniqueDeviceIdentifierDefaultsKey, QString::fromUtf8(c.legacyDefaults));
        }
        const QString expected = c.expected ? QString::fromUtf8(c.expected) : QString();
        EXPECT_EQ(ORVGetUniqueDeviceIdentifier(), expected);
        // Holds for every row: in the last one nothing is stored and an identifier is generated.
        EXPECT_EQ(ORVGetOrGenerateUniqueDeviceIdentifier().isEmpty(), false);
        if (c.expected) {
            EXPECT_EQ(ORVGetOrGenerateUniqueDeviceIdentifier(), expected);
            // A found identifier is not written under the current keys.
            EXPECT_EQ(env_->item(ORVUniqueDeviceIdentifierAccount),
                      c.keychain && *c.keychain ? QString::fromUtf8(c.keychain) : QString());
        }
    }
}

TEST_P(PersistenceTest, FreshInstallationMakesOneIdentifierAndStoresIt) {
    // The plain lookup never generates: it returns null and, as the next line checks, leaves the
    // keychain alone.
    EXPECT_TRUE(ORVGetUniqueDeviceIdentifier().isNull());
    EXPECT_TRUE(env_->item(ORVUniqueDeviceIdentifierAccount).isNull()) << "a lookup alone writes nothing";

    const QString identifier = ORVGetOrGenerateUniqueDeviceIdentifier();
    // Upper-case hexadecimal in groups of 8-4-4-4-12. The \A and \z anchors also rule out a
    // trailing newline, which $ would let through.
    static const QRegularExpression uuid(
        QStringLiteral("\\A[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\z"));
    EXPECT_TRUE(uuid.match(identifier).hasMatch()) << identifier.toStdString();
    EXPECT_EQ(env_->item(ORVUniqueDeviceIdentifierAccount), identifier);
    // User defaults are only the fallback, so a successful keychain write must leave them empty.
    EXPECT_TRUE(defaultsValue(ORVUniqueDeviceIdentifierDefaultsKey).isNull());
    EXPECT_EQ(ORVGetUniqueDeviceIdentifier(), identifier);

    // The next launch finds it again.
    ORVResetUniqueDeviceIdentifierCacheForTesting();
    // With the cache cleared the value has to come from the keychain.
    EXPECT_EQ(ORVGetUniqueDeviceIdentifier(), identifier);
}

TEST_P(PersistenceTest, IdentifierFallsBackToUserDefaultsWhenTheKeychainRefusesIt) {
    env_->failKeychainWrites();
    const QString identifier = ORVGetOrGenerateUniqueDeviceIdentifier();
    EXPECT_EQ(defaultsValue(ORVUniqueDeviceIdentifierDefaultsKey), identifier);
    // item() reads the inner keychain, so null here means that no write slipped past the failing
    // one.
    EXPECT_TRUE(env_->item(ORVUniqueDeviceIdentifierAccount).isNull());
}

TEST_P(PersistenceTest, ConcurrentCallersGetOneIdentifier) {
    // Sized up front so that each worker writes only its own element and the vector never
    // reallocates; no lock is needed.
    std::vector<QString> seen(6);
    std::atomic<int> finished{0};
    std::vector<std::thread> workers;
    for (size_t i = 0; i < seen.size(); ++i) {
        // i is captured by value because the loop goes on changing it while the workers run.
        workers.emplace_back([&, i] {
            seen[i] = ORVGetOrGenerateUniqueDeviceIdentifier();
            ++finished;
        });
    }
    // The main thread waits here and joins only afterwards: work that a worker hands to the main
    // thread could not run while join() blocks it.
    ASSERT_TRUE(orv::test::waitUntil([&] { return finished.load() == static_cast<int>(seen.size()); }));
    for (std::thread& worker : workers) {
        worker.join();
    }
    const QString stored = env_->item(ORVUniqueDeviceIdentifierAccount);
    EXPECT_FALSE(stored.isEmpty());
    // Comparing with the stored value, not just with one another, shows that the identifier handed
    // out is also the one the next launch will find.
    for (const QString& identifier : seen) {
        EXPECT_EQ(identifier, stored);
    }
}

TEST_P(PersistenceTest, LegacyIdentifierIsUpgradedToTheCurrentKeys) {
    // Both legacy places are filled with different values to show that the keychain item wins over
    // the defaults entry.
    env_->putItem(ORVLegacyUniqueDeviceIdentifierAccount, "LEGACY");
    putDefaults(ORVLegacyUniqueDeviceIdentifierDefaultsKey, QStringLiteral("LEGACY-DEFAULTS"));
    EXPECT_EQ(ORVGetLegacyUniqueDeviceIdentifier(), QStringLiteral("LEGACY"));
    // A legacy identifier counts as found, so no new one is generated.
    EXPECT_EQ(ORVGetOrGenerateUniqueDeviceIdentifier(), QStringLiteral("LEGACY"));
    EXPECT_TRUE(env_->item(ORVUniqueDeviceIdentifierAccount).isNull()) << "found, not yet upgraded";

    // Writes the winning value to the current keychain item and clears both legacy places,
    // including the defaults entry that was not used.
    ORVUpgradeLegacyUniqueDeviceIdentifier();
    EXPECT_EQ(env_->item(ORVUniqueDeviceIdentifierAccount), QStringLiteral("LEGACY"));
    EXPECT_TRUE(env_->item(ORVLegacyUniqueDeviceIdentifierAccount).isNull());
    EXPECT_TRUE(defaultsValue(ORVLegacyUniqueDeviceIdentifierDefaultsKey).isNull());
    EXPECT_TRUE(ORVGetLegacyUniqueDeviceIdentifier().isNull());

    // Forces a fresh lookup, which can now only find the upgraded item.
    ORVResetUniqueDeviceIdentifierCacheForTesting();
    EXPECT_EQ(ORVGetUniqueDeviceIdentifier(), QStringLiteral("LEGACY"));
}

TEST_P(PersistenceTest, UpgradeKeepsTheCurrentIdentifierAndDoesNothingWithoutALegacyOne) {
    // With no legacy identifier the upgrade neither writes nor generates one.
    ORVUpgradeLegacyUniqueDeviceIdentifier();
    EXPECT_TRUE(env_->item(ORVUniqueDeviceIdentifierAccount).isNull());

    env_->putItem(ORVUniqueDeviceIdentifierAccount, "CURRENT");
    putDefaults(ORVLegacyUniqueDeviceIdentifierDefaultsKey, QStringLiteral("LEGACY"));
    // The current identifier takes precedence: the legacy value is dropped, not copied over it.
    ORVUpgradeLegacyUniqueDeviceIdentifier();
    EXPECT_EQ(env_->item(ORVUniqueDeviceIdentifierAccount), QStringLiteral("CURRENT"));
    EXPECT_TRUE(defaultsValue(ORVLegacyUniqueDeviceIdentifierDefaultsKey).isNull());
}

TEST_P(PersistenceTest, PushTokenAndMostRecentIntegration) {
    EXPECT_TRUE(ORVGetPushNotificationDeviceToken().isNull());
    ORVSetPushNotificationDeviceToken(QStringLiteral("a1b2c3"));
    EXPECT_EQ(ORVGetPushNotificationDeviceToken(), QStringLiteral("a1b2c3"));
    // The push token is kept in user defaults, while the integration ID below goes to the
    // keychain.
    EXPECT_EQ(defaultsValue(ORVPushNotificationDeviceTokenKey), QStringLiteral("a1b2c3"));
    // A null token clears the stored one.
    ORVSetPushNotificationDeviceToken(QString());
    EXPECT_TRUE(ORVGetPushNotificationDeviceToken().isNull());

    ORVSetMostRecentIntegrationID(QStringLiteral("5963c0d619a30a2e00de36b8"));
    EXPECT_EQ(ORVGetMostRecentIntegrationID(), QStringLiteral("5963c0d619a30a2e00de36b8"));
    EXPECT_EQ(env_->item(ORVMostRecentIntegrationIdKey), QStringLiteral("5963c0d619a30a2e00de36b8"));
}

TEST_P(PersistenceTest, WorkerThreadAccessHopsToTheMainThread) {
    // Set last by the worker. The plain variables read and stored are looked at only after the
    // worker has been joined, so they need no lock.
    std::atomic<bool> done{false};
    QString read;
    bool stored = false;
    std::thread worker([&] {
        stored = persistence_->persistValueInKeychain(QStringLiteral("from worker"), key);
        read = persistence_->getValueFromKeychain(key);
        done = true;
    });
    // Registered on the main thread, since the list of used accounts has no lock, and before the
    // assertion, so the item is cleaned up even if the wait fails.
    env_->track(key);
    // As with the concurrent callers, the main thread must not sit in join() while the worker may
    // need it.
    ASSERT_TRUE(orv::test::waitUntil([&] { return done.load(); }));
    worker.join();
    EXPECT_TRUE(stored);
    EXPECT_EQ(read, QStringLiteral("from worker"));
}

// The kind becomes the end of the test name, as in
// Keychains/PersistenceTest.UserDefaultsValues/Fallback.
INSTANTIATE_TEST_SUITE_P(Keychains, PersistenceTest,
                         ::testing::Values(KeychainKind::SecretService, KeychainKind::Fallback),
                         orv::test::keychainKindName);

// Only builds a query and touches no keychain, so it needs neither the environment nor a run per
// kind.
TEST(Persistence, KeychainItemsUseTheLibrarysServiceAndTheKeyAsAccount) {
    ORVPersistence persistence(std::make_shared<Application>());
    const KeychainQuery query =
        persistence.keychainQueryForValue(QStringLiteral("k"), KeychainAccessibleAfterFirstUnlockThisDeviceOnly);
    // Spelled out instead of using ORVKeychainService, so that a change of the constant, which
    // would hide items already stored, fails here.
    EXPECT_EQ(query.service, QStringLiteral("com.orvex"));
    EXPECT_EQ(query.account, QStringLiteral("k"));
    EXPECT_EQ(query.accessibility, KeychainAccessibleAfterFirstUnlockThisDeviceOnly);
    EXPECT_TRUE(query.returnData && query.returnAttributes);
}
