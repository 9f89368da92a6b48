#pragma once

#include "foundation/ORVErrorIdentifiers.h"
#include "model/ORVConversationDelegate.h"
#include "platform/core/Log.h"
#include "platform/core/ORVError.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

class ORVConversation;
class ORVConversationDelegate;
class ORVConversationListDelegate;
class ORVConversationListViewController;
class ORVConversationViewController;
class ORVDependencyManager;
class ORVImageLoader;
class ORVMessage;
class ORVMessageAction;
class ORVSettings;
class ORVUserLifecycleManager;

namespace orv::platform::kit {
class ViewController;
} // namespace orv::platform::kit
namespace orv::platform {
struct Notification;
struct UserNotificationCategory;
class UserNotificationCenterDelegate;
} // namespace orv::platform
class ORVAppDelegate;

//! The user-information key of the current user in login answers: a std::shared_ptr<ORVUser>.
inline const QString ORVUserIdentifier = QStringLiteral("ORVUserIdentifier");
//! The user-information key of the current conversation in conversation answers: a
//! std::shared_ptr<ORVConversation>.
inline const QString ORVConversationIdentifier = QStringLiteral("ORVConversationIdentifier");

//! Posted on the main thread (object nil) when initialisation ends; the failure carries the three
//! error keys above as user information.
inline const QString ORVInitializationDidCompleteNotification =
    QStringLiteral("ORVInitializationDidCompleteNotification");
inline const QString ORVInitializationDidFailNotification =
    QStringLiteral("ORVInitializationDidFailNotification");
//! Re-posted from the reachability monitor's status changes (object the monitor).
inline const QString ORVReachabilityStatusChangedNotification =
    QStringLiteral("ORVReachabilityStatusChangedNotification");

//! Posted (object nil) on the main thread when a login or logout ends, before the call's own
//! completion is answered. A login success carries {ORVUserIdentifier: the user}; the failures
//! carry the three error keys.
inline const QString ORVLoginDidCompleteNotification = QStringLiteral("ORVLoginDidCompleteNotification");
inline const QString ORVLoginDidFailNotification = QStringLiteral("ORVLoginDidFailNotification");
inline const QString ORVLogoutDidCompleteNotification = QStringLiteral("ORVLogoutDidCompleteNotification");
inline const QString ORVLogoutDidFailNotification = QStringLiteral("ORVLogoutDidFailNotification");
//! Posted (object nil) when a conversation load starts, on the caller's thread, and when it ends.
inline const QString ORVConversationLoadDidStartNotification =
    QStringLiteral("ORVConversationLoadDidStartNotification");
inline const QString ORVConversationLoadDidFinishNotification =
    QStringLiteral("ORVConversationLoadDidFinishNotification");

//! The answer of initialisation, login and logout: an error (absent on success) and user
//! information (the three error keys on failure). The shapes a host receives:
//! - refused by the library (a gate of the call): domain ORVErrorDomainIdentifier, code 400,
//!   {ORVErrorCodeIdentifier: "bad_request", ORVStatusCodeIdentifier: 400, description};
//! - refused by the service: domain "NSURLErrorDomain", code -1011, with the service's
//!   "error"."code" and "description" and the HTTP status; a token the host did not renew
//!   through its ORVAuthenticationDelegate (or renewed five times in vain) is one of these, with
//!   code "invalid_auth" and status 401;
//! - no reply: a URL-domain error (-1001 time-out, -1004 cannot connect, ...) with status 0 and
//!   empty code and description; -999 when a teardown (destroy(), another login) cancelled it;
//! - a successful logout answers no error with empty code and description and the status (200),
//!   or with empty user information when the user never reached the service (a local logout).
using ORVErrorUserInfoCompletion =
    std::function<void(const std::optional<ORVError>& error, const QVariantMap& userInfo)>;
//! The answer of a listing of the user's conversations: an error (absent on success) and the
//! conversations.
using ORVConversationsCompletion = std::function<void(const std::optional<ORVError>& error,
                                                      const QList<std::shared_ptr<ORVConversation>>& conversations)>;
//! The answer of a single conversation fetch: an error and no conversation, or the conversation.
using ORVConversationByIdCompletion =
    std::function<void(const std::optional<ORVError>& error, const std::shared_ptr<ORVConversation>& conversation)>;

