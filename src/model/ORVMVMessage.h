#pragma once

#include "model/ORVMessageAction.h"
#include "model/ORVMessageItem.h"

#include <QDateTime>
#include <QImage>
#include <QList>
#include <QString>

#include <optional>

//! A row of the messaging view: what a cell reads of a message, whether it is a record of the
//! conversation or a local placeholder. Every getter is safe from any thread in the records that
//! implement it. A setter that a row does not answer does nothing (the default); the screens set
//! only the progress and the failed flag, and only on upload placeholders.
class ORVMVMessage {
public:
    virtual ~ORVMVMessage() = default;

    virtual QString messageId() const = 0;
    virtual QString displayName() const = 0;
    virtual QString text() const = 0;
    virtual QString textFallback() const = 0;
    virtual QDateTime date() const = 0;
    virtual bool isFromCurrentUser() const = 0;
    virtual bool failed() const = 0;
    virtual QString avatarUrl() const = 0;
    virtual bool sent() const = 0;
    virtual QList<ORVMessageActionPtr> actions() const = 0;
    virtual QList<ORVMessageItemPtr> items() const = 0;
    virtual QString imageAspectRatio() const = 0;
    virtual QString mediaUrl() const = 0;
    virtual QImage image() const = 0;
    virtual std::optional<qint64> mediaSize() const = 0;
    virtual QString type() const = 0;
    virtual double progress() const = 0;
    virtual bool isRead() const = 0;
    virtual QDateTime lastRead() const = 0;
    virtual QString userId() const = 0;
    virtual QString appUserId() const { return {}; }

    virtual void setMessageId(const QString&) {}
    virtual void setDisplayName(const QString&) {}
    virtual void setText(const QString&) {}
    virtual void setTextFallback(const QString&) {}
    virtual void setDate(const QDateTime&) {}
    virtual void setIsFromCurrentUser(bool) {}
    virtual void setFailed(bool) {}
    virtual void setAvatarUrl(const QString&) {}
    virtual void setSent(bool) {}
    virtual void setActions(const QList<ORVMessageActionPtr>&) {}
    virtual void setItems(const QList<ORVMessageItemPtr>&) {}
    virtual void setImageAspectRatio(const QString&) {}
    virtual void setMediaUrl(const QString&) {}
    virtual void setImage(const QImage&) {}
    virtual void setMediaSize(std::optional<qint64>) {}
    virtual void setType(const QString&) {}
    virtual void setProgress(double) {}
    virtual void setIsRead(bool) {}
    virtual void setLastRead(const QDateTime&) {}
    virtual void setUserId(const QString&) {}
    virtual void setAppUserId(const QString&) {}
};
