/*
 * Builds HTTP requests from a method, a path and parameters, sends them through a session of its
 * own and hands the decoded JSON to a completion. The public request methods all lead to issue(),
 * which builds the request, has the request serializer make the body, and creates and starts the
 * task. Settings and progress handlers live in a Shared block behind one mutex; the task callbacks
 * own it jointly, so they never need the client itself. When a task ends, requestCompleted()
 * checks the status, decodes the body and calls the completion. The helpers at the top produce an
 * ASCII User-Agent.
 */
#include "foundation/ORVApiClient.h"

#include "platform/app/Bundle.h"
#include "platform/app/Device.h"
#include "platform/core/MainQueue.h"

#include <QGuiApplication>
#include <QScreen>

#include <unicode/utrans.h>


#include <atomic>
#include <map>
#include <mutex>
#include <vector>

namespace {

using orv::platform::HttpResponse;
using orv::platform::UrlRequest;
using orv::platform::UrlSessionTaskPtr;

// Gives each session in the process its own name; atomic because clients may be constructed on
// several threads at once.
std::atomic<int> nextSessionNumber{1};

// Latin letters that do not decompose into a base letter and marks.
QString asciiFor(QChar c) {
    switch (c.unicode()) {
    case 0x00DF: return QStringLiteral("ss");
    case 0x00C6: return QStringLiteral("AE");
    case 0x00E6: return QStringLiteral("ae");
    case 0x00D8: return QStringLiteral("O");
    case 0x00F8: return QStringLiteral("o");
    case 0x0152: return QStringLiteral("OE");
    case 0x0153: return QStringLiteral("oe");
    case 0x0110: return QStringLiteral("D");
    case 0x0111: return QStringLiteral("d");
    case 0x0141: return QStringLiteral("L");
    case 0x0142: return QStringLiteral("l");
    case 0x00DE: return QStringLiteral("TH");
    case 0x00FE: return QStringLiteral("th");
    case 0x0131: return QStringLiteral("i");
    // An empty answer makes the caller drop the character. Combining marks end here as well, which
    // is how letters lose their accents.
    default: return {};
    }
}

// Without ICU: letters lose their marks, what has no ASCII form is removed.
QString decomposedToAscii(const QString& text) {
    // Splits an accented letter into its base and marks: "Łódź" becomes "Lodz", with ó and ź split
    // here and Ł taken from the table. Characters outside the basic plane arrive as two
    // surrogates, and both are dropped.
    const QString decomposed = text.normalized(QString::NormalizationForm_KD);
    QString result;
    result.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        if (c.unicode() < 0x80) {
            result.append(c);
        } else {
            result.append(asciiFor(c));
        }
    }
    return result;
}

// The ICU transform; empty when the transform fails.
std::optional<QString> icuTransliterated(const QString& text, const QString& transform) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError;
    UTransliterator* transliterator =
        utrans_openU(reinterpret_cast<const UChar*>(transform.utf16()), static_cast<int32_t>(transform.size()), UTRANS_FORWARD,
             nullptr, 0, &parseError, &status);
    if (U_FAILURE(status) || !transliterator) {
        return std::nullopt;
    }
    std::optional<QString> result;
    // The output length is not known beforehand, so the buffer grows fourfold after each overflow.
    // For 10 characters the tries are 56, 224 and 896 units; the next, 3584, is past the limit of
    // 1664, and the result stays empty.
    for (qsizetype capacity = text.size() * 4 + 16; !result && capacity < text.size() * 64 + 1024; capacity *= 4) {
        std::vector<UChar> buffer(static_cast<size_t>(capacity));
        // The transform works in place and may leave a buffer half changed when it overflows, so
        // each try starts again from the original text, length and limit.
        std::copy(text.utf16(), text.utf16() + text.size(), buffer.begin());
        int32_t length = static_cast<int32_t>(text.size());
        int32_t limit = length;
        status = U_ZERO_ERROR;
        utrans_transUChars(transliterator, buffer.data(), &length, static_cast<int32_t>(capacity), 0, &limit, &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            continue;
        }
        if (U_SUCCESS(status)) {
            result = QString(reinterpret_cast<const QChar*>(buffer.data()), length);
        }
        // Success and failures other than overflow both stop here, since a larger buffer would not
        // change the outcome. The transliterator is then closed on the way out.
        break;
    }
    utrans_close(transliterator);
    return result;
}

QString transliteratedToAscii(const QString& text) {
    // The rules run in order: other scripts to Latin, Latin to ASCII, then removal of what is
    // left. An empty string from ICU still counts as a result; the fallback runs only when the
    // transform itself failed.
    if (std::optional<QString> transliterated =
            icuTransliterated(text, QStringLiteral("Any-Latin; Latin-ASCII; [:^ASCII:] Remove"))) {
        return *transliterated;
    }
    return decomposedToAscii(text);
}

