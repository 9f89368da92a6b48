/*
 * Puts an incoming message in front of the user by one of two routes: a request handed to the
 * notification centre, or a banner that the handler owns. showInAppNotification() picks the route
 * but does not consult shouldShowInAppNotification(), so the caller has to ask that first. The
 * banner route passes through showBannerOnMainThread() and an optional avatar load to
 * showViewControllerWithMessage(), which fills banner_. Steps that finish later hold the handler
 * weakly, and the timer and slide-away steps also carry their banner's serial, so a late one does
 * nothing once its handler or banner has gone. Destroying the Banner object is what takes it off
 * the screen.
 */
#include "engine/ORVInAppNotificationHandler.h"

#include "engine/OrvMessagingSdk.h"
#include "foundation/ORVHelpers.h"
#include "foundation/ORVImageLoader.h"
#include "foundation/ORVSettings.h"
#include "model/ORVConversation.h"
#include "model/ORVMessage.h"
#include "model/ORVMessageAction.h"
#include "platform/app/Application.h"
#include "platform/app/UserNotificationCenter.h"
#include "platform/core/Clock.h"
#include "platform/core/MainQueue.h"
#include "platform/kit/OverlayWindow.h"
#include "platform/kit/Screen.h"
#include "ui/screens/ORVInAppNotificationViewController.h"
#include "ui/screens/ORVInAppNotificationWindow.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QUuid>

using namespace orv::platform;

namespace {

// The largest number of positions before the announced message that historyForMessage() looks at.
constexpr qsizetype HistoryLength = 5;

// Null strings become empty ones, so text and avatarUrl are non-null in every entry. The message
// itself must not be null; historyForMessage() checks that before it calls.
QVariantMap historyEntry(const std::shared_ptr<ORVMessage>& message) {
    return {{QStringLiteral("text"), message->text().isNull() ? QStringLiteral("") : message->text()},
            {QStringLiteral("role"), message->role()},
            {QStringLiteral("avatarUrl"), message->avatarUrl().isNull() ? QStringLiteral("") : message->avatarUrl()}};
}

} // namespace

//! The banner on screen: its window with the controller at its root, the overlay that shows the
//! window over the host, and its display timer. Destroyed on the main thread.
struct ORVInAppNotificationHandler::Banner {
    // Tells this banner from its successors in callbacks that may run after it has gone. Numbers
    // are handed out from 1, so the initial 0 marks a banner that has not been given one yet.
    quint64 serial = 0;
    std::shared_ptr<ORVInAppNotificationWindow> window;
    std::shared_ptr<ORVInAppNotificationViewController> controller;
    std::unique_ptr<kit::OverlayWindow> overlay;
    Timer timer;

    // The timer stops first, so no time-out can start for a banner that is being taken down. The
    // window is tested because a Banner starts out empty and is filled step by step.
    ~Banner() {
        timer.stop();
        overlay.reset();
        if (window) {
            window->setHidden(true);
        }
    }
};

ORVInAppNotificationHandler::ORVInAppNotificationHandler(std::shared_ptr<ORVSettings> settings,
                                                         std::shared_ptr<UserNotificationCenter> userNotificationCenter,
                                                         ConversationPtr conversation)
    : settings_(std::move(settings)), center_(std::move(userNotificationCenter)),
      conversation_(std::move(conversation)) {}

// The last reference has gone by now, so nothing here may rely on weak_from_this(); the banner is
// moved out and handed over without any reference back to the handler.
ORVInAppNotificationHandler::~ORVInAppNotificationHandler() {
    if (!banner_) {
        return;
    }
    if (MainQueue::isMainThread()) {
        banner_.reset();
        return;
    }
    // Widgets and timers go on the thread they live on.
    std::shared_ptr<Banner> leaving(std::move(banner_));
    // A shared pointer keeps the lambda copyable, which a captured unique_ptr would not. The
    // explicit reset releases the banner while the task runs on the main thread, rather than
    // whenever the task object itself is destroyed.
    MainQueue::async([leaving = std::move(leaving)]() mutable { leaving.reset(); });
}

