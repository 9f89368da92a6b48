#pragma once

#include "foundation/ORVApiClient.h"
#include "foundation/ORVAuthenticationDelegate.h"

#include <memory>

//! Receives every new token the authentication delegate supplies (on the thread that called
//! the delegate's handler), before the refused request is sent again.
using ORVTokenCompletionBlock = std::function<void(const QString& token)>;

//! The messaging service's client: a request refused with the service's code "invalid_auth"
//! asks the authentication delegate for a new token and is sent again, at most five times;
//! the sixth refusal reaches the completion. Every public request takes part. Each call is
//! answered exactly once; a call whose client is gone by the time its reply arrives is
//! answered with that reply (no renewal).
class ORVOrvMessagingSdkApiClient : public ORVApiClient {
public:
    using ORVApiClient::requestWithMethod;
    using ORVApiClient::uploadImage;

    ORVOrvMessagingSdkApiClient(const QString& baseURL, std::weak_ptr<ORVAuthenticationDelegate> delegate,
                                ORVTokenCompletionBlock completion);

    ORVApiTask requestWithMethod(const QString& method, const QString& path, const ORVParameters& parameters,
                                 ORVApiClientCompletion completion) override;
    ORVApiTask uploadImage(const QImage& image, const QString& path, const ORVParameters& parameters,
                           ORVApiClientProgress progress, ORVApiClientCompletion completion) override;
    ORVApiTask uploadFile(const QUrl& fileUrl, const QString& path, const ORVParameters& parameters,
                          ORVApiClientProgress progress, ORVApiClientCompletion completion) override;

    //! The renewing forms, with the number of renewals made so far for the call.
    ORVApiTask requestWithMethod(const QString& method, const QString& path, const ORVParameters& parameters,
                                 ORVApiClientCompletion completion, qint32 retryCount);
    ORVApiTask uploadImage(const QImage& image, const QString& path, const ORVParameters& parameters,
                           ORVApiClientProgress progress, ORVApiClientCompletion completion, qint32 retryCount);
    ORVApiTask uploadFile(const QUrl& fileUrl, const QString& path, const ORVParameters& parameters,
                          ORVApiClientProgress progress, ORVApiClientCompletion completion, qint32 retryCount);

    //! Renews (asking the delegate, then running retryBlock with the new token stored) when
    //! there is an error, the body's "error"."code" is "invalid_auth", the delegate answers
    //! and fewer than five renewals were made; otherwise calls the completion.
    void onRequestComplete(const QJsonValue& responseObject, const std::optional<ORVError>& error,
                           const ORVApiTask& task, qint32 retryCount, const ORVApiClientCompletion& completion,
                           std::function<void()> retryBlock);

    std::weak_ptr<ORVAuthenticationDelegate> delegate() const;
    void setDelegate(std::weak_ptr<ORVAuthenticationDelegate> delegate);
    ORVTokenCompletionBlock completionBlock() const;
    void setCompletionBlock(ORVTokenCompletionBlock block);

private:
    mutable std::mutex mutex_;
    std::weak_ptr<ORVAuthenticationDelegate> delegate_;
    ORVTokenCompletionBlock completionBlock_;
};
