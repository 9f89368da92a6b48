/*
 * Checks how ORVSettings hands out its values: the defaults of a fresh object, the fields that
 * accept one value only, and the identity fields that are looked up in ORVUserLifecycleManager's
 * store on first read. Most identity tests create a PersistenceEnvironment, store values for app1
 * with storeIdentity, then set the app identifier and read through the getters. The last two tests
 * put ObservedKeychain in front of the environment's keychain, so that a hook can act in the
 * middle of a lookup and the lookups can be counted.
 */
#include "foundation/PersistenceFixture.h"

#include "engine/ORVUserLifecycleManager.h"
#include "foundation/ORVSettings.h"
#include "platform/store/UserDefaults.h"

#include <atomic>
#include <thread>

using namespace orv::platform;
using orv::test::PersistenceEnvironment;

namespace {
const QString app1 = QStringLiteral("app1");

// Stores an identity for app1 and counts nothing else: the fallback keychain is enough here.
void storeIdentity() {
    ORVUserLifecycleManager::setLastKnownUserId(QStringLiteral("user-1"), app1);
    ORVUserLifecycleManager::setLastKnownSessionToken(QStringLiteral("session-1"), app1);
    ORVUserLifecycleManager::setLastKnownExternalId(QStringLiteral("external-1"), app1);
    ORVUserLifecycleManager::setLastKnownJwt(QStringLiteral("jwt-1"), app1);
}
} // namespace

TEST(Settings, Defaults) {
    const auto settings = ORVSettings::settingsWithIntegrationId(QStringLiteral("integration"), QStringLiteral("code"));
    EXPECT_EQ(settings->integrationId(), QStringLiteral("integration"));
    EXPECT_EQ(settings->authCode(), QStringLiteral("code"));
    // isNull is stricter than isEmpty: a field that was never given must read as a null string,
    // and an empty one would fail here.
    EXPECT_TRUE(settings->appId().isNull());
    EXPECT_TRUE(settings->region().isNull());
    EXPECT_TRUE(settings->configBaseUrl().isNull());
    EXPECT_EQ(settings->paymentServiceBaseUrl(), QStringLiteral("https://api.stripe.com"));
    // QStringList compares element by element, so the order of the menu items is checked as well
    // as their presence.
    EXPECT_EQ(settings->allowedMenuItems(),
              (QStringList{QStringLiteral("takePhoto"), QStringLiteral("pickFromGallery"), QStringLiteral("uploadDocument"),
                           QStringLiteral("shareLocation")}));
    EXPECT_EQ(settings->notificationDisplayTime(), 8U);
    EXPECT_FALSE(settings->allowOfflineUsage());
    EXPECT_TRUE(settings->enableAppDelegateSwizzling());
    EXPECT_TRUE(settings->enableUserNotificationCenterDelegateOverride());
    EXPECT_TRUE(settings->requestPushPermissionOnFirstMessage());
    EXPECT_EQ(settings->conversationStatusBarStyle(), 0);
    EXPECT_EQ(settings->conversationStatusBarStyleDarkMode(), 0);
    // QColor keeps 16 bits per channel, so the expected color is built with fromRgbF too. 0.49
    // becomes about 32112 of 65535, while an 8-bit 125 would become 32125 and compare unequal.
    const QColor accent = QColor::fromRgbF(0.0F, 0.49F, 1.0F, 1.0F);
    EXPECT_EQ(settings->conversationAccentColor(), accent);
    EXPECT_EQ(settings->conversationAccentColorDarkMode(), accent);
    EXPECT_EQ(settings->conversationListAccentColor(), accent);
    EXPECT_EQ(settings->userMessageTextColor(), QColor(Qt::white));
    EXPECT_EQ(settings->userMessageTextColorDarkMode(), QColor(Qt::white));
    // An invalid QColor means that no color was chosen, which differs from black or transparent.
    EXPECT_FALSE(settings->carouselTextColor().isValid());
    EXPECT_EQ(settings->authenticationDelegate(), nullptr);

    EXPECT_TRUE(ORVSettings().integrationId().isNull());
    EXPECT_TRUE(ORVSettings(QStringLiteral("x")).authCode().isNull());
}

