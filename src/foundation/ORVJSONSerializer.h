#pragma once

#include "foundation/ORVQueryStringSerializer.h"

//! Writes JSON bodies (queries for GET) and decodes replies.
class ORVJSONSerializer : public ORVQueryStringSerializer {
public:
    using ORVQueryStringSerializer::serializeRequest;

    //! GET: the query string. No parameters: no body and no Content-Type. Otherwise compact
    //! JSON with "application/json; charset=utf-8" unless the request has a Content-Type.
    QByteArray serializeRequest(orv::platform::UrlRequest& request, const ORVParameters& parameters,
                                std::optional<ORVError>& error) const override;

    //! The decoded body (null for none). A non-empty body of another type than JSON fails with
    //! -1016; a body that is not UTF-8 or is one space decodes to null without an error; a
    //! body that does not parse (top level must be an object or an array) gives the parser's error.
    QJsonValue responseObjectForResponse(const std::optional<orv::platform::HttpResponse>& response,
                                         const QByteArray& data, std::optional<ORVError>& error) const;

    //! Whether the body may be decoded: it is empty, or the type is "application/json" or "text/json".
    bool isValidContentType(const QString& mimeType, const QByteArray& data) const;
};

//! The JSON parser's error domain and code for unreadable JSON.
inline const QString ORVJSONErrorDomain = QStringLiteral("NSCocoaErrorDomain");
inline constexpr qint64 ORVJSONReadingErrorCode = 3840;
