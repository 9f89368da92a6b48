/*
 * Holds one card of a message: its texts, media and metadata, with its buttons as a list of shared
 * actions. Both readers fill a new item before its pointer is handed out, and leave the buttons to
 * ORVMessageAction, defaults included. Writing and copying start from a snapshot by fields(), so
 * the item's mutex is free again before an action takes its own.
 */
#include "model/ORVMessageItem.h"

#include "model/ORVJsonValues.h"
#include "model/ORVRecordSupport.h"

using namespace orv::model;

ORVMessageItemPtr ORVMessageItem::initWithDictionary(const QJsonObject& json) {
    auto item = std::make_shared<ORVMessageItem>();
    // Writing through the reference needs no lock, because no other thread can hold the new item
    // yet.
    Fields& f = item->f_;
    f.title = jsonString(json, QStringLiteral("title"));
    f.actions = ORVMessageAction::deserializeActions(jsonArray(json, QStringLiteral("actions")));
    f.itemDescription = jsonString(json, QStringLiteral("description"));
    f.mediaUrl = jsonString(json, QStringLiteral("mediaUrl"));
    f.mediaType = jsonString(json, QStringLiteral("mediaType"));
    f.metadata = jsonObject(json, QStringLiteral("metadata"));
    return item;
}

QJsonObject ORVMessageItem::serialize() const {
    const Fields f = fields();
    QJsonObject json;
    insertIfPresent(json, QStringLiteral("title"), f.title);
    // An empty list leaves the key out, whereas a list of nothing but null pointers would be
    // written as an empty array.
    if (!f.actions.isEmpty()) {
        json.insert(QStringLiteral("actions"), ORVSerializeActions(f.actions));
    }
    insertIfPresent(json, QStringLiteral("description"), f.itemDescription);
    insertIfPresent(json, QStringLiteral("mediaUrl"), f.mediaUrl);
    insertIfPresent(json, QStringLiteral("mediaType"), f.mediaType);
    if (!f.metadata.isEmpty()) {
        json.insert(QStringLiteral("metadata"), f.metadata);
    }
    return json;
}

void ORVMessageItem::encodeWithArchiver(orv::platform::KeyedArchiver& archiver) const {
    const Fields f = fields();
    archiver.encodeString(QStringLiteral("title"), f.title);
    // The snapshot holds pointers, so an action changed by another thread after it was taken is
    // archived with the change.
    encodeObjectsOrNull(archiver, QStringLiteral("actions"), f.actions);
    archiver.encodeString(QStringLiteral("description"), f.itemDescription);
    archiver.encodeString(QStringLiteral("mediaUrl"), f.mediaUrl);
    archiver.encodeString(QStringLiteral("mediaType"), f.mediaType);
    encodeDictionaryOrNull(archiver, QStringLiteral("metadata"), f.metadata);
}

ORVMessageItemPtr ORVMessageItem::initWithUnarchiver(orv::platform::KeyedUnarchiver& unarchiver) {
    auto item = std::make_shared<ORVMessageItem>();
    Fields& f = item->f_;
    f.title = unarchiver.decodeString(QStringLiteral("title"));
    // The element type must be the class that encodeWithArchiver() stored under this key.
    f.actions = decodeObjectList<ORVMessageAction>(unarchiver, QStringLiteral("actions"));
    f.itemDescription = unarchiver.decodeString(QStringLiteral("description"));
    f.mediaUrl = unarchiver.decodeString(QStringLiteral("mediaUrl"));
    f.mediaType = unarchiver.decodeString(QStringLiteral("mediaType"));
    f.metadata = unarchiver.decodeJsonObject(QStringLiteral("metadata"));
    return item;
}

namespace {
// Its initialiser registers the class during static initialisation, so the constant matters
// although its value is not read here.
const bool itemRegistered = registerArchiveClass<ORVMessageItem>();
} // namespace

ORVMessageItemPtr ORVMessageItem::copy() const {
    auto item = std::make_shared<ORVMessageItem>();
    item->f_ = fields();
    // The assignment above duplicates only the pointers. Without this step both items would hold
    // the same actions, and a state set on a button of one would show in the other.
    item->f_.actions = copyEach(item->f_.actions);
    return item;
}

ORVMessageItem::Fields ORVMessageItem::fields() const {
    std::lock_guard lock(mutex_);
    return f_;
}

// The list from actions() is a copy, but its pointers lead to the item's own actions: appending to
// it leaves the item alone, while changing an element changes the card's button.
ORV_GUARDED_ACCESSORS(ORVMessageItem, QString, title, title, setTitle)
ORV_GUARDED_ACCESSORS(ORVMessageItem, QList<ORVMessageActionPtr>, actions, actions, setActions)
ORV_GUARDED_ACCESSORS(ORVMessageItem, QString, itemDescription, itemDescription, setItemDescription)
ORV_GUARDED_ACCESSORS(ORVMessageItem, QString, mediaUrl, mediaUrl, setMediaUrl)
ORV_GUARDED_ACCESSORS(ORVMessageItem, QString, mediaType, mediaType, setMediaType)
ORV_GUARDED_ACCESSORS(ORVMessageItem, QJsonObject, metadata, metadata, setMetadata)
