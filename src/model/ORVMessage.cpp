/*
 * Holds a message's state in one Fields value behind a mutex and converts it to and from service
 * JSON, an archive and a REST body. Incoming JSON goes through parse(), which builds a new Fields
 * and swaps it in under the lock; longer readers take a snapshot with fields() or identity() and
 * then work unlocked. Equality is decided on ORVMessageIdentity snapshots, and a process-wide
 * counter rises when an identity field of an indexed message is set, so whoever keeps such
 * snapshots can tell that they may be stale. The conversation is held weakly and supplies the REST
 * path, the author and the read times, so those answers are empty or fall back once it is gone.
 */
#include "model/ORVMessage.h"

#include "foundation/ORVHelpers.h"
#include "model/ORVAuthorInfo.h"
#include "model/ORVConversationJson.h"
#include "model/ORVConversation.h"
#include "model/ORVParticipant.h"
#include "model/ORVJsonValues.h"
#include "model/ORVRecordSupport.h"
#include "model/ORVUser.h"
#include "platform/core/Clock.h"

#include <QUrl>

#include <utility>
#include <functional>

using namespace orv::model;
using namespace Qt::Literals::StringLiterals;

ORVError createConversationMultipartMessageError() {
    return ORVError(ORVOrvMessagingSdkErrorDomain, 999,
                    {{orv::platform::LocalizedDescriptionKey,
                      ORVOrvMessagingSdkErrorCreateConversationMultipartDescription}});
}

namespace {

const QString RoleAppUser = QStringLiteral("appUser");
const QString RoleAppMaker = QStringLiteral("appMaker");

// The milliseconds survive as a fraction, so 1500 ms gives 1.5, the unit parse() reads from
// "received". The date must be valid; serialize() checks that first.
double secondsFromDate(const QDateTime& date) {
    return static_cast<double>(date.toMSecsSinceEpoch()) / 1000.0;
}

// Shared by all messages and only ever raised. Its value means nothing by itself; what counts is
// whether it differs from a value read earlier.
std::atomic<quint64> identityGenerationCounter{0};

// QString's == treats a null string and an empty one as equal, while here null means an absent
// field. The isNull() tests keep an absent text apart from a text that is present but empty.
bool sameOrBothAbsent(const QString& a, const QString& b) {
    return a.isNull() ? b.isNull() : (!b.isNull() && a == b);
}

// Less than a millisecond apart, each instant a millisecond count and a remainder in
// microseconds. The counts are never subtracted as signed values: dates far apart would overflow.
bool lessThanAMillisecondApart(qint64 msA, qint32 microsA, qint64 msB, qint32 microsB) {
    // The larger count goes first so that the unsigned difference below cannot wrap. Each
    // remainder has to move with its own count, or it would be applied to the other instant.
    if (msA < msB) {
        std::swap(msA, msB);
        std::swap(microsA, microsB);
    }
    const quint64 apart = static_cast<quint64>(msA) - static_cast<quint64>(msB); // exact, as msA >= msB
    // The remainders parse() produces lie between -500 and 500, so they can close a gap of at most
    // 1000 microseconds. Counts further apart than this cannot match, and leaving here also keeps
    // the multiplication below small enough for the signed type.
    if (apart > 2) {
        return false;
    }
    // For example 1001 ms with -400 and 1000 ms with +300 are 1000 - 400 - 300 = 300 microseconds
    // apart and match, although their millisecond counts differ.
    const qint64 micros = static_cast<qint64>(apart) * 1000 + microsA - microsB;
    return micros > -1000 && micros < 1000;
}

} // namespace

// Two known message ids settle the question alone, whatever the other fields hold. If either is
// missing, as for a message the service has not named yet, text, author and optionally date
// decide. The relation is therefore not transitive: a message without an id can equal two messages
// whose ids differ from each other.
bool ORVMessageIdentity::isEqual(const ORVMessageIdentity& other, bool withDate) const {
    if (!messageId.isNull() && !other.messageId.isNull()) {
        return messageId == other.messageId;
    }
    if (!sameOrBothAbsent(text, other.text)) {
        return false;
    }
    // The author ids are compared only when both sides have one. Otherwise the own-message flag
    // stands in for them, so a local message without an author can still match its counterpart
    // from the service.
    if (!userId.isNull() && !other.userId.isNull()) {
        if (userId != other.userId) {
            return false;
        }
    } else if (isFromCurrentUser != other.isFromCurrentUser) {
        return false;
    }
    if (withDate) {
        // Two invalid dates count as equal, while a valid one never matches an invalid one.
        if (date.isValid() != other.date.isValid()) {
            return false;
        }
        if (date.isValid() && !lessThanAMillisecondApart(date.toMSecsSinceEpoch(), dateMicros,
                                                         other.date.toMSecsSinceEpoch(), other.dateMicros)) {
            return false;
        }
    }
    return true;
}

