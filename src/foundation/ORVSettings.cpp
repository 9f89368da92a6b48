/*
 * Holds an integration's settings behind one mutex: identifiers, colours, menu items, a delegate
 * and four identity fields. Plain strings and colours pass through helpers that lock and copy the
 * chosen member. Identity fields start armed with a marker value; the first read made with an app
 * id set looks up the last known value on the main thread and stores it. A generation counter
 * reveals writes made during that lookup, so a stale result is never stored over them.
 */
#include "foundation/ORVSettings.h"

#include "engine/ORVUserLifecycleManager.h"
#include "foundation/ORVHelpers.h"
#include "platform/core/Log.h"

namespace {
// The look's defaults: accent (0, 0.49, 1.0) and white text for the user's own messages.
QColor defaultAccentColor() {
    return QColor::fromRgbF(0.0F, 0.49F, 1.0F, 1.0F);
}
QColor defaultUserMessageTextColor() {
    return QColor::fromRgbF(1.0F, 1.0F, 1.0F, 1.0F);
}

using Lookup = QString (*)(const QString&);
} // namespace

ORVSettings::ORVSettings() : ORVSettings(QString()) {}

ORVSettings::ORVSettings(const QString& integrationId)
    : integrationId_(integrationId),
      conversationAccentColor_(defaultAccentColor()),
      conversationAccentColorDarkMode_(defaultAccentColor()),
      conversationListAccentColor_(defaultAccentColor()),
      userMessageTextColor_(defaultUserMessageTextColor()),
      userMessageTextColorDarkMode_(defaultUserMessageTextColor()),
      allowedMenuItems_({ORVMenuItemCamera, ORVMenuItemGallery, ORVMenuItemDocument, ORVMenuItemLocation}) {
    // Arms the identity fields, so that a read before any setter call looks up the last known
    // value.
    for (Identity& identity : identity_) {
        identity.value = ORVReadLastKnownValue;
    }
}

// No lock is needed, as no other thread can hold the object while it is being constructed.
ORVSettings::ORVSettings(const QString& integrationId, const QString& authCode) : ORVSettings(integrationId) {
    authCode_ = authCode;
}

ORVSettings::~ORVSettings() = default;

std::shared_ptr<ORVSettings> ORVSettings::settingsWithIntegrationId(const QString& integrationId) {
    return std::make_shared<ORVSettings>(integrationId);
}

std::shared_ptr<ORVSettings> ORVSettings::settingsWithIntegrationId(const QString& integrationId,
                                                                    const QString& authCode) {
    return std::make_shared<ORVSettings>(integrationId, authCode);
}

// The member pointer picks the field, so one locked body serves the string getters. The copy is
// made before the lock is released.
QString ORVSettings::guardedString(QString ORVSettings::*member) const {
    std::lock_guard lock(mutex_);
    return this->*member;
}

void ORVSettings::setGuardedString(QString ORVSettings::*member, const QString& value) {
    std::lock_guard lock(mutex_);
    this->*member = value;
}

QColor ORVSettings::guardedColor(QColor ORVSettings::*member) const {
    std::lock_guard lock(mutex_);
    return this->*member;
}

void ORVSettings::setGuardedColor(QColor ORVSettings::*member, const QColor& value) {
    std::lock_guard lock(mutex_);
    this->*member = value;
}

QString ORVSettings::appId() const {
    return guardedString(&ORVSettings::appId_);
}

// Leaves the identity fields alone: a value already settled under the previous app id stays until
// its setter is called.
void ORVSettings::setAppId(const QString& appId) {
    setGuardedString(&ORVSettings::appId_, appId);
}

QString ORVSettings::integrationId() const {
    return guardedString(&ORVSettings::integrationId_);
}

// The first non-null value wins. An id given to the constructor counts as that value, so this
// setter only takes effect on settings made without one.
void ORVSettings::setIntegrationId(const QString& integrationId) {
    {
        std::lock_guard lock(mutex_);
        // Tests for null, not empty: an empty non-null string also counts as set and blocks later
        // values, while setting null leaves the id open.
        if (integrationId_.isNull()) {
            integrationId_ = integrationId;
            return;
        }
    }
    // Reached with the lock already released, so logging does not hold up other threads.
    orv::platform::logLine(QStringLiteral("<ORVMESSAGINGSDK::ERROR> integration id may only be set once, and should "
                                          "be set at init time. New value \"%1\" will be ignored")
                               .arg(integrationId));
}