//! An upload's progress: the fraction of the body sent, from 0 to 1.
using ORVMediaUploadProgress = std::function<void(double fraction)>;
//! An upload's reply: the error (none on success) and the decoded reply, which holds
//! "messageId" on success.
using ORVMediaUploadCompletion = std::function<void(const std::optional<ORVError>& error, const QJsonValue& response)>;

//! The answer of a conversation screen made for a conversation: an error and no screen, or the
//! screen.
using ORVConversationViewControllerCompletion = std::function<void(
    const std::optional<ORVError>& error, const std::shared_ptr<ORVConversationViewController>& viewController)>;

//! The library's facade: class methods only, never instantiated. Call it on the main thread.
//!
//! Refused calls log "<ORVMESSAGINGSDK::LEVEL> text" and answer their completion at once, on the
//! caller's thread, with an ORVErrorDomainIdentifier error of code 400 and the user information
//! {ORVErrorCodeIdentifier: "bad_request", ORVStatusCodeIdentifier: 400,
//! ORVErrorDescriptionIdentifier: the text}. Nothing changes on a refusal.
class OrvMessagingSdk {
public:
    OrvMessagingSdk() = delete;

    //! Starts initialisation. Refused when the settings are null, when the library is already
    //! initialised (or initialising), or when the integration identifier is blank. Otherwise the
    //! completion is kept and answered once, on the main thread, when initialisation ends.
    static void initWithSettings(const std::shared_ptr<ORVSettings>& settings,
                                 ORVErrorUserInfoCompletion completionHandler);
    //! The settings given to initialisation; null before it and after destroy().
    static std::shared_ptr<ORVSettings> settings();

    //! Logs the user in. Refusals, in this order: blank external identifier, blank token, not
    //! initialised, another user while the conversation screen or the list is shown, the same
    //! user and token again after a login that did not succeed. The same user and token after a
    //! successful login answer success on the main thread with {ORVUserIdentifier: the user}.
    //! Otherwise the login runs once initialisation is complete and answers on the main thread.
    static void login(const QString& externalId, const QString& jwt,
                      ORVErrorUserInfoCompletion completionHandler);
    //! Logs the user out. Refusals, in this order: not initialised, conversation screen shown,
    //! list shown, no user logged in (INFO). Otherwise runs once initialisation is complete.
    static void logoutWithCompletionHandler(ORVErrorUserInfoCompletion completionHandler);
    //! Whether the settings hold a non-empty external identifier and token; NO when not
    //! initialised.
    static bool isUserLoggedIn();
    //! Tears the library down so that it can be initialised again. Refused (a log line only)
    //! when not initialised or while the conversation screen or the list is shown.
    static void destroy();
    //! The library follows the application's life cycle by itself: at initialisation a
    //! QGuiApplication already active, or a plain QCoreApplication, counts as active, and the
    //! QGuiApplication's state changes are followed from then on. A host whose application has
    //! no such states (or does not report them) tells the library here.
    static void reportApplicationDidBecomeActive();
    static void reportApplicationDidEnterBackground();

    //! Names applied to the user at the next set-up.
    static void setUserFirstName(const QString& firstName, const QString& lastName);

    //! The directory of the library's resource bundle: the folder "OrvMessagingSdk.bundle" in
    //! the host's main bundle when there is one, else the library's own (":/OrvMessagingSdk.bundle").
    //! Found once per process.
    static QString getResourceBundle();
    //! The path of "<name>.<type>" in the resource bundle, or a null string when it has none.
    static QString pathForResource(const QString& name, const QString& type);
    //! The image "<name>.png" of the resource bundle; a null image when absent.
    static QImage getImageFromResourceBundle(const QString& name);
    //! The device identifier kept by older versions of the library.
    static QString getLegacyIdentifier();
    //! Whether a conversation screen is shown.
    static bool isConversationShown();
    //! Whether a conversation list screen is shown.
    static bool isConversationListShown();
    //! The process-wide image loader for avatars and card images: made when initialisation
    //! completes, null before and after destroy().
    static std::shared_ptr<ORVImageLoader> avatarImageLoader();
    //! Replaces the process-wide image loader (null drops it).
    static void setImageLoader(const std::shared_ptr<ORVImageLoader>& loader);

