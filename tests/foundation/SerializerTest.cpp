/*
 * Pins down how the two serializers turn parameters, files and images into requests, and how the
 * JSON one reads replies. GET puts the parameters into the URL, other methods return a body and
 * set its content type, and uploads become multipart bodies. Nothing is sent: each test builds a
 * request, passes it in to be changed, and compares the URL, headers and bytes. Multipart
 * boundaries come from a random source, which the tests replace where they compare exact bytes.
 */
#include "foundation/ORVJSONSerializer.h"
#include "foundation/ORVQueryStringSerializer.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

using orv::platform::HttpResponse;
using orv::platform::UrlRequest;

namespace {

// Text that does not parse gives an empty object without any message, so a typo in a case shows up
// only as a wrong result.
QJsonObject object(const char* json) {
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

// The URL is only rewritten and read back; no connection is made to it.
UrlRequest request(const QString& method, const char* url = "http://127.0.0.1:1/p") {
    UrlRequest r(QUrl(QString::fromLatin1(url)));
    r.method = method;
    return r;
}

// Two fixed random numbers, so the boundary is Boundary+DEADBEEF0000002A.
void fixBoundary(ORVQueryStringSerializer& serializer) {
    // The counter is shared, so copies of the function go on from the same position. It alternates
    // between the two numbers, which gives each boundary built from a pair the same text.
    auto calls = std::make_shared<int>(0);
    serializer.setRandomSource([calls]() -> quint32 { return (*calls)++ % 2 == 0 ? 0xDEADBEEFu : 0x2Au; });
}

// Writes the bytes to the file, returning its path.
QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
    const QString path = dir.filePath(name);
    QFile file(path);
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that has one to return.
    EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << qPrintable(file.errorString());
    // The file is flushed and closed when it goes out of scope, so its content is complete before
    // the caller uses the path.
    file.write(bytes);
    return path;
}

} // namespace

