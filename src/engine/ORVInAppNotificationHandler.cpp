#include "engine/ORVInAppNotificationHandler.h"

#include "engine/OrvMessagingSdk.h"
#include "foundation/ORVSettings.h"
#include "model/ORVConversation.h"
#include "model/ORVMessage.h"
#include "model/ORVMessageAction.h"
#include "platform/app/Application.h"
#include "platform/app/UserNotificationCenter.h"
#include "platform/core/Log.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QUuid>

using namespace orv::platform;

namespace {

constexpr qsizetype HistoryLength = 5;

QVariantMap historyEntry(const std::shared_ptr<ORVMessage>& message) {
    return {{QStringLiteral("text"), message->text().isNull() ? QStringLiteral("") : message->text()},
            {QStringLiteral("role"), message->role()},
            {QStringLiteral("avatarUrl"), message->avatarUrl().isNull() ? QStringLiteral("") : message->avatarUrl()}};
}

} // namespace

ORVInAppNotificationHandler::ORVInAppNotificationHandler(std::shared_ptr<ORVSettings> settings,
                                                         std::shared_ptr<UserNotificationCenter> userNotificationCenter,
                                                         ConversationPtr conversation)
    : settings_(std::move(settings)), center_(std::move(userNotificationCenter)),
      conversation_(std::move(conversation)) {}

std::shared_ptr<ORVInAppNotificationHandler>
ORVInAppNotificationHandler::initWithSettings(std::shared_ptr<ORVSettings> settings,
                                              std::shared_ptr<UserNotificationCenter> userNotificationCenter,
                                              ConversationPtr conversation) {
    return std::make_shared<ORVInAppNotificationHandler>(std::move(settings), std::move(userNotificationCenter),
                                                         std::move(conversation));
}

bool ORVInAppNotificationHandler::shouldShowInAppNotification(const MessagePtr&,
                                                              const ConversationPtr& conversation) const {
    if (OrvMessagingSdk::shouldSuppressInAppNotifs()) {
        return false;
    }
    if (Application::shared().applicationState() == ApplicationStateBackground) {
        return false;
    }
    if (OrvMessagingSdk::wasLaunchedFromPushNotification()) {
        return false;
    }
    if (OrvMessagingSdk::isConversationShown() && conversation && conversation_) {
        const QString given = conversation->conversationId();
        if (!given.isNull() && given == conversation_->conversationId()) {
            return false;
        }
    }
    return true;
}

void ORVInAppNotificationHandler::showInAppNotification(const MessagePtr& message, const ConversationPtr& conversation) {
    if (!message) {
        return;
    }
    if (!center_ || !center_->delegate()) {
        showOrvMessagingSdkNotification(message, conversation);
        return;
    }
    const std::weak_ptr<ORVInAppNotificationHandler> weakSelf = weak_from_this();
    center_->getNotificationSettings([weakSelf, message, conversation](const UserNotificationSettings& settings) {
        const auto self = weakSelf.lock();
        if (!self) {
            return;
        }
        if (settings.authorizationStatus == UserNotificationAuthorizationStatusAuthorized &&
            settings.alertSetting == UserNotificationSettingEnabled) {
            self->showLocalNotification(message, conversation);
        } else {
            self->showOrvMessagingSdkNotification(message, conversation);
        }
    });
}

void ORVInAppNotificationHandler::showLocalNotification(const MessagePtr& message, const ConversationPtr& conversation) {
    const QString conversationId = conversation ? conversation->conversationId() : QString();
    UserNotificationContent content;
    content.body = notificationContentBodyStringForMessage(message);
    content.categoryIdentifier = ORVUserNotificationReplyCategoryIdentifier;
    content.threadIdentifier = conversationId;
    content.defaultSound = true;

    QVariantList history;
    if (conversation) {
        const auto messages = conversation->messages();
        qsizetype index = -1;
        for (qsizetype i = 0; i < messages.size(); ++i) {
            if (messages.at(i) == message || messages.at(i)->isEqual(*message)) {
                index = i;
                break;
            }
        }
        for (qsizetype i = std::max<qsizetype>(0, index - HistoryLength); i < index; ++i) {
            history.append(historyEntry(messages.at(i)));
        }
    }
    content.userInfo = {
        {ORVPushNotificationIdentifier, true},
        {QStringLiteral("avatarUrl"), message->avatarUrl().isNull() ? QStringLiteral("") : message->avatarUrl()},
        {QStringLiteral("history"), history},
        {QStringLiteral("message"), message->serialize().value(QStringLiteral("message")).toObject().toVariantMap()},
        {QStringLiteral("conversationId"), conversationId},
    };

    UserNotificationRequest request;
    // A message without an identifier still needs a request of its own.
    request.identifier = message->messageId().isEmpty() ? QUuid::createUuid().toString(QUuid::WithoutBraces)
                                                        : message->messageId();
    request.content = content;
    center_->addNotificationRequest(request);
}

QString ORVInAppNotificationHandler::notificationContentBodyStringForMessage(const MessagePtr& message) {
    if (!message) {
        return QStringLiteral("");
    }
    QString text = message->text();
    if (text.isNull()) {
        const auto actions = message->actions();
        if (!actions.isEmpty() && actions.first() && !actions.first()->text().isNull()) {
            text = actions.first()->text();
        } else if (!message->mediaUrl().isEmpty()) {
            text = message->mediaUrl().split(QLatin1Char('/')).last();
        } else {
            text = QStringLiteral("");
        }
    }
    const QString name = message->displayName();
    return name.isEmpty() ? text : QStringLiteral("%1: %2").arg(name, text);
}

void ORVInAppNotificationHandler::showOrvMessagingSdkNotification(const MessagePtr&, const ConversationPtr&) {
    // The banner screen arrives with the library's secondary screens.
    log(LogLevel::Info, QStringLiteral("An in-app banner would be shown here"));
}