// A message composed locally: it is dated now and belongs to the app user until a setter says
// otherwise.
ORVMessage::ORVMessage() {
    f_.date = orv::platform::Clock::current().now();
    f_.role = RoleAppUser;
}

// Leaves date and role as Fields has them, for the paths that fill the fields themselves. With the
// default constructor, a field missing from the source could not be told from the preset one.
ORVMessage::ORVMessage(Unset) {}

ORVMessage::~ORVMessage() = default;

ORVMessagePtr ORVMessage::initWithText(const QString& text) {
    auto message = init();
    message->f_.text = text;
    message->f_.type = ORVMessageTypeText;
    return message;
}

ORVMessagePtr ORVMessage::initWithText(const QString& text, const QString& payload, const QJsonObject& metadata) {
    auto message = initWithText(text);
    message->f_.payload = payload;
    message->f_.metadata = metadata;
    return message;
}

ORVMessagePtr ORVMessage::initWithCoordinates(const ORVCoordinatesPtr& coordinates, const QString& payload,
                                              const QJsonObject& metadata) {
    auto message = init();
    message->f_.coordinates = coordinates;
    message->f_.payload = payload;
    message->f_.metadata = metadata;
    message->f_.type = ORVMessageTypeLocation;
    return message;
}

ORVMessagePtr ORVMessage::initWithDictionary(const QJsonObject& json) {
    return initWithDictionary(json, false);
}

// The flag has to be stored before parse() runs, because parse() carries it over and derives the
// upload status from it.
ORVMessagePtr ORVMessage::initWithDictionary(const QJsonObject& json, bool setIsFromCurrentUser) {
    auto message = std::make_shared<ORVMessage>(Unset());
    message->f_.isFromCurrentUser = setIsFromCurrentUser;
    message->parse(json);
    return message;
}

ORVMessagePtr ORVMessage::initWithServiceJson(const QJsonObject& json, const QString& currentUserId,
                                              const std::shared_ptr<ORVConversation>& conversation) {
    auto message = std::make_shared<ORVMessage>(Unset());
    // Set before parse(), which replaces all the fields but takes the conversation over from the
    // old ones.
    message->f_.conversation = conversation;
    // Passing the user id makes parse() work out the side from "authorId" instead of keeping the
    // stored flag.
    message->parse(json, &currentUserId);
    return message;
}

