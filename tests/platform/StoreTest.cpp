/*
 * Checks the two stores: the keychain with its interchangeable backends, and the user defaults
 * kept in an INI file. The backend tests run the same steps against the Secret Service and the
 * in-memory fallback, so both must return the same statuses. The detection tests go through the
 * static keychain functions, which choose a backend on first use and remember it, so each of them
 * resets that choice before and after. The user defaults tests put a temporary home in place
 * first, which gives every test an empty store of its own.
 */
#include "platform/core/Log.h"
#include "platform/store/Keychain.h"
#include "platform/store/UserDefaults.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QUuid>

#include <atomic>

using namespace orv::platform;

namespace {

enum class Backend { SecretService, Memory };

// GoogleTest finds this function by its name and parameter type, and uses it to print the backend
// in failure messages.
void PrintTo(Backend backend, std::ostream* os) {
    *os << (backend == Backend::Memory ? "fallback" : "Secret Service");
}

// The scope matters only to the Secret Service; the memory backend is given none. The result may
// be null when no service answers, which callers have to check.
std::shared_ptr<KeychainBackend> makeBackend(Backend kind, const QString& scope) {
    return kind == Backend::Memory ? Keychain::makeMemoryBackend() : Keychain::makeSecretServiceBackend(scope);
}

QString newScope() {
    // A fresh UUID each time keeps items of one run apart from those of another, since the Secret
    // Service outlives the test process.
    return QStringLiteral("orv-test-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Service is the same throughout, so two queries differ only in account and accessibility.
KeychainQuery query(const QString& account, const QString& accessibility = KeychainAccessibleAfterFirstUnlockThisDeviceOnly) {
    KeychainQuery q;
    q.service = QStringLiteral("com.orvex");
    q.account = account;
    q.accessibility = accessibility;
    return q;
}

// A macro rather than a function, because FAIL and GTEST_SKIP return from the function they stand
// in. The environment variable turns the skip into a failure, for machines where the service must
// be present. The loop around it makes the whole a single statement.
#define ORV_SKIP_WITHOUT_SECRET_SERVICE()                                                                   \
    do {                                                                                                    \
        if (orv::test::peerRequired("ORV_REQUIRE_SECRET_SERVICE")) {                                        \
            FAIL() << "No Secret Service answers on the session bus";                                       \
        }                                                                                                   \
        GTEST_SKIP() << "No Secret Service answers on the session bus";                                     \
    } while (false)

class KeychainBackendTest : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override {
        backend_ = makeBackend(GetParam(), newScope());
        if (!backend_) {
            // A skip here keeps the test body from running, so the tests themselves can use the
            // backend without checking for null.
            ORV_SKIP_WITHOUT_SECRET_SERVICE();
        }
    }
    void TearDown() override {
        // GoogleTest calls TearDown even after a skip in SetUp, so the backend may be null here.
        if (backend_) {
            // An item's accessibility is part of its identity, so both variants have to be
            // removed. The returned status is ignored, as a test may have removed its items
            // already.
            for (const QString& accessibility :
                 {KeychainAccessibleAfterFirstUnlockThisDeviceOnly, KeychainAccessibleAlwaysThisDeviceOnly}) {
                backend_->remove(query(QStringLiteral("account"), accessibility));
            }
        }
    }
    std::shared_ptr<KeychainBackend> backend_;
};

} // namespace

TEST_P(KeychainBackendTest, StatusesOfAddCopyUpdateAndRemove) {
    const KeychainQuery item = query(QStringLiteral("account"));
    QByteArray data;
    // With nothing stored, reading, updating and removing all report the missing item; an update
    // does not create it.
    EXPECT_EQ(backend_->copyMatching(item, &data), KeychainItemNotFound);
    EXPECT_EQ(backend_->update(item, "x"), KeychainItemNotFound);
    EXPECT_EQ(backend_->remove(item), KeychainItemNotFound);

    // The length is given because the data contains a zero byte: 5 + 1 + 5 = 11. Without it the
    // array would end at "first", and the test could not show that binary data survives.
    EXPECT_EQ(backend_->add(item, QByteArray("first\0value", 11)), KeychainSuccess);
    EXPECT_EQ(backend_->add(item, "second"), KeychainDuplicateItem);
    ASSERT_EQ(backend_->copyMatching(item, &data), KeychainSuccess);
    EXPECT_EQ(data, QByteArray("first\0value", 11)) << "the duplicate add must not change the item";

    EXPECT_EQ(backend_->update(item, "second"), KeychainSuccess);
    ASSERT_EQ(backend_->copyMatching(item, &data), KeychainSuccess);
    EXPECT_EQ(data, "second");

    EXPECT_EQ(backend_->remove(item), KeychainSuccess);
    EXPECT_EQ(backend_->copyMatching(item, &data), KeychainItemNotFound);
    EXPECT_EQ(backend_->remove(item), KeychainItemNotFound);
}

TEST_P(KeychainBackendTest, AccessibilityIsPartOfTheItem) {
    const KeychainQuery current = query(QStringLiteral("account"));
    // Same service and account as the other query, with only the accessibility changed.
    const KeychainQuery legacy = query(QStringLiteral("account"), KeychainAccessibleAlwaysThisDeviceOnly);
    ASSERT_EQ(backend_->add(legacy, "old"), KeychainSuccess);
    QByteArray data;
    EXPECT_EQ(backend_->copyMatching(current, &data), KeychainItemNotFound);
    // Succeeds rather than reporting a duplicate, which shows that the legacy item does not occupy
    // this one's place.
    EXPECT_EQ(backend_->add(current, "new"), KeychainSuccess);
    ASSERT_EQ(backend_->copyMatching(legacy, &data), KeychainSuccess);
    EXPECT_EQ(data, "old");
    // Removing one item must leave the other; the read that follows still finds "new".
    EXPECT_EQ(backend_->remove(legacy), KeychainSuccess);
    ASSERT_EQ(backend_->copyMatching(current, &data), KeychainSuccess);
    EXPECT_EQ(data, "new");
}

INSTANTIATE_TEST_SUITE_P(Backends, KeychainBackendTest, ::testing::Values(Backend::SecretService, Backend::Memory),
                         [](const auto& info) {
                             // These become part of the test names, where spaces are not allowed,
                             // so they differ from the text that PrintTo writes.
                             return info.param == Backend::Memory ? std::string("Fallback") : std::string("SecretService");
                         });

TEST(KeychainSecretService, ScopesDoNotSeeEachOthersItems) {
    auto first = Keychain::makeSecretServiceBackend(newScope());
    auto second = Keychain::makeSecretServiceBackend(newScope());
    if (!first || !second) {
        ORV_SKIP_WITHOUT_SECRET_SERVICE();
    }
    const KeychainQuery item = query(QStringLiteral("account"));
    ASSERT_EQ(first->add(item, "mine"), KeychainSuccess);
    QByteArray data;
    EXPECT_EQ(second->copyMatching(item, &data), KeychainItemNotFound);
    // Success here, and not a duplicate, shows that the first scope's item stays out of sight for
    // writing as well as for reading.
    EXPECT_EQ(second->add(item, "theirs"), KeychainSuccess);
    ASSERT_EQ(first->copyMatching(item, &data), KeychainSuccess);
    EXPECT_EQ(data, "mine");
    // This test has no fixture to tidy up after it, so it removes its items from the service
    // itself.
    first->remove(item);
    second->remove(item);
}

TEST(KeychainDetection, FindsTheSecretServiceWhenOneAnswers) {
    // Drops a choice made by an earlier test, so that detection really runs here.
    Keychain::resetDetectionForTesting();
    if (!Keychain::probeSecretService()) {
        ORV_SKIP_WITHOUT_SECRET_SERVICE();
    }
    orv::test::LogCapture log;
    EXPECT_TRUE(Keychain::usesSecretService());
    // The warning belongs to the fallback; finding the service logs nothing.
    EXPECT_TRUE(log.lines().isEmpty());
    // The static functions take no scope, so the random part goes into the account name to avoid
    // clashes with items already stored.
    const KeychainQuery item = query(QStringLiteral("detected-") + newScope());
    EXPECT_EQ(Keychain::add(item, "stored"), KeychainSuccess);
    QByteArray data;
    EXPECT_EQ(Keychain::copyMatching(item, &data), KeychainSuccess);
    EXPECT_EQ(data, "stored");
    EXPECT_EQ(Keychain::remove(item), KeychainSuccess);
    Keychain::resetDetectionForTesting();
}

TEST(KeychainDetection, WithoutSecretServiceKeepsItemsInMemoryAndWarnsOnce) {
    orv::test::LogCapture log;
    int probes = 0;
    // Replaces the real probe with one that always says no, which gives the fallback even on a
    // machine where the service runs.
    Keychain::resetDetectionForTesting([&] {
        ++probes;
        return false;
    });
    const KeychainQuery item = query(QStringLiteral("fallback-") + newScope());
    EXPECT_EQ(Keychain::add(item, "kept"), KeychainSuccess);
    QByteArray data;
    EXPECT_EQ(Keychain::copyMatching(item, &data), KeychainSuccess);
    EXPECT_EQ(data, "kept");
    // The duplicate shows that all these calls reach the same memory store; a new store for each
    // call would accept the item again.
    EXPECT_EQ(Keychain::add(item, "again"), KeychainDuplicateItem);
    EXPECT_EQ(Keychain::remove(item), KeychainSuccess);
    EXPECT_FALSE(Keychain::usesSecretService());

    // Five keychain calls come before this check, yet the first answer is kept and reused.
    EXPECT_EQ(probes, 1) << "the Secret Service is looked for once";
    const QStringList warnings = log.lines().filter(QStringLiteral("<ORVMESSAGINGSDK::WARNING>"));
    // Asserted rather than expected, because first() below needs a non-empty list.
    ASSERT_EQ(warnings.size(), 1) << warnings.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(warnings.first().contains(QStringLiteral("for this process only")));
    // The injected probe refers to a local counter, so it must not stay installed once the test
    // ends.
    Keychain::resetDetectionForTesting();
}

TEST(KeychainDetection, ALogSinkThatUsesTheKeychainDoesNotDeadlockTheFallback) {
    std::atomic<int> reentered{0};
    // The sink calls back into the keychain while the fallback's warning is being logged. If
    // detection held its lock while logging, this nested call would wait for it forever.
    setLogSink([&reentered](const QString&) {
        Keychain::usesSecretService();
        ++reentered;
    });
    Keychain::resetDetectionForTesting([] { return false; });
    EXPECT_FALSE(Keychain::usesSecretService());
    // The sink refers to a local counter, so it is removed before that counter goes away.
    setLogSink({});
    // One warning, one nested call: the nested call finds the choice already made and does not
    // warn again, which would otherwise recurse.
    EXPECT_EQ(reentered.load(), 1);
    Keychain::resetDetectionForTesting();
}

TEST(UserDefaults, ValuesLiveInAnIniFileUnderTheConfigLocation) {
    orv::test::TemporaryHome home;
    UserDefaults& defaults = UserDefaults::standard();
    // Stops the test before its first write if the store does not lie in the temporary home, so
    // the user's own settings stay untouched.
    ASSERT_TRUE(UserDefaults::filePath().startsWith(home.path()));

    EXPECT_FALSE(defaults.objectForKey(QStringLiteral("missing")).isValid());
    EXPECT_TRUE(defaults.stringForKey(QStringLiteral("missing")).isNull());
    // A missing number reads as 0, the same as a stored 0; only objectForKey tells the two apart.
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("missing")), 0);

    // The value comes first and the key second, so this stores "text" under "string".
    defaults.setObject(QStringLiteral("text"), QStringLiteral("string"));
    defaults.setObject(QStringLiteral(""), QStringLiteral("empty"));
    defaults.setInteger(-42, QStringLiteral("number"));
    defaults.setObject(QStringLiteral("gone"), QStringLiteral("removed"));
    defaults.removeObjectForKey(QStringLiteral("removed"));
    defaults.setObject(QStringLiteral("gone"), QStringLiteral("nulled"));
    // Storing an invalid variant removes the key, just as removeObjectForKey does.
    defaults.setObject(QVariant(), QStringLiteral("nulled"));
    // Writes the values out, so that the separate reader below can find them in the file.
    ASSERT_TRUE(defaults.synchronize());

    EXPECT_EQ(defaults.stringForKey(QStringLiteral("string")), QStringLiteral("text"));
    const QString empty = defaults.stringForKey(QStringLiteral("empty"));
    EXPECT_TRUE(empty.isEmpty() && !empty.isNull()) << "an empty string stays empty, not absent";
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("number")), -42);
    EXPECT_FALSE(defaults.objectForKey(QStringLiteral("removed")).isValid());
    EXPECT_FALSE(defaults.objectForKey(QStringLiteral("nulled")).isValid());

    // A second, independent reader shows that the values are in the file and not only in the
    // store's memory.
    QSettings file(UserDefaults::filePath(), QSettings::IniFormat);
    EXPECT_EQ(file.value(QStringLiteral("string")).toString(), QStringLiteral("text"));
}

