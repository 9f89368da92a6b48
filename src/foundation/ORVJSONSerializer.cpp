/*
 * Turns parameters into a query or a JSON body and turns reply bytes back into a JSON value. Both
 * directions clear the error first, so after a call it describes that call alone. Decoding checks
 * the type, then the encoding, then the syntax, and a null result without an error means there was
 * nothing to decode.
 */
#include "foundation/ORVJSONSerializer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

QByteArray ORVJSONSerializer::serializeRequest(orv::platform::UrlRequest& request, const ORVParameters& parameters,
                                               std::optional<ORVError>& error) const {
    error.reset();
    if (request.method.compare(QLatin1String("GET"), Qt::CaseInsensitive) == 0) {
        addQueryStringToRequest(request, parameters);
        return {};
    }
    // Tests presence, not content: an empty object that is present is still written, as "{}".
    if (!parameters) {
        return {};
    }
    const QString contentType = QStringLiteral("Content-Type");
    if (!request.headers.contains(contentType)) {
        request.headers.set(contentType, QStringLiteral("application/json; charset=utf-8"));
    }
    return QJsonDocument(*parameters).toJson(QJsonDocument::Compact);
}

bool ORVJSONSerializer::isValidContentType(const QString& mimeType, const QByteArray& data) const {
    return data.isEmpty() || mimeType == QLatin1String("application/json") || mimeType == QLatin1String("text/json");
}

QJsonValue ORVJSONSerializer::responseObjectForResponse(const std::optional<orv::platform::HttpResponse>& response,
                                                        const QByteArray& data,
                                                        std::optional<ORVError>& error) const {
    error.reset();
    // Without a response the type is a null string, which passes only with an empty body.
    if (!isValidContentType(response ? response->mimeType : QString(), data)) {
        error = ORVError(orv::platform::URLErrorDomain, orv::platform::URLErrorCannotDecodeContentData);
        return {};
    }
    if (data.isEmpty() || !data.isValidUtf8()) {
        return {};
    }
    // One leading byte-order mark is not part of the text (the parser skips a further one).
    const QByteArray json = data.startsWith("\xEF\xBB\xBF") ? data.sliced(3) : data;
    // Compared after the byte-order mark is cut, so a mark followed by one space also counts as no
    // body.
    if (json == " ") {
        return {};
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    // The offset in the message counts from after a removed byte-order mark, so it is then 3 less
    // than the position in the received data.
    if (parseError.error != QJsonParseError::NoError || !(document.isObject() || document.isArray())) {
        error = ORVError(ORVJSONErrorDomain, ORVJSONReadingErrorCode,
                         {{orv::platform::LocalizedDescriptionKey,
                           QStringLiteral("The data could not be read as JSON (%1 at offset %2).")
                               .arg(parseError.errorString(), QString::number(parseError.offset))}});
        return {};
    }
    return document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array());
}
