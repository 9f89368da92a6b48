#pragma once

#include <QDebug>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

//! An error as the library reports it: a domain, a code and user information.
//! Its debug output names the domain and code only: user information can carry
//! service bodies and must not reach a log.
struct ORVError {
    QString domain;
    qint64 code = 0;
    QVariantMap userInfo;

    ORVError() = default;
    ORVError(QString domain_, qint64 code_, QVariantMap userInfo_ = {})
        : domain(std::move(domain_)), code(code_), userInfo(std::move(userInfo_)) {}

    //! The text under the localised-description key, else a generic text naming domain and code.
    QString localizedDescription() const;

    friend bool operator==(const ORVError& a, const ORVError& b) {
        return a.domain == b.domain && a.code == b.code && a.userInfo == b.userInfo;
    }
};

using ORVOptionalError = std::optional<ORVError>;

//! A completion that takes an error, absent on success.
using ORVErrorCompletion = std::function<void(const std::optional<ORVError>& error)>;

QDebug operator<<(QDebug debug, const ORVError& error);

namespace orv::platform {
//! The platform's user-information keys and the URL-loading error domain.
inline const QString LocalizedDescriptionKey = QStringLiteral("NSLocalizedDescription");
inline const QString UnderlyingErrorKey = QStringLiteral("NSUnderlyingError");
inline const QString URLErrorDomain = QStringLiteral("NSURLErrorDomain");
inline const QString URLErrorFailingURLKey = QStringLiteral("NSErrorFailingURLKey");

enum URLErrorCode : qint64 {
    URLErrorUnknown = -1,
    URLErrorCancelled = -999,
    URLErrorBadURL = -1000,
    URLErrorTimedOut = -1001,
    URLErrorUnsupportedURL = -1002,
    URLErrorCannotFindHost = -1003,
    URLErrorCannotConnectToHost = -1004,
    URLErrorNetworkConnectionLost = -1005,
    URLErrorNotConnectedToInternet = -1009,
    URLErrorBadServerResponse = -1011,
    URLErrorCannotDecodeContentData = -1016,
    URLErrorCannotDecodeRawData = -1015,
    URLErrorAppTransportSecurityRequiresSecureConnection = -1022,
    URLErrorDataLengthExceedsMaximum = -1103,
    URLErrorSecureConnectionFailed = -1200,
};
} // namespace orv::platform
