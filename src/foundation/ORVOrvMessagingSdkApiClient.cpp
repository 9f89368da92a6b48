/*
 * Wraps each send of the base client so that a reply refused for its token can lead to a renewal
 * and a repeat of the same call. A public call enters with a count of zero, the counted form gives
 * the base a wrapped completion, and the wrapper passes the reply to onRequestComplete, which
 * finishes the call or asks the delegate. The delegate's handler stores the new token, then starts
 * the counted form again with the count raised by one. The client has to be owned by a shared_ptr,
 * because replies find it through weak_from_this().
 */
#include "foundation/ORVOrvMessagingSdkApiClient.h"

#include "foundation/ORVErrorIdentifiers.h"
#include "foundation/ORVRemoteResponse.h"

#include <atomic>

namespace {

// Counts 0 to 4 may renew and 5 may not, so one call is sent at most six times.
constexpr qint32 MaximumRenewals = 5;

using Client = ORVOrvMessagingSdkApiClient;

std::shared_ptr<Client> lockClient(const std::weak_ptr<ORVApiClient>& weak) {
    // The cast is unchecked; it holds because the weak pointers passed in come from
    // weak_from_this() of this class.
    return std::static_pointer_cast<Client>(weak.lock());
}

// The base completion of one attempt: hands the reply to the renewal decision, or straight
// to the caller when the client is gone. reissue(client, n + 1) repeats the same call.
ORVApiClientCompletion attempt(std::weak_ptr<ORVApiClient> weak, qint32 retryCount, ORVApiClientCompletion completion,
                               std::function<void(const std::shared_ptr<Client>&, qint32)> reissue) {
    return [weak, retryCount, completion = std::move(completion), reissue = std::move(reissue)](
               const ORVApiTask& task, const std::optional<ORVError>& error, const QJsonValue& body) {
        std::shared_ptr<Client> client = lockClient(weak);
        if (!client) {
            if (completion) {
                completion(task, error, body);
            }
            return;
        }
        // The reply is copied into the retry closure because the client may vanish while the host
        // fetches a token, and the caller then still gets this refusal as its answer.
        client->onRequestComplete(body, error, task, retryCount, completion,
                                  [weak, retryCount, completion, reissue, task, error, body] {
                                      if (std::shared_ptr<Client> again = lockClient(weak)) {
                                          reissue(again, retryCount + 1);
                                      } else if (completion) {
                                          completion(task, error, body); // nothing left to send it again
                                      }
                                  });
    };
}

} // namespace

ORVOrvMessagingSdkApiClient::ORVOrvMessagingSdkApiClient(const QString& baseURL,
                                                         std::weak_ptr<ORVAuthenticationDelegate> delegate,
                                                         ORVTokenCompletionBlock completion)
    : ORVApiClient(baseURL), delegate_(std::move(delegate)), completionBlock_(std::move(completion)) {}

ORVApiTask ORVOrvMessagingSdkApiClient::requestWithMethod(const QString& method, const QString& path,
                                                          const ORVParameters& parameters,
                                                          ORVApiClientCompletion completion) {
    return requestWithMethod(method, path, parameters, std::move(completion), 0);
}

ORVApiTask ORVOrvMessagingSdkApiClient::uploadImage(const QImage& image, const QString& path,
                                                    const ORVParameters& parameters, ORVApiClientProgress progress,
                                                    ORVApiClientCompletion completion) {
    return uploadImage(image, path, parameters, std::move(progress), std::move(completion), 0);
}

ORVApiTask ORVOrvMessagingSdkApiClient::uploadFile(const QUrl& fileUrl, const QString& path,
                                                   const ORVParameters& parameters, ORVApiClientProgress progress,
                                                   ORVApiClientCompletion completion) {
    return uploadFile(fileUrl, path, parameters, std::move(progress), std::move(completion), 0);
}

ORVApiTask ORVOrvMessagingSdkApiClient::requestWithMethod(const QString& method, const QString& path,
                                                          const ORVParameters& parameters,
                                                          ORVApiClientCompletion completion, qint32 retryCount) {
    // Captures by value, as the parameters are references that may end with this call while a
    // resend can come much later. Passing next picks the counted overload; the public one would
    // start again at zero and lift the limit.
    auto reissue = [method, path, parameters, completion](const std::shared_ptr<Client>& client, qint32 next) {
        client->requestWithMethod(method, path, parameters, completion, next);
    };
    // The qualified name is needed: an unqualified call with these four arguments would land in
    // the override above and loop. A repeat's returned task is dropped, so the caller holds the
    // first one, while the completion receives that of the attempt that ended the call.
    return ORVApiClient::requestWithMethod(method, path, parameters,
                                           attempt(weak_from_this(), retryCount, completion, std::move(reissue)));
}

