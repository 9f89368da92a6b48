#include "platform/store/Keychain.h"

#include "platform/core/Log.h"

#include <QStandardPaths>
#include <QStringList>
#include <QUuid>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <tuple>

// GLib's headers use names Qt defines as macros without QT_NO_KEYWORDS; keep them in this file.
#include <libsecret/secret.h>

namespace orv::platform {
namespace {

using ItemKey = std::tuple<QString, QString, QString>;

ItemKey itemKey(const KeychainQuery& query) {
    return {query.service, query.account, query.accessibility};
}

//! Items kept in memory for this process.
class MemoryBackend final : public KeychainBackend {
public:
    qint32 add(const KeychainQuery& query, const QByteArray& data) override {
        std::lock_guard lock(mutex_);
        auto [it, inserted] = items_.try_emplace(itemKey(query), data);
        Q_UNUSED(it);
        return inserted ? KeychainSuccess : KeychainDuplicateItem;
    }

    qint32 copyMatching(const KeychainQuery& query, QByteArray* data) override {
        std::lock_guard lock(mutex_);
        auto it = items_.find(itemKey(query));
        if (it == items_.end()) {
            return KeychainItemNotFound;
        }
        if (data) {
            *data = it->second;
        }
        return KeychainSuccess;
    }

    qint32 update(const KeychainQuery& query, const QByteArray& data) override {
        std::lock_guard lock(mutex_);
        auto it = items_.find(itemKey(query));
        if (it == items_.end()) {
            return KeychainItemNotFound;
        }
        it->second = data;
        return KeychainSuccess;
    }

    qint32 remove(const KeychainQuery& query) override {
        std::lock_guard lock(mutex_);
        return items_.erase(itemKey(query)) > 0 ? KeychainSuccess : KeychainItemNotFound;
    }

private:
    std::mutex mutex_;
    std::map<ItemKey, QByteArray> items_;
};

const SecretSchema* itemSchema() {
    static const SecretSchema schema = {
        "org.orvmessagingsdk.GenericPassword",
        SECRET_SCHEMA_NONE,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"accessibility", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"scope", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return &schema;
}

//! A GHashTable of attribute strings that owns its keys and values.
class Attributes {
public:
    Attributes(const KeychainQuery& query, const QByteArray& scope)
        : table_(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free)) {
        insert("service", query.service.toUtf8());
        insert("account", query.account.toUtf8());
        insert("accessibility", query.accessibility.toUtf8());
        if (!scope.isEmpty()) {
            insert("scope", scope);
        }
    }
    ~Attributes() { g_hash_table_unref(table_); }
    Attributes(const Attributes&) = delete;
    Attributes& operator=(const Attributes&) = delete;
    GHashTable* get() const { return table_; }

private:
    void insert(const char* key, const QByteArray& value) {
        g_hash_table_insert(table_, g_strdup(key), g_strndup(value.constData(), value.size()));
    }
    GHashTable* table_;
};

struct ErrorHolder {
    GError* error = nullptr;
    ~ErrorHolder() {
        if (error) {
            g_error_free(error);
        }
    }
    GError** out() { return &error; }
};

// Serialises every call into libsecret, whichever backend makes it: they share one connection.
// Kept for the process: a detection given up on may still be inside libsecret at exit.
std::mutex& secretServiceMutex() {
    static auto* mutex = new std::mutex;
    return *mutex;
}

// How long the first keychain use waits for the Secret Service to prove itself. A healthy one
// answers within milliseconds; a locked, hung or slowly starting one must not hold the caller
// (often the main thread) for D-Bus's own 25 s time-out.
constexpr std::chrono::milliseconds DetectionTimeLimit{2000};

//! Items in the Secret Service. Each synchronous libsecret call runs a private main context.
class SecretServiceBackend final : public KeychainBackend {
public:
    SecretServiceBackend(SecretService* service, QByteArray scope) : service_(service), scope_(std::move(scope)) {}
    ~SecretServiceBackend() override { g_object_unref(service_); }

    qint32 add(const KeychainQuery& query, const QByteArray& data) override {
        std::lock_guard lock(secretServiceMutex());
        const qint32 found = find(query, nullptr);
        if (found == KeychainSuccess) {
            return KeychainDuplicateItem;
        }
        if (found != KeychainItemNotFound) {
            return found;
        }
        return store(query, data);
    }

    qint32 copyMatching(const KeychainQuery& query, QByteArray* data) override {
        std::lock_guard lock(secretServiceMutex());
        return find(query, data);
    }

    qint32 update(const KeychainQuery& query, const QByteArray& data) override {
        std::lock_guard lock(secretServiceMutex());
        const qint32 found = find(query, nullptr);
        if (found != KeychainSuccess) {
            return found;
        }
        // Storing under the same attributes replaces the item's secret.
        return store(query, data);
    }