// Builds a complete new set of fields and swaps it in at the end, so other threads see either the
// old message or the new one and never a mixture. A value missing from the JSON is not kept from
// before; only the conversation and, when currentUserId is null, the own-message flag survive.
void ORVMessage::parse(const QJsonObject& json, const QString* currentUserId) {
    // Every read treats a JSON null (and a value of another type) as absent. The object is
    // walked once; a key it lacks keeps the field's absent value.
    Fields f;
    // These four are put aside during the walk and converted after it, where a missing key and an
    // unusable value get the same treatment.
    QJsonValue mediaSize;
    QJsonValue received;
    QJsonValue displaySettings;
    QJsonValue coordinates;
    for (auto it = json.constBegin(); it != json.constEnd(); ++it) {
        const QString key = it.key();
        const auto is = [&key](QLatin1String name) { return key == name; };
        // Sorting by key length first leaves few string comparisons for each key. A new key must
        // go under the case of its exact length, for example 15 for "displaySettings"; under
        // another case it would never match.
        switch (key.size()) {
        case 3:
            if (is("_id"_L1)) {
                f.messageId = jsonIdentifier(it.value());
            }
            break;
        case 4:
            if (is("text"_L1)) {
                f.text = jsonString(it.value());
            } else if (is("type"_L1)) {
                f.type = jsonString(it.value());
            } else if (is("name"_L1)) {
                f.displayName = jsonString(it.value());
            } else if (is("role"_L1)) {
                f.role = jsonString(it.value());
            }
            break;
        case 5:
            if (is("items"_L1)) {
                for (const QJsonValue& element : it.value().toArray()) {
                    if (element.isObject()) { // a null element is no card
                        f.items.append(ORVMessageItem::initWithDictionary(element.toObject()));
                    }
                }
            }
            break;
        case 7:
            if (is("actions"_L1)) {
                f.actions = ORVMessageAction::deserializeActions(it.value().toArray());
            } else if (is("payload"_L1)) {
                f.payload = jsonString(it.value());
            }
            break;
        case 8:
            if (is("authorId"_L1)) {
                f.userId = jsonIdentifier(it.value());
            } else if (is("received"_L1)) {
                received = it.value();
            } else if (is("mediaUrl"_L1)) {
                f.mediaUrl = jsonString(it.value());
            } else if (is("metadata"_L1)) {
                f.metadata = it.value().toObject();
            }
            break;
        case 9:
            if (is("avatarUrl"_L1)) {
                f.avatarUrl = jsonString(it.value());
            } else if (is("mediaSize"_L1)) {
                mediaSize = it.value();
            }
            break;
        case 11:
            if (is("coordinates"_L1)) {
                coordinates = it.value();
            }
            break;
        case 12:
            if (is("textFallback"_L1)) {
                f.textFallback = jsonString(it.value());
            }
            break;
        case 15:
            if (is("displaySettings"_L1)) {
                displaySettings = it.value();
            }
            break;
        default:
            break;
        }
    }
    // Without a type, the presence of a media URL decides between image and text. This has to come
    // before the text clean-up below, which depends on the type.
    if (f.type.isNull()) {
        f.type = f.mediaUrl.isNull() ? ORVMessageTypeText : ORVMessageTypeImage;
    }
    // After parsing, the size is always present: a missing or non-numeric one becomes 0, not an
    // empty optional.
    f.mediaSize = jsonInteger(mediaSize).value_or(0);
    // An image or file may carry a text that is blank or merely repeats its media URL. Such a text
    // is made absent so that it does not count as a caption; a real caption is kept untrimmed, as
    // only the comparison uses the trimmed form.
    if ((f.type == ORVMessageTypeImage || f.type == ORVMessageTypeFile) && !f.text.isNull()) {
        const QString trimmed = ORVTrimSpacesAndTabs(f.text);
        if (trimmed.isEmpty() || (!f.mediaUrl.isNull() && trimmed == f.mediaUrl)) {
            f.text = QString();
        }
    }
    if (displaySettings.isObject()) {
        f.displaySettings = ORVDisplaySettings::initWithDictionary(displaySettings.toObject());
    }
    // A time no date can hold reads as absent: 1970-01-01. What lies below the millisecond is
    // kept apart, for equality.
    const qint64 receivedMicros = jsonSecondsInMicroseconds(received).value_or(0);
    // For example a "received" of 1.0006 s is 1000600 microseconds, which rounds to 1001 ms and
    // leaves a dateMicros of -400. The remainder is negative whenever a positive time was rounded
    // up.
    const qint64 receivedMs = millisecondsRounded(receivedMicros);
    f.date = QDateTime::fromMSecsSinceEpoch(receivedMs, Qt::UTC);
    f.dateMicros = static_cast<qint32>(receivedMicros - receivedMs * 1000);
    if (coordinates.isObject()) {
        f.coordinates = std::make_shared<ORVCoordinates>();
        f.coordinates->deserialize(coordinates.toObject());
    }

    {
        // The old flag and conversation are read under the same lock that stores the new fields.
        // With two separate locks, a setter running in between would have its value overwritten.
        std::lock_guard lock(mutex_);
        f.isFromCurrentUser = currentUserId ? identifiersMatch(f.userId, *currentUserId) : f_.isFromCurrentUser;
        f.conversation = f_.conversation;
        // The status follows from the side alone, so whatever comes from service JSON counts as
        // delivered, including a message that was unsent or failed before.
        f.uploadStatus = f.isFromCurrentUser ? ORVMessageUploadStatusSent : ORVMessageUploadStatusReceived;
        f_ = std::move(f);
    }
    // Called once the new fields are in place. If the counter rose earlier, a reader could note
    // the new generation and still take a snapshot of the old fields.
    identityChanged();
}

