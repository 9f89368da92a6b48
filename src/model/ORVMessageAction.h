#pragma once

#include "platform/store/KeyedArchive.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUrl>

#include <memory>
#include <mutex>

// Action types, buy states, the UI state and web-view sizes.
inline const QString ORVMessageActionTypeLink = QStringLiteral("link");
inline const QString ORVMessageActionTypeWebview = QStringLiteral("webview");
inline const QString ORVMessageActionTypeBuy = QStringLiteral("buy");
inline const QString ORVMessageActionTypePostback = QStringLiteral("postback");
inline const QString ORVMessageActionTypeReply = QStringLiteral("reply");
inline const QString ORVMessageActionTypeLocationRequest = QStringLiteral("locationRequest");
inline const QString ORVMessageActionStateOffered = QStringLiteral("offered");
inline const QString ORVMessageActionStatePaid = QStringLiteral("paid");
inline const QString ORVMessageActionUIStateProcessing = QStringLiteral("processing");
inline const QString ORVMessageActionWebviewSizeFull = QStringLiteral("full");
inline const QString ORVMessageActionWebviewSizeTall = QStringLiteral("tall");
inline const QString ORVMessageActionWebviewSizeCompact = QStringLiteral("compact");

class ORVMessageAction;
using ORVMessageActionPtr = std::shared_ptr<ORVMessageAction>;

//! One button of a message or of a card. Every accessor is safe from any thread: the fields are
//! guarded by the record's own mutex. A null string or URL is an absent field; an empty metadata
//! object is an absent one.
class ORVMessageAction : public orv::platform::Archivable {
public:
    ORVMessageAction() = default;
    ORVMessageAction(const ORVMessageAction&) = delete;
    ORVMessageAction& operator=(const ORVMessageAction&) = delete;

    //! An action from the service's JSON. Values of the wrong type or JSON null read as absent.
    static ORVMessageActionPtr initWithDictionary(const QJsonObject& dictionary);

    //! One action per element, in order. An empty list stands for "no actions" everywhere.
    static QList<ORVMessageActionPtr> deserializeActions(const QJsonArray& array);

    QJsonObject serialize() const;

    // Keyed archive.
    QString archiveClassName() const override { return ArchiveClassName; }
    void encodeWithArchiver(orv::platform::KeyedArchiver& archiver) const override;
    static std::shared_ptr<ORVMessageAction> initWithUnarchiver(orv::platform::KeyedUnarchiver& unarchiver);
    static inline const QString ArchiveClassName = QStringLiteral("ORVMessageAction");

    //! A new action with the same fields, except the UI state, which the copy starts without.
    ORVMessageActionPtr copy() const;

    //! The same object, or both identifiers present and equal.
    bool isEqual(const ORVMessageAction& other) const;

    //! NO only for a paid buy action.
    bool isEnabled() const;
    bool isProcessing() const;

    QString actionId() const;
    void setActionId(const QString& value);
    bool isDefault() const;
    void setIsDefault(bool value);
    QString type() const;
    void setType(const QString& value);
    QString text() const;
    void setText(const QString& value);
    QUrl uri() const;
    void setUri(const QUrl& value);
    QUrl fallback() const;
    void setFallback(const QUrl& value);
    QString size() const;
    void setSize(const QString& value);
    QJsonObject metadata() const;
    void setMetadata(const QJsonObject& value);
    QString iconUrl() const;
    void setIconUrl(const QString& value);
    QString payload() const;
    void setPayload(const QString& value);
    QString state() const;
    void setState(const QString& value);
    qint64 amount() const;
    void setAmount(qint64 value);
    QString currency() const;
    void setCurrency(const QString& value);
    QString uiState() const;
    void setUiState(const QString& value);

private:
    struct Fields {
        QString actionId;
        bool isDefault = false;
        QString type;
        QString text;
        QUrl uri;
        QUrl fallback;
        QString size;
        QJsonObject metadata;
        QString iconUrl;
        QString payload;
        QString state;
        qint64 amount = 0;
        QString currency;
        QString uiState;
    };

    Fields fields() const;
    //! The defaults a buy action gets for an absent currency and state.
    static void applyDefaults(Fields& fields);

    mutable std::mutex mutex_;
    Fields f_;
};

//! The JSON of each action, in order.
QJsonArray ORVSerializeActions(const QList<ORVMessageActionPtr>& actions);
