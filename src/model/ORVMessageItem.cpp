#include "model/ORVMessageItem.h"

#include "model/ORVJsonValues.h"

using namespace orv::model;

ORVMessageItemPtr ORVMessageItem::initWithDictionary(const QJsonObject& json) {
    auto item = std::make_shared<ORVMessageItem>();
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
    if (!f.title.isNull()) {
        json.insert(QStringLiteral("title"), f.title);
    }
    if (!f.actions.isEmpty()) {
        json.insert(QStringLiteral("actions"), ORVSerializeActions(f.actions));
    }
    if (!f.itemDescription.isNull()) {
        json.insert(QStringLiteral("description"), f.itemDescription);
    }
    if (!f.mediaUrl.isNull()) {
        json.insert(QStringLiteral("mediaUrl"), f.mediaUrl);
    }
    if (!f.mediaType.isNull()) {
        json.insert(QStringLiteral("mediaType"), f.mediaType);
    }
    if (!f.metadata.isEmpty()) {
        json.insert(QStringLiteral("metadata"), f.metadata);
    }
    return json;
}

void ORVMessageItem::encodeWithArchiver(orv::platform::KeyedArchiver& archiver) const {
    const Fields f = fields();
    archiver.encodeString(QStringLiteral("title"), f.title);
    if (f.actions.isEmpty()) {
        archiver.encodeNull(QStringLiteral("actions"));
    } else {
        archiver.encodeObjects(QStringLiteral("actions"), std::vector<ORVMessageActionPtr>(f.actions.begin(), f.actions.end()));
    }
    archiver.encodeString(QStringLiteral("description"), f.itemDescription);
    archiver.encodeString(QStringLiteral("mediaUrl"), f.mediaUrl);
    archiver.encodeString(QStringLiteral("mediaType"), f.mediaType);
    if (f.metadata.isEmpty()) {
        archiver.encodeNull(QStringLiteral("metadata"));
    } else {
        archiver.encodeDictionary(QStringLiteral("metadata"), f.metadata);
    }
}

ORVMessageItemPtr ORVMessageItem::initWithUnarchiver(orv::platform::KeyedUnarchiver& unarchiver) {
    auto item = std::make_shared<ORVMessageItem>();
    Fields& f = item->f_;
    f.title = unarchiver.decodeString(QStringLiteral("title"));
    for (auto& action : unarchiver.decodeObjects<ORVMessageAction>(QStringLiteral("actions"),
                                                                   {ORVMessageAction::ArchiveClassName})) {
        f.actions.append(std::move(action));
    }
    f.itemDescription = unarchiver.decodeString(QStringLiteral("description"));
    f.mediaUrl = unarchiver.decodeString(QStringLiteral("mediaUrl"));
    f.mediaType = unarchiver.decodeString(QStringLiteral("mediaType"));
    f.metadata = unarchiver.decodeJsonObject(QStringLiteral("metadata"));
    return item;
}

namespace {
const bool itemRegistered = orv::platform::KeyedArchive::registerClass(
    ORVMessageItem::ArchiveClassName,
    [](orv::platform::KeyedUnarchiver& u) -> orv::platform::ArchivablePtr { return ORVMessageItem::initWithUnarchiver(u); });
} // namespace

ORVMessageItemPtr ORVMessageItem::copy() const {
    auto item = std::make_shared<ORVMessageItem>();
    item->f_ = fields();
    item->f_.actions = ORVCopyActions(item->f_.actions);
    return item;
}

ORVMessageItem::Fields ORVMessageItem::fields() const {
    std::lock_guard lock(mutex_);
    return f_;
}

#define ORV_ITEM_ACCESSORS(Type, getter, setter)                                                  \
    Type ORVMessageItem::getter() const {                                                          \
        std::lock_guard lock(mutex_);                                                              \
        return f_.getter;                                                                          \
    }                                                                                              \
    void ORVMessageItem::setter(const Type& value) {                                               \
        std::lock_guard lock(mutex_);                                                              \
        f_.getter = value;                                                                         \
    }

ORV_ITEM_ACCESSORS(QString, title, setTitle)
ORV_ITEM_ACCESSORS(QList<ORVMessageActionPtr>, actions, setActions)
ORV_ITEM_ACCESSORS(QString, itemDescription, setItemDescription)
ORV_ITEM_ACCESSORS(QString, mediaUrl, setMediaUrl)
ORV_ITEM_ACCESSORS(QString, mediaType, setMediaType)
ORV_ITEM_ACCESSORS(QJsonObject, metadata, setMetadata)
#undef ORV_ITEM_ACCESSORS

QList<ORVMessageItemPtr> ORVCopyItems(const QList<ORVMessageItemPtr>& items) {
    QList<ORVMessageItemPtr> copies;
    copies.reserve(items.size());
    for (const auto& item : items) {
        if (item) {
            copies.append(item->copy());
        }
    }
    return copies;
}