    //! Starts the user's conversation with the intent "conversation:start" (the user is created
    //! first when there is none); answered where the user synchroniser answers.
    static void startConversationWithCompletionHandler(ORVErrorUserInfoCompletion completionHandler);
    //! Posts the action back to the service for the conversation and answers the completion
    //! once, on the REST client's thread, with the request's error (none on success); the
    //! action's UI state is "processing" meanwhile. Refused at once (the 400 error) before the
    //! configuration is valid, without an action, or for a conversation or user the service
    //! does not know yet.
    static void postback(const std::shared_ptr<ORVMessageAction>& action,
                         const std::shared_ptr<ORVConversation>& conversation, ORVErrorCompletion completion);
    //! Whether announcements inside the app are held back (while the facade presents a screen).
    static bool shouldSuppressInAppNotifs();
    static void setSuppressInAppNotifs(bool suppress);

    // Screens (main thread). A presentation by the facade is animated; while one runs (until its
    // transition ends, or at once when it could not start) every show request is ignored and
    // in-app announcements are held back. Without a presenter the screens are presented from
    // the top-most controller of the key window; when no host widget shows one, the library
    // opens a top-level window of its own, which closes after the last dismissal. The gates log
    // "<ORVMESSAGINGSDK::ERROR> Show called before settings have been initialized!" before
    // initialisation.

    //! Presents the conversation screen when initialised and not presenting.
    static void show();
    static void showWithStartingText(const QString& startingText);
    //! Makes the conversation current, then shows it; a failed load logs "load conversation
    //! failed with the specified ID!".
    static void showConversationWithId(const QString& conversationId);
    static void showConversationWithId(const QString& conversationId, const QString& startingText);
    static void showConversationWithId(const QString& conversationId,
                                       const std::shared_ptr<orv::platform::kit::ViewController>& presenter);
    static void showConversationWithId(const QString& conversationId,
                                       const std::shared_ptr<orv::platform::kit::ViewController>& presenter,
                                       const QString& startingText);
    //! Makes the conversation current, then shows it from the top-most controller; a failed load
    //! does nothing.
    static void showConversation(const QString& conversationId);
    //! Shows the current conversation from the top-most controller (the identifier is not used).
    static void showConversationWithConversationId(const QString& conversationId);
    //! Presents the conversation screen from the presenter (null: the top-most controller) when
    //! the conversation gate passes.
    static void showConversationFromViewController(const std::shared_ptr<orv::platform::kit::ViewController>& presenter);
    static void showConversationFromViewController(const std::shared_ptr<orv::platform::kit::ViewController>& presenter,
                                                   const QString& startingText);
    //! NO while the conversation screen is shown, before initialisation (with the log line), or
    //! while the facade presents.
    static bool shouldShowConversationFromViewController();
    //! Makes the conversation screen and presents it full screen, without a navigation
    //! controller, from the presenter (null: the top-most controller).
    static void createAndPresentConversation(const std::shared_ptr<orv::platform::kit::ViewController>& presenter,
                                             const QString& startingText);
    //! Dismisses the last conversation screen the facade made, from its presenter, animated;
    //! nothing when it has gone. Logs "Close called before settings have been initialized!"
    //! before initialisation.
    static void close();
    //! A conversation screen for embedding (full-screen style), remembered for close(); null,
    //! with "newConversationViewController called before settings have been initialized!",
    //! before initialisation.
    static std::shared_ptr<ORVConversationViewController> newConversationViewController();
    static std::shared_ptr<ORVConversationViewController> newConversationViewControllerWithStartingText(
        const QString& startingText);
    //! Makes the conversation current, then answers once on the main thread with the new screen,
    //! or with the load's error and no screen. Not answered when the library was torn down
    //! meanwhile (the log line above).
    static void newConversationViewControllerWithId(const QString& conversationId,
                                                    ORVConversationViewControllerCompletion completionHandler);
    static void newConversationViewControllerWithId(const QString& conversationId, const QString& startingText,
                                                    ORVConversationViewControllerCompletion completionHandler);
    //! Shows or hides the composer bar of every conversation screen.
    static void setConversationInputDisplayed(bool displayed);