// A consistent snapshot that lets callers do slow work without holding the mutex. It is shallow:
// actions, items, coordinates and display settings are still the objects the message itself holds.
ORVMessage::Fields ORVMessage::fields() const {
    std::lock_guard lock(mutex_);
    return f_;
}

// Gives an empty object when type or text is absent. An empty but present text is still written.
QJsonObject ORVMessage::serializeTextForConversation() const {
    const Fields f = fields();
    if (f.type.isNull() || f.text.isNull()) {
        return {};
    }
    return {{QStringLiteral("type"), f.type}, {QStringLiteral("text"), f.text}};
}

// The own-message flag, the conversation and dateMicros are not written, so a restored message has
// them as Fields sets them. An absent media size is stored as 0 and comes back as a present 0.
void ORVMessage::encodeWithArchiver(orv::platform::KeyedArchiver& archiver) const {
    const Fields f = fields();
    archiver.encodeString(QStringLiteral("messageId"), f.messageId);
    archiver.encodeString(QStringLiteral("authorId"), f.userId);
    archiver.encodeString(QStringLiteral("text"), f.text);
    archiver.encodeString(QStringLiteral("textFallback"), f.textFallback);
    archiver.encodeString(QStringLiteral("name"), f.displayName);
    archiver.encodeDate(QStringLiteral("date"), f.date);
    encodeObjectsOrNull(archiver, QStringLiteral("actions"), f.actions);
    encodeObjectsOrNull(archiver, QStringLiteral("items"), f.items);
    archiver.encodeString(QStringLiteral("mediaUrl"), f.mediaUrl);
    archiver.encodeInteger(QStringLiteral("mediaSize"), f.mediaSize.value_or(0));
    archiver.encodeString(QStringLiteral("role"), f.role);
    encodeDictionaryOrNull(archiver, QStringLiteral("metadata"), f.metadata);
    archiver.encodeString(QStringLiteral("payload"), f.payload);
    // Follows the rule of avatarUrl(): an own message shows no avatar, so none is stored for it.
    archiver.encodeString(QStringLiteral("avatarUrl"), f.isFromCurrentUser ? QString() : f.avatarUrl);
    archiver.encodeInteger(QStringLiteral("uploadStatus"), f.uploadStatus);
    archiver.encodeString(QStringLiteral("type"), f.type);
    archiver.encodeObject(QStringLiteral("coordinates"), f.coordinates.get());
    archiver.encodeObject(QStringLiteral("displaySettings"), f.displaySettings.get());
}