// The handler has to be owned by a shared_ptr: the asynchronous steps start from weak_from_this(),
// which is empty for an object created any other way, and those steps would then quietly do
// nothing.
std::shared_ptr<ORVInAppNotificationHandler>
ORVInAppNotificationHandler::initWithSettings(std::shared_ptr<ORVSettings> settings,
                                              std::shared_ptr<UserNotificationCenter> userNotificationCenter,
                                              ConversationPtr conversation) {
    return std::make_shared<ORVInAppNotificationHandler>(std::move(settings), std::move(userNotificationCenter),
                                                         std::move(conversation));
}

// The first condition that applies refuses the announcement. The message plays no part in the
// decision.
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
    // A conversation without an identifier is never taken for the one on screen. Two null
    // identifiers would compare equal, so without the null test an unrelated conversation could be
    // silenced.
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
    // Without a delegate the notification settings are not needed, so the banner route starts
    // without waiting for them.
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
        // Both conditions must hold. Any other authorisation status leads to the banner even when
        // alerts are enabled, and so does an authorised application whose alerts are off.
        if (settings.authorizationStatus == UserNotificationAuthorizationStatusAuthorized &&
            settings.alertSetting == UserNotificationSettingEnabled) {
            self->showLocalNotification(message, conversation);
        } else {
            self->showOrvMessagingSdkNotification(message, conversation);
        }
    });
}

// The message must not be null, which showInAppNotification() has checked. A null conversation is
// accepted and gives a null identifier and an empty history.
void ORVInAppNotificationHandler::showLocalNotification(const MessagePtr& message, const ConversationPtr& conversation) {
    const QString conversationId = conversation ? conversation->conversationId() : QString();
    UserNotificationContent content;
    content.body = notificationContentBodyStringForMessage(message);
    content.categoryIdentifier = ORVUserNotificationReplyCategoryIdentifier;
    content.threadIdentifier = conversationId;
    content.defaultSound = true;

    const QVariantList history = historyForMessage(message, conversation);
    // serialize() returns an object with the message nested under "message"; only that inner
    // object is stored here. If the key is absent the conversion gives an empty map, so the entry
    // is still present.
    content.userInfo = {
        {ORVPushNotificationIdentifier, true},
        {QStringLiteral("avatarUrl"), message->avatarUrl().isNull() ? QStringLiteral("") : message->avatarUrl()},
        {QStringLiteral("history"), history},
        {QStringLiteral("message"), message->serialize().value(QStringLiteral("message")).toObject().toVariantMap()},
        {QStringLiteral("conversationId"), conversationId},
    };

    // A message with an identifier lends it to the request, so announcing the same message twice
    // uses the same request identifier.
    UserNotificationRequest request;
    // A message without an identifier still needs a request of its own.
    request.identifier = message->messageId().isEmpty() ? QUuid::createUuid().toString(QUuid::WithoutBraces)
                                                        : message->messageId();
    request.content = content;
    center_->addNotificationRequest(request);
}

QVariantList ORVInAppNotificationHandler::historyForMessage(const MessagePtr& message,
                                                          const ConversationPtr& conversation) {
    QVariantList history;
    if (!message || !conversation) {
        return history;
    }
    const auto messages = conversation->messages();
    // A message that is not among them (yet) has no earlier messages to show.
    qsizetype index = -1;
    // The same object or an equal one counts as a match, so a separately built copy of the message
    // is found too. The first match wins if there are several.
    for (qsizetype i = 0; i < messages.size(); ++i) {
        if (messages.at(i) && (messages.at(i) == message || messages.at(i)->isEqual(*message))) {
            index = i;
            break;
        }
    }
    // With the message at index 7 this covers 2 to 6; at index 2 the start is clamped from -3 to 0
    // and it covers 0 and 1. An index of -1 gives an empty range. Null entries are skipped without
    // reaching further back, so they shorten the history.
    for (qsizetype i = std::max<qsizetype>(0, index - HistoryLength); i < index; ++i) {
        if (messages.at(i)) {
            history.append(historyEntry(messages.at(i)));
        }
    }
    return history;
}