    //! Presents the conversation list, inside a new navigation controller, full screen, from
    //! the top-most controller (or the presenter) when the list gate passes.
    static void showConversationList();
    static void showConversationListWithoutCreateConversationButton();
    static void showConversationListFromViewController(const std::shared_ptr<orv::platform::kit::ViewController>& presenter);
    static void showConversationListFromViewControllerWithoutCreateConversationButton(
        const std::shared_ptr<orv::platform::kit::ViewController>& presenter);
    static void createAndPresentConversationListWithCreateConversationButton(
        bool showCreateConversationButton, const std::shared_ptr<orv::platform::kit::ViewController>& presenter);
    //! NO while the list or the conversation screen is shown, before initialisation (with the
    //! log line), or while the facade presents.
    static bool shouldShowConversationList();
    //! Dismisses the last list screen the facade made (with its navigation controller),
    //! animated; nothing when it has gone.
    static void closeConversationList();
    //! A bare list screen for embedding (no navigation controller around it), remembered for
    //! closeConversationList(); null, with "newConversationListViewController called before
    //! settings have been initialized!", before initialisation.
    static std::shared_ptr<ORVConversationListViewController> newConversationListViewController();
    static std::shared_ptr<ORVConversationListViewController> newConversationListViewControllerWithoutCreateConversationButton();
    static std::shared_ptr<ORVConversationListViewController> newConversationListViewControllerWithCreateConversationButton(
        bool showCreateConversationButton);
    //! Whether the facade's presentation is still under way.
    static bool isPresenting();

    // Conversations. A refusal of a call whose completion has no user information carries the
    // three entries as the error's own user information.

    //! The current conversation; null before the set-up.
    static std::shared_ptr<ORVConversation> conversation();
    //! The user's conversation with the identifier, answered once on the main thread: the stored
    //! copy when it is in step with the stored list, else the one the service sends (stored on
    //! the way), or the service's error and null. Refused at once before the set-up and for a
    //! blank or unusable identifier.
    static void conversationById(const QString& conversationId, ORVConversationByIdCompletion completionHandler);
    //! Makes the conversation with the identifier the current one and answers once, on the main
    //! thread: at once with no error when it is already current; otherwise after the service's
    //! subscribe reply, with the user synchroniser's error and user information (the 400 error
    //! "bad_request" without a user the service knows, or for an identifier that cannot name
    //! one). Refused at once before the set-up.
    static void loadConversation(const QString& conversationId, ORVErrorUserInfoCompletion completionHandler);
    //! The stored list's conversations, answered at once on the caller's thread (no request).
    //! Refused at once before the set-up.
    static void getConversations(ORVConversationsCompletion completion);
    //! Fetches the next page of the user's conversation list into the stored list; answered
    //! once on the main thread with the service's error or none. Refused at once before the set-up.
    static void getMoreConversations(ORVErrorCompletion completion);
    //! Whether the service has more pages of the list than are stored; NO before the set-up.
    static bool hasMoreConversations();
    //! Creates a conversation (and the user first when the service does not know one yet) with
    //! the intent "conversation:start"; the answer names the current conversation under
    //! ORVConversationIdentifier and comes on the REST client's thread. Messages other than text
    //! are answered on the main thread with the error of domain "com.orvex", code 999, and
    //! nothing is sent. Refused at once before the set-up.
    static void createConversation(const QString& name, const QString& description, const QString& iconUrl,
                                   const QString& avatarUrl, const std::optional<QJsonObject>& metadata,
                                   const std::optional<QList<std::shared_ptr<ORVMessage>>>& messages,
                                   ORVErrorUserInfoCompletion completionHandler);
    //! Whether every message is a text message (YES for none).
    static bool messagesAreTextOnly(const QList<std::shared_ptr<ORVMessage>>& messages);
    //! Updates the conversation's name, description, icon and metadata (the null ones are left
    //! as they are), answering on the REST client's thread. With none given it answers success
    //! on the main thread without a request. Refused at once before the set-up.
    static void updateConversationById(const QString& conversationId, const QString& name,
                                       const QString& description, const QString& iconUrl,
                                       const std::optional<QJsonObject>& metadata,
                                       ORVErrorUserInfoCompletion completionHandler);

    //! The host's conversation delegate, held weakly: the delegate of the current conversation
    //! from the set-up on and of every conversation that becomes current. Set it at any time;
    //! it survives destroy().
    static std::shared_ptr<ORVConversationDelegate> conversationDelegate();
    static void setConversationDelegate(const std::weak_ptr<ORVConversationDelegate>& delegate);
    static void updateConversationDelegate(const std::weak_ptr<ORVConversationDelegate>& delegate);
    //! The host's conversation list delegate, held weakly, for the list screens the facade makes
    //! (and given at once to the last one it made).
    static std::shared_ptr<ORVConversationListDelegate> conversationListDelegate();
    static void setConversationListDelegate(const std::weak_ptr<ORVConversationListDelegate>& delegate);

    // Push. The host, or a push connector it links, reports its push events to
    // orv::platform::PushRegistry, where the library sees them first (unless the settings'
    // enableAppDelegateSwizzling is off); a host that wires the events itself calls these.