QString ORVSettings::authCode() const {
    return guardedString(&ORVSettings::authCode_);
}

void ORVSettings::setAuthCode(const QString& authCode) {
    setGuardedString(&ORVSettings::authCode_, authCode);
}

QString ORVSettings::region() const {
    return guardedString(&ORVSettings::region_);
}

void ORVSettings::setRegion(const QString& region) {
    setGuardedString(&ORVSettings::region_, region);
}

QColor ORVSettings::conversationAccentColor() const {
    return guardedColor(&ORVSettings::conversationAccentColor_);
}
void ORVSettings::setConversationAccentColor(const QColor& color) {
    setGuardedColor(&ORVSettings::conversationAccentColor_, color);
}
// Light and dark accents are separate fields; setting one does not change the other.
QColor ORVSettings::conversationAccentColorDarkMode() const {
    return guardedColor(&ORVSettings::conversationAccentColorDarkMode_);
}
void ORVSettings::setConversationAccentColorDarkMode(const QColor& color) {
    setGuardedColor(&ORVSettings::conversationAccentColorDarkMode_, color);
}
QColor ORVSettings::conversationListAccentColor() const {
    return guardedColor(&ORVSettings::conversationListAccentColor_);
}
void ORVSettings::setConversationListAccentColor(const QColor& color) {
    setGuardedColor(&ORVSettings::conversationListAccentColor_, color);
}
QColor ORVSettings::carouselTextColor() const {
    return guardedColor(&ORVSettings::carouselTextColor_);
}
void ORVSettings::setCarouselTextColor(const QColor& color) {
    setGuardedColor(&ORVSettings::carouselTextColor_, color);
}
QColor ORVSettings::userMessageTextColor() const {
    return guardedColor(&ORVSettings::userMessageTextColor_);
}
void ORVSettings::setUserMessageTextColor(const QColor& color) {
    setGuardedColor(&ORVSettings::userMessageTextColor_, color);
}
QColor ORVSettings::userMessageTextColorDarkMode() const {
    return guardedColor(&ORVSettings::userMessageTextColorDarkMode_);
}
void ORVSettings::setUserMessageTextColorDarkMode(const QColor& color) {
    setGuardedColor(&ORVSettings::userMessageTextColorDarkMode_, color);
}

QStringList ORVSettings::allowedMenuItems() const {
    std::lock_guard lock(mutex_);
    return allowedMenuItems_;
}

// Replaces the whole list, defaults included; the items are not checked against the known menu
// entries.
void ORVSettings::setAllowedMenuItems(const QStringList& items) {
    std::lock_guard lock(mutex_);
    allowedMenuItems_ = items;
}

std::shared_ptr<ORVAuthenticationDelegate> ORVSettings::authenticationDelegate() const {
    std::lock_guard lock(mutex_);
    // The settings do not keep the delegate alive, so this is null once its owner has let it go.
    // The returned pointer holds it for as long as the caller needs it.
    return authenticationDelegate_.lock();
}

void ORVSettings::setAuthenticationDelegate(const std::weak_ptr<ORVAuthenticationDelegate>& delegate) {
    std::lock_guard lock(mutex_);
    authenticationDelegate_ = delegate;
}

QString ORVSettings::paymentServiceBaseUrl() const {
    return guardedString(&ORVSettings::paymentServiceBaseUrl_);
}

void ORVSettings::setPaymentServiceBaseUrl(const QString& paymentServiceBaseUrl) {
    setGuardedString(&ORVSettings::paymentServiceBaseUrl_, paymentServiceBaseUrl);
}

QString ORVSettings::configBaseUrl() const {
    return guardedString(&ORVSettings::configBaseUrl_);
}

void ORVSettings::setConfigBaseUrl(const QString& configBaseUrl) {
    {
        std::lock_guard lock(mutex_);
        // Follows the same set-once rule as the integration id, again testing for null and not for
        // empty.
        if (configBaseUrl_.isNull()) {
            configBaseUrl_ = configBaseUrl;
            return;
        }
    }
    orv::platform::logLine(QStringLiteral("<ORVMESSAGINGSDK::ERROR> Service URL may only be set once, and should be "
                                          "set at init time. New value \"%1\" will be ignored")
                               .arg(configBaseUrl));
}

