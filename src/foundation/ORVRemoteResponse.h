#pragma once

#include "platform/core/ORVError.h"
#include "platform/net/UrlSession.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QVariantMap>

#include <mutex>
#include <optional>

//! A reply handed from a remote operation to its caller. Every accessor is locked.
class ORVRemoteResponse {
public:
    ORVRemoteResponse(std::optional<orv::platform::HttpResponse> httpResponse, std::optional<ORVError> error);

    std::optional<orv::platform::HttpResponse> httpResponse() const;
    void setHttpResponse(std::optional<orv::platform::HttpResponse> response);
    std::optional<ORVError> error() const;
    void setError(std::optional<ORVError> error);
    //! The service's error code from a failed request's body; null otherwise.
    QString orvErrorCode() const;
    void setOrvErrorCode(const QString& code);
    //! The decoded body; null when there is none.
    QJsonValue responseObject() const;
    void setResponseObject(const QJsonValue& object);

    //! The response's status, 0 without a response.
    qint64 statusCode() const;
    //! The response's header fields (empty without a response).
    QVariantMap headers() const;

    //! Takes the body's "error"."code" into orvErrorCode; leaves it alone without one.
    void deserialize(const QJsonObject& body);

    //! The service's error code of a reply body, its "error"."code" text; none when it has none.
    static std::optional<QString> serviceErrorCode(const QJsonValue& body);

private:
    mutable std::mutex mutex_;
    std::optional<orv::platform::HttpResponse> httpResponse_;
    std::optional<ORVError> error_;
    QString orvErrorCode_;
    QJsonValue responseObject_;
};
