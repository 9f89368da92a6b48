/*
 * Turns a parameter dictionary into a query string, a form body or a multipart upload body, and
 * adjusts the request's URL or Content-Type to match. Query strings and form bodies share one
 * path: flatten() lists key and value pairs, describe() gives a value its text, and escaped()
 * encodes both sides. The upload path takes its bytes from an image or a file and writes each
 * top-level parameter as a part of its own, without flattening.
 */
#include "foundation/ORVQueryStringSerializer.h"

#include "foundation/ORVHelpers.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>

#include <algorithm>

namespace {

const QString ContentTypeField = QStringLiteral("Content-Type");

using Pair = std::pair<QString, QJsonValue>;

// Recursion builds the bracketed key on the way down and emits a pair only at a scalar or null, so
// an empty object or array leaves no trace in the output. {"a":{"b":1},"c":[2,3]} gives a[b]=1,
// c[]=2 and c[]=3. Array elements keep their order; sorting the object keys makes the output
// repeatable.
void flatten(const QString& key, const QJsonValue& value, std::vector<Pair>& out) {
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        QStringList keys = object.keys();
        std::sort(keys.begin(), keys.end());
        for (const QString& child : keys) {
            flatten(key.isEmpty() ? child : QStringLiteral("%1[%2]").arg(key, child), object.value(child), out);
        }
    } else if (value.isArray()) {
        const QJsonArray array = value.toArray();
        for (const QJsonValue& element : array) {
            flatten(key + QStringLiteral("[]"), element, out);
        }
    } else {
        out.emplace_back(key, value);
    }
}

// Keys keep the brackets that flatten() put in, while values have theirs encoded: "[x]" as a value
// becomes %5Bx%5D. A space turns into %20, not a plus sign.
QString escaped(const QString& text, bool isKey) {
    return QString::fromLatin1(text.toUtf8().toPercentEncoding(isKey ? QByteArray("[]") : QByteArray()));
}

// The value as its description: text unchanged, numbers in decimal, booleans as 1 or 0.
QString describe(const QJsonValue& value) {
    switch (value.type()) {
    case QJsonValue::Bool: return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QJsonValue::String: return value.toString();
    case QJsonValue::Double: {
        // Integers skip the double path, which would round values beyond 2^53: 9007199254740993
        // would end in 2.
        const QVariant number = value.toVariant();
        if (number.typeId() == QMetaType::LongLong) {
            return QString::number(number.toLongLong());
        }
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    }
    // Reached from the multipart path only, since queryStringFromParams() handles null before it
    // asks for a description.
    case QJsonValue::Null: return QStringLiteral("<null>");
    case QJsonValue::Object: return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    case QJsonValue::Array: return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    default: return {};
    }
}

// A quote, CR or LF in a part's name or file name would end the header or inject another.
QByteArray headerSafe(const QString& text) {
    QByteArray bytes = text.toUtf8();
    bytes.replace('"', "%22").replace('\r', "%0D").replace('\n', "%0A");
    return bytes;
}

ORVError noContentError() {
    return ORVError(orv::platform::URLErrorDomain, orv::platform::URLErrorCannotDecodeRawData);
}

} // namespace

ORVQueryStringSerializer::ORVQueryStringSerializer()
    : randomSource_([] { return QRandomGenerator::system()->generate(); }) {}

ORVQueryStringSerializer::~ORVQueryStringSerializer() = default;

void ORVQueryStringSerializer::setRandomSource(RandomSource source) {
    // An empty function restores the system generator, because calling an empty std::function
    // throws.
    randomSource_ = source ? std::move(source) : RandomSource([] { return QRandomGenerator::system()->generate(); });
}

QString ORVQueryStringSerializer::queryStringFromParams(const QJsonObject& params) const {
    std::vector<Pair> pairs;
    flatten(QString(), params, pairs);
    QStringList written;
    written.reserve(static_cast<qsizetype>(pairs.size()));
    for (const Pair& pair : pairs) {
        if (pair.second.isNull()) {
            written.append(escaped(pair.first, true));
        } else {
            written.append(escaped(pair.first, true) + QLatin1Char('=') + escaped(describe(pair.second), false));
        }
    }
    return written.join(QLatin1Char('&'));
}

void ORVQueryStringSerializer::addQueryStringToRequest(orv::platform::UrlRequest& request,
                                                       const ORVParameters& parameters) const {
    if (!parameters) {
        return;
    }
    // Working on the encoded form keeps escapes already in the URL, and those just written, from
    // being encoded a second time.
    const QByteArray base = request.url.toEncoded();
    const QByteArray separator = request.url.hasQuery() ? "&" : "?";
    request.url = QUrl::fromEncoded(base + separator + queryStringFromParams(*parameters).toLatin1());
}