// Reads the current keys first and then fills gaps from the older ones, so a current value takes
// precedence. The key names must stay in step with encodeWithArchiver().
ORVMessagePtr ORVMessage::initWithUnarchiver(orv::platform::KeyedUnarchiver& u) {
    Fields f;
    f.messageId = u.decodeString(QStringLiteral("messageId"));
    f.userId = u.decodeString(QStringLiteral("authorId"));
    f.text = u.decodeString(QStringLiteral("text"));
    f.textFallback = u.decodeString(QStringLiteral("textFallback"));
    f.displayName = u.decodeString(QStringLiteral("name"));
    f.date = u.decodeDate(QStringLiteral("date"));
    f.actions = decodeObjectList<ORVMessageAction>(u, QStringLiteral("actions"));
    f.items = decodeObjectList<ORVMessageItem>(u, QStringLiteral("items"));
    f.mediaUrl = u.decodeString(QStringLiteral("mediaUrl"));
    f.mediaSize = u.decodeInteger(QStringLiteral("mediaSize"));
    f.role = u.decodeString(QStringLiteral("role"));
    f.metadata = u.decodeJsonObject(QStringLiteral("metadata"));
    f.payload = u.decodeString(QStringLiteral("payload"));
    f.avatarUrl = u.decodeString(QStringLiteral("avatarUrl"));
    f.uploadStatus = u.decodeInteger(QStringLiteral("uploadStatus"));
    f.type = u.decodeString(QStringLiteral("type"));
    f.coordinates = u.decodeObject<ORVCoordinates>(QStringLiteral("coordinates"), {ORVCoordinates::ArchiveClassName});
    f.displaySettings =
        u.decodeObject<ORVDisplaySettings>(QStringLiteral("displaySettings"), {ORVDisplaySettings::ArchiveClassName});

    // Keys of older archives: the author under "userId", the side under "fromMe", the state under
    // "status" (1 failed, 2 or more delivered).
    const bool hasLegacyAuthor = u.hasValue(QStringLiteral("userId"));
    if (f.userId.isNull()) {
        f.userId = u.decodeString(QStringLiteral("userId"));
    }
    const std::optional<bool> fromMe = u.decodeOptionalBool(QStringLiteral("fromMe"));
    // An archive of ours always holds "role" (the null placeholder when the message had none), so
    // only an older one without the key takes the side from "fromMe".
    if (!u.containsValue(QStringLiteral("role"))) {
        // An older message counts as the app maker's only if it has a "userId" entry and "fromMe"
        // is missing or false. Without a stored author it falls to the app user.
        f.role = hasLegacyAuthor && !fromMe.value_or(false) ? RoleAppMaker : RoleAppUser;
    }
    const qint64 legacyStatus = u.decodeInteger(QStringLiteral("status"));
    // The old state is consulted only while the current one reads as unsent. For example "status"
    // 2 with "fromMe" true gives sent, while 2 without "fromMe" and with the role appMaker gives
    // received. The role must be settled before this point, as it decides the second case.
    if (f.uploadStatus == ORVMessageUploadStatusUnsent && legacyStatus > 0) {
        if (legacyStatus == 1) {
            f.uploadStatus = ORVMessageUploadStatusFailed;
        } else {
            // The own-message flag is not archived: "fromMe" tells the owner when stored, else the role.
            const bool own = fromMe.has_value() ? *fromMe : f.role != RoleAppMaker;
            f.uploadStatus = own ? ORVMessageUploadStatusSent : ORVMessageUploadStatusReceived;
        }
    }
    // Checked once after all the reads, so a failure in any of them gives null instead of a partly
    // filled message.
    if (u.hasFailed()) {
        return nullptr;
    }
    auto message = std::make_shared<ORVMessage>(Unset());
    // Written without the lock, as no other thread can hold the new message yet.
    message->f_ = std::move(f);
    return message;
}

namespace {
// Declared for its initialiser, which performs the registration during static initialisation.
const bool messageRegistered = registerArchiveClass<ORVMessage>();
} // namespace

// Both values are read under one lock, so they describe the same state of the message. An invalid
// date gives an empty optional instead of a time in 1970.
ORVMessageListing ORVMessage::listing() const {
    std::lock_guard lock(mutex_);
    return {f_.date.isValid() ? std::optional<qint64>(f_.date.toMSecsSinceEpoch()) : std::nullopt,
            f_.actions.isEmpty() && f_.items.isEmpty()};
}

ORVMessageIdentity ORVMessage::identity() const {
    std::lock_guard lock(mutex_);
    // An empty identifier names nothing: it is absent for equality as anywhere else.
    return {f_.messageId.isEmpty() ? QString() : f_.messageId, f_.text, f_.userId.isEmpty() ? QString() : f_.userId,
            f_.isFromCurrentUser, f_.date, f_.dateMicros};
}

// For callers that keep the snapshot. The mark is never taken back, so from here on each identity
// change of this message raises the shared counter.
ORVMessageIdentity ORVMessage::indexedIdentity() const {
    // Marked before the snapshot: a change made after it then sees the mark.
    indexed_.store(true);
    return identity();
}

// A caller notes this value before taking its snapshots and compares it later. A difference says
// that some indexed message was changed, not which one, nor that its value really differs.
quint64 ORVMessage::identityGeneration() {
    return identityGenerationCounter.load();
}

// Messages that were never indexed leave the counter alone, so filling a fresh message does not
// invalidate indexes that know nothing of it. It takes no lock and must be called after the field
// is written.
void ORVMessage::identityChanged() const {
    if (indexed_.load()) {
        identityGenerationCounter.fetch_add(1);
    }
}

// Each identity() call locks and releases its own message, so the two mutexes are never held
// together and two threads comparing the same pair in opposite order cannot deadlock.
bool ORVMessage::isEqual(const ORVMessage& other) const {
    return this == &other || identity().isEqual(other.identity(), true);
}

