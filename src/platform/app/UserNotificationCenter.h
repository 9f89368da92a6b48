#pragma once

#include "platform/core/ORVError.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

namespace orv::platform {

//! A bit set: how a notification is presented while the application is in front, and what an
//! authorisation request asks for.
enum UserNotificationOption : quint32 {
    UserNotificationOptionBadge = 1,
    UserNotificationOptionSound = 2,
    UserNotificationOptionAlert = 4,
};

enum UserNotificationAuthorizationStatus {
    UserNotificationAuthorizationStatusNotDetermined = 0,
    UserNotificationAuthorizationStatusDenied = 1,
    UserNotificationAuthorizationStatusAuthorized = 2,
    UserNotificationAuthorizationStatusProvisional = 3,
};

enum UserNotificationSetting {
    UserNotificationSettingNotSupported = 0,
    UserNotificationSettingDisabled = 1,
    UserNotificationSettingEnabled = 2,
};

//! Options of an action (a bit set).
enum UserNotificationActionOption : quint32 {
    UserNotificationActionOptionAuthenticationRequired = 1,
    UserNotificationActionOptionDestructive = 2,
    UserNotificationActionOptionForeground = 4,
};

//! What made a notification: a local request (none) or a remote push.
enum UserNotificationTrigger { UserNotificationTriggerNone = 0, UserNotificationTriggerPush = 1 };

//! The action identifier of a response when the user opened the notification itself.
inline const QString UserNotificationDefaultActionIdentifier = QStringLiteral("UserNotificationDefaultActionIdentifier");

struct UserNotificationSettings {
    UserNotificationAuthorizationStatus authorizationStatus = UserNotificationAuthorizationStatusNotDetermined;
    UserNotificationSetting alertSetting = UserNotificationSettingNotSupported;
    UserNotificationSetting soundSetting = UserNotificationSettingNotSupported;
    UserNotificationSetting badgeSetting = UserNotificationSettingNotSupported;
};

//! A button of a category; with textInput, a reply field whose text comes back in the response.
struct UserNotificationAction {
    QString identifier;
    QString title;
    quint32 options = 0;
    bool textInput = false;
    QString textInputButtonTitle;
    QString textInputPlaceholder;
};

struct UserNotificationCategory {
    QString identifier;
    QList<UserNotificationAction> actions;
    QStringList intentIdentifiers;
    quint32 options = 0;
};

struct UserNotificationContent {
    QString title; //!< the application's display name is shown when empty
    QString body;  //!< plain text
    QString categoryIdentifier;
    QString threadIdentifier;
    QVariantMap userInfo;
    bool defaultSound = false;
    std::optional<qint64> badge; //!< the application's badge number once presented with the badge option
};

struct UserNotificationRequest {
    QString identifier;
    UserNotificationContent content;
    UserNotificationTrigger trigger = UserNotificationTriggerNone;
};

//! A delivered notification.
struct UserNotification {
    QDateTime date;
    UserNotificationRequest request;
};

struct UserNotificationResponse {
    UserNotification notification;
    QString actionIdentifier;        //!< UserNotificationDefaultActionIdentifier, or a category action's
    std::optional<QString> userText; //!< set for the response of a text-input action
};

class UserNotificationCenter;

//! The centre's delegate. Each method answers whether the delegate takes the call: one that
//! takes it owns the handler and calls it exactly once (from any thread); one that does not (the
//! default) leaves the handler alone, and the centre goes on as without a delegate. Called on the
//! main thread, holding no lock of the centre.
class UserNotificationCenterDelegate {
public:
    using PresentationHandler = std::function<void(quint32 presentationOptions)>;
    using CompletionHandler = std::function<void()>;

    virtual ~UserNotificationCenterDelegate() = default;