QByteArray ORVQueryStringSerializer::serializeRequest(orv::platform::UrlRequest& request,
                                                      const ORVParameters& parameters,
                                                      std::optional<ORVError>& error) const {
    error.reset();
    if (!parameters) {
        return {};
    }
    if (request.method.compare(QLatin1String("GET"), Qt::CaseInsensitive) == 0) {
        addQueryStringToRequest(request, parameters);
        return {};
    }
    if (!request.headers.contains(ContentTypeField)) {
        request.headers.set(ContentTypeField, QStringLiteral("application/x-www-form-urlencoded"));
    }
    return queryStringFromParams(*parameters).toUtf8();
}

QByteArray ORVQueryStringSerializer::serializeRequest(orv::platform::UrlRequest& request, const QImage& image,
                                                      const QUrl& fileUrl, const ORVParameters& parameters,
                                                      std::optional<ORVError>& error) const {
    error.reset();
    QByteArray content;
    QString mimeType;
    QString fileName;
    if (!image.isNull()) {
        QBuffer buffer(&content);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpeg");
        writer.setQuality(75);
        // A failed write may leave partial JPEG bytes; clearing them leads to the no-content error
        // below.
        if (!writer.write(scaleDownImage(image))) {
            content.clear();
        }
        mimeType = QStringLiteral("image/jpeg");
        fileName = QStringLiteral("image.jpg");
    } else if (!fileUrl.isEmpty()) {
        QFile file(fileUrl.isLocalFile() ? fileUrl.toLocalFile() : fileUrl.path());
        if (file.open(QIODevice::ReadOnly)) {
            content = file.readAll();
        }
        fileName = fileUrl.fileName();
        mimeType = ORVContentTypeForPathExtension(QFileInfo(fileName).suffix());
    }
    // An unreadable file, an empty one and a failed encoding all end here, before the request's
    // headers are touched.
    if (content.isEmpty()) {
        error = noContentError();
        return {};
    }

    // Two separate statements fix the order of the draws. With 0x1A and 0xFF the boundary is
    // Boundary+0000001A000000FF.
    const quint32 high = randomSource_();
    const quint32 low = randomSource_();
    const QString boundary = QString::asprintf("Boundary+%08X%08X", high, low);
    // Replaces any Content-Type already set, since the receiver needs this boundary to split the
    // body.
    request.headers.set(ContentTypeField, QStringLiteral("multipart/form-data; boundary=%1").arg(boundary));
    // The leading CRLF also ends the previous part's content, so parts add none of their own.
    const QByteArray delimiter = "\r\n--" + boundary.toLatin1() + "\r\n";

    QByteArray body;
    if (parameters) {
        for (auto it = parameters->constBegin(); it != parameters->constEnd(); ++it) {
            body += delimiter;
            body += "Content-Disposition: form-data; name=\"" + headerSafe(it.key()) + "\"\r\n";
            body += "\r\n";
            body += describe(it.value()).toUtf8();
        }
    }
    body += delimiter;
    body += "Content-Disposition: form-data; name=\"source\"; filename=\"" + headerSafe(fileName) + "\"\r\n";
    body += "Content-Type: " + mimeType.toUtf8() + "\r\n\r\n";
    body += content;
    body += "\r\n--" + boundary.toLatin1() + "--\r\n";
    return body;
}

// Sizes are compared in points, that is pixels divided by the device pixel ratio: 2560x1600 pixels
// at ratio 2 is 1280x800 and comes back unchanged, while 4000x3000 at ratio 1 gets factor 0.32 and
// becomes 1280x960.
QImage ORVQueryStringSerializer::scaleDownImage(const QImage& image) const {
    const qreal ratio = image.devicePixelRatio() > 0 ? image.devicePixelRatio() : 1.0;
    const qreal width = image.width() / ratio;
    const qreal height = image.height() / ratio;
    const qreal longSide = width > height ? width : height;
    if (longSide <= 1280) {
        return image;
    }
    const qreal factor = 1280 / longSide;
    // The floor of 1 keeps a very thin image from rounding to a zero side, as 5000x1 would
    // (0.256).
    const QSize size(std::max(1, qRound(width * factor)), std::max(1, qRound(height * factor)));
    QImage scaled = image.convertToFormat(QImage::Format_ARGB32_Premultiplied)
                        .scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    scaled.setDevicePixelRatio(1.0);
    return scaled;
}
