#pragma once

#include "model/ORVMVMessage.h"

#include <QDateTime>
#include <QImage>
#include <QString>
#include <QUrl>

#include <memory>
#include <mutex>
#include <optional>

//! Posted by setProgress() on the caller's thread, on every call; the placeholder is the sender
//! and there is no user information.
inline const QString ORVFileUploadMessageProgressDidChangeNotification =
    QStringLiteral("ORVFileUploadMessageProgressDidChangeNotification");

//! The conversation screen's row for an image or file being uploaded, until the uploaded
//! message comes back. It is always the current user's, never sent and never read; the
//! protocol's text, name, avatar, actions, items, aspect ratio and read date read as absent and
//! their setters do nothing. Made and changed on the main thread; the identifier slots are safe
//! from any thread.
class ORVFileUploadMessage : public ORVMVMessage {
public:
    //! Dated now, progress 0.
    ORVFileUploadMessage();
    static std::shared_ptr<ORVFileUploadMessage> init();
    //! A file upload; the type stays absent until the caller sets it.
    static std::shared_ptr<ORVFileUploadMessage> initWithMediaUrl(const QString& mediaUrl);
    //! An image upload, of type "image".
    static std::shared_ptr<ORVFileUploadMessage> initWithImage(const QImage& image);

    QString messageId() const override;
    void setMessageId(const QString& value) override;
    QString appUserId() const override;
    void setAppUserId(const QString& value) override;
    QString userId() const override;
    void setUserId(const QString& value) override;

    bool failed() const override { return failed_; }
    void setFailed(bool value) override { failed_ = value; }
    QString mediaUrl() const override { return mediaUrl_; }
    void setMediaUrl(const QString& value) override { mediaUrl_ = value; }
    std::optional<qint64> mediaSize() const override { return mediaSize_; }
    void setMediaSize(std::optional<qint64> value) override { mediaSize_ = value; }
    QImage image() const override { return image_; }
    void setImage(const QImage& value) override { image_ = value; }
    QString type() const override { return type_; }
    void setType(const QString& value) override { type_ = value; }
    QDateTime date() const override { return date_; }
    void setDate(const QDateTime& value) override { date_ = value; }
    //! The file a file upload sends, as its sender gave it (the mediaUrl is only its text form).
    const QUrl& fileUrl() const { return fileUrl_; }
    void setFileUrl(const QUrl& value) { fileUrl_ = value; }
    double progress() const override { return progress_; }
    //! Stores the value, then posts ORVFileUploadMessageProgressDidChangeNotification.
    void setProgress(double value) override;

    QString displayName() const override { return {}; }
    QString text() const override { return {}; }
    QString textFallback() const override { return {}; }
    QString avatarUrl() const override { return {}; }
    QList<ORVMessageActionPtr> actions() const override { return {}; }
    QList<ORVMessageItemPtr> items() const override { return {}; }
    QString imageAspectRatio() const override { return {}; }
    QDateTime lastRead() const override { return {}; }
    bool isFromCurrentUser() const override { return true; }
    bool sent() const override { return false; }
    bool isRead() const override { return false; }

private:
    bool failed_ = false;
    QString mediaUrl_;
    QUrl fileUrl_;
    std::optional<qint64> mediaSize_;
    QImage image_;
    QString type_;
    QDateTime date_;
    double progress_ = 0;

    mutable std::mutex idMutex_;
    QString messageId_;
    QString appUserId_;
    QString userId_;
};
