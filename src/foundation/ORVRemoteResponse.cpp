/*
 * Keeps one reply's head, error, service error code and decoded body behind a single mutex.
 * Getters return copies, so a caller's value stays as it was when another thread sets a new one.
 * Each call locks separately, so two getters in a row may see different states.
 */
#include "foundation/ORVRemoteResponse.h"

ORVRemoteResponse::ORVRemoteResponse(std::optional<orv::platform::HttpResponse> httpResponse,
                                     std::optional<ORVError> error)
    : httpResponse_(std::move(httpResponse)), error_(std::move(error)) {}

std::optional<orv::platform::HttpResponse> ORVRemoteResponse::httpResponse() const {
    std::lock_guard lock(mutex_);
    return httpResponse_;
}

void ORVRemoteResponse::setHttpResponse(std::optional<orv::platform::HttpResponse> response) {
    std::lock_guard lock(mutex_);
    httpResponse_ = std::move(response);
}

std::optional<ORVError> ORVRemoteResponse::error() const {
    std::lock_guard lock(mutex_);
    return error_;
}

void ORVRemoteResponse::setError(std::optional<ORVError> error) {
    std::lock_guard lock(mutex_);
    error_ = std::move(error);
}

QString ORVRemoteResponse::orvErrorCode() const {
    std::lock_guard lock(mutex_);
    return orvErrorCode_;
}

void ORVRemoteResponse::setOrvErrorCode(const QString& code) {
    std::lock_guard lock(mutex_);
    orvErrorCode_ = code;
}

QJsonValue ORVRemoteResponse::responseObject() const {
    std::lock_guard lock(mutex_);
    return responseObject_;
}

void ORVRemoteResponse::setResponseObject(const QJsonValue& object) {
    std::lock_guard lock(mutex_);
    responseObject_ = object;
}

qint64 ORVRemoteResponse::statusCode() const {
    std::lock_guard lock(mutex_);
    return httpResponse_ ? httpResponse_->statusCode : 0;
}

QVariantMap ORVRemoteResponse::headers() const {
    std::lock_guard lock(mutex_);
    return httpResponse_ ? httpResponse_->allHeaderFields() : QVariantMap();
}

// Takes no lock itself: setOrvErrorCode() does, and locking the same std::mutex twice on one
// thread would deadlock.
void ORVRemoteResponse::deserialize(const QJsonObject& body) {
    if (std::optional<QString> code = serviceErrorCode(body)) {
        setOrvErrorCode(*code);
    }
}

std::optional<QString> ORVRemoteResponse::serviceErrorCode(const QJsonValue& body) {
    // toObject() turns any non-object into an empty object, so a missing or mistyped level ends as
    // a non-string. A code of "expired" is returned as is, while a numeric 42 gives none.
    const QJsonValue code = body.toObject().value(QStringLiteral("error")).toObject().value(QStringLiteral("code"));
    return code.isString() ? std::optional<QString>(code.toString()) : std::nullopt;
}