TEST(Settings, IntegrationIdAndConfigBaseUrlAreWriteOnce) {
    orv::test::LogCapture log;
    ORVSettings empty;
    empty.setIntegrationId(QStringLiteral("first"));
    // The accepted first value must be silent, so the line checked further down can only come from
    // the second call.
    EXPECT_TRUE(log.lines().isEmpty());
    empty.setIntegrationId(QStringLiteral("second"));
    EXPECT_EQ(empty.integrationId(), QStringLiteral("first"));
    const QString integrationLine = QStringLiteral(
        "<ORVMESSAGINGSDK::ERROR> integration id may only be set once, and should be set at init time. New value "
        "\"%1\" will be ignored");
    EXPECT_EQ(log.lines(), QStringList{integrationLine.arg(QStringLiteral("second"))});

    log.clear();
    // A value given to the constructor uses up the single write, so the first setter call is
    // already refused.
    ORVSettings made(QStringLiteral("made"));
    made.setIntegrationId(QStringLiteral("other"));
    EXPECT_EQ(made.integrationId(), QStringLiteral("made"));
    EXPECT_EQ(log.lines(), QStringList{integrationLine.arg(QStringLiteral("other"))});

    log.clear();
    made.setConfigBaseUrl(QString());
    EXPECT_TRUE(made.configBaseUrl().isNull()) << "a nil first value leaves the field open";
    made.setConfigBaseUrl(QStringLiteral("http://127.0.0.1:8080"));
    made.setConfigBaseUrl(QStringLiteral("https://elsewhere.example"));
    EXPECT_EQ(made.configBaseUrl(), QStringLiteral("http://127.0.0.1:8080"));
    // Exactly one line is expected for three calls: neither the null value nor the first real
    // address may log anything.
    EXPECT_EQ(log.lines(), QStringList{QStringLiteral(
                               "<ORVMESSAGINGSDK::ERROR> Service URL may only be set once, and should be set at init "
                               "time. New value \"https://elsewhere.example\" will be ignored")});
}

TEST(Settings, IsAuthenticatedUser) {
    struct Case {
        QString externalId;
        QString jwt;
        bool expected;
    };
    // Only null counts as missing: two empty strings still make an authenticated user, while a
    // null on either side does not.
    const Case cases[] = {
        {QStringLiteral("e"), QStringLiteral("j"), true},
        {QStringLiteral(""), QStringLiteral(""), true},
        {QString(), QStringLiteral("j"), false},
        {QStringLiteral("e"), QString(), false},
        {QString(), QString(), false},
    };
    for (const Case& c : cases) {
        ORVSettings settings(QStringLiteral("i"));
        // Both setters are called even for the null rows and no app identifier is set, so the
        // result depends on the row alone and not on a stored identity.
        settings.setExternalId(c.externalId);
        settings.setJwt(c.jwt);
        EXPECT_EQ(settings.isAuthenticatedUser(), c.expected)
            << c.externalId.isNull() << "/" << c.jwt.isNull();
    }
}

TEST(Settings, JwtIsReadWithoutSpacesAndTabsAtEitherEnd) {
    ORVSettings settings(QStringLiteral("i"));
    settings.setJwt(QStringLiteral(" \t header.payload.sig\t "));
    EXPECT_EQ(settings.jwt(), QStringLiteral("header.payload.sig"));
    settings.setJwt(QStringLiteral("\nheader.payload.sig\n"));
    EXPECT_EQ(settings.jwt(), QStringLiteral("\nheader.payload.sig\n")) << "line breaks are not trimmed";
    settings.setJwt(QStringLiteral(" \t "));
    // Nothing remains after trimming. QString's == treats null and empty as equal, so either would
    // pass.
    EXPECT_EQ(settings.jwt(), QStringLiteral(""));
}

