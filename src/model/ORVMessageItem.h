#pragma once

#include "model/ORVMessageAction.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <memory>
#include <mutex>

class ORVMessageItem;
using ORVMessageItemPtr = std::shared_ptr<ORVMessageItem>;

//! One card of a carousel or list message. Safe from any thread; an empty action list or metadata
//! object is an absent one.
class ORVMessageItem : public orv::platform::Archivable {
public:
    ORVMessageItem() = default;
    ORVMessageItem(const ORVMessageItem&) = delete;
    ORVMessageItem& operator=(const ORVMessageItem&) = delete;

    static ORVMessageItemPtr initWithDictionary(const QJsonObject& json);
    QJsonObject serialize() const;

    // Keyed archive.
    QString archiveClassName() const override { return ArchiveClassName; }
    void encodeWithArchiver(orv::platform::KeyedArchiver& archiver) const override;
    static std::shared_ptr<ORVMessageItem> initWithUnarchiver(orv::platform::KeyedUnarchiver& unarchiver);
    static inline const QString ArchiveClassName = QStringLiteral("ORVMessageItem");

    //! A new card with a copy of each action, so the copy shares no action with the source.
    ORVMessageItemPtr copy() const;

    QString title() const;
    void setTitle(const QString& value);
    QList<ORVMessageActionPtr> actions() const;
    void setActions(const QList<ORVMessageActionPtr>& value);
    QString itemDescription() const;
    void setItemDescription(const QString& value);
    QString mediaUrl() const;
    void setMediaUrl(const QString& value);
    QString mediaType() const;
    void setMediaType(const QString& value);
    QJsonObject metadata() const;
    void setMetadata(const QJsonObject& value);

private:
    struct Fields {
        QString title;
        QList<ORVMessageActionPtr> actions;
        QString itemDescription;
        QString mediaUrl;
        QString mediaType;
        QJsonObject metadata;
    };
    Fields fields() const;

    mutable std::mutex mutex_;
    Fields f_;
};