// Returns the field's answer when no lookup is needed. Otherwise it returns nothing and fills in
// generation and appId, both read under one lock so that settleIdentity() can later tell whether
// either has changed. The two outputs are untouched when an answer is returned.
std::optional<QString> ORVSettings::answerWithoutLookup(IdentityField field, std::uint64_t* generation,
                                                        QString* appId) const {
    std::lock_guard lock(mutex_);
    const Identity& identity = identity_[field];
    // The marker works through the setters too: setting a field to it arms the field again.
    if (identity.value != ORVReadLastKnownValue) {
        return identity.value;
    }
    if (appId_.isEmpty()) {
        // No key without an app identifier: answer nil and stay armed.
        return QString();
    }
    *generation = identity.generation;
    *appId = appId_;
    return std::nullopt;
}

// A settled field, or one without an app id, is answered on the calling thread. Only an armed
// field with an app id goes to the main thread.
QString ORVSettings::identityValue(IdentityField field) const {
    std::uint64_t generation = 0;
    QString appId;
    if (const std::optional<QString> answer = answerWithoutLookup(field, &generation, &appId)) {
        return *answer;
    }
    // The lookup waits for the main thread anyway. Settling there too makes that thread the one
    // place an armed field is looked up, so readers that meet one arming share one lookup.
    QString value;
    // The block writes to a local by reference, so this depends on the call returning only after
    // the block has run.
    ORVEnsureMainThread([&] { value = settleIdentity(field); });
    return value;
}

// Looks the field up without the lock, then stores the result only if nothing has changed
// meanwhile; otherwise it starts over. For example, if generation 4 was noted and a setter moves
// it to 5 during the lookup, the looked-up value is dropped and the next pass returns the one just
// set.
QString ORVSettings::settleIdentity(IdentityField field) const {
    // Indexed by IdentityField, so the entries must stay in the order of that enum's values.
    static constexpr Lookup lookups[IdentityFieldCount] = {
        &ORVUserLifecycleManager::lastKnownSessionTokenForAppId,
        &ORVUserLifecycleManager::lastKnownUserIdForAppId,
        &ORVUserLifecycleManager::lastKnownExternalIdForAppId,
        &ORVUserLifecycleManager::lastKnownJwtForAppId,
    };
    for (;;) {
        std::uint64_t generation = 0;
        QString appId;
        // Asked again on each pass: a reader that waited for the main thread while another settled
        // the field gets its answer here without a second lookup.
        if (const std::optional<QString> answer = answerWithoutLookup(field, &generation, &appId)) {
            return *answer;
        }
        // The lock is not held during the lookup, so a setter on another thread never waits.
        const QString stored = lookups[field](appId);

        std::lock_guard lock(mutex_);
        Identity& identity = identity_[field];
        // Every write moves the generation on: an unchanged one means still armed by this arming.
        if (identity.generation == generation && appId_ == appId) {
            identity.value = stored;
            // Storing a looked-up value counts as a write, like a setter call.
            ++identity.generation;
            return stored;
        }
        // Set, armed again or another app meanwhile: answer for what holds now.
    }
}

void ORVSettings::setIdentityValue(IdentityField field, const QString& value) {
    std::lock_guard lock(mutex_);
    identity_[field].value = value;
    // Moves on even when the value is unchanged. Comparing values alone would miss a field that
    // was set and then armed again during a lookup.
    ++identity_[field].generation;
}

QString ORVSettings::sessionToken() const {
    return identityValue(SessionTokenField);
}
void ORVSettings::setSessionToken(const QString& sessionToken) {
    setIdentityValue(SessionTokenField, sessionToken);
}
QString ORVSettings::userId() const {
    return identityValue(UserIdField);
}
void ORVSettings::setUserId(const QString& userId) {
    setIdentityValue(UserIdField, userId);
}
QString ORVSettings::externalId() const {
    return identityValue(ExternalIdField);
}
void ORVSettings::setExternalId(const QString& externalId) {
    setIdentityValue(ExternalIdField, externalId);
}
QString ORVSettings::jwt() const {
    // Trimmed on each read; the stored value keeps its spaces and tabs.
    return ORVTrimSpacesAndTabs(identityValue(JwtField));
}
void ORVSettings::setJwt(const QString& jwt) {
    setIdentityValue(JwtField, jwt);
}

// Needs both an external id and a token, and tests for null only, so an empty external id passes
// the first check. A null external id returns before the token is read, which spares its lookup.
// Each getter may wait for the main thread, and the two values are read under separate locks.
bool ORVSettings::isAuthenticatedUser() const {
    if (externalId().isNull()) {
        return false;
    }
    return !jwt().isNull();
}
