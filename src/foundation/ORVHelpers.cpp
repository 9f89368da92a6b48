/*
 * Free functions over the platform layer and Qt, covering platform checks, main-thread dispatch,
 * text, dates, files and null handling. They share no changing state; the static locals are
 * constants built on first use. Malformed dates, absent files and unknown extensions give a null,
 * zero or fallback result instead of an error, so callers must check for those values. The two
 * date functions form a pair: the reader accepts just the layout that the writer produces.
 */
#include "foundation/ORVHelpers.h"

#include "platform/app/Bundle.h"
#include "platform/app/Device.h"
#include "platform/app/UrlOpener.h"
#include "platform/core/MainQueue.h"
#include "platform/net/Reachability.h"

#include <QFileInfo>
#include <QLocale>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <QStringDecoder>

using namespace orv::platform;

bool ORVIsIOS9() {
    return Device::isPlatformLevelAtLeast(9) && !Device::isPlatformLevelAtLeast(10);
}

bool ORVIsIOS10OrLater() {
    return Device::isPlatformLevelAtLeast(10);
}

bool ORVIsIOS11OrLater() {
    return Device::isPlatformLevelAtLeast(11);
}

bool ORVIsSimulator() {
    // Only the variable's presence counts; an empty value is enough.
    return qEnvironmentVariableIsSet("SIMULATOR_DEVICE_NAME");
}

void ORVEnsureMainThread(const ORVMainThreadBlock& block) {
    if (!block) {
        return;
    }
    MainQueue::sync(block);
}

void ORVEnsureMainThreadAsync(ORVMainThreadBlock block) {
    if (!block) {
        return;
    }
    MainQueue::ensureAsync(std::move(block));
}

QString ORVStringOrNilString(const QString& string) {
    // Only a null string becomes "nil"; an empty one is returned unchanged.
    return string.isNull() ? QStringLiteral("nil") : string;
}

QString ORVStringFromBool(bool value) {
    return value ? QStringLiteral("YES") : QStringLiteral("NO");
}

QString ORVTrimSpacesAndTabs(const QString& text) {
    const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && blank(text.at(start))) {
        ++start;
    }
    // Other white space, such as a line break, is kept. For a text of three spaces start has
    // already reached 3, the end, so this loop does not run and the result is empty.
    while (end > start && blank(text.at(end - 1))) {
        --end;
    }
    return text.mid(start, end - start);
}

QString ORVEncodeSessionToken(const QString& first, const QString& second) {
    // For "a" and "b" the joined text "a:b" becomes "YTpi".
    const QByteArray joined = (first + QLatin1Char(':') + second).toUtf8();
    return QString::fromLatin1(joined.toBase64());
}

QString ORVGetAppDisplayName() {
    QString name = Bundle::infoString(BundleDisplayNameKey);
    if (name.isEmpty()) {
        name = Bundle::infoString(BundleNameKey);
    }
    // Turns a null name into an empty, non-null one.
    return name.isEmpty() ? QStringLiteral("") : name;
}

QString ORVGetAppVersion() {
    return Bundle::infoString(BundleShortVersionStringKey);
}

void ORVPingReachabilityInternal() {
    Reachability::currentFlags();
}

bool ORVIsNetworkAvailable() {
    const quint32 flags = Reachability::currentFlags();
    // Of these two bits only "reachable" may be set: a network that is reachable but still needs a
    // connection counts as unavailable. Other flags are masked out.
    return (flags & (ReachabilityFlagReachable | ReachabilityFlagConnectionRequired)) == ReachabilityFlagReachable;
}

QString ORVISOStringFromDate(const QDateTime& date) {
    if (!date.isValid()) {
        return {};
    }
    // The quoted 'Z' below is plain text and converts nothing, so the time must be in UTC first:
    // 12:00 at +02:00 is written as 10:00.
    const QDateTime utc = date.toUTC();
    return utc.toString(QStringLiteral("yyyy'-'MM'-'dd'T'HH':'mm':'ss'.'zzz'Z'"));
}

QDateTime ORVDateFromISOString(const QString& string) {
    // The three millisecond digits and the final Z are required. The \z anchor also refuses a
    // trailing line break, which $ would let through.
    static const QRegularExpression pattern(QStringLiteral(
        "\\A([0-9]{4})-([0-9]{2})-([0-9]{2})T([0-9]{2}):([0-9]{2}):([0-9]{2})\\.([0-9]{3})Z\\z"));
    const QRegularExpressionMatch match = pattern.match(string);
    if (!match.hasMatch()) {
        return {};
    }
    const auto part = [&match](int index) { return match.capturedView(index).toInt(); };
    const QDate date(part(1), part(2), part(3));
    const QTime time(part(4), part(5), part(6), part(7));
    // The pattern checks only digits, so 30 February or second 60 gets this far and is refused
    // here.
    if (!date.isValid() || !time.isValid()) {
        return {};
    }
    return QDateTime(date, time, Qt::UTC);
}

