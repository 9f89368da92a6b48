/*
 * Carries one button of a message or card between service JSON, the keyed archive and a shared
 * object in memory. Both readers fill a local Fields, let applyDefaults() complete it and then
 * move it into a new action, so nobody sees a half-built one. Both writers take one locked
 * snapshot through fields() and work on it once the mutex is free again. The UI state lives in
 * memory alone: neither form carries it, and a copy starts without it. The list helpers drop
 * elements that hold no action.
 */
#include "model/ORVMessageAction.h"

#include "model/ORVJsonValues.h"
#include "model/ORVRecordSupport.h"

using namespace orv::model;

namespace {

// A string without a scheme (a bare host and path) gets the plain web scheme in front.
QUrl actionUrl(const QString& text) {
    // Returning here keeps an absent field absent; further down, an empty text would be given the
    // scheme as well.
    if (text.isEmpty()) {
        return {};
    }
    QUrl url(text, QUrl::StrictMode);
    // A text such as "host/menu" parses as a valid relative URL, so validity alone would let it
    // pass without a scheme. What is still invalid with the prefix ends as an empty URL, which
    // serialize() leaves out.
    if (!url.isValid() || url.scheme().isEmpty()) {
        url = QUrl(QStringLiteral("http://") + text, QUrl::StrictMode);
    }
    return url.isValid() ? url : QUrl();
}

} // namespace

ORVMessageActionPtr ORVMessageAction::initWithDictionary(const QJsonObject& json) {
    Fields f;
    f.actionId = jsonIdentifier(json, QStringLiteral("_id"));
    f.text = jsonString(json, QStringLiteral("text"));
    f.state = jsonString(json, QStringLiteral("state"));
    f.uri = actionUrl(jsonString(json, QStringLiteral("uri")));
    f.fallback = actionUrl(jsonString(json, QStringLiteral("fallback")));
    f.type = jsonString(json, QStringLiteral("type"));
    f.metadata = jsonObject(json, QStringLiteral("metadata"));
    f.payload = jsonString(json, QStringLiteral("payload"));
    f.iconUrl = jsonString(json, QStringLiteral("iconUrl"));
    f.amount = jsonInteger(json, QStringLiteral("amount")).value_or(0);
    f.currency = jsonString(json, QStringLiteral("currency"));
    // Type, state and currency must be read by now; size and the default flag play no part and may
    // follow. {"type":"buy","amount":500} comes out with currency "usd" and state "offered", while
    // {} becomes a link with amount 0 and no currency.
    applyDefaults(f);
    f.size = jsonString(json, QStringLiteral("size"));
    f.isDefault = jsonBool(json, QStringLiteral("default"));
    auto action = std::make_shared<ORVMessageAction>();
    action->f_ = std::move(f);
    return action;
}

void ORVMessageAction::applyDefaults(Fields& f) {
    // The type is settled first because the buy defaults depend on it. Only a null string counts
    // as absent: one that is empty but not null is kept.
    if (f.type.isNull()) {
        f.type = ORVMessageActionTypeLink;
    }
    if (f.type == ORVMessageActionTypeBuy) {
        if (f.currency.isNull()) {
            f.currency = QStringLiteral("usd");
        }
        if (f.state.isNull()) {
            f.state = ORVMessageActionStateOffered;
        }
    }
}

QList<ORVMessageActionPtr> ORVMessageAction::deserializeActions(const QJsonArray& array) {
    QList<ORVMessageActionPtr> actions;
    actions.reserve(array.size());
    for (const QJsonValue& element : array) {
        // The result can be shorter than the array: [{}, null, 5] gives a single action, a link.
        if (element.isObject()) { // a null element is no action
            actions.append(initWithDictionary(element.toObject()));
        }
    }
    return actions;
}

QJsonObject ORVMessageAction::serialize() const {
    const Fields f = fields();
    QJsonObject json;
    insertIfPresent(json, QStringLiteral("_id"), f.actionId);
    insertIfPresent(json, QStringLiteral("text"), f.text);
    insertIfPresent(json, QStringLiteral("state"), f.state);
    if (!f.uri.isEmpty()) {
        // The encoded form parses again under the strict mode of actionUrl(); a more readable one
        // could hold decoded spaces, which that mode refuses.
        json.insert(QStringLiteral("uri"), f.uri.toString(QUrl::FullyEncoded));
    }
    if (!f.fallback.isEmpty()) {
        json.insert(QStringLiteral("fallback"), f.fallback.toString(QUrl::FullyEncoded));
    }
    insertIfPresent(json, QStringLiteral("type"), f.type);
    if (!f.metadata.isEmpty()) {
        json.insert(QStringLiteral("metadata"), f.metadata);
    }
    insertIfPresent(json, QStringLiteral("payload"), f.payload);
    insertIfPresent(json, QStringLiteral("iconUrl"), f.iconUrl);
    // Zero is left out, and initWithDictionary() reads a missing amount as 0, so the value
    // survives the round trip.
    if (f.amount != 0) {
        json.insert(QStringLiteral("amount"), f.amount);
    }
    insertIfPresent(json, QStringLiteral("currency"), f.currency);
    insertIfPresent(json, QStringLiteral("size"), f.size);
    if (f.isDefault) {
        json.insert(QStringLiteral("default"), true);
    }
    return json;
}