TEST(UserDefaults, EachHomeHasItsOwnStore) {
    {
        orv::test::TemporaryHome home;
        UserDefaults::standard().setObject(QStringLiteral("v"), QStringLiteral("isolated"));
        UserDefaults::standard().synchronize();
    }
    orv::test::TemporaryHome other;
    EXPECT_FALSE(UserDefaults::standard().objectForKey(QStringLiteral("isolated")).isValid());
}

TEST(UserDefaults, TheFileAndTheDirectoryItMakesAreTheOwnersOnly) {
    // With this mask new files would normally be 0644 and directories 0755, so the narrower modes
    // below can only come from the store itself.
    orv::test::ScopedUmask umask(022);
    orv::test::TemporaryHome home;
    UserDefaults& defaults = UserDefaults::standard();
    defaults.setObject(QStringLiteral("a push token"), QStringLiteral("token"));
    ASSERT_TRUE(defaults.synchronize());
    const QString file = UserDefaults::filePath();
    EXPECT_EQ(orv::test::fileMode(file), 0600);
    EXPECT_EQ(orv::test::fileMode(QFileInfo(file).absolutePath()), 0700);

    // A file an earlier version left open to others is narrowed at the next write.
    ASSERT_TRUE(QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
    // The write has to narrow the mode again. Setting it only when the file is created would leave
    // this one readable by others.
    defaults.setObject(QStringLiteral("another"), QStringLiteral("token"));
    ASSERT_TRUE(defaults.synchronize());
    EXPECT_EQ(orv::test::fileMode(file), 0600);
    EXPECT_EQ(defaults.stringForKey(QStringLiteral("token")), QStringLiteral("another"));
}
