#pragma once

#include <QJsonObject>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <mutex>
#include <utility>

class ORVInnerUser;
using ORVInnerUserPtr = std::shared_ptr<ORVInnerUser>;

//! One copy of a user's profile (the pending one or the server's) with its JSON form. A null
//! string is an absent field. Custom properties are held in their JSON form (dates as ISO-8601
//! strings). Safe from any thread.
class ORVInnerUser {
public:
    ORVInnerUser() = default;
    ORVInnerUser(const ORVInnerUser&) = delete;
    ORVInnerUser& operator=(const ORVInnerUser&) = delete;

    //! An independent copy.
    ORVInnerUserPtr copy() const;

    //! {"properties": always, "givenName", "surname", "email", "signedUpAt": each when present}.
    QJsonObject serialize() const;
    //! Sets the four strings from the same keys (missing gives absent) and the properties from
    //! "properties" (missing gives none).
    void deserialize(const QJsonObject& json);

    QVariantMap metadata() const;
    void setMetadata(const QVariantMap& value);
    //! Adds the entries, replacing equal keys.
    void addMetadata(const QVariantMap& value);
    void clearMetadata();

    QJsonObject innerMetadata() const;
    void setInnerMetadata(const QJsonObject& value);

    QString firstName() const;
    void setFirstName(const QString& value);
    QString lastName() const;
    void setLastName(const QString& value);
    QString email() const;
    void setEmail(const QString& value);
    QString signedUpAt() const;
    void setSignedUpAt(const QString& value);

private:
    friend class ORVUser;
    struct Fields {
        QString firstName;
        QString lastName;
        QString email;
        QString signedUpAt;
        QJsonObject innerMetadata;
    };
    //! The profile strings, with their keys in the JSON form.
    static constexpr std::pair<QString Fields::*, QLatin1String> ProfileFields[] = {
        {&Fields::firstName, QLatin1String("givenName")},
        {&Fields::lastName, QLatin1String("surname")},
        {&Fields::email, QLatin1String("email")},
        {&Fields::signedUpAt, QLatin1String("signedUpAt")}};
    Fields fields() const;
    void setFields(Fields fields);

    mutable std::mutex mutex_;
    Fields f_;
};