    //! The device token: stored as lower-case hexadecimal text and uploaded for this device when
    //! it differs from the stored token or was stored for another integration. Before the user
    //! has an identifier it travels with the next login or user creation; while the device has
    //! no client identifier the upload waits and is sent later.
    static void setPushToken(const QByteArray& deviceToken);
    //! Sends the token to the service for the user and this device; a failure forgets the stored
    //! token, so the next setPushToken uploads it again.
    static void uploadPushToken(const QString& token);
    //! A remote notification's payload (the library's carry "TulmerNotification"), with the
    //! application's current state.
    static void handlePushNotification(const QVariantMap& userInfo);
    //! An action chosen on a notification: the text under orv::platform::PushActionResponseTypedTextKey
    //! of the reply action is sent to the notification's conversation. The completion runs once,
    //! when the action ends.
    static void handleUserNotificationActionWithIdentifier(const QString& identifier, const QVariantMap& notification,
                                                           const QVariantMap& responseInfo,
                                                           std::function<void()> completionHandler);
    static void handleUserNotificationActionWithIdentifier(const QString& identifier, const QVariantMap& responseInfo,
                                                           std::function<void()> completionHandler);
    //! The category "TulmerReplyableNotification" with its text-input reply action.
    static QList<orv::platform::UserNotificationCategory> userNotificationCategories();
    //! The library's centre delegate, for hosts that install the centre's delegate themselves
    //! (null before the first set-up).
    static std::shared_ptr<orv::platform::UserNotificationCenterDelegate> userNotificationCenterDelegate();
    //! Opens the conversation a notification names ("conversationId"), else the current one.
    static void showConversationWithAction(ORVConversationAction action, const QVariantMap& info);
    //! Asks the conversation's delegate (main thread), then opens the conversation.
    static void showConversation(const std::shared_ptr<ORVConversation>& conversation, ORVConversationAction action,
                                 const QVariantMap& info);

    // Uploads to the current conversation (a multipart POST to its files endpoint through the
    // messaging service's client). The body holds "author" and, when metadata is given,
    // "message" = {"metadata": metadata}. Progress reaches the handler on the main thread; the
    // completion is answered once, on the main thread, with the request's error and the decoded
    // reply. The upload goes to the conversation that is current at the call: callers start the
    // conversation first when it has no identifier. Without a set-up graph, an app identifier
    // or a current conversation's identifier nothing is sent and the completion gets a refusal
    // (ORVErrorDomainIdentifier, 400).
    static void sendImage(const QImage& image, const std::optional<QJsonObject>& metadata,
                          ORVMediaUploadProgress progress, ORVMediaUploadCompletion completion);
    static void sendFile(const QUrl& fileUrl, const std::optional<QJsonObject>& metadata,
                         ORVMediaUploadProgress progress, ORVMediaUploadCompletion completion);
    //! A new body holding only "author": the author record of the current user.
    static QJsonObject authorPayload();
    //! Starts a conversation on the service with the intent (the user is created first when the
    //! service does not know it yet) and answers once, where the user synchroniser answers: at
    //! once when the current conversation has an identifier already. Refused before set-up.
    static void startConversationWithIntent(const QString& intent, ORVErrorUserInfoCompletion completionHandler);

    // Used inside the library.

    //! The process-wide application delegate: a new one at every set-up, kept until replaced.
    static std::shared_ptr<ORVAppDelegate> orvAppDelegate();
    //! Starts (or restarts) the configuration fetch.
    static void fetchConfig();
    //! Where opening a conversation by its identifier goes; without one it is showConversation()
    //! (the conversation made current, then its screen shown).
    static void setShowConversationHandler(std::function<void(const QString& conversationId)> handler);

    //! Logs "<ORVMESSAGINGSDK::LEVEL> message" and answers the completion (when given) at once on
    //! the caller's thread with the refusal error and its three-entry user information.
    static void failWithError(const QString& message, orv::platform::LogLevel level,
                              const ORVErrorUserInfoCompletion& completionHandler);
    static void failWithError(const QString& message, const ORVErrorUserInfoCompletion& completionHandler);
    //! As above, logging logText in place of the answer's text (for answers that name the user).
    static void failWithError(const QString& message, const QString& logText, orv::platform::LogLevel level,
                              const ORVErrorUserInfoCompletion& completionHandler);
    //! The refusal's error and user information, as failWithError gives them.
    static std::pair<ORVError, QVariantMap> refusal(const QString& message);

