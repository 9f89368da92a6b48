#pragma once

#include "engine/ORVConfigFetchScheduler.h"
#include "foundation/ORVConversationStorageManagerDelegate.h"
#include "platform/core/ORVError.h"

#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class ORVConfig;
class ORVConversation;
class ORVConversationFetchScheduler;
class ORVConversationController;
class ORVConversationListStorage;
class ORVConversationListViewController;
class ORVConversationMonitor;
class ORVConversationViewController;
class ORVMessage;
class ORVConversationStorage;
class ORVConversationStorageManager;
class ORVRemoteObjectSynchronizer;
class ORVSettings;
class ORVUser;
class ORVUserSynchronizer;

//! Builds and owns the engine's object graph, in two halves: the settings-wide half when it is
//! made (the settings, a first user, the configuration and its fetch scheduler), and the per-user
//! half at the facade's set-up and at every rebuild (login, logout, forgetting the user). After
//! the configuration fetch it runs the user set-up that ends initialisation and reports its result,
//! exactly once per set-up, through the configuration fetch scheduler's completion.
//!
//! Threads: made, set up and rebuilt on the main thread (a rebuild asked for elsewhere waits for
//! the main thread). Reports may come from the thread that answers a user request. Every field is
//! safe to read from any thread. Create with initWithSettings().
class ORVDependencyManager : public ORVConfigFetchSchedulerDelegate,
                             public ORVConversationStorageManagerDelegate,
                             public std::enable_shared_from_this<ORVDependencyManager> {
public:
    //! A manager with the settings-wide half built for the settings; null for null settings.
    static std::shared_ptr<ORVDependencyManager>
    initWithSettings(const std::shared_ptr<ORVSettings>& settings);
    ~ORVDependencyManager() override;
    ORVDependencyManager(const ORVDependencyManager&) = delete;
    ORVDependencyManager& operator=(const ORVDependencyManager&) = delete;

    //! Builds the per-user half for the settings (on the main thread); null settings change nothing.
    void createObjectsWithSettings(const std::shared_ptr<ORVSettings>& settings);
    //! The same; the configuration argument is not consulted, the manager's own is used.
    void createObjectsWithSettings(const std::shared_ptr<ORVSettings>& settings,
                                   const std::shared_ptr<ORVConfig>& config);

    //! The user set-up after a successful configuration fetch (main thread): an authorisation
    //! code, then a legacy client identifier, then completeInitialization().
    void handleUpdatedSettings();
    //! Logs the user in, fetches the stored anonymous user, or accepts that there is no user yet.
    void completeInitialization();
    //! Drops the stored anonymous user and rebuilds the per-user half without it.
    void forgetUser();
    //! Makes the conversation the graph's current one.
    void loadConversation(const std::shared_ptr<ORVConversation>& conversation);
    //! The stored conversation with the identifier, null when none is stored.
    std::shared_ptr<ORVConversation> readConversation(const QString& conversationId) const;
    //! Asks for remote notifications when the configuration enables push.
    void registerForRemoteNotifications();
    //! A reply typed into a notification: the current conversation sends it when the app has one
    //! conversation or the reply is for the current one.
    void handleSendPendingMessage(const std::shared_ptr<ORVMessage>& message, const QString& conversationId);

    //! The anonymous-user answer: 401, 403 and 404 forget the user (success); other errors fail;
    //! a user that no longer lists this device is forgotten.
    void handleFetchAnonymousUser(const std::optional<ORVError>& error, const QVariantMap& userInfo);
    //! Whether the user's clients list this installation's identifier.
    bool clientsArrayContainsCurrentClient() const;
    //! The end of the user set-up: validity and report.
    void userUpdated(const std::optional<ORVError>& error, const QVariantMap& userInfo);
    void notifyInitializationSuccessful();
    void notifyInitializationFailedWithError(const std::optional<ORVError>& error, const QString& code,
                                             qint64 statusCode, const QString& description);

    static QString getLegacyIdentifier();
    static void upgradeLegacyIdentifier();

    // ORVConfigFetchSchedulerDelegate: stores the app identifier in the settings.
    void configFetchScheduler(ORVConfigFetchScheduler& scheduler, const QString& appId) override;
    // ORVConversationStorageManagerDelegate: another conversation became current.
    void conversationHasChanged(const std::shared_ptr<ORVConversation>& conversation) override;

    std::shared_ptr<ORVSettings> sdkSettings() const;
    void setSdkSettings(const std::shared_ptr<ORVSettings>& settings);
    std::shared_ptr<ORVConfig> config() const { return config_; }
    std::shared_ptr<ORVConfigFetchScheduler> configFetchScheduler() const { return configFetchScheduler_; }
    std::shared_ptr<ORVUser> user() const;
    void setUser(const std::shared_ptr<ORVUser>& user);
    //! The messaging service's remote-object synchronizer (per user).
    std::shared_ptr<ORVRemoteObjectSynchronizer> synchronizer() const;
    std::shared_ptr<ORVConversationStorageManager> conversationStorageManager() const;
    std::shared_ptr<ORVConversationStorage> conversationStorage() const;
    std::shared_ptr<ORVConversationListStorage> conversationListStorage() const;
    //! The current conversation.
    std::shared_ptr<ORVConversation> conversation() const;
    //! The user's REST work (per user).
    std::shared_ptr<ORVUserSynchronizer> userSynchronizer() const;
    //! The realtime connection (per user).
    std::shared_ptr<ORVConversationMonitor> conversationMonitor() const;
    //! The outgoing side of the current conversation, replaced with it.
    std::shared_ptr<ORVConversationFetchScheduler> conversationScheduler() const;
    //! The current conversation's controller: the screens' way into the engine and the
    //! connection monitor's listener.
    std::shared_ptr<ORVConversationController> conversationController() const;

    // Screens for the facade (main thread). The manager remembers the last of each weakly and
    // rewires it to every conversation that becomes current.

    //! A new conversation screen (full-screen style, the starting text, the current
    //! conversation's controller as its delegate); it replaces the remembered one.
    std::shared_ptr<ORVConversationViewController> startConversationViewControllerWithStartingText(const QString& text);
    std::shared_ptr<ORVConversationViewController> conversationViewController() const {
        return conversationViewController_.lock();
    }
    //! A new conversation list screen (a fresh utility-settings object, the button choice); it
    //! replaces the remembered one.
    std::shared_ptr<ORVConversationListViewController> startConversationListViewControllerWithCreateConversationButton(
        bool showCreateConversationButton);
    std::shared_ptr<ORVConversationListViewController> conversationListViewController() const {
        return conversationListViewController_.lock();
    }

private:
    explicit ORVDependencyManager(std::shared_ptr<ORVSettings> settings);
    //! Builds the settings-wide half.
    void initialise();
    std::shared_ptr<ORVUser> initUser(const std::shared_ptr<ORVSettings>& settings) const;
    void initConfig();
    void initConfigFetchScheduler();
    void initSynchronizer(const std::shared_ptr<ORVSettings>& settings);
    void initConversation(const std::shared_ptr<ORVSettings>& settings, const std::shared_ptr<ORVUser>& user);
    void buildPerUserHalf(const std::shared_ptr<ORVSettings>& settings);
    //! Gives the remembered screens the new current conversation and its controller.
    void rewireScreens(const std::shared_ptr<ORVConversation>& conversation,
                       const std::shared_ptr<ORVConversationController>& controller);
    //! A completion that runs `step` with this manager on the main thread, while it exists.
    std::function<void(const std::optional<ORVError>&, const QVariantMap&)> onMain(
        std::function<void(ORVDependencyManager&, const std::optional<ORVError>&, const QVariantMap&)> step);

    std::shared_ptr<ORVConfig> config_;
    std::shared_ptr<ORVConfigFetchScheduler> configFetchScheduler_;

    mutable std::mutex mutex_;
    std::shared_ptr<ORVSettings> sdkSettings_;
    std::shared_ptr<ORVUser> user_;
    std::shared_ptr<ORVRemoteObjectSynchronizer> synchronizer_;
    std::shared_ptr<ORVConversationStorage> conversationStorage_;
    std::shared_ptr<ORVConversationListStorage> conversationListStorage_;
    std::shared_ptr<ORVConversationStorageManager> conversationStorageManager_;
    std::shared_ptr<ORVConversation> conversation_;
    std::shared_ptr<ORVUserSynchronizer> userSynchronizer_;
    std::shared_ptr<ORVConversationMonitor> conversationMonitor_;
    std::shared_ptr<ORVConversationFetchScheduler> conversationScheduler_;
    std::shared_ptr<ORVConversationController> conversationController_;
    // Main thread only.
    std::weak_ptr<ORVConversationViewController> conversationViewController_;
    std::weak_ptr<ORVConversationListViewController> conversationListViewController_;
};
