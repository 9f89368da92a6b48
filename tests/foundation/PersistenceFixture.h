/*
 * Gives each persistence test stores of its own behind the library's process-wide hooks.
 * PersistenceEnvironment picks a keychain backend, installs it together with a shared persistence,
 * and undoes both when it is destroyed. A test must pass ORV_REQUIRE_KEYCHAIN before it reads or
 * writes items, because those helpers use the keychain pointer unchecked. The helpers go straight
 * to that backend, so they show what is really stored even while a FailingKeychain stands in front
 * of it for the library.
 */
#pragma once

#include "foundation/ORVPersistence.h"
#include "platform/app/Application.h"
#include "platform/store/Keychain.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QUuid>

#include <memory>
#include <ostream>

namespace orv::test {

enum class KeychainKind { SecretService, Fallback };

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// enum; without it a failure would print the raw bytes of the parameter.
inline void PrintTo(KeychainKind kind, std::ostream* os) {
    *os << (kind == KeychainKind::Fallback ? "fallback" : "Secret Service");
}

// Test names may hold only letters, digits and underscores, hence no space here, unlike in
// PrintTo().
inline std::string keychainKindName(const ::testing::TestParamInfo<KeychainKind>& info) {
    return info.param == KeychainKind::Fallback ? "Fallback" : "SecretService";
}

//! A keychain that forwards to another one but fails every add, update or both.
class FailingKeychain : public platform::KeychainBackend {
public:
    explicit FailingKeychain(std::shared_ptr<platform::KeychainBackend> inner) : inner_(std::move(inner)) {}
    // Public so that a test can let writes through again by way of the pointer from
    // failKeychainWrites().
    bool failWrites = true;
    qint32 add(const platform::KeychainQuery& q, const QByteArray& data) override {
        return failWrites ? platform::KeychainNotAvailable : inner_->add(q, data);
    }
    // Reads and removals reach the inner keychain whatever failWrites says, so a value removed too
    // early is really lost and a test can notice it.
    qint32 copyMatching(const platform::KeychainQuery& q, QByteArray* data) override {
        return inner_->copyMatching(q, data);
    }
    qint32 update(const platform::KeychainQuery& q, const QByteArray& data) override {
        return failWrites ? platform::KeychainNotAvailable : inner_->update(q, data);
    }
    qint32 remove(const platform::KeychainQuery& q) override { return inner_->remove(q); }

private:
    std::shared_ptr<platform::KeychainBackend> inner_;
};

//! A fresh home (user defaults), a keychain of its own (the Secret Service in a private scope,
//! or the process-only fallback), a shared persistence over a fresh application and an empty
//! device-identifier cache.
class PersistenceEnvironment {
public:
    explicit PersistenceEnvironment(KeychainKind kind = KeychainKind::Fallback) {
        // The random UUID in the scope name keeps test runs on the same session bus from seeing
        // each other's items.
        keychain = kind == KeychainKind::Fallback
                       ? platform::Keychain::makeMemoryBackend()
                       : platform::Keychain::makeSecretServiceBackend(QStringLiteral("orv-test-") +
                                                                      QUuid::createUuid().toString(QUuid::WithoutBraces));
        // Nothing has been installed yet at this point; ready() then returns false and the test is
        // skipped or failed.
        if (!keychain) {
            return;
        }
        platform::Keychain::setBackendForTesting(keychain);
        application = std::make_shared<platform::Application>();
        // The persistence shares the application member, so a test that closes protected data on
        // it closes the gate of the library too.
        ORVPersistence::setSharedPersistence(std::make_shared<ORVPersistence>(application));
        // The identifier cache belongs to the process, so a value from an earlier test would
        // otherwise be returned without a look at the new stores.
        ORVResetUniqueDeviceIdentifierCacheForTesting();
    }
    // Items are removed through the keychain member, not the installed backend. The hooks are
    // reset even when no keychain was found.
    ~PersistenceEnvironment() {
        if (keychain) {
            clearKeychain();
        }
        platform::Keychain::setBackendForTesting(nullptr);
        ORVPersistence::setSharedPersistence(nullptr);
        ORVResetUniqueDeviceIdentifierCacheForTesting();
    }
    // A copy would run the teardown twice and reset the hooks while the other object still relies
    // on them.
    PersistenceEnvironment(const PersistenceEnvironment&) = delete;
    PersistenceEnvironment& operator=(const PersistenceEnvironment&) = delete;