qint64 ORVSizeForFile(const QUrl& fileUrl) {
    // A URL without a file scheme is tried by its path, which lets a plain path work too.
    const QString path = fileUrl.isLocalFile() ? fileUrl.toLocalFile() : fileUrl.path();
    if (path.isEmpty()) {
        return 0;
    }
    const QFileInfo info(path);
    return info.exists() ? info.size() : 0;
}

QString ORVFileSizeString(qint64 bytes) {
    // Units step by 1000, not 1024, and no decimals are shown: 2,000,000 bytes read as "2 MB" in
    // an English locale.
    return QLocale().formattedDataSize(bytes, 0, QLocale::DataSizeSIFormat);
}

QString ORVContentTypeForPathExtension(const QString& extension) {
    static const QString fallback = QStringLiteral("application/octet-stream");
    if (extension.isEmpty()) {
        return fallback;
    }
    // Matching by extension looks at the name alone, so no file called this has to exist.
    const QMimeType type =
        QMimeDatabase().mimeTypeForFile(QStringLiteral("file.") + extension, QMimeDatabase::MatchExtension);
    return !type.isValid() || type.isDefault() ? fallback : type.name();
}

namespace {
int hexValue(QChar c) {
    if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
        return c.unicode() - '0';
    }
    if (c >= QLatin1Char('a') && c <= QLatin1Char('f')) {
        return c.unicode() - 'a' + 10;
    }
    if (c >= QLatin1Char('A') && c <= QLatin1Char('F')) {
        return c.unicode() - 'A' + 10;
    }
    // Marks a character that is no hex digit, which makes the caller reject the whole text.
    return -1;
}

// Percent-decoding that fails on a malformed escape or on bytes that are not UTF-8.
std::optional<QString> removePercentEncoding(const QString& text) {
    // Bytes are collected first and decoded together, because one character may span several
    // escapes: "%C3%A9" gives 12*16+3 = 195 and 10*16+9 = 169, which only as a pair form one
    // letter.
    QByteArray bytes;
    bytes.reserve(text.size());
    const QByteArray utf8 = text.toUtf8();
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        const char c = utf8.at(i);
        if (c != '%') {
            bytes.append(c);
            continue;
        }
        // Both digits must be there: in "a%4" the sign is at 1 and the size is 3, so 1 + 2 reaches
        // the end and decoding fails.
        if (i + 2 >= utf8.size()) {
            return std::nullopt;
        }
        const int high = hexValue(QLatin1Char(utf8.at(i + 1)));
        const int low = hexValue(QLatin1Char(utf8.at(i + 2)));
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        bytes.append(static_cast<char>(high * 16 + low));
        // Skips the two digits; the loop's own step skips the percent sign.
        i += 2;
    }
    // Stateless makes a sequence cut off at the end count as an error instead of being kept for a
    // next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The conversion runs when the result becomes a QString, so the error check has to follow this
    // line.
    QString decoded = decoder.decode(bytes);
    if (decoder.hasError()) {
        return std::nullopt;
    }
    return decoded;
}
} // namespace

QString ORVFilenameForURL(const QString& urlString) {
    // Everything after the last slash counts, a query included: "a/b.png?x=1" gives "b.png?x=1". A
    // text ending in a slash gives an empty name.
    const qsizetype slash = urlString.lastIndexOf(QLatin1Char('/'));
    if (urlString.isNull() || slash < 0) {
        return QStringLiteral("");
    }
    const QString tail = urlString.mid(slash + 1);
    const std::optional<QString> decoded = removePercentEncoding(tail);
    // A tail that cannot be decoded is returned as it stands, so "a/100%" gives "100%".
    return decoded ? *decoded : tail;
}

void ORVOpenExternalURL(const QUrl& url) {
    UrlOpener::open(url);
}

QJsonValue ORVSanitizeNSNull(const QJsonValue& value) {
    // Undefined differs from null when stored: inserting it into a QJsonObject removes the key
    // instead of writing a null.
    return value.isNull() ? QJsonValue(QJsonValue::Undefined) : value;
}

QVariant ORVSanitizeNSNull(const QVariant& value) {
    if (!value.isValid()) {
        return {};
    }
    const int type = value.metaType().id();
    if (type == QMetaType::Nullptr) {
        return {};
    }
    // A JSON null wrapped in a variant is a valid variant, so the first check does not catch it.
    // Other null-like contents, such as a null QString, pass through unchanged.
    if (type == QMetaType::QJsonValue && value.toJsonValue().isNull()) {
        return {};
    }
    return value;
}