void ORVMessageAction::encodeWithArchiver(orv::platform::KeyedArchiver& archiver) const {
    // The keys below must match those in initWithUnarchiver(). Unlike serialize(), this hands over
    // absent fields too and leaves their handling to the archiver.
    const Fields f = fields();
    archiver.encodeString(QStringLiteral("_id"), f.actionId);
    archiver.encodeString(QStringLiteral("text"), f.text);
    archiver.encodeUrl(QStringLiteral("uri"), f.uri);
    archiver.encodeUrl(QStringLiteral("fallback"), f.fallback);
    archiver.encodeString(QStringLiteral("type"), f.type);
    archiver.encodeString(QStringLiteral("currency"), f.currency);
    archiver.encodeInteger(QStringLiteral("amount"), f.amount);
    encodeDictionaryOrNull(archiver, QStringLiteral("metadata"), f.metadata);
    archiver.encodeString(QStringLiteral("payload"), f.payload);
    archiver.encodeString(QStringLiteral("state"), f.state);
    archiver.encodeString(QStringLiteral("iconUrl"), f.iconUrl);
    archiver.encodeString(QStringLiteral("size"), f.size);
    archiver.encodeBool(QStringLiteral("default"), f.isDefault);
}

ORVMessageActionPtr ORVMessageAction::initWithUnarchiver(orv::platform::KeyedUnarchiver& unarchiver) {
    Fields f;
    f.actionId = unarchiver.decodeString(QStringLiteral("_id"));
    f.text = unarchiver.decodeString(QStringLiteral("text"));
    f.uri = unarchiver.decodeUrl(QStringLiteral("uri"));
    f.fallback = unarchiver.decodeUrl(QStringLiteral("fallback"));
    f.type = unarchiver.decodeString(QStringLiteral("type"));
    f.currency = unarchiver.decodeString(QStringLiteral("currency"));
    f.amount = unarchiver.decodeInteger(QStringLiteral("amount"));
    f.metadata = unarchiver.decodeJsonObject(QStringLiteral("metadata"));
    f.payload = unarchiver.decodeString(QStringLiteral("payload"));
    f.state = unarchiver.decodeString(QStringLiteral("state"));
    f.iconUrl = unarchiver.decodeString(QStringLiteral("iconUrl"));
    f.size = unarchiver.decodeString(QStringLiteral("size"));
    f.isDefault = unarchiver.decodeBool(QStringLiteral("default"));
    // Runs after the last decode, since type, currency and state are read at different points; a
    // type that decodes as null becomes a link here.
    applyDefaults(f);
    auto action = std::make_shared<ORVMessageAction>();
    action->f_ = std::move(f);
    return action;
}

namespace {
// Kept for its initialiser, which registers the class during static initialisation; without it
// nothing here would make the class known to the archive code.
const bool actionRegistered = registerArchiveClass<ORVMessageAction>();
} // namespace

ORVMessageActionPtr ORVMessageAction::copy() const {
    Fields f = fields();
    // A copy of an action in progress therefore answers false to isProcessing().
    f.uiState = QString();
    auto action = std::make_shared<ORVMessageAction>();
    action->f_ = std::move(f);
    return action;
}

bool ORVMessageAction::isEqual(const ORVMessageAction& other) const {
    // Needed for an action without an identifier, which would otherwise not equal even itself.
    if (this == &other) {
        return true;
    }
    // The two mutexes are taken one after the other, never together, so two threads comparing the
    // same pair in opposite order cannot deadlock.
    const QString mine = actionId();
    const QString theirs = other.actionId();
    return !mine.isEmpty() && mine == theirs;
}

bool ORVMessageAction::isEnabled() const {
    std::lock_guard lock(mutex_);
    // Type and state are read under one lock, so they belong to the same moment. A "paid" state on
    // any other type leaves the action enabled, and the UI state has no say.
    return !(f_.type == ORVMessageActionTypeBuy && f_.state == ORVMessageActionStatePaid);
}

bool ORVMessageAction::isProcessing() const {
    std::lock_guard lock(mutex_);
    return f_.uiState == ORVMessageActionUIStateProcessing;
}

ORVMessageAction::Fields ORVMessageAction::fields() const {
    // The mutex is not recursive, so a method already holding it must not call this.
    std::lock_guard lock(mutex_);
    return f_;
}

// Each accessor covers one field, so two calls in a row can straddle another thread's change; take
// fields() where values must agree.
ORV_GUARDED_ACCESSORS(ORVMessageAction, QString, actionId, actionId, setActionId)
ORV_GUARDED_ACCESSORS(ORVMessageAction, QString, type, type, setType)
ORV_GUARDED_ACCESSORS(ORVMessageAction, QString, text, text, setText)
ORV_GUARDED_ACCESSORS(ORVMessageAction, QUrl, uri, uri, setUri)
ORV_GUARDED_ACCESSORS(ORVMessageAction, QUrl, fallback, fallback, setFallback)
ORV_GUARDED_ACCESSORS(ORVMessageAction, QString, size, size, setSize)
ORV_GUARDED_ACCESSORS(ORVMessageAction, QJsonObject, metadata, metadata, setMetadata)
ORV_GUARDED_ACCESSORS(ORVMessageAction, QString, iconUrl, iconUrl, setIconUrl)
ORV_GUARDED_ACCESSORS(ORVMessageAction, QString, payload, payload, setPayload)
ORV_GUARDED_ACCESSORS(ORVMessageAction, QString, state, state, setState)
ORV_GUARDED_ACCESSORS(ORVMessageAction, QString, currency, currency, setCurrency)
ORV_GUARDED_ACCESSORS(ORVMessageAction, QString, uiState, uiState, setUiState)

ORV_GUARDED_VALUE_ACCESSORS(ORVMessageAction, bool, isDefault, isDefault, setIsDefault)
ORV_GUARDED_VALUE_ACCESSORS(ORVMessageAction, qint64, amount, amount, setAmount)

QJsonArray ORVSerializeActions(const QList<ORVMessageActionPtr>& actions) {
    QJsonArray array;
    for (const auto& action : actions) {
        // Null pointers are skipped, so the array can be shorter than the list.
        if (action) {
            array.append(action->serialize());
        }
    }
    return array;
}
