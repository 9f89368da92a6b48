#pragma once

#include "foundation/ORVAPIClientProtocol.h"
#include "foundation/ORVJSONSerializer.h"

#include <memory>

//! The user-information key of the HTTP status in a -1011 error; its value is its own name.
inline const QString ORVErrorStatusCode = QStringLiteral("ORVErrorStatusCode");

//! The library's REST client for one service over one URL session (its own worker thread).
//! Paths are joined to the base URL; the headers callback's fields, then the User-Agent, then
//! the serializer's Content-Type go on every request. Statuses outside 200-299 become -1011
//! ("Bad status code : %ld %@", ORVErrorStatusCode) with the decoded body; a non-empty reply
//! that is not JSON becomes -1016 without a body, whatever the status.
//! Create with std::make_shared (subclasses hold the client weakly in their completions).
//! Destruction cancels the requests in flight: each completes with -999.
class ORVApiClient : public ORVAPIClientProtocol, public std::enable_shared_from_this<ORVApiClient> {
public:
    using HeadersBlock = std::function<ORVApiClientHeaders()>;

    //! A client for the base (none for a null or unparsable string).
    explicit ORVApiClient(const QString& baseURL = QString());
    ~ORVApiClient() override;
    ORVApiClient(const ORVApiClient&) = delete;
    ORVApiClient& operator=(const ORVApiClient&) = delete;

    ORVApiTask GET(const QString& path, const ORVParameters& parameters, ORVApiClientCompletion completion) override;
    ORVApiTask uploadImage(const QImage& image, const QString& path, ORVApiClientCompletion completion) override;
    ORVApiTask uploadImage(const QImage& image, const QString& path, const ORVParameters& parameters,
                           ORVApiClientProgress progress, ORVApiClientCompletion completion) override;
    ORVApiTask uploadFile(const QUrl& fileUrl, const QString& path, const ORVParameters& parameters,
                          ORVApiClientProgress progress, ORVApiClientCompletion completion) override;
    ORVApiTask requestWithMethod(const QString& method, const QString& path, const ORVParameters& parameters,
                                 ORVApiClientCompletion completion) override;
    //! Builds, issues and returns the task; a body that cannot be built calls the completion
    //! at once with the error and returns null.
    ORVApiTask requestWithMethod(const QString& method, const QString& path, const ORVParameters& parameters,
                                 const QImage& image, const QUrl& fileUrl, ORVApiClientCompletion completion);

    QUrl baseURL() const override;
    void setBaseURL(const QUrl& baseURL) override;

    //! A request for the method and path (or whole URL) with the headers and User-Agent.
    orv::platform::UrlRequest newRequestWithMethod(const QString& method, const QString& path) const;

    //! Whether there is a response and its status lies in 200-299.
    static bool isValidStatusCode(const std::optional<orv::platform::HttpResponse>& response);

    std::shared_ptr<ORVQueryStringSerializer> requestSerializer() const;
    void setRequestSerializer(std::shared_ptr<ORVQueryStringSerializer> serializer);
    std::shared_ptr<ORVJSONSerializer> responseSerializer() const;
    void setResponseSerializer(std::shared_ptr<ORVJSONSerializer> serializer);

    //! Asked afresh for every request; its fields are set where the request has none yet.
    HeadersBlock headersBlock() const;
    void setHeadersBlock(HeadersBlock block);

    //! "%@/%@ (%@; iOS %@; Scale/%0.2f)" from the host bundle and the device, in ASCII.
    QString userAgent() const;

    //! The User-Agent text from its parts, transliterated to ASCII when it is not.
    static QString makeUserAgent(const QString& executable, const QString& version, const QString& model,
                                 const QString& systemVersion, double scale);

    //! How many upload-progress callbacks are registered (those of running uploads).
    int progressBlockCount() const;

protected:
    //! The common issuing step; an upload (always multipart) also when neither image nor file
    //! is given. The progress callback is registered before the task starts.
    ORVApiTask issue(const QString& method, const QString& path, const ORVParameters& parameters, const QImage& image,
                     const QUrl& fileUrl, ORVApiClientProgress progress, ORVApiClientCompletion completion,
                     bool upload);

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
    std::unique_ptr<orv::platform::UrlSession> session_;
};
