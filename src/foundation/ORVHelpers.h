#pragma once

// Small platform facts and conversions used throughout the library. Every function may be
// called from any thread.

#include <QDateTime>
#include <QJsonValue>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <functional>

using ORVMainThreadBlock = std::function<void()>;

//! The library's name and version as the service reads them (request headers, client facts).
inline const QString ORVSdkVendor = QStringLiteral("orvMessagingSdk");
inline const QString ORVSdkVersion = QStringLiteral("5.0.0");

// Operating-system tests: the platform layer fixes one level, the newest these tests name.
bool ORVIsIOS9();
bool ORVIsIOS10OrLater();
bool ORVIsIOS11OrLater();
//! YES when the environment holds "SIMULATOR_DEVICE_NAME".
bool ORVIsSimulator();

//! Runs the block at once on the main thread; from another thread, queues it on the main queue
//! and waits until it has run. Must not be called from a thread the main thread is waiting on.
void ORVEnsureMainThread(const ORVMainThreadBlock& block);
//! Runs the block at once on the main thread; from another thread, queues it and returns.
void ORVEnsureMainThreadAsync(ORVMainThreadBlock block);

//! The string, or "nil" for a null string.
QString ORVStringOrNilString(const QString& string);
//! "YES" or "NO".
QString ORVStringFromBool(bool value);
//! The text without spaces and tabs at either end (line breaks stay); a null string stays null.
QString ORVTrimSpacesAndTabs(const QString& text);
//! Base64 (with padding, no line breaks) of the UTF-8 bytes of "first:second".
QString ORVEncodeSessionToken(const QString& first, const QString& second);
//! The host's display name, else its name, else the empty string.
QString ORVGetAppDisplayName();
//! The host's short version string, or a null string when it has none.
QString ORVGetAppVersion();

//! Reads the network probe's flags now.
void ORVPingReachabilityInternal();
//! Whether the probe says reachable without a connection being required ((flags & 6) == 2).
bool ORVIsNetworkAvailable();

//! "yyyy-MM-ddTHH:mm:ss.SSSZ" in UTC; a null string for an invalid date.
QString ORVISOStringFromDate(const QDateTime& date);
//! The UTC instant of a string of exactly that form; an invalid QDateTime otherwise.
QDateTime ORVDateFromISOString(const QString& string);

//! The size in bytes of the file at the URL's path; 0 when it cannot be read.
qint64 ORVSizeForFile(const QUrl& fileUrl);
//! A byte count as a file size is written for people: decimal units, whole numbers ("25 MB").
QString ORVFileSizeString(qint64 bytes);
//! The MIME type registered for a file name extension; "application/octet-stream" when none.
QString ORVContentTypeForPathExtension(const QString& extension);
//! The text after the last "/", percent-decoded when it decodes to valid UTF-8, else unchanged;
//! the empty string for a null string or a string without "/".
QString ORVFilenameForURL(const QString& urlString);
//! Opens the URL outside the application (only http, https, mailto and tel are opened).
void ORVOpenExternalURL(const QUrl& url);

//! A JSON null becomes an absent (undefined) value; anything else is returned unchanged.
QJsonValue ORVSanitizeNSNull(const QJsonValue& value);
//! An invalid QVariant, a std::nullptr_t or a JSON null becomes an invalid QVariant; anything else is
//! returned unchanged.
QVariant ORVSanitizeNSNull(const QVariant& value);
