/*
 * Puts the timing and content of each reply in the hands of the test. The client and the
 * synchronizer record calls in the order they arrive; a test watches callCount() and then answers
 * a call by its index. Recorded calls and the profile's fields are guarded by mutexes, so code on
 * other threads may use them while the test looks on. Completions run with the mutex released,
 * because one that starts another request would otherwise lock the same mutex again.
 */
#pragma once

// Fakes shared by the remote-operation tests: a remote object, a REST client whose replies the
// test gives by hand, and a synchronizer that keeps the completions it is handed.

#include "foundation/ORVAPIClientProtocol.h"
#include "foundation/ORVRemoteObject.h"
#include "foundation/ORVRemoteObjectSynchronizerProtocol.h"
#include "foundation/ORVRemoteResponse.h"

#include <QThread>

#include <atomic>
#include <mutex>
#include <vector>

namespace orv::test {

class RemoteProfile : public ORVRemoteObject {
public:
    QString remotePath() const override {
        std::lock_guard lock(mutex_);
        return path_;
    }
    QJsonObject serialize() const override {
        std::lock_guard lock(mutex_);
        return QJsonObject{{QStringLiteral("name"), name_}};
    }
    // A missing or non-string name leaves the name empty, so a reply without one overwrites what
    // was set before.
    void deserialize(const QJsonObject& json) override {
        std::lock_guard lock(mutex_);
        name_ = json.value(QStringLiteral("name")).toString();
        // Kept so that a test can check on which thread a reply was applied.
        deserializeThread_ = QThread::currentThread();
    }
    std::optional<QString> fetchMethod() const override {
        std::lock_guard lock(mutex_);
        return fetchMethod_;
    }
    std::optional<QString> synchronizeMethod() const override {
        std::lock_guard lock(mutex_);
        return synchronizeMethod_;
    }

    QString name() const {
        std::lock_guard lock(mutex_);
        return name_;
    }
    void setName(const QString& name) {
        std::lock_guard lock(mutex_);
        name_ = name;
    }
    void setPath(const QString& path) {
        std::lock_guard lock(mutex_);
        path_ = path;
    }
    void setSynchronizeMethod(std::optional<QString> method) {
        std::lock_guard lock(mutex_);
        synchronizeMethod_ = std::move(method);
    }
    // Null until deserialize() has run; meant for comparing with a known thread.
    QThread* deserializeThread() const {
        std::lock_guard lock(mutex_);
        return deserializeThread_;
    }

private:
    // Mutable because the const getters lock it too.
    mutable std::mutex mutex_;
    QString path_ = QStringLiteral("/v2/profile");
    QString name_;
    // An empty optional means that the profile names no method of its own. This one has no setter
    // and stays empty; the one below can be changed by a test.
    std::optional<QString> fetchMethod_;
    std::optional<QString> synchronizeMethod_;
    QThread* deserializeThread_ = nullptr;
};

//! Records each request; the test answers it through its completion.
class ManualApiClient : public ORVAPIClientProtocol {
public:
    struct Call {
        QString method;
        QString path;
        ORVParameters parameters;
        ORVApiClientCompletion completion;
    };

    //! Answer every request at once, inside the call (as a body that cannot be built is).
    std::optional<ORVError> answerAtOnceWith;