    static std::shared_ptr<ORVDependencyManager> dependencyManager();
    static void setDependencyManager(const std::shared_ptr<ORVDependencyManager>& manager);
    static std::shared_ptr<ORVUserLifecycleManager> getUserLifecycleManager();
    static void setUserLifecycleManager(const std::shared_ptr<ORVUserLifecycleManager>& manager);

    static bool didBecomeActiveOnce();
    static void setDidBecomeActiveOnce(bool value);
    static bool wasLaunchedFromPushNotification();
    //! YES when initialised; otherwise logs "<ORVMESSAGINGSDK::ERROR> Show called before settings
    //! have been initialized!" and answers NO.
    static bool isPreparedToShow();

    //! The names given with setUserFirstName(); nullopt when the host never gave any, so a
    //! set-up applies only names the host set.
    static std::optional<std::pair<QString, QString>> pendingUserNames();

    //! Registers the icon font "ios7-icon" of the resource bundle with the font database (once).
    static void loadSymbolFont();
    //! Registers the handlers of the application's launch, enter-background and become-active
    //! events (once per process; the registrations are never removed). Runs by itself when the
    //! library is loaded.
    static void load();
    static void applicationDidFinishLaunching(const orv::platform::Notification& notification);
    static void applicationDidBecomeActive(const orv::platform::Notification& notification);
    static void applicationDidEnterBackground(const orv::platform::Notification& notification);

private:
    // Steps that reach the engine's objects; each answers as the engine does without an object
    // graph when there is none.

    //! The dependency manager's settings (null without a manager).
    static std::shared_ptr<ORVSettings> managerSettings();
    //! Builds the first half of the graph (only without a manager) and starts the fetch.
    static void initWithSettingsInternal(const std::shared_ptr<ORVSettings>& settings);
    //! Set-up after a successful configuration fetch.
    static void setupDependencyManager();
    //! The initialisation result, on the main thread: posts the notification, then answers the
    //! host's completion.
    static void configFetchSchedulerCompletionHandler(const std::optional<ORVError>& error,
                                                      const QVariantMap& userInfo);
    //! Runs the step at once when initialisation is complete, else queues it behind it, in one
    //! atomic decision.
    static void runWhenInitializationComplete(std::function<void()> step);
    //! The user synchroniser's last login was a success.
    static bool lastLoginSucceeded();
    //! The life-cycle manager's isLoggedIn.
    static bool lifecycleIsLoggedIn();
    //! The current user, for the same-user login answer.
    static QVariantMap currentUserInfo();
    //! The life-cycle manager's login and logout, answering on the main thread.
    static void performLogin(const QString& externalId, const QString& jwt,
                             const ORVErrorUserInfoCompletion& completionHandler);
    static void performLogout(const ORVErrorUserInfoCompletion& completionHandler);
    //! The teardown of destroy() once its refusals have passed.
    static void destroyDependencies();
    //! Stops the configuration fetch and lets the object graph go; stored data stays.
    static void releaseDependencies();
    //! Lets the object graph go when the application is about to quit (once per application
    //! object), so that a host that never calls destroy() quits at once.
    static void releaseWhenApplicationQuits();
    //! Writes every save still waiting (conversations, list entries) before it returns.
    static void savePendingWrites();
    //! Whether the configuration's validity is still Unknown (it is without a configuration).
    static bool configValidityUnknown();
    //! Whether a launch payload is one of the library's push notifications.
    static bool isLibraryPushNotification(const QVariantMap& payload);
    //! Opens the current conversation for a launch from a push notification (action 1).
    static void showConversationFromPush(const QVariantMap& userInfo);
    //! The become-active work after a background period.
    static void returnFromBackground();
    //! The enter-background work.
    static void enterBackground();
    //! Makes the application delegate of a set-up and gives it the push events and the
    //! user-notification centre as the settings allow.
    static void setupAppDelegate(const std::shared_ptr<ORVDependencyManager>& manager);
    //! Gives the user-notification centre back to the delegate the host had installed.
    static void releaseNotificationCenter();
    //! Sends a token whose upload waited for the device's client identifier, once it has one.
    static void uploadWaitingPushToken();

    //! The upload of sendImage and sendFile: an image, else a file; with neither nothing is sent
    //! and the completion is not answered.
    static void sendMedia(const QUrl& fileUrl, const QImage& image, const std::optional<QJsonObject>& metadata,
                          ORVMediaUploadProgress progress, ORVMediaUploadCompletion completion);
};
