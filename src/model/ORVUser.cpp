/*
 * Keeps a user's profile and metadata in two layers: changes waiting for upload in localCopy_ and
 * the server's values in remoteCopy_. Setters write to the local layer and save it to the user
 * defaults, and profile getters prefer it over the server's. serialize() notes in uploaded_ what
 * an upload carries; consolidateMetadata() then folds that into the server layer, or
 * clearLocalMetadata() ends a refused upload. mutex_ guards the fields and is released before
 * anything that may hop to the main thread or take it again.
 */
#include "model/ORVUser.h"

#include "foundation/ORVHelpers.h"
#include "foundation/ORVPersistence.h"
#include "foundation/ORVUserSettings.h"
#include "model/ORVClientInfo.h"
#include "model/ORVJsonValues.h"
#include "model/ORVRecordSupport.h"
#include "platform/core/Log.h"
#include "platform/store/UserDefaults.h"

#include <QJsonDocument>
#include <QUrl>

#include <atomic>

using namespace orv::model;

namespace {

// Loading gives the caller its own reference, so a user replaced by another thread stays alive
// while it is still in use.
std::atomic<std::shared_ptr<ORVUser>> currentUserSlot;

// The null checks matter because Qt's == treats a null and an empty string as equal. Here null
// means absent and matches nothing, while two empty strings that are not null do match.
bool presentAndEqual(const QString& a, const QString& b) {
    return !a.isNull() && !b.isNull() && a == b;
}

// Decides by stored type, not by convertibility, so a string such as "42" is no number. Booleans
// count as numbers.
bool isNumber(const QVariant& value) {
    switch (value.metaType().id()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

// A deterministic text for a value that is not a string, number or date: JSON for lists and
// dictionaries, else the value's own string form.
QString describe(const QVariant& value) {
    const QJsonValue json = QJsonValue::fromVariant(value);
    if (json.isArray()) {
        return QString::fromUtf8(QJsonDocument(json.toArray()).toJson(QJsonDocument::Compact));
    }
    if (json.isObject()) {
        return QString::fromUtf8(QJsonDocument(json.toObject()).toJson(QJsonDocument::Compact));
    }
    // Reached by an invalid or null value, since neither becomes a JSON array or object above.
    if (!value.isValid() || value.isNull()) {
        return QStringLiteral("(null)");
    }
    const QString text = value.toString();
    // A type without a string conversion would give empty text, so its type name is used.
    return text.isEmpty() && !value.canConvert<QString>() ? QString::fromUtf8(value.typeName()) : text;
}

QString typeName(const QVariant& value) {
    return value.isValid() ? QString::fromUtf8(value.typeName()) : QStringLiteral("null");
}

// An invalid date becomes a null string, which the profile fields read as absent.
QString isoStringFromDate(const QDateTime& date) {
    return date.isValid() ? ORVISOStringFromDate(date) : QString();
}

} // namespace

// Both copies exist from the start because the methods here use them without a null check;
// setLocalCopy() and setRemoteCopy() must therefore never be given null. Only the settings are
// checked before use.
ORVUser::ORVUser()
    : localCopy_(std::make_shared<ORVInnerUser>()),
      remoteCopy_(std::make_shared<ORVInnerUser>()),
      settings_(std::make_shared<ORVUserSettings>()) {}

ORVUser::~ORVUser() = default;

ORVUserPtr ORVUser::currentUser() {
    return currentUserSlot.load();
}

void ORVUser::setCurrentUser(const ORVUserPtr& user) {
    currentUserSlot.store(user);
}

// Null in the local layer means nothing is pending, while an empty string is a pending value. With
// "Ann" on the server, a null pending name reads as "Ann" and an empty one as empty.
QString ORVUser::profileField(InnerFields field) const {
    std::lock_guard lock(mutex_);
    const QString pending = localCopy_->fields().*field;
    return pending.isNull() ? remoteCopy_->fields().*field : pending;
}

// Takes the change into the local layer, then saves it. Setting null only withdraws a pending
// change, so the getter shows the server's value again. The inner block ends the lock first,
// because saving takes it again through localJson().
void ORVUser::setProfileField(InnerFields field, const QString& value) {
    {
        std::lock_guard lock(mutex_);
        ORVInnerUser::Fields local = localCopy_->fields();
        const QString server = remoteCopy_->fields().*field;
        // Back to the server's value: nothing stays pending, so no stale value is uploaded. While
        // an upload is under way the server is about to hold what it carries, so the change stays.
        local.*field = !uploaded_ && presentAndEqual(value, server) ? QString() : value;
        localCopy_->setFields(std::move(local));
    }
    storeLocalMetadata();
}

QString ORVUser::firstName() const { return profileField(&ORVInnerUser::Fields::firstName); }
QString ORVUser::lastName() const { return profileField(&ORVInnerUser::Fields::lastName); }
QString ORVUser::email() const { return profileField(&ORVInnerUser::Fields::email); }

// The date is held as ISO text like the other profile fields, and is parsed on each read.
QDateTime ORVUser::signedUpAt() const {
    const QString text = profileField(&ORVInnerUser::Fields::signedUpAt);
    return text.isNull() ? QDateTime() : ORVDateFromISOString(text);
}

void ORVUser::setFirstName(const QString& value) { setProfileField(&ORVInnerUser::Fields::firstName, value); }
void ORVUser::setLastName(const QString& value) { setProfileField(&ORVInnerUser::Fields::lastName, value); }
void ORVUser::setEmail(const QString& value) { setProfileField(&ORVInnerUser::Fields::email, value); }

void ORVUser::setSignedUpAt(const QDateTime& value) {
    setProfileField(&ORVInnerUser::Fields::signedUpAt, isoStringFromDate(value));
}

QVariantMap ORVUser::metadata() const {
    std::lock_guard lock(mutex_);
    QJsonObject merged = localCopy_->innerMetadata();
    const QJsonObject server = remoteCopy_->innerMetadata();
    for (auto it = server.begin(); it != server.end(); ++it) {
        merged.insert(it.key(), it.value());
    }
    return merged.toVariantMap();
}

// Returns the map with each value a string, number or date, so addMetadata() can turn it into
// JSON. An oversized key or value is logged and stays in the result as it came. Sizes are UTF-8
// bytes, not characters: "é" counts as two.
QVariantMap ORVUser::validateMetadata(const QVariantMap& metadata) {
    QVariantMap result = metadata;
    for (auto it = metadata.begin(); it != metadata.end(); ++it) {
        const QString& key = it.key();
        const QVariant& value = it.value();
        const bool isString = value.metaType().id() == QMetaType::QString;
        if (isString || isNumber(value) || value.metaType().id() == QMetaType::QDateTime) {
            if (key.toUtf8().size() > ORVMaxUserPropertyKeyBytes) {
                // Passing both texts to one arg() call fills the places in a single pass, so a
                // "%2" inside the key is not replaced.
                orv::platform::logLine(
                    QStringLiteral("<ORVMESSAGINGSDK::WARNING> Property key \"%1\" exceeds max size, keys larger "
                                   "than %2 bytes will be truncated")
                        .arg(key, QString::number(ORVMaxUserPropertyKeyBytes)));
            }
            if (isString && value.toString().toUtf8().size() > ORVMaxUserPropertyValueBytes) {
                orv::platform::logLine(
                    QStringLiteral("<ORVMESSAGINGSDK::WARNING> Property value \"%1\" exceeds max size, values "
                                   "larger than %2 bytes will be truncated")
                        .arg(value.toString(), QString::number(ORVMaxUserPropertyValueBytes)));
            }
        } else {
            const QString description = describe(value);
            orv::platform::logLine(
                QStringLiteral("<ORVMESSAGINGSDK::WARNING> Property values must be of type NSString, NSNumber, or "
                               "NSDate, got \"%1\". Will use the object's description instead : %2")
                    .arg(typeName(value), description));
            // Goes into the copy, so the map being iterated is not changed.
            result.insert(key, description);
        }
    }
    return result;
}

// Applies the whole map under one lock and saves once. Dates are turned into ISO text, the form
// signedUpAt uses as well.
void ORVUser::addMetadata(const QVariantMap& metadata) {
    const QVariantMap checked = validateMetadata(metadata);
    {
        std::lock_guard lock(mutex_);
        QJsonObject pending = localCopy_->innerMetadata();
        const QJsonObject server = remoteCopy_->innerMetadata();
        for (auto it = checked.begin(); it != checked.end(); ++it) {
            const QVariant& raw = it.value();
            const QJsonValue value = raw.metaType().id() == QMetaType::QDateTime
                                         ? QJsonValue(isoStringFromDate(raw.toDateTime()))
                                         : QJsonValue::fromVariant(raw);
            // The same rule as in setProfileField(). With plan "gold" on the server and "basic"
            // pending, adding "gold" drops the pending entry, unless an upload is under way, when
            // "gold" becomes the pending value.
            if (!uploaded_ && server.contains(it.key()) && server.value(it.key()) == value) {
                pending.remove(it.key());
            } else {
                pending.insert(it.key(), value);
            }
        }
        localCopy_->setInnerMetadata(pending);
    }
    storeLocalMetadata();
}

void ORVUser::readLocalMetadata() {
    // The block holds a bare this, so the user must live until it has run.
    ORVPersistence::sharedPersistence()->ensureProtectedDataAvailable([this] {
        const QVariant stored = orv::platform::UserDefaults::standard().objectForKey(ORVUserNSUserDefaultsKey);
        QJsonObject json;
        // Accepts a dictionary as well as the JSON text that storeLocalMetadata() writes. A
        // missing value or text that does not parse gives an empty object.
        if (stored.metaType().id() == QMetaType::QVariantMap) {
            json = QJsonObject::fromVariantMap(stored.toMap());
        } else {
            json = QJsonDocument::fromJson(stored.toString().toUtf8()).object();
        }
        std::lock_guard lock(mutex_);
        localCopy_->deserialize(json);
    });
}

void ORVUser::storeLocalMetadata() {
    // The copy is read inside the main-thread block, so the last of concurrent stores writes the
    // newest state; the user's lock is never held across the hop.
    ORVPersistence::sharedPersistence()->ensureProtectedDataAvailable([this] {
        // Only the local layer is saved; the server's values are not part of the stored text.
        const QJsonObject json = localJson();
        auto& defaults = orv::platform::UserDefaults::standard();
        defaults.setObject(QString::fromUtf8(QJsonDocument(json).toJson(QJsonDocument::Compact)),
                           ORVUserNSUserDefaultsKey);
        defaults.synchronize();
    });
}

// Tells whether the local layer holds anything the server layer lacks or has differently. A
// pending value equal to the server's is no change, and entries found only on the server do not
// count.
bool ORVUser::isModified() const {
    std::lock_guard lock(mutex_);
    const ORVInnerUser::Fields local = localCopy_->fields();
    const ORVInnerUser::Fields server = remoteCopy_->fields();
    for (const auto& [field, key] : ORVInnerUser::ProfileFields) {
        if (!(local.*field).isNull() && !presentAndEqual(local.*field, server.*field)) {
            return true;
        }
    }
    for (auto it = local.innerMetadata.begin(); it != local.innerMetadata.end(); ++it) {
        if (!server.innerMetadata.contains(it.key()) || server.innerMetadata.value(it.key()) != it.value()) {
            return true;
        }
    }
    return false;
}

// Drops pending values the server layer already has, which changes no profile getter's answer.
// Nothing is saved here, so the stored text keeps the dropped entries until the next store.
void ORVUser::removeRedundancyFromLocalObject() {
    {
        std::lock_guard lock(mutex_);
        ORVInnerUser::Fields local = localCopy_->fields();
        const ORVInnerUser::Fields server = remoteCopy_->fields();
        for (const auto& [field, key] : ORVInnerUser::ProfileFields) {
            if (presentAndEqual(local.*field, server.*field)) {
                local.*field = QString();
            }
        }
        const QJsonObject pending = local.innerMetadata;
        // Walks a separate copy, because removing from the object being iterated would upset its
        // iterator.
        for (auto it = pending.begin(); it != pending.end(); ++it) {
            if (server.innerMetadata.contains(it.key()) && server.innerMetadata.value(it.key()) == it.value()) {
                local.innerMetadata.remove(it.key());
            }
        }
        localCopy_->setFields(std::move(local));
    }
}

void ORVUser::consolidateMetadata() {
    {
        std::lock_guard lock(mutex_);
        // Only what the upload carried is folded in; what changed since stays pending.
        const QJsonObject uploaded = uploaded_.value_or(localCopy_->serialize());
        uploaded_.reset();
        ORVInnerUser::Fields local = localCopy_->fields();
        ORVInnerUser::Fields server = remoteCopy_->fields();
        for (const auto& [field, key] : ORVInnerUser::ProfileFields) {
            const QString value = jsonString(uploaded, QString(key));
            if (value.isNull()) {
                continue;
            }
            server.*field = value;
            // If the upload carried "Bob" and the name has since become "Cy", the server layer
            // gets "Bob" and "Cy" stays pending for the next upload.
            if (presentAndEqual(local.*field, value)) {
                local.*field = QString();
            }
        }
        const QJsonObject properties = jsonObject(uploaded, QStringLiteral("properties"));
        for (auto it = properties.begin(); it != properties.end(); ++it) {
            server.innerMetadata.insert(it.key(), it.value());
            if (local.innerMetadata.contains(it.key()) && local.innerMetadata.value(it.key()) == it.value()) {
                local.innerMetadata.remove(it.key());
            }
        }
        // Both layers change under the same lock, so no reader finds a value already gone from one
        // and not yet in the other.
        remoteCopy_->setFields(std::move(server));
        localCopy_->setFields(std::move(local));
    }
    storeLocalMetadata();
}

// Once uploaded_ is reset, the setters may again drop a change that equals the server's value.
void ORVUser::clearLocalMetadata() {
    std::lock_guard lock(mutex_);
    uploaded_.reset(); // the service refused the upload: it is over
    localCopy_->clearMetadata();
}

// Gives the same fields as serialize() without noting an upload, which is why saving uses this
// one.
QJsonObject ORVUser::localJson() const {
    std::lock_guard lock(mutex_);
    return localCopy_->serialize();
}

// Call it only to build a real upload: although const, it records the body in uploaded_, and until
// that is reset the setters keep values they would otherwise drop. A second call replaces the
// record.
QJsonObject ORVUser::serialize() const {
    QJsonObject body;
    QString externalId;
    bool needsClient = false;
    {
        std::lock_guard lock(mutex_);
        body = localCopy_->serialize();
        // Noted before "userId" and "client" are added, so the snapshot holds only what came from
        // the local layer.
        uploaded_ = body;
        needsClient = userId_.isNull();
        externalId = externalId_;
    }
    // Without a userId_ the service has not named this user yet, so the body also carries the
    // external identifier, if there is one, and the client's details.
    if (needsClient) {
        if (!externalId.isNull()) {
            body.insert(QStringLiteral("userId"), externalId);
        }
        // Built outside the lock: the device facts may hop to the main thread.
        body.insert(QStringLiteral("client"), ORVClientInfo::serializedClientInfo());
    }
    return body;
}

// Takes the server's view from a reply and leaves the local layer alone, so pending changes
// survive. A reply without an "appUser" object changes nothing, not even the settings.
void ORVUser::deserialize(const QJsonObject& reply) {
    const QJsonValue appUser = reply.value(QStringLiteral("appUser"));
    if (!appUser.isObject()) {
        return;
    }
    const QJsonObject a = appUser.toObject();
    // The settings are a record of their own: read outside the user's lock.
    if (const auto userSettings = settings()) {
        userSettings->deserialize(jsonObject(reply, QStringLiteral("settings")));
    }
    std::lock_guard lock(mutex_);
    const QString id = jsonIdentifier(a, QStringLiteral("_id"));
    // An identifier missing from the reply keeps the known one, whereas the flags and the client
    // list below are overwritten each time.
    if (!id.isNull()) {
        userId_ = id;
    }
    const QString external = jsonIdentifier(a, QStringLiteral("userId"));
    if (!external.isNull()) {
        externalId_ = external;
    }
    conversationStarted_ = jsonBool(a, QStringLiteral("conversationStarted"));
    hasPaymentInfo_ = jsonBool(a, QStringLiteral("hasPaymentInfo"));
    credentialRequired_ = jsonBool(a, QStringLiteral("credentialRequired"));
    clients_ = jsonArray(a, QStringLiteral("clients"));
    remoteCopy_->deserialize(a);
}

QString ORVUser::remotePath() const {
    QString app, user;
    {
        // Both identifiers are read under one lock, so the path never mixes values from before and
        // after a change. The path stays empty until both are known.
        std::lock_guard lock(mutex_);
        app = appId_;
        user = userId_;
    }
    if (app.isEmpty() || user.isEmpty()) {
        return {};
    }
    // Built outside the lock: a refused identifier is logged.
    return restPath(QStringLiteral("/v2/apps/%1/appusers/%2"), {app, user});
}

// The getters for the two copies and the settings return the shared object itself, not a
// duplicate. A change made through it shows in this user at once but bypasses mutex_ and is not
// saved by itself.
ORV_LOCKED_ACCESSORS(ORVUser, QString, mutex_, userId_, userId, setUserId)
ORV_LOCKED_ACCESSORS(ORVUser, QString, mutex_, externalId_, externalId, setExternalId)
ORV_LOCKED_ACCESSORS(ORVUser, ORVInnerUserPtr, mutex_, localCopy_, localCopy, setLocalCopy)
ORV_LOCKED_ACCESSORS(ORVUser, ORVInnerUserPtr, mutex_, remoteCopy_, remoteCopy, setRemoteCopy)
ORV_LOCKED_ACCESSORS(ORVUser, QJsonObject, mutex_, cardInfo_, cardInfo, setCardInfo)
ORV_LOCKED_ACCESSORS(ORVUser, QString, mutex_, appId_, appId, setAppId)
ORV_LOCKED_ACCESSORS(ORVUser, std::shared_ptr<ORVUserSettings>, mutex_, settings_, settings, setSettings)
ORV_LOCKED_ACCESSORS(ORVUser, QJsonArray, mutex_, clients_, clients, setClients)

ORV_LOCKED_VALUE_ACCESSORS(ORVUser, bool, mutex_, conversationStarted_, conversationStarted, setConversationStarted)
ORV_LOCKED_VALUE_ACCESSORS(ORVUser, bool, mutex_, hasPaymentInfo_, hasPaymentInfo, setHasPaymentInfo)
ORV_LOCKED_VALUE_ACCESSORS(ORVUser, bool, mutex_, credentialRequired_, credentialRequired, setCredentialRequired)
