#pragma once

#include "foundation/ORVAPIClientProtocol.h"

#include <QJsonValue>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class ORVRemoteObjectSynchronizer;
class ORVSettings;
class ORVUser;
class ORVUtilitySettings;

//! The decoded reply of a conversation fetch, handed over unchanged (error absent on success).
using ORVConversationSynchronizerCompletion =
    std::function<void(const std::optional<ORVError>& error, const QJsonValue& response)>;

//! Fetches one of the user's conversations or one page of their conversation list. Made per
//! use; holds nothing between calls. Completions run on the REST client's thread, or at once on
//! the caller's thread when the user or the conversation has no identifier (nothing is sent).
class ORVConversationSynchronizer {
public:
    ORVConversationSynchronizer(std::shared_ptr<ORVUser> user,
                                std::shared_ptr<ORVRemoteObjectSynchronizer> synchronizer,
                                std::shared_ptr<ORVSettings> settings,
                                std::shared_ptr<ORVUtilitySettings> utilitySettings);

    void getConversationById(const QString& conversationId, ORVConversationSynchronizerCompletion completion);
    void getConversationListWithOffset(quint64 offset, ORVConversationSynchronizerCompletion completion);
    void getConversationListWithCompletionHandler(ORVConversationSynchronizerCompletion completion);

    std::shared_ptr<ORVUtilitySettings> utilitySettings() const { return utilitySettings_; }
    void setUtilitySettings(std::shared_ptr<ORVUtilitySettings> settings) {
        utilitySettings_ = std::move(settings);
    }

private:
    void get(const QString& path, const QString& what, const ORVParameters& parameters,
             ORVConversationSynchronizerCompletion completion);

    const std::shared_ptr<ORVUser> user_;
    const std::shared_ptr<ORVRemoteObjectSynchronizer> synchronizer_;
    const std::shared_ptr<ORVSettings> settings_;
    std::shared_ptr<ORVUtilitySettings> utilitySettings_;
};