bool ORVMessage::isEqualToMessage(const ORVMessagePtr& other, bool withDate) const {
    if (!other) {
        return false;
    }
    if (other.get() == this) {
        return true;
    }
    return identity().isEqual(other->identity(), withDate);
}

size_t ORVMessage::hash() const {
    const ORVMessageIdentity id = identity();
    return qHash(id.text) ^ qHash(id.userId) ^ qHash(id.date);
}

// The copy gets its own actions, items, coordinates and display settings, so editing them leaves
// the original alone. It refers to the same conversation but is no longer marked as the current
// user's, and it starts unindexed.
ORVMessagePtr ORVMessage::copy() const {
    Fields f = fields();
    // Must run before the flag is cleared. The getter hides the avatar only while the flag is set,
    // so a stored URL would become visible in the copy.
    if (f.isFromCurrentUser) {
        f.avatarUrl = QString();
    }
    f.isFromCurrentUser = false;
    f.actions = copyEach(f.actions);
    f.items = copyEach(f.items);
    if (f.coordinates) {
        f.coordinates = f.coordinates->copy();
    }
    if (f.displaySettings) {
        f.displaySettings = f.displaySettings->copy();
    }
    auto message = std::make_shared<ORVMessage>(Unset());
    message->f_ = std::move(f);
    return message;
}

// What equality reads: a change is told to the merge indexes that hold the message.
#define ORV_IDENTITY_ACCESSORS(Type, field, getter, setter)                                        \
    Type ORVMessage::getter() const {                                                              \
        std::lock_guard lock(mutex_);                                                              \
        return f_.field;                                                                           \
    }                                                                                              \
    void ORVMessage::setter(const Type& value) {                                                   \
        {                                                                                          \
            std::lock_guard lock(mutex_);                                                          \
            f_.field = value;                                                                      \
        }                                                                                          \
        identityChanged();                                                                         \
    }
// These fields belong to ORVMessageIdentity, so their setters must report the change. The
// own-message flag and the date belong to it too and do the same in setters of their own.
ORV_IDENTITY_ACCESSORS(QString, messageId, messageId, setMessageId)
ORV_IDENTITY_ACCESSORS(QString, userId, userId, setUserId)
ORV_IDENTITY_ACCESSORS(QString, text, text, setText)
#undef ORV_IDENTITY_ACCESSORS

bool ORVMessage::isFromCurrentUser() const {
    std::lock_guard lock(mutex_);
    return f_.isFromCurrentUser;
}

// Changes the side only. Unlike parse(), it leaves the upload status as it was, while avatarUrl()
// starts or stops hiding the stored URL at once.
void ORVMessage::setIsFromCurrentUser(bool value) {
    {
        std::lock_guard lock(mutex_);
        f_.isFromCurrentUser = value;
    }
    identityChanged();
}

// None of these fields takes part in equality, so their setters leave the generation counter
// alone. A field that is added to ORVMessageIdentity has to move to the reporting accessors above.
ORV_GUARDED_ACCESSORS(ORVMessage, QString, role, role, setRole)
ORV_GUARDED_ACCESSORS(ORVMessage, QList<ORVMessageActionPtr>, actions, actions, setActions)
ORV_GUARDED_ACCESSORS(ORVMessage, QList<ORVMessageItemPtr>, items, items, setItems)
ORV_GUARDED_ACCESSORS(ORVMessage, ORVDisplaySettingsPtr, displaySettings, displaySettings, setDisplaySettings)
ORV_GUARDED_ACCESSORS(ORVMessage, ORVCoordinatesPtr, coordinates, coordinates, setCoordinates)
ORV_GUARDED_ACCESSORS(ORVMessage, QString, textFallback, textFallback, setTextFallback)
ORV_GUARDED_ACCESSORS(ORVMessage, QString, displayName, displayName, setDisplayName)
ORV_GUARDED_ACCESSORS(ORVMessage, QString, mediaUrl, mediaUrl, setMediaUrl)
ORV_GUARDED_ACCESSORS(ORVMessage, QString, type, type, setType)
ORV_GUARDED_ACCESSORS(ORVMessage, QJsonObject, metadata, metadata, setMetadata)
ORV_GUARDED_ACCESSORS(ORVMessage, QString, payload, payload, setPayload)

