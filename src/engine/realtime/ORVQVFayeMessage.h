#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

//! One received Bayeux message. Every field may be absent: a string is then null, an optional
//! holds nothing. A JSON null, or a value of another JSON type than the field's, counts as absent.
class ORVQVFayeMessage {
public:
    ORVQVFayeMessage() = default;
    explicit ORVQVFayeMessage(const QJsonObject& dictionary);

    static std::shared_ptr<ORVQVFayeMessage> messageFromDictionary(const QJsonObject& dictionary);

    //! Sets the field of each of the fourteen keys present; a key absent or null keeps its field.
    void importFromDictionary(const QJsonObject& dictionary);

    QString Id() const { return Id_; }
    void setId(const QString& value) { Id_ = value; }
    QString channel() const { return channel_; }
    void setChannel(const QString& value) { channel_ = value; }
    QString clientId() const { return clientId_; }
    void setClientId(const QString& value) { clientId_ = value; }
    std::optional<bool> successful() const { return successful_; }
    void setSuccessful(std::optional<bool> value) { successful_ = value; }
    std::optional<bool> authSuccessful() const { return authSuccessful_; }
    void setAuthSuccessful(std::optional<bool> value) { authSuccessful_ = value; }
    QString version() const { return version_; }
    void setVersion(const QString& value) { version_ = value; }
    QString minimumVersion() const { return minimumVersion_; }
    void setMinimumVersion(const QString& value) { minimumVersion_ = value; }
    std::optional<QStringList> supportedConnectionTypes() const { return supportedConnectionTypes_; }
    void setSupportedConnectionTypes(std::optional<QStringList> value) {
        supportedConnectionTypes_ = std::move(value);
    }
    std::optional<QJsonObject> advice() const { return advice_; }
    void setAdvice(std::optional<QJsonObject> value) { advice_ = std::move(value); }
    QString error() const { return error_; }
    void setError(const QString& value) { error_ = value; }
    QString subscription() const { return subscription_; }
    void setSubscription(const QString& value) { subscription_ = value; }
    //! Read from ISO 8601 text (UTC when no offset is given) or from seconds since 1970.
    std::optional<QDateTime> timestamp() const { return timestamp_; }
    void setTimestamp(std::optional<QDateTime> value) { timestamp_ = std::move(value); }
    std::optional<QJsonObject> data() const { return data_; }
    void setData(std::optional<QJsonObject> value) { data_ = std::move(value); }
    std::optional<QJsonObject> ext() const { return ext_; }
    void setExt(std::optional<QJsonObject> value) { ext_ = std::move(value); }

private:
    QString Id_;
    QString channel_;
    QString clientId_;
    std::optional<bool> successful_;
    std::optional<bool> authSuccessful_;
    QString version_;
    QString minimumVersion_;
    std::optional<QStringList> supportedConnectionTypes_;
    std::optional<QJsonObject> advice_;
    QString error_;
    QString subscription_;
    std::optional<QDateTime> timestamp_;
    std::optional<QJsonObject> data_;
    std::optional<QJsonObject> ext_;
};
