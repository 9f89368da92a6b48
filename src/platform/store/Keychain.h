#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

namespace orv::platform {

//! Status codes of keychain operations, as the platform's keychain reports them.
enum KeychainStatus : qint32 {
    KeychainSuccess = 0,
    KeychainDuplicateItem = -25299,
    KeychainItemNotFound = -25300,
    KeychainNotAvailable = -25291,      //!< the store could not be reached or failed
    KeychainInteractionNotAllowed = -25308, //!< the store is locked
};

//! Accessibility values kept with each item. Items differ by service, account and accessibility.
inline const QString KeychainAccessibleAfterFirstUnlockThisDeviceOnly =
    QStringLiteral("AfterFirstUnlockThisDeviceOnly");
inline const QString KeychainAccessibleAlwaysThisDeviceOnly = QStringLiteral("AlwaysThisDeviceOnly");

//! One generic-password item as a query names it.
struct KeychainQuery {
    QString service;
    QString account;
    QString accessibility;
    bool returnData = true;
    bool returnAttributes = true;

    friend bool operator==(const KeychainQuery&, const KeychainQuery&) = default;
};

//! Where items live. Every operation is synchronous; implementations are thread-safe.
class KeychainBackend {
public:
    virtual ~KeychainBackend() = default;
    //! Adds an item; KeychainDuplicateItem when one with the same service, account and
    //! accessibility exists.
    virtual qint32 add(const KeychainQuery& query, const QByteArray& data) = 0;
    //! Reads the item's data; KeychainItemNotFound when there is none.
    virtual qint32 copyMatching(const KeychainQuery& query, QByteArray* data) = 0;
    //! Replaces the data of the existing item; KeychainItemNotFound when there is none.
    virtual qint32 update(const KeychainQuery& query, const QByteArray& data) = 0;
    //! Deletes the matching item; KeychainItemNotFound when there is none.
    virtual qint32 remove(const KeychainQuery& query) = 0;
};

//! The process's keychain: items in the Secret Service (libsecret) when one answers and stores
//! items, otherwise kept in memory for this process only (with one WARNING in the log). Never a
//! plain file. The Secret Service is looked for once, on first use, on a thread of its own: it
//! must be on the bus and store, give back and remove a check item within two seconds (a locked
//! collection fails every write); the first caller waits no longer than that. With
//! QStandardPaths in test mode, each process keeps to a scope of its own in the Secret Service.
class Keychain {
public:
    static qint32 add(const KeychainQuery& query, const QByteArray& data);
    static qint32 copyMatching(const KeychainQuery& query, QByteArray* data);
    static qint32 update(const KeychainQuery& query, const QByteArray& data);
    static qint32 remove(const KeychainQuery& query);

    //! Whether the backend in use is the Secret Service (looks for it on first call).
    static bool usesSecretService();

    //! A process-only store (what the fallback uses; tests use it as a fake keychain).
    static std::shared_ptr<KeychainBackend> makeMemoryBackend();
    //! A backend on the Secret Service, or nullptr unless one answers and stores items in time
    //! (the same look as the first use makes). `scope`, when not empty,
    //! is kept with every item and every query, so parallel tests sharing one Secret Service do
    //! not see each other's items.
    static std::shared_ptr<KeychainBackend> makeSecretServiceBackend(const QString& scope = {});
    //! Whether a Secret Service answers on the session bus (bounded D-Bus calls, not cached).
    static bool probeSecretService();

    //! Replaces the backend for the process (tests); nullptr goes back to the detected one.
    static void setBackendForTesting(std::shared_ptr<KeychainBackend> backend);
    //! Forgets the detected backend, and makes the next detection use `probe` (empty: the real
    //! probe) in place of the look on the bus, so tests can force the fallback and see its
    //! warning. The probe runs on the detection's own thread.
    static void resetDetectionForTesting(std::function<bool()> probe = {});
};

} // namespace orv::platform
