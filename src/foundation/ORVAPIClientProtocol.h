#pragma once

#include "foundation/ORVQueryStringSerializer.h"
#include "platform/core/ORVError.h"
#include "platform/net/UrlSession.h"

#include <QImage>
#include <QJsonValue>
#include <QMap>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

//! A request's task; its response() holds the reply's status and headers once it has come.
using ORVApiTask = orv::platform::UrlSessionTaskPtr;

//! Called exactly once per issued request: with the task (null when no task was made), the
//! error (none on success) and the decoded body (null when there is none).
using ORVApiClientCompletion =
    std::function<void(const ORVApiTask& task, const std::optional<ORVError>& error, const QJsonValue& responseObject)>;

//! An upload's progress, as the fraction of the body sent so far; called on the main thread.
using ORVApiClientProgress = std::function<void(double fraction)>;

//! Header fields to values.
using ORVApiClientHeaders = QMap<QString, QString>;

//! What callers see of a REST client.
//! Completions run on the client's session thread, never on the main thread, except that a
//! request whose body cannot be built is answered at once on the calling thread with no task.
//! A client destroyed with requests in flight answers each of them with -999.
class ORVAPIClientProtocol {
public:
    virtual ~ORVAPIClientProtocol() = default;

    virtual ORVApiTask GET(const QString& path, const ORVParameters& parameters, ORVApiClientCompletion completion) = 0;
    virtual ORVApiTask uploadImage(const QImage& image, const QString& path, ORVApiClientCompletion completion) = 0;
    virtual ORVApiTask uploadImage(const QImage& image, const QString& path, const ORVParameters& parameters,
                                   ORVApiClientProgress progress, ORVApiClientCompletion completion) = 0;
    virtual ORVApiTask uploadFile(const QUrl& fileUrl, const QString& path, const ORVParameters& parameters,
                                  ORVApiClientProgress progress, ORVApiClientCompletion completion) = 0;
    virtual ORVApiTask requestWithMethod(const QString& method, const QString& path, const ORVParameters& parameters,
                                         ORVApiClientCompletion completion) = 0;

    virtual QUrl baseURL() const = 0;
    virtual void setBaseURL(const QUrl& baseURL) = 0;
};