bool isAscii(const QString& text) {
    for (const QChar c : text) {
        if (c.unicode() >= 0x80) {
            return false;
        }
    }
    return true;
}

QString defaultUserAgent() {
    using orv::platform::Bundle;
    QString executable = Bundle::infoString(orv::platform::BundleExecutableKey);
    if (executable.isEmpty()) {
        executable = Bundle::infoString(orv::platform::BundleIdentifierKey);
    }
    // A headless host runs a plain QCoreApplication, which has no screen.
    const bool hasScreens = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
    // The primary screen can be null even in a GUI application, and the scale then falls back to
    // 1.0 as it does without one.
    const QScreen* screen = hasScreens ? QGuiApplication::primaryScreen() : nullptr;
    return ORVApiClient::makeUserAgent(executable, Bundle::infoString(orv::platform::BundleVersionKey),
                                       orv::platform::Device::model(), orv::platform::Device::systemVersion(),
                                       screen ? screen->devicePixelRatio() : 1.0);
}

} // namespace

// State that outlives the client for as long as a task callback still holds it. The mutex guards
// the fields below it. Caller-supplied blocks are copied or moved out and called after the lock is
// released, because the mutex is not recursive and a block that calls back into the client's
// accessors would deadlock.
struct ORVApiClient::Shared {
    mutable std::mutex mutex;
    QUrl baseURL;
    std::shared_ptr<ORVQueryStringSerializer> requestSerializer;
    std::shared_ptr<ORVJSONSerializer> responseSerializer;
    HeadersBlock headersBlock;
    QString userAgent;
    std::map<quint64, ORVApiClientProgress> progressBlocks; // by task identifier

    // Returns a copy, so the handler can run without the lock. It is empty when the task was given
    // no handler or has already completed.
    ORVApiClientProgress progressBlock(quint64 taskIdentifier) const {
        std::lock_guard lock(mutex);
        const auto it = progressBlocks.find(taskIdentifier);
        return it == progressBlocks.end() ? ORVApiClientProgress() : it->second;
    }

    // Runs on the session's thread.
    void requestCompleted(const UrlSessionTaskPtr& task, const QByteArray& data,
                          const std::optional<HttpResponse>& response, std::optional<ORVError> error,
                          const ORVApiClientCompletion& completion) {
        std::shared_ptr<ORVJSONSerializer> decoder;
        ORVApiClientProgress forgotten;
        {
            std::lock_guard lock(mutex);
            const auto it = progressBlocks.find(task->taskIdentifier());
            if (it != progressBlocks.end()) {
                // Destroying the handler destroys what it captured, and such a destructor could
                // call back into the client and need this same mutex.
                forgotten = std::move(it->second); // released outside the lock
                progressBlocks.erase(it);
            }
            decoder = responseSerializer;
        }
        // Lets go of the stored handler before the completion runs. Copies already queued on the
        // main thread keep their own captures.
        forgotten = {};
        // A transport error is kept as it is; the status is checked only without one. A missing
        // response is reported as status 0.
        if (!error && !isValidStatusCode(response)) {
            const int status = response ? response->statusCode : 0;
            error = ORVError(orv::platform::URLErrorDomain, orv::platform::URLErrorBadServerResponse,
                             {{orv::platform::LocalizedDescriptionKey,
                               QStringLiteral("Bad status code : %1 %2")
                                   .arg(status)
                                   .arg(HttpResponse::localizedStringForStatusCode(status))},
                              {ORVErrorStatusCode, static_cast<qint64>(status)}});
        }
        QJsonValue responseObject;
        // Decoding is tried even after a bad status, so that the body of an error reply can reach
        // the completion beside the status error. A decoding error takes the place of any earlier
        // error, and the body is then null.
        if (decoder) {
            std::optional<ORVError> decodeError;
            responseObject = decoder->responseObjectForResponse(response, data, decodeError);
            if (decodeError) {
                error = decodeError;
                responseObject = QJsonValue();
            }
        }
        if (completion) {
            completion(task, error, responseObject);
        }
    }
};

ORVApiClient::ORVApiClient(const QString& baseURL) : shared_(std::make_shared<Shared>()) {
    // A null or invalid base leaves baseURL empty, and requests then need a whole URL as their
    // path.
    if (!baseURL.isNull()) {
        const QUrl url(baseURL);
        if (url.isValid()) {
            shared_->baseURL = url;
        }
    }
    // One object fills both roles at first. The setters replace one role at a time, so changing
    // the request side leaves decoding as it was.
    auto serializer = std::make_shared<ORVJSONSerializer>();
    shared_->requestSerializer = serializer;
    shared_->responseSerializer = serializer;
    shared_->userAgent = defaultUserAgent();
    session_ = std::make_unique<orv::platform::UrlSession>(
        QStringLiteral("ORVApiClient session %1").arg(nextSessionNumber.fetch_add(1)));
}