QString ORVInAppNotificationHandler::avatarRequestUrl(const QString& avatarUrl) {
    // The fragment is cut off and put back at the end, since anything added after the "#" would
    // not belong to the query. For example, "pic#top" becomes "pic?d=404#top", "pic?s=80" becomes
    // "pic?s=80&d=404", and "pic?" becomes "pic?d=404".
    const qsizetype hash = avatarUrl.indexOf(QLatin1Char('#'));
    const QString base = hash < 0 ? avatarUrl : avatarUrl.left(hash);
    const QString fragment = hash < 0 ? QString() : avatarUrl.mid(hash);
    QString separator = QStringLiteral("?");
    if (base.contains(QLatin1Char('?'))) {
        // An address that has a query already takes one more item, not a second "?".
        separator = base.endsWith(QLatin1Char('?')) || base.endsWith(QLatin1Char('&')) ? QString() : QStringLiteral("&");
    }
    return base + separator + QStringLiteral("d=404") + fragment;
}

QString ORVInAppNotificationHandler::notificationContentBodyStringForMessage(const MessagePtr& message) {
    if (!message) {
        return QStringLiteral("");
    }
    QString text = message->text();
    // Only a null text is replaced; an empty one is kept. The first action's text comes next, then
    // the last path segment of the media address, so "files/cat.png" gives "cat.png". Later
    // actions are not looked at.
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
    // The two-argument form of arg() fills both places in one pass, so a "%2" inside the name
    // stays as it is. The name "Ann" and the text "Hi" give "Ann: Hi".
    return name.isEmpty() ? text : QStringLiteral("%1: %2").arg(name, text);
}

void ORVInAppNotificationHandler::showOrvMessagingSdkNotification(const MessagePtr& message,
                                                                  const ConversationPtr& conversation) {
    // The image loader and the banner belong to the main thread: go there first.
    const std::weak_ptr<ORVInAppNotificationHandler> weakSelf = weak_from_this();
    // The shared pointers to the message and conversation are captured by value and keep both
    // alive until the main thread gets to them. The handler is not kept alive: if it is released
    // first, no banner appears.
    ORVEnsureMainThreadAsync([weakSelf, message, conversation] {
        if (const auto self = weakSelf.lock()) {
            self->showBannerOnMainThread(message, conversation);
        }
    });
}

void ORVInAppNotificationHandler::showBannerOnMainThread(const MessagePtr& message,
                                                         const ConversationPtr& conversation) {
    // The old banner goes before the new avatar is requested, so none is on screen while the
    // picture loads.
    if (banner_) {
        invalidateTimerAndHideWindow();
    }
    const QString avatarUrl = message->avatarUrl();
    const auto loader = avatarUrl.isEmpty() ? nullptr : OrvMessagingSdk::avatarImageLoader();
    // With no avatar address or no loader, the banner is built at once with a null image.
    if (!loader) {
        showViewControllerWithMessage(message, QImage(), conversation);
        return;
    }
    const std::weak_ptr<ORVInAppNotificationHandler> weakSelf = weak_from_this();
    loader->loadImageForUrl(avatarRequestUrl(avatarUrl), [weakSelf, message, conversation](const QImage& image) {
        // The inner lambda borrows the image and the outer captures by reference, so it has to run
        // before this call returns; deferring it would leave those references dangling.
        ORVEnsureMainThread([&] {
            if (const auto self = weakSelf.lock()) {
                self->showViewControllerWithMessage(message, image, conversation);
            }
        });
    });
}