    qint32 remove(const KeychainQuery& query) override {
        std::lock_guard lock(secretServiceMutex());
        Attributes attributes(query, scope_);
        ErrorHolder error;
        const gboolean removed =
            secret_service_clear_sync(service_, itemSchema(), attributes.get(), nullptr, error.out());
        if (error.error) {
            return KeychainNotAvailable;
        }
        return removed ? KeychainSuccess : KeychainItemNotFound;
    }

    //! Whether an item can be stored, read back and removed: a collection that is locked or
    //! cannot be made answers -25291 to every write, which is no keychain at all.
    bool storesItems() {
        KeychainQuery check;
        check.service = QStringLiteral("orv.keychain.check");
        check.account = QUuid::createUuid().toString(QUuid::WithoutBraces);
        const QByteArray value = check.account.toUtf8();
        if (add(check, value) != KeychainSuccess) {
            return false;
        }
        QByteArray back;
        const bool readBack = copyMatching(check, &back) == KeychainSuccess && back == value;
        return remove(check) == KeychainSuccess && readBack;
    }

private:
    qint32 find(const KeychainQuery& query, QByteArray* data) {
        Attributes attributes(query, scope_);
        ErrorHolder error;
        // No SECRET_SEARCH_UNLOCK: a locked item is reported, never prompted for.
        GList* items = secret_service_search_sync(service_, itemSchema(), attributes.get(),
                                                  SECRET_SEARCH_LOAD_SECRETS, nullptr, error.out());
        if (error.error) {
            return KeychainNotAvailable;
        }
        if (!items) {
            return KeychainItemNotFound;
        }
        qint32 status = KeychainSuccess;
        auto* item = static_cast<SecretItem*>(items->data);
        if (secret_item_get_locked(item)) {
            status = KeychainInteractionNotAllowed;
        } else if (data) {
            SecretValue* value = secret_item_get_secret(item);
            if (!value) {
                status = KeychainNotAvailable;
            } else {
                gsize length = 0;
                const gchar* bytes = secret_value_get(value, &length);
                *data = QByteArray(bytes, static_cast<qsizetype>(length));
                secret_value_unref(value);
            }
        }
        g_list_free_full(items, g_object_unref);
        return status;
    }

    qint32 store(const KeychainQuery& query, const QByteArray& data) {
        Attributes attributes(query, scope_);
        SecretValue* value = secret_value_new(data.constData(), data.size(), "application/octet-stream");
        const QByteArray label = (query.service + QStringLiteral(": ") + query.account).toUtf8();
        ErrorHolder error;
        const gboolean stored = secret_service_store_sync(service_, itemSchema(), attributes.get(),
                                                          SECRET_COLLECTION_DEFAULT, label.constData(), value,
                                                          nullptr, error.out());
        secret_value_unref(value);
        return stored && !error.error ? KeychainSuccess : KeychainNotAvailable;
    }

    SecretService* service_;
    QByteArray scope_;
};

bool callBus(GDBusConnection* bus, const char* method, GVariant* parameters, const GVariantType* replyType,
             GVariant** reply) {
    ErrorHolder error;
    // Short timeouts: the answer must come from a local bus daemon.
    *reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                         method, parameters, replyType, G_DBUS_CALL_FLAGS_NO_AUTO_START, 1000,
                                         nullptr, error.out());
    return *reply != nullptr;
}

bool secretServiceOnBus() {
    ErrorHolder error;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out());
    if (!bus) {
        return false;
    }
    static const char* const name = "org.freedesktop.secrets";
    bool found = false;
    GVariant* reply = nullptr;
    if (callBus(bus, "NameHasOwner", g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"), &reply)) {
        gboolean owned = FALSE;
        g_variant_get(reply, "(b)", &owned);
        found = owned;
        g_variant_unref(reply);
    }
    if (!found && callBus(bus, "ListActivatableNames", nullptr, G_VARIANT_TYPE("(as)"), &reply)) {
        GVariantIter* names = nullptr;
        g_variant_get(reply, "(as)", &names);
        const gchar* entry = nullptr;
        while (!found && g_variant_iter_next(names, "&s", &entry)) {
            found = g_strcmp0(entry, name) == 0;
        }
        g_variant_iter_free(names);
        g_variant_unref(reply);
    }
    g_object_unref(bus);
    return found;
}

//! The Secret Service as a backend when it is on the bus and stores items; nullptr otherwise.
//! Blocks for as long as D-Bus lets it: run it through usableSecretService().
std::shared_ptr<KeychainBackend> openUsableSecretService(const std::function<bool()>& probe, const QString& scope) {
    if (!(probe ? probe() : secretServiceOnBus())) {
        return nullptr;
    }
    ErrorHolder error;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, error.out());
    if (!service) {
        return nullptr;
    }
    auto backend = std::make_shared<SecretServiceBackend>(service, scope.toUtf8());
    return backend->storesItems() ? backend : nullptr;
}