ORVApiClient::~ORVApiClient() {
    // Cancels what is in flight; those completions run now, against the shared state only.
    session_.reset();
}

ORVApiTask ORVApiClient::GET(const QString& path, const ORVParameters& parameters, ORVApiClientCompletion completion) {
    return requestWithMethod(QStringLiteral("GET"), path, parameters, std::move(completion));
}

ORVApiTask ORVApiClient::uploadImage(const QImage& image, const QString& path, ORVApiClientCompletion completion) {
    return uploadImage(image, path, std::nullopt, {}, std::move(completion));
}

ORVApiTask ORVApiClient::uploadImage(const QImage& image, const QString& path, const ORVParameters& parameters,
                                     ORVApiClientProgress progress, ORVApiClientCompletion completion) {
    // The final true asks for an upload task even when the image is null.
    return issue(QStringLiteral("POST"), path, parameters, image, QUrl(), std::move(progress), std::move(completion),
                 true);
}

ORVApiTask ORVApiClient::uploadFile(const QUrl& fileUrl, const QString& path, const ORVParameters& parameters,
                                    ORVApiClientProgress progress, ORVApiClientCompletion completion) {
    return issue(QStringLiteral("POST"), path, parameters, QImage(), fileUrl, std::move(progress),
                 std::move(completion), true);
}

ORVApiTask ORVApiClient::requestWithMethod(const QString& method, const QString& path, const ORVParameters& parameters,
                                           ORVApiClientCompletion completion) {
    return issue(method, path, parameters, QImage(), QUrl(), {}, std::move(completion), false);
}

ORVApiTask ORVApiClient::requestWithMethod(const QString& method, const QString& path, const ORVParameters& parameters,
                                           const QImage& image, const QUrl& fileUrl,
                                           ORVApiClientCompletion completion) {
    return issue(method, path, parameters, image, fileUrl, {}, std::move(completion), false);
}

ORVApiTask ORVApiClient::issue(const QString& method, const QString& path, const ORVParameters& parameters,
                               const QImage& image, const QUrl& fileUrl, ORVApiClientProgress progress,
                               ORVApiClientCompletion completion, bool upload) {
    UrlRequest request = newRequestWithMethod(method, path);
    // An image or a file URL makes the request an upload even when the caller did not ask for one,
    // as with the longer requestWithMethod().
    const bool isUpload = upload || !image.isNull() || !fileUrl.isEmpty();
    const std::shared_ptr<ORVQueryStringSerializer> serializer = requestSerializer();
    std::optional<ORVError> error;
    QByteArray body;
    // Without a request serializer the body stays empty, and the parameters, image and file are
    // not sent.
    if (serializer) {
        body = isUpload ? serializer->serializeRequest(request, image, fileUrl, parameters, error)
                        : serializer->serializeRequest(request, parameters, error);
    }
    if (error) {
        if (completion) {
            completion(nullptr, error, QJsonValue());
        }
        return nullptr;
    }

    // The callbacks capture this pointer rather than the client, because completions also run
    // while the client is being destroyed.
    std::shared_ptr<Shared> shared = shared_;
    auto finished = [shared, completion = std::move(completion)](const UrlSessionTaskPtr& task, const QByteArray& data,
                                                                  const std::optional<HttpResponse>& response,
                                                                  const std::optional<ORVError>& transportError) {
        shared->requestCompleted(task, data, response, transportError, completion);
    };
    ORVApiTask task;
    if (isUpload) {
        auto sent = [shared](const UrlSessionTaskPtr& uploadTask, qint64 totalBytesSent, qint64 totalBytesExpected) {
            // The handler is looked up by task identifier at each report because it is stored only
            // after the task exists, later than this callback is made. A report after completion
            // finds nothing and is dropped.
            ORVApiClientProgress block = shared->progressBlock(uploadTask->taskIdentifier());
            if (!block) {
                return;
            }
            // Both counts are converted before dividing: 256 of 1024 bytes gives 0.25, where
            // integer division would give 0.
            const double fraction = static_cast<double>(totalBytesSent) / static_cast<double>(totalBytesExpected);
            // Queued, so the session's thread never waits for the main thread.
            orv::platform::MainQueue::async([block = std::move(block), fraction] { block(fraction); });
        };
        task = session_->uploadTask(request, body, std::move(finished), std::move(sent));
    } else {
        // An upload passes its body as a separate argument; a data task carries it inside the
        // request, which is left alone when there is nothing to send.
        if (!body.isEmpty()) {
            request.body = body;
        }
        task = session_->dataTask(request, std::move(finished));
    }
    if (progress) {
        // Entered before the task starts, so that its completion always finds and removes it.
        std::lock_guard lock(shared_->mutex);
        shared_->progressBlocks[task->taskIdentifier()] = std::move(progress);
    }
    task->resume();
    return task;
}