ORVApiTask ORVOrvMessagingSdkApiClient::uploadImage(const QImage& image, const QString& path,
                                                    const ORVParameters& parameters, ORVApiClientProgress progress,
                                                    ORVApiClientCompletion completion, qint32 retryCount) {
    auto reissue = [image, path, parameters, progress, completion](const std::shared_ptr<Client>& client, qint32 next) {
        client->uploadImage(image, path, parameters, progress, completion, next);
    };
    return ORVApiClient::uploadImage(image, path, parameters, progress,
                                     attempt(weak_from_this(), retryCount, completion, std::move(reissue)));
}

ORVApiTask ORVOrvMessagingSdkApiClient::uploadFile(const QUrl& fileUrl, const QString& path,
                                                   const ORVParameters& parameters, ORVApiClientProgress progress,
                                                   ORVApiClientCompletion completion, qint32 retryCount) {
    // Only the URL is kept, so the file has to stay in place until the completion has run.
    auto reissue = [fileUrl, path, parameters, progress, completion](const std::shared_ptr<Client>& client,
                                                                      qint32 next) {
        client->uploadFile(fileUrl, path, parameters, progress, completion, next);
    };
    return ORVApiClient::uploadFile(fileUrl, path, parameters, progress,
                                    attempt(weak_from_this(), retryCount, completion, std::move(reissue)));
}

void ORVOrvMessagingSdkApiClient::onRequestComplete(const QJsonValue& responseObject,
                                                    const std::optional<ORVError>& error, const ORVApiTask& task,
                                                    qint32 retryCount, const ORVApiClientCompletion& completion,
                                                    std::function<void()> retryBlock) {
    const QString code = ORVRemoteResponse::serviceErrorCode(responseObject).value_or(QString());
    std::shared_ptr<ORVAuthenticationDelegate> delegate = this->delegate().lock();
    // The code alone is not enough: a reply without an error goes to the completion even if its
    // body carries invalid_auth.
    if (!error || code != QLatin1String("invalid_auth") || !delegate || retryCount >= MaximumRenewals) {
        if (completion) {
            completion(task, error, responseObject);
        }
        return;
    }

    const ORVError renewal(ORVErrorDomainIdentifier, 401,
                           {{ORVErrorCodeIdentifier, code}, {ORVStatusCodeIdentifier, static_cast<qint64>(401)}});
    // One-shot: a second call by the host neither sends the request again nor answers twice.
    auto used = std::make_shared<std::atomic<bool>>(false);
    std::weak_ptr<ORVApiClient> weak = weak_from_this();
    ORVAuthenticationCompletionBlock handler = [used, weak, retryBlock](const QString& newToken) {
        if (used->exchange(true)) {
            return;
        }
        // Storing comes before the resend so that the repeated request can carry the new token. If
        // the client is gone, the store is skipped and the retry closure answers with the old
        // reply.
        if (std::shared_ptr<Client> client = lockClient(weak)) {
            if (ORVTokenCompletionBlock store = client->completionBlock()) {
                store(newToken);
            }
        }
        if (retryBlock) {
            retryBlock();
        }
    };
    const bool answered = delegate->onInvalidToken(renewal, std::move(handler));
    // A false answer ends the call here, unless the handler already ran inside onInvalidToken. The
    // flag is taken only after a refusal; taking it on a true answer would silence the handler
    // still to come. A delegate that answers true must call the handler, as nothing else here
    // completes the call.
    if (!answered && !used->exchange(true)) {
        if (completion) {
            completion(task, error, responseObject);
        }
    }
}

std::weak_ptr<ORVAuthenticationDelegate> ORVOrvMessagingSdkApiClient::delegate() const {
    std::lock_guard lock(mutex_);
    return delegate_;
}

void ORVOrvMessagingSdkApiClient::setDelegate(std::weak_ptr<ORVAuthenticationDelegate> delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

ORVTokenCompletionBlock ORVOrvMessagingSdkApiClient::completionBlock() const {
    std::lock_guard lock(mutex_);
    // Hands out a copy, so the callback runs outside the lock and may itself call the setters; the
    // mutex is not recursive.
    return completionBlock_;
}

void ORVOrvMessagingSdkApiClient::setCompletionBlock(ORVTokenCompletionBlock block) {
    std::lock_guard lock(mutex_);
    completionBlock_ = std::move(block);
}