ORV_GUARDED_VALUE_ACCESSORS(ORVMessage, qint64, uploadStatus, uploadStatus, setUploadStatus)

std::shared_ptr<ORVConversation> ORVMessage::conversation() const {
    std::lock_guard lock(mutex_);
    // The reference is weak: a message does not keep its conversation alive, and this gives null
    // once the conversation is gone. Callers hold the returned pointer for as long as they use it.
    return f_.conversation.lock();
}

void ORVMessage::setConversation(const std::shared_ptr<ORVConversation>& value) {
    std::lock_guard lock(mutex_);
    f_.conversation = value;
}

QDateTime ORVMessage::date() const {
    std::lock_guard lock(mutex_);
    return f_.date;
}

void ORVMessage::setDate(const QDateTime& value) {
    {
        std::lock_guard lock(mutex_);
        f_.date = value;
        // The remainder belongs to the date being replaced. Left in place, it would shift the new
        // time by up to half a millisecond in comparisons.
        f_.dateMicros = 0;
    }
    identityChanged();
}

QString ORVMessage::avatarUrl() const {
    std::lock_guard lock(mutex_);
    // The URL is hidden, not erased: the setter stores it for an own message too, and it shows
    // again if the flag is cleared.
    return f_.isFromCurrentUser ? QString() : f_.avatarUrl;
}

void ORVMessage::setAvatarUrl(const QString& value) {
    std::lock_guard lock(mutex_);
    f_.avatarUrl = value;
}

ORV_GUARDED_VALUE_ACCESSORS(ORVMessage, std::optional<qint64>, mediaSize, mediaSize, setMediaSize)

bool ORVMessage::failed() const {
    return uploadStatus() == ORVMessageUploadStatusFailed;
}

bool ORVMessage::sent() const {
    // True for each status but unsent, so a failed message answers true here as well as in
    // failed().
    return uploadStatus() != ORVMessageUploadStatusUnsent;
}

QString ORVMessage::imageAspectRatio() const {
    // The pointer is fetched once, so the null test and the call use the same object even if
    // another thread replaces the settings in between.
    const ORVDisplaySettingsPtr settings = displaySettings();
    return settings ? settings->imageAspectRatio() : QString();
}

bool ORVMessage::hasReplies() const {
    const auto list = actions();
    // The list may hold null entries, so each pointer is tested before its type is read.
    return std::any_of(list.begin(), list.end(),
                       [](const auto& a) { return a && a->type() == ORVMessageActionTypeReply; });
}

bool ORVMessage::hasLocationRequest() const {
    const auto list = actions();
    return std::any_of(list.begin(), list.end(),
                       [](const auto& a) { return a && a->type() == ORVMessageActionTypeLocationRequest; });
}

bool ORVMessage::hasCoordinates() const {
    // Coordinates that are present but incomplete count as none, the same test serialize() applies
    // to a location message.
    const ORVCoordinatesPtr c = coordinates();
    return c && c->isComplete();
}

std::shared_ptr<ORVUser> ORVMessage::conversationUser() const {
    const auto holder = conversation();
    return holder ? holder->user() : nullptr;
}

// For example app "a1" and conversation "c2" give "/v2/apps/a1/conversations/c2/messages". The
// result is null when there is no conversation, when an id is empty or when restPath() refuses
// one.
QString ORVMessage::remotePath() const {
    const auto holder = conversation();
    if (!holder) {
        return {};
    }
    const QString appId = holder->appId();
    const QString conversationId = holder->conversationId();
    // A missing id is sorted out here because restPath() would log each empty identifier as an
    // error.
    if (appId.isEmpty() || conversationId.isEmpty()) {
        return {};
    }
    return restPath(QStringLiteral("/v2/apps/%1/conversations/%2/messages"), {appId, conversationId});
}