UrlRequest ORVApiClient::newRequestWithMethod(const QString& method, const QString& path) const {
    QUrl base;
    HeadersBlock headers;
    QString agent;
    {
        // The three settings are copied under one lock, so a request never mixes values from
        // before and after a change made between reads.
        std::lock_guard lock(shared_->mutex);
        base = shared_->baseURL;
        headers = shared_->headersBlock;
        agent = shared_->userAgent;
    }
    QUrl url;
    // A whole URL only when the path begins with its scheme, in any case.
    if (path.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
        path.startsWith(QLatin1String("https://"), Qt::CaseInsensitive)) {
        url = QUrl(path);
    } else {
        // One trailing slash is dropped and the path is appended as text, so the path must bring
        // its own slash: a base ending in /api/ with /users gives /api/users, but with users it
        // gives /apiusers.
        QString text = base.toString(QUrl::FullyEncoded);
        if (!text.isEmpty() && text.endsWith(QLatin1Char('/'))) {
            text.chop(1);
        }
        url = QUrl(text + path);
    }
    UrlRequest request(url);
    request.method = method;
    if (headers) {
        // The block is called anew for each request, on the thread that issues it, so its values
        // may change between requests. Fields already in the request win over the block's.
        const ORVApiClientHeaders fields = headers();
        for (auto it = fields.constBegin(); it != fields.constEnd(); ++it) {
            if (!request.headers.contains(it.key())) {
                request.headers.set(it.key(), it.value());
            }
        }
    }
    const QString userAgentField = QStringLiteral("User-Agent");
    // Checked after the block's fields are in, so that the block can supply a User-Agent of its
    // own.
    if (!request.headers.contains(userAgentField)) {
        request.headers.set(userAgentField, agent);
    }
    return request;
}

// A missing response counts as invalid. The range includes both ends, so 204 passes while 304
// becomes an error.
bool ORVApiClient::isValidStatusCode(const std::optional<HttpResponse>& response) {
    return response && response->statusCode >= 200 && response->statusCode <= 299;
}

QUrl ORVApiClient::baseURL() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->baseURL;
}

// Affects requests built from now on; those already issued keep the URL they were given.
void ORVApiClient::setBaseURL(const QUrl& baseURL) {
    std::lock_guard lock(shared_->mutex);
    shared_->baseURL = baseURL;
}

std::shared_ptr<ORVQueryStringSerializer> ORVApiClient::requestSerializer() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->requestSerializer;
}

// issue() reads the serializer once for each request, so a change here does not touch bodies
// already built.
void ORVApiClient::setRequestSerializer(std::shared_ptr<ORVQueryStringSerializer> serializer) {
    std::lock_guard lock(shared_->mutex);
    shared_->requestSerializer = std::move(serializer);
}

std::shared_ptr<ORVJSONSerializer> ORVApiClient::responseSerializer() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->responseSerializer;
}

// The decoder is read when a reply completes, not when its request is issued, so a new one also
// decodes replies to requests already in flight. With null, completions get a null body.
void ORVApiClient::setResponseSerializer(std::shared_ptr<ORVJSONSerializer> serializer) {
    std::lock_guard lock(shared_->mutex);
    shared_->responseSerializer = std::move(serializer);
}

ORVApiClient::HeadersBlock ORVApiClient::headersBlock() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->headersBlock;
}

void ORVApiClient::setHeadersBlock(HeadersBlock block) {
    std::lock_guard lock(shared_->mutex);
    shared_->headersBlock = std::move(block);
}

QString ORVApiClient::userAgent() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->userAgent;
}

// Counts the uploads that were given a progress handler and have not completed yet, since
// requestCompleted() removes each entry.
int ORVApiClient::progressBlockCount() const {
    std::lock_guard lock(shared_->mutex);
    return static_cast<int>(shared_->progressBlocks.size());
}

QString ORVApiClient::makeUserAgent(const QString& executable, const QString& version, const QString& model,
                                    const QString& systemVersion, double scale) {
    // The multi-argument arg() fills all the places in one pass, so a "%1" inside a name or model
    // is not replaced in turn. The scale has two decimals: 2 is written as 2.00.
    const QString text = QStringLiteral("%1/%2 (%3; iOS %4; Scale/%5)")
                             .arg(executable, version, model, systemVersion, QString::number(scale, 'f', 2));
    // Plain ASCII text skips the transform and is returned unchanged; anything else is reduced to
    // ASCII as a whole, after the parts are joined.
    return isAscii(text) ? text : transliteratedToAscii(text);
}