    bool ready() const { return keychain != nullptr; }

    //! Makes writes of the keychain fail (reads and removals still work).
    std::shared_ptr<FailingKeychain> failKeychainWrites() {
        // Only the installed backend is replaced. The keychain member stays the inner one, so
        // item() and putItem() work as before.
        auto failing = std::make_shared<FailingKeychain>(keychain);
        platform::Keychain::setBackendForTesting(failing);
        return failing;
    }

    //! The data of an item, or a null string when there is none.
    QString item(const QString& account,
                 const QString& accessibility = platform::KeychainAccessibleAfterFirstUnlockThisDeviceOnly) const {
        QByteArray data;
        // Any status other than success reads as null, not just a missing item.
        if (keychain->copyMatching(query(account, accessibility), &data) != platform::KeychainSuccess) {
            return {};
        }
        return QString::fromUtf8(data);
    }
    void putItem(const QString& account, const QByteArray& data,
                 const QString& accessibility = platform::KeychainAccessibleAfterFirstUnlockThisDeviceOnly) {
        // Noted before the write, so the cleanup covers the account even if the add fails.
        used_.append(account);
        // An item left from an earlier call is removed first, so that putting the same account
        // twice replaces the data.
        keychain->remove(query(account, accessibility));
        // ASSERT_EQ returns from the enclosing function, which is why putItem() returns void; a
        // failure ends this helper but not the calling test.
        ASSERT_EQ(keychain->add(query(account, accessibility), data), platform::KeychainSuccess);
    }
    // For accounts the library writes itself: clearKeychain() knows only those passed here or to
    // putItem(), and the fixed ones it adds.
    void track(const QString& account) { used_.append(account); }

    // Accessibility is part of the query, so one account can be looked up separately under the
    // older and the current value.
    static platform::KeychainQuery query(const QString& account, const QString& accessibility) {
        platform::KeychainQuery q;
        q.service = ORVKeychainService;
        q.account = account;
        q.accessibility = accessibility;
        return q;
    }

    // Declared first, so it exists before the constructor body touches any store and is destroyed
    // after the other members.
    TemporaryHome home;
    std::shared_ptr<platform::KeychainBackend> keychain;
    std::shared_ptr<platform::Application> application;

private:
    // Items left in a real Secret Service would outlive the test.
    void clearKeychain() {
        QStringList accounts = used_;
        // The library writes these accounts on its own, without putItem() or track(), so they are
        // added every time.
        accounts << ORVUniqueDeviceIdentifierAccount << ORVLegacyUniqueDeviceIdentifierAccount
                 << ORVMostRecentIntegrationIdKey;
        for (const QString& account : accounts) {
            // An item may have been stored under either accessibility, so both are tried; the
            // status is ignored because often there is nothing to remove.
            for (const QString& accessibility : {platform::KeychainAccessibleAfterFirstUnlockThisDeviceOnly,
                                                 platform::KeychainAccessibleAlwaysThisDeviceOnly}) {
                keychain->remove(query(account, accessibility));
            }
        }
    }
    QStringList used_;
};

//! Skips (or fails, where a Secret Service is required) when the environment has no keychain.
#define ORV_REQUIRE_KEYCHAIN(environment)                                                                 \
    do {                                                                                                  \
        if (!(environment).ready()) {                                                                     \
            if (::orv::test::peerRequired("ORV_REQUIRE_SECRET_SERVICE")) {                                \
                FAIL() << "No Secret Service answers on the session bus";                                 \
            }                                                                                             \
            GTEST_SKIP() << "No Secret Service answers on the session bus";                               \
        }                                                                                                 \
    } while (false)

} // namespace orv::test