TEST(Settings, IdentityIsReadLazilyOnceTheAppIsKnown) {
    PersistenceEnvironment env;
    env.track(ORVUserLifecycleManager::sessionTokenKeyForAppId(app1));
    env.track(ORVUserLifecycleManager::jwtKeyForAppId(app1));
    storeIdentity();

    ORVSettings settings(QStringLiteral("i"));
    // Without an app identifier: nil, and still armed.
    EXPECT_TRUE(settings.userId().isNull());
    EXPECT_TRUE(settings.sessionToken().isNull());
    EXPECT_TRUE(settings.externalId().isNull());
    EXPECT_TRUE(settings.jwt().isNull());
    EXPECT_FALSE(settings.isAuthenticatedUser());
    // The getters ran with no app identifier, and they must not have left an entry under a key
    // made of the prefix and an empty identifier.
    EXPECT_FALSE(UserDefaults::standard().objectForKey(ORVLastKnownUserIdKeyPrefix + QStringLiteral("_")).isValid());

    // The null answers above did not settle the fields, so the same getters now perform their
    // lookup and find what storeIdentity wrote.
    settings.setAppId(app1);
    EXPECT_EQ(settings.userId(), QStringLiteral("user-1"));
    EXPECT_EQ(settings.sessionToken(), QStringLiteral("session-1"));
    EXPECT_EQ(settings.externalId(), QStringLiteral("external-1"));
    EXPECT_EQ(settings.jwt(), QStringLiteral("jwt-1"));
    EXPECT_TRUE(settings.isAuthenticatedUser());

    // Settled: a later change in the store is not seen until the field is armed again.
    ORVUserLifecycleManager::setLastKnownUserId(QStringLiteral("user-2"), app1);
    EXPECT_EQ(settings.userId(), QStringLiteral("user-1"));
    // ORVReadLastKnownValue is a marker passed through the ordinary setter. It is not returned as
    // a user id; it makes the next read look in the store again, which now holds "user-2".
    settings.setUserId(ORVReadLastKnownValue);
    EXPECT_EQ(settings.userId(), QStringLiteral("user-2"));
}

TEST(Settings, ReadWithNothingStoredSettlesToNil) {
    PersistenceEnvironment env;
    ORVSettings settings(QStringLiteral("i"));
    settings.setAppId(app1);
    // With an app identifier known, finding nothing is a final answer, unlike the null returned
    // while the identifier is missing.
    EXPECT_TRUE(settings.externalId().isNull());
    ORVUserLifecycleManager::setLastKnownExternalId(QStringLiteral("later"), app1);
    EXPECT_TRUE(settings.externalId().isNull()) << "settled to nil by the first read";
    settings.setExternalId(QStringLiteral("set"));
    EXPECT_EQ(settings.externalId(), QStringLiteral("set"));
}

TEST(Settings, IdentityReadFromWorkersWhileAnotherThreadWrites) {
    PersistenceEnvironment env;
    env.track(ORVUserLifecycleManager::jwtKeyForAppId(app1));
    storeIdentity();
    const auto settings = ORVSettings::settingsWithIntegrationId(QStringLiteral("i"));
    settings->setAppId(app1);

    std::atomic<int> finished{0};
    // Sized before the threads start and never resized, so each reader can write its own element
    // without a lock.
    std::vector<QString> firstReads(4);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < firstReads.size(); ++i) {
        threads.emplace_back([&, i] {
            // The four readers race for the first lookup of the token. One that arrives while
            // another's lookup is still running must get the stored value too, not null.
            firstReads[i] = settings->jwt();
            for (int n = 0; n < 200; ++n) {
                (void)settings->jwt();
                (void)settings->externalId();
            }
            ++finished;
        });
    }
    threads.emplace_back([&] {
        for (int n = 0; n < 200; ++n) {
            settings->setExternalId(QStringLiteral("external-%1").arg(n));
        }
        ++finished;
    });
    // The counter is watched before joining because join has no time limit and would block for
    // good if a reader and the writer deadlocked. Five threads are expected: four readers and one
    // writer.
    ASSERT_TRUE(orv::test::waitUntil([&] { return finished.load() == static_cast<int>(threads.size()); }));
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (const QString& read : firstReads) {
        EXPECT_EQ(read, QStringLiteral("jwt-1"));
    }
    // There is a single writer and n ends at 199. A reader's lookup that finished late and put the
    // stored "external-1" back over a newer value would show up here.
    EXPECT_EQ(settings->externalId(), QStringLiteral("external-199"));
}

namespace {

//! A keychain that forwards to another one and calls a hook before each read of one account.
class ObservedKeychain : public KeychainBackend {
public:
    ObservedKeychain(std::shared_ptr<KeychainBackend> inner, QString account)
        : inner_(std::move(inner)), account_(std::move(account)) {}
    // Called on the reading thread with the number of the read, starting at 1. It is a plain
    // std::function read without a lock, so assign it before another thread can start reading.
    std::function<void(int read)> beforeRead;
    std::atomic<int> reads{0};