    // Passes through requestWithMethod(), so GET requests share the same list and also obey
    // answerAtOnceWith.
    ORVApiTask GET(const QString& path, const ORVParameters& parameters, ORVApiClientCompletion completion) override {
        return requestWithMethod(QStringLiteral("GET"), path, parameters, std::move(completion));
    }
    // The upload calls are neither recorded nor answered: their completion is dropped, so a test
    // must not wait for one.
    ORVApiTask uploadImage(const QImage&, const QString&, ORVApiClientCompletion) override { return nullptr; }
    ORVApiTask uploadImage(const QImage&, const QString&, const ORVParameters&, ORVApiClientProgress,
                           ORVApiClientCompletion) override {
        return nullptr;
    }
    ORVApiTask uploadFile(const QUrl&, const QString&, const ORVParameters&, ORVApiClientProgress,
                          ORVApiClientCompletion) override {
        return nullptr;
    }
    ORVApiTask requestWithMethod(const QString& method, const QString& path, const ORVParameters& parameters,
                                 ORVApiClientCompletion completion) override {
        // The completion runs before the call returns, and nothing is recorded, so callCount()
        // does not rise. This field is read without the lock and has to be set before requests
        // start.
        if (answerAtOnceWith) {
            completion(nullptr, answerAtOnceWith, QJsonValue());
            return nullptr;
        }
        std::lock_guard lock(mutex_);
        calls_.push_back({method, path, parameters, std::move(completion)});
        return nullptr;
    }
    QUrl baseURL() const override { return {}; }
    void setBaseURL(const QUrl&) override {}

    int callCount() const {
        std::lock_guard lock(mutex_);
        return static_cast<int>(calls_.size());
    }
    // Returns a copy, so the caller holds no reference into a vector that may still grow. An index
    // that has not been recorded yet makes at() throw.
    Call call(int index) const {
        std::lock_guard lock(mutex_);
        return calls_.at(static_cast<size_t>(index));
    }
    // The recorded call keeps its completion, so the same request can be answered again, for
    // instance to imitate a repeated reply.
    void answer(int index, const std::optional<ORVError>& error, const QJsonValue& body) const {
        call(index).completion(nullptr, error, body);
    }

private:
    mutable std::mutex mutex_;
    std::vector<Call> calls_;
};

//! Keeps the completions of fetches and synchronises for the test to answer or drop.
class ManualSynchronizer : public ORVRemoteObjectSynchronizerProtocol {
public:
    // Only the kind of call and its completion are kept. The remote object is not, so this fake
    // never prolongs its life.
    struct Call {
        bool fetch;
        ORVRemoteResponseCallback completion;
    };

    void fetch(const std::shared_ptr<ORVRemoteObject>&, ORVRemoteResponseCallback completion) override {
        std::lock_guard lock(mutex_);
        calls_.push_back({true, std::move(completion)});
    }
    void synchronize(const std::shared_ptr<ORVRemoteObject>&, ORVRemoteResponseCallback completion) override {
        std::lock_guard lock(mutex_);
        calls_.push_back({false, std::move(completion)});
    }
    std::shared_ptr<ORVAPIClientProtocol> apiClient() const override { return nullptr; }

    int callCount() const {
        std::lock_guard lock(mutex_);
        return static_cast<int>(calls_.size());
    }
    bool isFetch(int index) const {
        std::lock_guard lock(mutex_);
        return calls_.at(static_cast<size_t>(index)).fetch;
    }
    //! Answers the call (once) and forgets its completion.
    void answer(int index, const std::shared_ptr<ORVRemoteResponse>& response) {
        ORVRemoteResponseCallback completion;
        {
            std::lock_guard lock(mutex_);
            // Moved out and not copied, so whatever the completion holds is released once answer()
            // returns. The entry stays in the list and later indexes do not shift.
            completion = std::move(calls_.at(static_cast<size_t>(index)).completion);
        }
        // Runs after the lock is released; the completion may call fetch() or synchronize(), which
        // need the same mutex.
        completion(response);
    }
    //! Releases every completion unanswered, as a destroyed queue does.
    void dropAll() {
        // Declared outside the locked block, so the completions are destroyed after the mutex is
        // released. Destroying what they hold may run code that calls back into this object.
        std::vector<Call> calls;
        {
            std::lock_guard lock(mutex_);
            for (auto& call : calls_) {
                calls.push_back(std::move(call));
                // A moved-from completion has no guaranteed state, so it is emptied explicitly.
                // The entries remain, which keeps callCount() and isFetch() valid afterwards.
                call.completion = nullptr;
            }
        }
    }

private:
    mutable std::mutex mutex_;
    std::vector<Call> calls_;
};

} // namespace orv::test