//! One look for the Secret Service, shared by the caller that waits and the thread that looks.
struct Look {
    std::mutex mutex;
    std::condition_variable answered;
    bool done = false;
    std::shared_ptr<KeychainBackend> backend;
};

//! openUsableSecretService() on a thread of its own, waited for at most DetectionTimeLimit. An
//! answer that comes later is dropped with the look.
std::shared_ptr<KeychainBackend> usableSecretService(const std::function<bool()>& probe, const QString& scope) {
    auto look = std::make_shared<Look>();
    try {
        std::thread([look, probe, scope] {
            std::shared_ptr<KeychainBackend> found = openUsableSecretService(probe, scope);
            std::lock_guard lock(look->mutex);
            look->backend = std::move(found);
            look->done = true;
            look->answered.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        return nullptr; // no thread to look with: no keychain to trust either
    }
    std::unique_lock lock(look->mutex);
    look->answered.wait_for(lock, DetectionTimeLimit, [&] { return look->done; });
    return look->backend;
}

struct Detection {
    std::mutex mutex;
    std::condition_variable answered;
    bool detecting = false;
    bool detected = false;
    std::shared_ptr<KeychainBackend> backend;
    std::shared_ptr<KeychainBackend> overrideBackend;
    std::function<bool()> probe;
};

Detection& detection() {
    static Detection* state = new Detection; // used until the process ends
    return *state;
}

std::shared_ptr<KeychainBackend> backend() {
    Detection& state = detection();
    std::unique_lock lock(state.mutex);
    if (state.overrideBackend) {
        return state.overrideBackend;
    }
    // One caller looks for the Secret Service; the others wait for its answer.
    state.answered.wait(lock, [&] { return !state.detecting; });
    if (state.detected) {
        return state.backend;
    }
    state.detecting = true;
    const std::function<bool()> probe = state.probe;
    lock.unlock();

    // Outside the lock: the probe may be a test's function, and the D-Bus calls block.
    // Test processes share one Secret Service; each keeps to a scope of its own.
    const QString scope = QStandardPaths::isTestModeEnabled()
                              ? QStringLiteral("orv-test-process-") + QUuid::createUuid().toString(QUuid::WithoutBraces)
                              : QString();
    std::shared_ptr<KeychainBackend> found = usableSecretService(probe, scope);
    const bool fellBack = !found;
    if (fellBack) {
        found = Keychain::makeMemoryBackend();
    }

    lock.lock();
    state.detecting = false;
    state.detected = true;
    state.backend = found;
    lock.unlock();
    state.answered.notify_all();
    // Logged outside the lock: the log's sink may come back here.
    if (fellBack) {
        logLine(QStringLiteral("<ORVMESSAGINGSDK::WARNING> No Secret Service answers in time, or it cannot store "
                               "items (a locked collection): keychain items are kept in memory for this process "
                               "only."));
    }
    return found;
}

} // namespace

qint32 Keychain::add(const KeychainQuery& query, const QByteArray& data) {
    return backend()->add(query, data);
}

qint32 Keychain::copyMatching(const KeychainQuery& query, QByteArray* data) {
    return backend()->copyMatching(query, data);
}

qint32 Keychain::update(const KeychainQuery& query, const QByteArray& data) {
    return backend()->update(query, data);
}

qint32 Keychain::remove(const KeychainQuery& query) {
    return backend()->remove(query);
}

bool Keychain::usesSecretService() {
    return dynamic_cast<SecretServiceBackend*>(backend().get()) != nullptr;
}

std::shared_ptr<KeychainBackend> Keychain::makeMemoryBackend() {
    return std::make_shared<MemoryBackend>();
}

std::shared_ptr<KeychainBackend> Keychain::makeSecretServiceBackend(const QString& scope) {
    return usableSecretService({}, scope);
}

bool Keychain::probeSecretService() {
    return secretServiceOnBus();
}

void Keychain::setBackendForTesting(std::shared_ptr<KeychainBackend> backend) {
    Detection& state = detection();
    std::lock_guard lock(state.mutex);
    state.overrideBackend = std::move(backend);
}

void Keychain::resetDetectionForTesting(std::function<bool()> probe) {
    Detection& state = detection();
    std::lock_guard lock(state.mutex);
    state.detected = false;
    state.backend.reset();
    state.probe = std::move(probe);
}

} // namespace orv::platform