TEST(QueryStringSerializer, FlattensSortsAndEscapesLikeTheServiceExpects) {
    struct Case {
        const char* params;
        const char* query;
    };
    // Nested keys grow step by step: {"a":{"b":[{"c":1}]}} becomes a, a[b], a[b][] and then
    // a[b][][c]=1. Array items keep their order, while keys sort by character code, so "B" (0x42)
    // comes before "_" (0x5F) and "a" (0x61). Brackets stay as they are in keys but are escaped in
    // values, a null gives the key without an equals sign, booleans become 1 and 0, and large
    // integers are written out without an exponent.
    const Case cases[] = {
        {R"({"b":"x y","a":["1","2"]})", "a[]=1&a[]=2&b=x%20y"},
        {R"({"card":{"number":1,"cvc":2}})", "card[cvc]=2&card[number]=1"},
        {R"({"card[number]":"4242"})", "card[number]=4242"},
        {R"({"k":null})", "k"},
        {R"({"t":true,"f":false,"d":1.5,"n":-3,"big":12345678901234})",
         "big=12345678901234&d=1.5&f=0&n=-3&t=1"},
        {R"({"é":"ü&=+/?#"})", "%C3%A9=%C3%BC%26%3D%2B%2F%3F%23"},
        {R"({"x":"a-b.c_d~e","y":"[1]"})", "x=a-b.c_d~e&y=%5B1%5D"},
        {R"({"a":{"b":[{"c":1},{"c":null}]}})", "a[b][][c]=1&a[b][][c]"},
        {R"({"B":"1","a":"2","_":"3"})", "B=1&_=3&a=2"},
        {"{}", ""},
    };
    ORVQueryStringSerializer serializer;
    for (const Case& c : cases) {
        EXPECT_EQ(serializer.queryStringFromParams(object(c.params)), QString::fromUtf8(c.query)) << c.params;
    }
}

TEST(QueryStringSerializer, GetAppendsTheQueryAndOtherMethodsWriteTheirBody) {
    ORVJSONSerializer json;
    ORVQueryStringSerializer form;
    std::optional<ORVError> error;

    // The query already in the URL is kept and the new pair is joined to it with "&". GET has no
    // body, hence the null result.
    UrlRequest withQuery = request(QStringLiteral("GET"), "http://127.0.0.1:1/p?a=1");
    EXPECT_TRUE(json.serializeRequest(withQuery, object(R"({"b":2})"), error).isNull());
    EXPECT_EQ(withQuery.url.toEncoded(), QByteArray("http://127.0.0.1:1/p?a=1&b=2"));

    // Without parameters the URL must come back unchanged, with no "&" left at its end.
    UrlRequest untouched = request(QStringLiteral("GET"), "http://127.0.0.1:1/p?a=1");
    json.serializeRequest(untouched, std::nullopt, error);
    EXPECT_EQ(untouched.url.toEncoded(), QByteArray("http://127.0.0.1:1/p?a=1"));

    UrlRequest formPost = request(QStringLiteral("POST"));
    // The form body is flattened like a query, and a space becomes %20, not a plus sign.
    EXPECT_EQ(form.serializeRequest(formPost, object(R"({"card":{"cvc":"1 2"}})"), error), QByteArray("card[cvc]=1%202"));
    // Looked up in lower case on purpose: header names do not depend on case.
    EXPECT_EQ(formPost.headers.value(QStringLiteral("content-type")), QStringLiteral("application/x-www-form-urlencoded"));

    UrlRequest jsonPost = request(QStringLiteral("POST"));
    // QJsonObject keeps its keys sorted, so "a" is written before "b" although the input has them
    // the other way round.
    EXPECT_EQ(json.serializeRequest(jsonPost, object(R"({"b":[1,true],"a":"x"})"), error),
              QByteArray(R"({"a":"x","b":[1,true]})"));
    EXPECT_EQ(jsonPost.headers.value(QStringLiteral("Content-Type")), QStringLiteral("application/json; charset=utf-8"));

    UrlRequest keeps = request(QStringLiteral("PUT"));
    // A content type set by the caller wins over the serializer's own.
    keeps.headers.set(QStringLiteral("Content-Type"), QStringLiteral("application/vnd.custom"));
    json.serializeRequest(keeps, object(R"({"a":1})"), error);
    EXPECT_EQ(keeps.headers.value(QStringLiteral("Content-Type")), QStringLiteral("application/vnd.custom"));

    UrlRequest empty = request(QStringLiteral("POST"));
    // No parameters means no body, and then no content type may be claimed either.
    EXPECT_TRUE(json.serializeRequest(empty, std::nullopt, error).isNull());
    EXPECT_FALSE(empty.headers.contains(QStringLiteral("Content-Type")));
    EXPECT_FALSE(error);
}

TEST(QueryStringSerializer, MultipartBodyIsByteExact) {
    QTemporaryDir dir;
    const QString path = writeFile(dir, QStringLiteral("notes.txt"), "hello");

    ORVJSONSerializer serializer;
    fixBoundary(serializer);
    UrlRequest upload = request(QStringLiteral("POST"));
    std::optional<ORVError> error;
    // With a null image the file is the content. It goes last, in the part named "source", after
    // the parameters in key order.
    const QByteArray body = serializer.serializeRequest(upload, QImage(), QUrl::fromLocalFile(path),
                                                        object(R"({"author":{"role":"appUser"},"n":7,"t":"hi"})"), error);
    ASSERT_FALSE(error);
    // Each 32-bit number takes eight hex digits with leading zeros, so 0x2A appears as 0000002A
    // and the boundary has a fixed length.
    EXPECT_EQ(upload.headers.value(QStringLiteral("Content-Type")),
              QStringLiteral("multipart/form-data; boundary=Boundary+DEADBEEF0000002A"));
    // Each delimiter brings its own line break in front, so the body starts with one and "hello"
    // gains no byte of its own. A nested object is written as compact JSON in a single part
    // instead of being flattened as in a query. The last delimiter ends with two more dashes.
    const QByteArray expected = "\r\n--Boundary+DEADBEEF0000002A\r\n"
                                "Content-Disposition: form-data; name=\"author\"\r\n"
                                "\r\n"
                                "{\"role\":\"appUser\"}"
                                "\r\n--Boundary+DEADBEEF0000002A\r\n"
                                "Content-Disposition: form-data; name=\"n\"\r\n"
                                "\r\n"
                                "7"
                                "\r\n--Boundary+DEADBEEF0000002A\r\n"
                                "Content-Disposition: form-data; name=\"t\"\r\n"
                                "\r\n"
                                "hi"
                                "\r\n--Boundary+DEADBEEF0000002A\r\n"
                                "Content-Disposition: form-data; name=\"source\"; filename=\"notes.txt\"\r\n"
                                "Content-Type: text/plain\r\n"
                                "\r\n"
                                "hello"
                                "\r\n--Boundary+DEADBEEF0000002A--\r\n";
    EXPECT_EQ(body, expected);
}

TEST(QueryStringSerializer, MultipartNamesCannotInjectHeadersOrParts) {
    QTemporaryDir dir;
    // The file system has to accept quotes and line breaks in a name; where it does not, the check
    // in writeFile fails. The name still ends in .pdf, which is what the expected content type
    // follows.
    const QString path = writeFile(dir, QStringLiteral("a\"b\r\nContent-Type: text-html\r\n.pdf"), "%PDF");

    ORVQueryStringSerializer serializer;
    fixBoundary(serializer);
    UrlRequest upload = request(QStringLiteral("POST"));
    std::optional<ORVError> error;
    const QByteArray body = serializer.serializeRequest(upload, QImage(), QUrl::fromLocalFile(path),
                                                        object(R"({"k\"\r\nX: y":"v"})"), error);
    ASSERT_FALSE(error);
    // A quote becomes %22, a carriage return %0D and a line feed %0A. Colons and spaces stay,
    // since without a line break they cannot begin a new header.
    EXPECT_TRUE(body.contains("name=\"k%22%0D%0AX: y\"\r\n"));
    EXPECT_TRUE(body.contains("filename=\"a%22b%0D%0AContent-Type: text-html%0D%0A.pdf\"\r\nContent-Type: application/pdf\r\n"));
    // Only the real header of the file part may match. The one in the file name no longer follows
    // a line break, and the parameter part has no content type.
    EXPECT_EQ(body.count("\r\nContent-Type: "), 1);
}

TEST(QueryStringSerializer, UploadWithoutContentFailsWithCannotDecodeRawData) {
    QTemporaryDir dir;
    const QString emptyPath = writeFile(dir, QStringLiteral("empty.pdf"), QByteArray());

    struct Case {
        const char* name;
        QImage image;
        QUrl file;
    };
    // An empty file and a missing one count as no content, just like passing neither image nor
    // file.
    const Case cases[] = {
        {"nothing", QImage(), QUrl()},
        {"empty file", QImage(), QUrl::fromLocalFile(emptyPath)},
        {"missing file", QImage(), QUrl::fromLocalFile(dir.filePath(QStringLiteral("gone.pdf")))},
    };
    ORVJSONSerializer serializer;
    for (const Case& c : cases) {
        UrlRequest upload = request(QStringLiteral("POST"));
        std::optional<ORVError> error;
        EXPECT_TRUE(serializer.serializeRequest(upload, c.image, c.file, std::nullopt, error).isNull()) << c.name;
        ASSERT_TRUE(error) << c.name;
        EXPECT_EQ(error->domain, orv::platform::URLErrorDomain);
        EXPECT_EQ(error->code, -1015);
        EXPECT_TRUE(error->userInfo.isEmpty());
        // A failed call must not leave a multipart header on a request that has no body.
        EXPECT_FALSE(upload.headers.contains(QStringLiteral("Content-Type"))) << c.name;
    }
}

TEST(QueryStringSerializer, ImagesAreScaledToTheLongSideInPointsAndSentAsJpeg) {
    ORVQueryStringSerializer serializer;
    // The long side is limited to 1280: 2560 by 1600 is halved to 1280 by 800, and 1000 by 3200 is
    // multiplied by 0.4 to give 400 by 1280.
    QImage wide(2560, 1600, QImage::Format_RGB32);
    wide.fill(Qt::red);
    EXPECT_EQ(serializer.scaleDownImage(wide).size(), QSize(1280, 800));
    QImage tall(1000, 3200, QImage::Format_RGB32);
    tall.fill(Qt::blue);
    EXPECT_EQ(serializer.scaleDownImage(tall).size(), QSize(400, 1280));
    // Exactly at the limit, so it keeps its size. The pixels are left unset because only the size
    // is read.
    QImage square(1280, 1280, QImage::Format_RGB32);
    EXPECT_EQ(serializer.scaleDownImage(square).size(), QSize(1280, 1280));
    QImage retina(2560, 1600, QImage::Format_RGB32);
    retina.setDevicePixelRatio(2.0); // 1280 by 800 points
    // The limit counts points, not pixels: 2560 pixels at a ratio of 2 are 1280 points, so nothing
    // is scaled.
    EXPECT_EQ(serializer.scaleDownImage(retina).size(), QSize(2560, 1600));

    fixBoundary(serializer);
    UrlRequest upload = request(QStringLiteral("POST"));
    std::optional<ORVError> error;
    // The full-size image goes in here, so the smaller JPEG read back below shows that building
    // the request does the scaling itself.
    const QByteArray body = serializer.serializeRequest(upload, wide, QUrl(), std::nullopt, error);
    ASSERT_FALSE(error);
    const QByteArray head = "Content-Disposition: form-data; name=\"source\"; filename=\"image.jpg\"\r\n"
                            "Content-Type: image/jpeg\r\n\r\n";
    const qsizetype start = body.indexOf(head);
    ASSERT_GE(start, 0);
    // The image is the only part. Cutting off all up to the end of its headers, and then the
    // closing delimiter, leaves just the JPEG bytes.
    QByteArray jpeg = body.mid(start + head.size());
    jpeg.chop(QByteArray("\r\n--Boundary+DEADBEEF0000002A--\r\n").size());
    QBuffer buffer(&jpeg);
    QImageReader reader(&buffer, "jpeg");
    EXPECT_EQ(reader.size(), QSize(1280, 800));
}

TEST(JSONSerializer, DecodesRepliesByContentTypeAndBody) {
    struct Case {
        const char* mime;
        QByteArray body;
        QJsonValue::Type type; // of the decoded object; Null for none
        qint64 errorCode;      // 0 for none
    };
    // An empty body is accepted whatever its type, but content of a type other than JSON, or of
    // none, gives -1016. A body of spaces, or one that is not valid UTF-8, decodes to nothing
    // without an error, and a byte order mark is skipped. Text that is cut short gives 3840, as
    // does a bare value such as true, because the top level has to be an object or an array.
    const Case cases[] = {
        {"text/html", "", QJsonValue::Null, 0},
        {"text/html", "<html></html>", QJsonValue::Null, -1016},
        {"", "{}", QJsonValue::Null, -1016},
        {"application/json", " ", QJsonValue::Null, 0},
        {"application/json", "\xff\xfe{}", QJsonValue::Null, 0},
        {"application/json", "\xEF\xBB\xBF ", QJsonValue::Null, 0},
        {"application/json", "\xEF\xBB\xBF{\"a\":1}", QJsonValue::Object, 0},
        {"application/json", "true", QJsonValue::Null, 3840},
        {"application/json", "{\"a\":", QJsonValue::Null, 3840},
        {"application/json", R"({"a":1})", QJsonValue::Object, 0},
        {"text/json", "[1,2]", QJsonValue::Array, 0},
    };
    ORVJSONSerializer serializer;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mime) + " " + c.body.toStdString());
        HttpResponse response;
        response.statusCode = 200;
        response.mimeType = QString::fromLatin1(c.mime);
        // New for each case, so an error from one cannot pass for the result of the next.
        std::optional<ORVError> error;
        const QJsonValue decoded = serializer.responseObjectForResponse(response, c.body, error);
        EXPECT_EQ(decoded.type(), c.type);
        EXPECT_EQ(error ? error->code : 0, c.errorCode);
    }
    std::optional<ORVError> error;
    // No HTTP response and no bytes is not an error in itself; the result is simply null.
    EXPECT_TRUE(serializer.responseObjectForResponse(std::nullopt, QByteArray(), error).isNull());
    EXPECT_FALSE(error);
}
