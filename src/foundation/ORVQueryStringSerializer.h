#pragma once

#include "platform/core/ORVError.h"
#include "platform/net/UrlSession.h"

#include <QByteArray>
#include <QImage>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

//! Request parameters: a JSON dictionary, or none (std::nullopt).
using ORVParameters = std::optional<QJsonObject>;

//! Writes query strings, form bodies and multipart upload bodies. Holds no state but the
//! boundary's random source, so it may be used from any thread.
class ORVQueryStringSerializer {
public:
    //! A source of 32-bit random numbers (tests make the boundary predictable with it).
    using RandomSource = std::function<quint32()>;

    ORVQueryStringSerializer();
    virtual ~ORVQueryStringSerializer();

    //! Keys sorted, nested dictionaries as "k[sub]", arrays as "k[]", every byte escaped but
    //! letters, digits and "-._~" ("[" and "]" too in keys); a null value writes the key alone.
    QString queryStringFromParams(const QJsonObject& params) const;

    //! Appends "?query" (or "&query" when the URL has a query) for parameters; none: unchanged.
    void addQueryStringToRequest(orv::platform::UrlRequest& request, const ORVParameters& parameters) const;

    //! The body for the parameters (null for none); GET puts them in the query instead. This
    //! form version writes "application/x-www-form-urlencoded" and never fails.
    virtual QByteArray serializeRequest(orv::platform::UrlRequest& request, const ORVParameters& parameters,
                                        std::optional<ORVError>& error) const;

    //! The multipart body of an upload: the image (scaled down, JPEG at 0.75) wins over the
    //! file. No content fails with -1015; sets the multipart Content-Type on the request.
    QByteArray serializeRequest(orv::platform::UrlRequest& request, const QImage& image, const QUrl& fileUrl,
                                const ORVParameters& parameters, std::optional<ORVError>& error) const;

    //! The image itself when its long side is at most 1280 points, else a copy scaled to 1280.
    QImage scaleDownImage(const QImage& image) const;

    void setRandomSource(RandomSource source);

private:
    RandomSource randomSource_;
};
