#pragma once

#include <QString>

//! The domain of the errors the library makes itself (refused facade calls use code 400).
inline const QString ORVErrorDomainIdentifier = QStringLiteral("ORVErrorDomainIdentifier");
//! User-information keys of the errors handed to the host: the service's error code ("bad_request",
//! "invalid_auth", ...), the HTTP status as a number and a readable text.
inline const QString ORVErrorCodeIdentifier = QStringLiteral("ORVErrorCodeIdentifier");
inline const QString ORVStatusCodeIdentifier = QStringLiteral("ORVStatusCodeIdentifier");
inline const QString ORVErrorDescriptionIdentifier = QStringLiteral("ORVErrorDescriptionIdentifier");