    //! A notification arrives while the application is not in the background; the options say
    //! how it is shown (without the delegate taking the call, it is not shown then).
    virtual bool willPresentNotification(UserNotificationCenter& center, const UserNotification& notification,
                                         const PresentationHandler& completionHandler) {
        (void)center;
        (void)notification;
        (void)completionHandler;
        return false;
    }
    //! The user opened the notification, chose one of its actions or sent its reply.
    virtual bool didReceiveNotificationResponse(UserNotificationCenter& center,
                                                const UserNotificationResponse& response,
                                                const CompletionHandler& completionHandler) {
        (void)center;
        (void)response;
        (void)completionHandler;
        return false;
    }
};

//! The user-notification centre: local notification requests, categories with their actions,
//! authorisation and settings queries, and a delegate slot for presentation and responses.
//!
//! Two backends. The desktop one shows notifications through the freedesktop notification server
//! on the session bus (org.freedesktop.Notifications): the default action opens a notification,
//! category actions become its buttons when the server has "actions", a text-input action becomes
//! the server's inline reply when it has "inline-reply" (and is left out otherwise), and the body
//! is escaped when the server reads "body-markup". Whether a server answers is asked once, with a
//! bounded asynchronous call; until the answer, requests and queries wait. When none answers, the
//! centre quietly becomes an in-process one. The in-process centre shows nothing: it records
//! what is delivered (tests, hosts without a desktop) and its settings say notifications are
//! denied unless a test sets them.
//!
//! The contract, as the engine uses it:
//! - There is always a centre: current() makes one on first use and keeps it for the process.
//! - Threads: every method may be called from any thread. The work runs on the main thread;
//!   completions run there too, after the call has returned, each exactly once. The delegate is
//!   called on the main thread, holding no lock of the centre, and may call the centre back.
//! - How often: willPresentNotification once for each request added while the application is not
//!   in the background (in the background a request is shown with every option and the delegate
//!   is not asked); didReceiveNotificationResponse once for each answer of the user (a tap, a
//!   button, a sent reply), after which the notification is no longer delivered.
//! - Teardown: the delegate is held weakly, so a delegate that is gone is simply not called; to
//!   give the slot back, set the earlier delegate again. A centre destroyed while its server is
//!   still being looked for drops the requests and queries that wait for it; no D-Bus reply or
//!   signal reaches a centre that is gone.
class UserNotificationCenter {
public:
    using AuthorizationHandler = std::function<void(bool granted, const std::optional<ORVError>& error)>;
    using SettingsHandler = std::function<void(const UserNotificationSettings& settings)>;
    using AddHandler = std::function<void(const std::optional<ORVError>& error)>;

    static constexpr int defaultProbeTimeoutMs = 1500;

    //! The process's centre: made on the first call, on the desktop backend of the session bus.
    static std::shared_ptr<UserNotificationCenter> current();
    //! Replaces the process's centre (tests); nullptr makes the next current() a new one.
    static void setCurrentForTesting(std::shared_ptr<UserNotificationCenter> center);

    //! A centre that records what is delivered and shows nothing.
    static std::shared_ptr<UserNotificationCenter> makeInProcess(const UserNotificationSettings& settings = deniedSettings());
    //! A centre on the notification server of the bus at `busAddress` (the session bus when
    //! empty), in-process when none answers within `probeTimeoutMs`.
    static std::shared_ptr<UserNotificationCenter> makeDesktop(const QString& busAddress = {},
                                                               int probeTimeoutMs = defaultProbeTimeoutMs);
    static UserNotificationSettings deniedSettings();

    ~UserNotificationCenter();
    UserNotificationCenter(const UserNotificationCenter&) = delete;
    UserNotificationCenter& operator=(const UserNotificationCenter&) = delete;

    //! Held weakly.
    std::shared_ptr<UserNotificationCenterDelegate> delegate() const;
    void setDelegate(const std::shared_ptr<UserNotificationCenterDelegate>& delegate);

    QList<UserNotificationCategory> notificationCategories() const;
    void setNotificationCategories(const QList<UserNotificationCategory>& categories);

    //! The desktop has no permission prompt: a centre whose server answers grants the request; the
    //! in-process one answers by its settings.
    void requestAuthorization(quint32 options, AuthorizationHandler completionHandler);
    void getNotificationSettings(SettingsHandler completionHandler);
    //! Delivers the request now; one with the identifier of a delivered notification replaces it.
    void addNotificationRequest(const UserNotificationRequest& request, AddHandler completionHandler = {});

    //! Whether a notification server shows this centre's notifications (false until it answers).
    bool isDesktop() const;
    //! What is delivered and not yet closed or answered, oldest first.
    QList<UserNotification> deliveredNotifications() const;
    //! The options of every authorisation request so far, or-ed.
    quint32 requestedAuthorizationOptions() const;
    //! The settings an in-process centre answers with.
    void setSettings(const UserNotificationSettings& settings);
    //! Answers a delivered notification as the user would (tests of the in-process centre): the
    //! default action, a category action, or a text-input action with its text. Returns whether
    //! such a notification was delivered; the delegate is called from the main queue.
    bool respond(const QString& identifier, const QString& actionIdentifier, std::optional<QString> userText = {});

private:
    struct Private;
    explicit UserNotificationCenter(std::shared_ptr<Private> d);
    std::shared_ptr<Private> d;
};

} // namespace orv::platform