void ORVInAppNotificationHandler::showViewControllerWithMessage(const MessagePtr& message, const QImage& avatar,
                                                                const ConversationPtr& conversation) {
    Q_ASSERT(MainQueue::isMainThread());
    // Two announcements whose avatars loaded in turn: the earlier banner goes, with its timer.
    if (banner_) {
        invalidateTimerAndHideWindow();
    }
    auto banner = std::make_unique<Banner>();
    banner->serial = nextSerial_++;
    banner->window = ORVInAppNotificationWindow::initWithFrame(kit::Screen::main().bounds());
    banner->controller = ORVInAppNotificationViewController::initWithMessage(message, avatar, conversation);
    // shared_from_this() throws when no shared_ptr owns the handler, so this step also depends on
    // how the handler was created.
    banner->controller->setDelegate(std::static_pointer_cast<ORVInAppNotificationViewControllerDelegate>(shared_from_this()));
    banner->window->setRootViewController(banner->controller);
    // The setting is in seconds and the timer takes milliseconds, so 5 becomes 5000. With zero or
    // no settings the timer is not started, and the banner stays until it is tapped, dismissed or
    // replaced, or the handler goes.
    const quint64 displayTime = settings_ ? settings_->notificationDisplayTime() : 0;
    if (displayTime != 0) {
        const std::weak_ptr<ORVInAppNotificationHandler> weakSelf = weak_from_this();
        const quint64 serial = banner->serial;
        banner->timer.start(static_cast<qint64>(displayTime) * 1000, [weakSelf, serial] {
            if (const auto self = weakSelf.lock()) {
                self->timeOut(serial);
            }
        });
    }
    banner->window->setWindowLevel(kit::WindowLevelAlert);
    banner->overlay = std::make_unique<kit::OverlayWindow>(banner->window);
    // The reference is taken before the move because the local pointer is null afterwards; the
    // overlay object itself stays where it is. Storing the banner before show() means that a
    // callback raised while it appears already finds it as the current one.
    kit::OverlayWindow& overlay = *banner->overlay;
    banner_ = std::move(banner);
    // Shown last: the banner slides in as its controller appears.
    overlay.show();
}

void ORVInAppNotificationHandler::timeOut(quint64 serial) {
    // A time-out that belongs to an earlier banner is ignored: serial 3 arriving while banner 4 is
    // up changes nothing.
    if (!banner_ || banner_->serial != serial) {
        return;
    }
    const std::weak_ptr<ORVInAppNotificationHandler> weakSelf = weak_from_this();
    // The banner stays in banner_ while it slides, so a tap or a newer announcement can still take
    // it down. The completion then finds no banner or a different serial and leaves things alone.
    banner_->controller->slideUpWithCompletion([weakSelf, serial] {
        if (const auto self = weakSelf.lock()) {
            self->removeInAppNotificationWindow(serial);
        }
    });
}

void ORVInAppNotificationHandler::removeInAppNotificationWindow(quint64 serial) {
    // A newer banner that came up while this one slid away stays.
    if (banner_ && banner_->serial == serial) {
        banner_.reset();
    }
}

// Banner's destructor does both jobs, stopping the timer and hiding the window. Calling this with
// no banner up is harmless.
void ORVInAppNotificationHandler::invalidateTimerAndHideWindow() {
    Q_ASSERT(MainQueue::isMainThread());
    banner_.reset();
}

// Compares by address, so a controller from an earlier banner does not match even if it shows the
// same message.
bool ORVInAppNotificationHandler::isCurrentBanner(const ORVInAppNotificationViewController& controller) const {
    return banner_ && banner_->controller.get() == &controller;
}

std::shared_ptr<ORVInAppNotificationWindow> ORVInAppNotificationHandler::inAppNotificationWindow() const {
    return banner_ ? banner_->window : nullptr;
}

bool ORVInAppNotificationHandler::hasDisplayTimer() const {
    return banner_ && banner_->timer.isActive();
}

void ORVInAppNotificationHandler::notificationViewControllerDidSelectNotification(
    ORVInAppNotificationViewController& controller) {
    // Both are copied out before the banner is destroyed, because that drops the handler's hold on
    // the controller and may end its life; the reference must not be used after that.
    const auto message = controller.message();
    const auto conversation = controller.conversation();
    if (isCurrentBanner(controller)) {
        invalidateTimerAndHideWindow();
    }
    QVariantMap info;
    // Both keys are present in every case: a missing message gives an empty map and a missing
    // conversation a null string. The conversation is opened even when the tapped banner is no
    // longer the current one.
    info.insert(QStringLiteral("message"), message ? message->serialize().toVariantMap() : QVariantMap());
    info.insert(QStringLiteral("conversationId"), conversation ? conversation->conversationId() : QString());
    OrvMessagingSdk::showConversation(conversation, ORVConversationActionInAppNotification, info);
}

void ORVInAppNotificationHandler::notificationViewControllerDidDismissNotification(
    ORVInAppNotificationViewController& controller) {
    // A dismissal from a banner that has already been replaced leaves the newer one and its timer
    // untouched.
    if (isCurrentBanner(controller)) {
        invalidateTimerAndHideWindow();
    }
}