// Produces one of two shapes. An app maker's message is written with its received details and no
// author; any other role, an absent one included, gives a body to send with an "author" beside the
// "message". An empty object means that the message cannot be sent as it stands.
QJsonObject ORVMessage::serialize() const {
    const Fields f = fields();
    QJsonObject message;
    QJsonObject body;
    if (f.role == RoleAppMaker) {
        // The form a received message takes into a notification's information.
        message.insert(QStringLiteral("role"), RoleAppMaker);
        insertIfPresent(message, QStringLiteral("_id"), f.messageId);
        insertIfPresent(message, QStringLiteral("authorId"), f.userId);
        insertIfPresent(message, QStringLiteral("name"), f.displayName);
        insertIfPresent(message, QStringLiteral("avatarUrl"), f.isFromCurrentUser ? QString() : f.avatarUrl);
        if (f.date.isValid()) {
            // Only the milliseconds are written, not dateMicros: a time received as 1.0006 s goes
            // out as 1.001.
            message.insert(QStringLiteral("received"), secondsFromDate(f.date));
        }
        insertIfPresent(message, QStringLiteral("mediaUrl"), f.mediaUrl);
        if (!f.actions.isEmpty()) {
            message.insert(QStringLiteral("actions"), ORVSerializeActions(f.actions));
        }
        if (!f.items.isEmpty()) {
            QJsonArray items;
            for (const auto& item : f.items) {
                items.append(item->serialize());
            }
            message.insert(QStringLiteral("items"), items);
        }
        if (f.displaySettings) {
            message.insert(QStringLiteral("displaySettings"), f.displaySettings->serialize());
        }
    } else {
        // Only an absent text stops the message here; an empty one passes.
        if (f.type == ORVMessageTypeText && f.text.isNull()) {
            return {};
        }
        // A location message cannot go out before its coordinates are complete.
        if (f.type == ORVMessageTypeLocation && !(f.coordinates && f.coordinates->isComplete())) {
            return {};
        }
        // Sent only on behalf of a user who exists at the service.
        const QJsonObject author = ORVAuthorInfo::authorFieldForUser(conversationUser());
        if (author.isEmpty()) {
            return {};
        }
        body.insert(QStringLiteral("author"), author);
    }
    // From here on the fields are common to both shapes.
    insertIfPresent(message, QStringLiteral("type"), f.type);
    insertIfPresent(message, QStringLiteral("text"), f.text);
    if (!f.metadata.isEmpty()) {
        message.insert(QStringLiteral("metadata"), f.metadata);
    }
    insertIfPresent(message, QStringLiteral("payload"), f.payload);
    if (f.coordinates) {
        message.insert(QStringLiteral("coordinates"), f.coordinates->serialize());
    }
    body.insert(QStringLiteral("message"), message);
    return body;
}

// Takes the service's reply to a sent message. Only the first entry of "messages" is used, and a
// reply without a usable one leaves the message unchanged.
void ORVMessage::deserialize(const QJsonObject& reply) {
    const QJsonArray messages = jsonArray(reply, QStringLiteral("messages"));
    if (messages.isEmpty() || !messages.first().isObject()) {
        return;
    }
    // No user id is passed, so the own-message flag stays as it was and an own message becomes
    // sent. Other local values that the reply does not repeat are lost, as parse() replaces them.
    parse(messages.first().toObject());
    if (const auto holder = conversation()) {
        holder->setUnreadCount(0);
    }
}

// Without a conversation there is nobody who could have read anything, so the answer is a date in
// the distant past, not an invalid one. Otherwise the participants, the current user's id and the
// business's own read time go into the result.
QDateTime ORVMessage::lastRead() const {
    const auto holder = conversation();
    if (!holder) {
        return ORVParticipant::distantPast();
    }
    const auto user = holder->user();
    return ORVParticipant::getLastReadDateFromParticipants(holder->participants(), user ? user->userId() : QString(),
                                                           holder->businessLastRead());
}

// Only an own message with a valid date can be read in this sense. A read time equal to the
// message's date is enough: sent at 10:00:00 and read up to 10:00:00 counts as read.
bool ORVMessage::isRead() const {
    const QDateTime messageDate = date();
    if (!messageDate.isValid() || !isFromCurrentUser()) {
        return false;
    }
    const auto holder = conversation();
    // The business's read time is tried first, as it needs no pass over the participants. If it is
    // missing or earlier than the message, lastRead() decides.
    const QDateTime businessLastRead = holder ? holder->businessLastRead() : QDateTime();
    if (businessLastRead.isValid() && businessLastRead >= messageDate) {
        return true;
    }
    const QDateTime read = lastRead();
    return read.isValid() && read >= messageDate;
}