    qint32 add(const KeychainQuery& q, const QByteArray& data) override { return inner_->add(q, data); }
    qint32 copyMatching(const KeychainQuery& q, QByteArray* data) override {
        // Both account and accessibility must match, so queries for the same account with another
        // accessibility are forwarded without being counted.
        if (q.account == account_ && q.accessibility == KeychainAccessibleAfterFirstUnlockThisDeviceOnly) {
            // The incremented value is kept in a local, so overlapping reads each hand the hook
            // their own number.
            const int read = ++reads;
            if (beforeRead) {
                // The hook runs before the value is fetched and this class holds no lock here, so
                // the hook may start further reads or wait for other threads.
                beforeRead(read);
            }
        }
        return inner_->copyMatching(q, data);
    }
    qint32 update(const KeychainQuery& q, const QByteArray& data) override { return inner_->update(q, data); }
    qint32 remove(const KeychainQuery& q) override { return inner_->remove(q); }

private:
    std::shared_ptr<KeychainBackend> inner_;
    QString account_;
};

struct ObservedIdentity {
    // Declared first, so the environment exists before the settings are built and is destroyed
    // after them.
    PersistenceEnvironment env;
    std::shared_ptr<ObservedKeychain> keychain;
    std::shared_ptr<ORVSettings> settings = ORVSettings::settingsWithIntegrationId(QStringLiteral("i"));

    ObservedIdentity() {
        env.track(ORVUserLifecycleManager::sessionTokenKeyForAppId(app1));
        // The identity is stored before the observer is installed, so only the test's own lookups
        // reach the counter.
        storeIdentity();
        keychain = std::make_shared<ObservedKeychain>(env.keychain,
                                                      ORVUserLifecycleManager::sessionTokenKeyForAppId(app1));
        Keychain::setBackendForTesting(keychain);
        settings->setAppId(app1);
    }
    // The destructor body runs before the members are destroyed, so the environment gets its own
    // keychain back while it is still alive.
    ~ObservedIdentity() { Keychain::setBackendForTesting(env.keychain); }
};

} // namespace

TEST(Settings, AReadThatMeetsANewArmingAnswersThatArmingsValue) {
    ObservedIdentity f;
    // The field is armed again while its first lookup runs.
    f.keychain->beforeRead = [&](int read) {
        if (read == 1) {
            // This calls the setter on the thread that is still inside sessionToken(), so the
            // getter cannot hold a non-recursive lock across the lookup.
            f.settings->setSessionToken(ORVReadLastKnownValue);
        }
    };
    EXPECT_EQ(f.settings->sessionToken(), QStringLiteral("session-1"));
    // Read 1 belongs to the arming that the hook replaced, so its result does not settle the field
    // and read 2 follows for the new arming.
    EXPECT_EQ(f.keychain->reads.load(), 2);
    EXPECT_EQ(f.settings->sessionToken(), QStringLiteral("session-1"));
    EXPECT_EQ(f.keychain->reads.load(), 2) << "settled";
}

TEST(Settings, ReadersOfOneArmingShareOneLookup) {
    ObservedIdentity f;
    QString workerRead;
    std::thread worker;
    // A second reader arrives while the first lookup runs.
    f.keychain->beforeRead = [&](int read) {
        // Limited to the first read: a second pass would assign to a std::thread that is still
        // joinable, which terminates the program.
        if (read == 1) {
            worker = std::thread([&] { workerRead = f.settings->sessionToken(); });
            // Keeps the first lookup open long enough for the worker to enter sessionToken() while
            // it is in flight.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    };
    EXPECT_EQ(f.settings->sessionToken(), QStringLiteral("session-1"));
    ASSERT_TRUE(worker.joinable());
    std::atomic<bool> joined{false};
    // A helper thread does the joining, so the test can watch a flag instead of blocking in join
    // itself if the worker never returns.
    std::thread joiner([&] {
        worker.join();
        joined = true;
    });
    ASSERT_TRUE(orv::test::waitUntil([&] { return joined.load(); }));
    joiner.join();
    // The worker was joined by the helper and the helper was joined here, so workerRead can be
    // read without a lock.
    EXPECT_EQ(workerRead, QStringLiteral("session-1"));
    EXPECT_EQ(f.keychain->reads.load(), 1);
}
