/*
 * Delivers local notifications through the freedesktop notification server on D-Bus or, when none
 * answers, keeps them in the process. A desktop centre starts by probing for the server, and work
 * passed to whenSettled() waits until the answer fixes the mode. A request is then recorded,
 * offered to the delegate unless the application is in the background, and presented with the
 * chosen options. Responses come back as server signals or through respond(); both take the record
 * out of the delivered list, so a record is answered at most once. The mutex guards the lists and
 * settings, while the presenter and the waiting work belong to the main thread.
 */
#include "platform/app/UserNotificationCenter.h"

#include "platform/app/Application.h"
#include "platform/core/Clock.h"
#include "platform/core/Log.h"
#include "platform/core/MainQueue.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QGuiApplication>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

namespace orv::platform {
namespace {
const QString notificationsService = QStringLiteral("org.freedesktop.Notifications");
const QString notificationsPath = QStringLiteral("/org/freedesktop/Notifications");
const QString notificationsInterface = QStringLiteral("org.freedesktop.Notifications");
const QString defaultActionKey = QStringLiteral("default");
const QString inlineReplyKey = QStringLiteral("inline-reply");

// The desktop keeps a list of its own; this record only has to hold what may still be answered.
constexpr qsizetype maxDelivered = 100;

// Used for a notification that arrives in the background, where no delegate is asked to choose.
constexpr quint32 allPresentationOptions = UserNotificationOptionBadge |
                                           UserNotificationOptionSound |
                                           UserNotificationOptionAlert;

QString applicationName() {
    const QString display = QGuiApplication::applicationDisplayName();
    return display.isEmpty() ? QCoreApplication::applicationName() : display;
}

// Talks to the freedesktop notification server. Lives on the main thread; the D-Bus replies
// it waits for are its children, so none reaches it once it is gone.
class DesktopPresenter : public QObject {
    Q_OBJECT
public:
    using ResponseHandler =
        std::function<void(const QString& identifier, const QString& action, std::optional<QString> text)>;
    using ClosedHandler = std::function<void(const QString& identifier)>;

    // openConnection() writes into connectionName_ while connection_ is being initialised, so
    // connectionName_ must stay declared before connection_; in the other order its own
    // construction would come after that write.
    DesktopPresenter(const QString& busAddress, ResponseHandler onResponse, ClosedHandler onClosed)
        : onResponse_(std::move(onResponse)), onClosed_(std::move(onClosed)),
          connection_(openConnection(busAddress, &connectionName_)) {}

    ~DesktopPresenter() override {
        // Only a private connection has a name here. The session bus is shared with other users in
        // the process and is left open.
        if (!connectionName_.isEmpty()) {
            QDBusConnection::disconnectFromBus(connectionName_);
        }
    }

    //! Asks the server for its capabilities; `done` says whether one answered in time.
    void probe(int timeoutMs, std::function<void(bool)> done) {
        if (!connection_.isConnected()) {
            // Answers from the event loop, so that done never runs inside probe() on this path
            // either.
            QTimer::singleShot(0, this, [done = std::move(done)] { done(false); });
            return;
        }
        const QDBusMessage call = QDBusMessage::createMethodCall(notificationsService, notificationsPath,
                                                                 notificationsInterface,
                                                                 QStringLiteral("GetCapabilities"));
        auto* watcher = new QDBusPendingCallWatcher(connection_.asyncCall(call, timeoutMs), this);
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, this,
                         [this, done = std::move(done)](QDBusPendingCallWatcher* finished) {
                             // The watcher is still emitting its signal, so it may not be deleted
                             // directly.
                             finished->deleteLater();
                             const QDBusPendingReply<QStringList> reply = *finished;
                             if (reply.isError()) {
                                 done(false);
                                 return;
                             }
                             // Capabilities and signal subscriptions must be in place before
                             // done(true): that call releases the waiting requests, which may
                             // reach show() at once.
                             capabilities_ = reply.value();
                             subscribe();
                             done(true);
                         });
    }

    // Sends one notification, allowing a single unanswered Notify per identifier. Replacing a
    // notification needs the server's id for it, and that id is known only from the reply.
    void show(const UserNotification& notification, bool sound,
              const std::optional<UserNotificationCategory>& category) {
        const UserNotificationRequest& request = notification.request;
        if (inFlight_.contains(request.identifier)) {
            // Shown once the server has named the one it replaces.
            queued_.insert(request.identifier, {notification, sound, category});
            return;
        }
        inFlight_.insert(request.identifier);
        // The protocol takes a flat list of key and label pairs. The default key stands for a
        // click on the notification itself; with one further action "yes" labelled "Yes" the list
        // is default, empty label, yes, Yes.
        QStringList actions{defaultActionKey, QString()};
        QVariantMap hints;
        QString replyAction;
        // A server without action support is sent the default pair alone.
        if (category && capabilities_.contains(QStringLiteral("actions"))) {
            for (const UserNotificationAction& action : category->actions) {
                if (!action.textInput) {
                    actions << action.identifier << action.title;
                } else if (replyAction.isNull() && capabilities_.contains(inlineReplyKey)) {
                    // The server takes one inline reply; a text field cannot be offered otherwise.
                    replyAction = action.identifier;
                    // The button goes out under the server's fixed reply key, so the action's own
                    // identifier is kept in replyAction to be restored when the text arrives.
                    // Later text actions of the category are left out.
                    actions << inlineReplyKey << action.title;
                    hints.insert(QStringLiteral("x-kde-reply-placeholder-text"), action.textInputPlaceholder);
                    hints.insert(QStringLiteral("x-kde-reply-submit-button-text"), action.textInputButtonTitle);
                }
            }
        }
        if (sound) {
            hints.insert(QStringLiteral("sound-name"), QStringLiteral("message-new-instant"));
        } else {
            // Asks for silence outright, since a server may otherwise play a sound of its own
            // choice.
            hints.insert(QStringLiteral("suppress-sound"), true);
        }
        const QString& title = request.content.title;
        const QString& body = request.content.body;
        QDBusMessage call = QDBusMessage::createMethodCall(notificationsService, notificationsPath,
                                                           notificationsInterface, QStringLiteral("Notify"));
        // An id of 0 asks for a new notification, a known id replaces that one in place, and the
        // final -1 leaves the display time to the server. The body is escaped only for servers
        // that read markup, so that an angle bracket in the text appears as typed.
        call << applicationName() << serverIdByIdentifier_.value(request.identifier, 0u) << QString()
             << (title.isEmpty() ? applicationName() : title)
             << (capabilities_.contains(QStringLiteral("body-markup")) ? body.toHtmlEscaped() : body) << actions
             << hints << qint32(-1);
        auto* watcher = new QDBusPendingCallWatcher(connection_.asyncCall(call), this);
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, this,
                         [this, identifier = request.identifier, replyAction](QDBusPendingCallWatcher* finished) {
                             finished->deleteLater();
                             // Must happen before the queued request is shown below; otherwise
                             // show() would find the identifier still in flight and queue it
                             // again.
                             inFlight_.remove(identifier);
                             const QDBusPendingReply<quint32> reply = *finished;
                             if (reply.isError()) {
                                 qCWarning(lcOrv) << "The notification server refused a notification:"
                                                  << reply.error().name();
                             } else {
                                 const quint32 serverId = reply.value();
                                 // When the server reuses the id for a replacement, this
                                 // overwrites the old entry, so the reply action matches what is
                                 // now on screen.
                                 identifierByServerId_.insert(serverId, {identifier, replyAction});
                                 serverIdByIdentifier_.insert(identifier, serverId);
                             }
                             // Taking a missing entry yields an empty Queued, recognised by its
                             // unset notification. This runs after an error too, so a refused
                             // notification does not hold back the next one.
                             if (const auto next = queued_.take(identifier); next.notification) {
                                 show(*next.notification, next.sound, next.category);
                             }
                         });
    }

private Q_SLOTS:
    void actionInvoked(quint32 serverId, const QString& key) {
        const auto it = identifierByServerId_.constFind(serverId);
        if (it == identifierByServerId_.constEnd() || key == inlineReplyKey) {
            return; // not ours, or a reply button whose text comes with NotificationReplied
        }
        // Only the default key needs translating: the other keys are the action identifiers that
        // show() sent.
        onResponse_(it->identifier, key == defaultActionKey ? UserNotificationDefaultActionIdentifier : key,
                    std::nullopt);
    }

    void notificationReplied(quint32 serverId, const QString& text) {
        const auto it = identifierByServerId_.constFind(serverId);
        // A null replyAction means that show() offered no text field for this notification.
        if (it == identifierByServerId_.constEnd() || it->replyAction.isNull()) {
            return;
        }
        onResponse_(it->identifier, it->replyAction, text);
    }

    void notificationClosed(quint32 serverId, quint32 reason) {
        (void)reason;
        const auto it = identifierByServerId_.constFind(serverId);
        if (it == identifierByServerId_.constEnd()) {
            return;
        }
        // Copied because erasing the entry destroys the string it points to.
        const QString identifier = it->identifier;
        identifierByServerId_.erase(it);
        // The identifier may already belong to a newer server id; the closing of the older one
        // must not remove that mapping.
        if (serverIdByIdentifier_.value(identifier) == serverId) {
            serverIdByIdentifier_.remove(identifier);
        }
        // The centre then drops its record, so a later respond() for this identifier returns
        // false.
        onClosed_(identifier);
    }

private:
    // The arguments of a postponed show(). The notification is optional so that a default-made
    // value can mean that nothing is queued.
    struct Queued {
        std::optional<UserNotification> notification;
        bool sound = false;
        std::optional<UserNotificationCategory> category;
    };
    struct Shown {
        QString identifier;
        QString replyAction; //!< the text-input action behind the server's inline reply
    };

    // Opens the given bus under a private name, or returns the shared session bus and leaves the
    // name empty, which is how the destructor tells them apart.
    static QDBusConnection openConnection(const QString& busAddress, QString* name) {
        if (busAddress.isEmpty()) {
            return QDBusConnection::sessionBus();
        }
        // Qt returns the existing connection when a name is reused, so each presenter needs its
        // own: the first gets orv-notifications-1, the next orv-notifications-2.
        static std::atomic<int> counter{0};
        *name = QStringLiteral("orv-notifications-%1").arg(++counter);
        return QDBusConnection::connectToBus(busAddress, *name);
    }

    // The signals are bound by text, so these signatures must match the private slots exactly; a
    // mismatch shows up only at run time.
    void subscribe() {
        connection_.connect(notificationsService, notificationsPath, notificationsInterface,
                            QStringLiteral("ActionInvoked"), this, SLOT(actionInvoked(quint32, QString)));
        connection_.connect(notificationsService, notificationsPath, notificationsInterface,
                            QStringLiteral("NotificationReplied"), this,
                            SLOT(notificationReplied(quint32, QString)));
        connection_.connect(notificationsService, notificationsPath, notificationsInterface,
                            QStringLiteral("NotificationClosed"), this, SLOT(notificationClosed(quint32, quint32)));
    }

    ResponseHandler onResponse_;
    ClosedHandler onClosed_;
    QString connectionName_;
    QDBusConnection connection_;
    QStringList capabilities_;
    // The two maps run in opposite directions: server signals are resolved through this one, while
    // the next one finds the id to replace when an identifier is shown again.
    QHash<quint32, Shown> identifierByServerId_;
    QHash<QString, quint32> serverIdByIdentifier_;
    QSet<QString> inFlight_;         //!< identifiers whose Notify has not been answered yet
    QHash<QString, Queued> queued_; //!< the latest request for each of those, shown after it
};

// A desktop centre goes from Probing to one of the other two and stays there; a centre from
// makeInProcess() is InProcess from the start.
enum class Mode { Probing, InProcess, Desktop };

std::mutex currentMutex;
std::shared_ptr<UserNotificationCenter>& currentRef() {
    static std::shared_ptr<UserNotificationCenter> center;
    return center;
}
} // namespace

struct UserNotificationCenter::Private {
    // Weak because the centre owns this object; a strong pointer back would keep both alive for
    // good.
    std::weak_ptr<UserNotificationCenter> self;

    mutable std::mutex mutex;
    std::weak_ptr<UserNotificationCenterDelegate> delegate;
    QList<UserNotificationCategory> categories;
    QList<UserNotification> delivered;
    UserNotificationSettings settings;
    quint32 requestedOptions = 0;
    // Atomic so that isDesktop() and currentSettings() can read it without the mutex.
    std::atomic<Mode> mode{Mode::InProcess};

    // Main thread only.
    std::vector<std::function<void()>> waiting; // work that waits for the probe's answer
    std::unique_ptr<DesktopPresenter> presenter;

    ~Private() {
        // The last reference may go away on any thread, but the presenter lives on the main one,
        // so from elsewhere its deletion is left to the event loop. On the main thread, or with no
        // application object, the unique_ptr deletes it directly.
        if (presenter && QCoreApplication::instance() && !MainQueue::isMainThread()) {
            presenter.release()->deleteLater();
        }
    }

    std::shared_ptr<UserNotificationCenterDelegate> currentDelegate() const {
        std::lock_guard lock(mutex);
        return delegate.lock();
    }

    std::optional<UserNotificationCategory> category(const QString& identifier) const {
        std::lock_guard lock(mutex);
        for (const UserNotificationCategory& category : categories) {
            if (category.identifier == identifier) {
                return category;
            }
        }
        return std::nullopt;
    }

    // Finds and removes under one lock, so when two callers race for the same identifier only one
    // gets the notification.
    std::optional<UserNotification> take(const QString& identifier) {
        std::lock_guard lock(mutex);
        for (qsizetype i = 0; i < delivered.size(); ++i) {
            if (delivered[i].request.identifier == identifier) {
                return delivered.takeAt(i);
            }
        }
        return std::nullopt;
    }

    // Runs the work on the main thread once the probe has answered.
    static void whenSettled(const std::shared_ptr<Private>& d, std::function<void(const std::shared_ptr<Private>&)> work) {
        MainQueue::ensureAsync([weak = std::weak_ptr<Private>(d), work = std::move(work)] {
            auto d = weak.lock();
            if (!d) {
                return;
            }
            // This check and settle() both run on the main thread, so no work can slip into the
            // waiting list after it has been emptied.
            if (d->mode.load() == Mode::Probing) {
                // Holds the object weakly, since the list is a member of that same object and a
                // strong reference would keep it alive.
                d->waiting.push_back([weak, work] {
                    if (auto d = weak.lock()) {
                        work(d);
                    }
                });
                return;
            }
            work(d);
        });
    }

    void settle(Mode settled) {
        // Stored before the waiting work runs, because that work reads the mode through
        // currentSettings().
        mode.store(settled);
        if (settled == Mode::InProcess && presenter) {
            // Called from one of the presenter's own replies: it goes once that has returned.
            presenter.release()->deleteLater();
            qCInfo(lcOrv) << "No desktop notification server answers; notifications are kept in the process";
        }
        std::vector<std::function<void()>> work;
        // Works from a local list, in the order of arrival, so nothing a block does to the member
        // can upset the loop.
        work.swap(waiting);
        for (auto& block : work) {
            block();
        }
    }

    UserNotificationSettings currentSettings() const {
        // With a server present everything counts as enabled; the stored settings matter only to a
        // centre without one.
        if (mode.load() == Mode::Desktop) {
            return {UserNotificationAuthorizationStatusAuthorized, UserNotificationSettingEnabled,
                    UserNotificationSettingEnabled, UserNotificationSettingEnabled};
        }
        std::lock_guard lock(mutex);
        return settings;
    }

    // Records the request, then decides how to show it. It is recorded first, so it can be
    // answered through respond() even when it is not shown.
    static void deliver(const std::shared_ptr<Private>& d, const UserNotificationRequest& request) {
        const UserNotification notification{Clock::current().now(), request};
        {
            std::lock_guard lock(d->mutex);
            // A repeated identifier replaces its old record, and the new one goes to the end, so
            // the list stays ordered by delivery, oldest first.
            for (qsizetype i = 0; i < d->delivered.size(); ++i) {
                if (d->delivered[i].request.identifier == request.identifier) {
                    d->delivered.removeAt(i);
                    break;
                }
            }
            d->delivered.append(notification);
            // The 101st record pushes out the oldest, back to 100; respond() no longer finds the
            // one removed.
            if (d->delivered.size() > maxDelivered) {
                d->delivered.removeFirst();
            }
        }
        // The delegate is given the centre by reference, so it is held here for the length of the
        // call; if it is already gone, nothing is presented.
        auto self = d->self.lock();
        if (!self) {
            return;
        }
        if (Application::shared().applicationState() == ApplicationStateBackground) {
            present(d, notification, allPresentationOptions);
            return;
        }
        if (auto delegate = d->currentDelegate()) {
            // The delegate may copy the handler and call it from any thread, so the copies share
            // one flag and only the first answer presents.
            auto answered = std::make_shared<std::atomic<bool>>(false);
            auto handler = [weak = std::weak_ptr<Private>(d), notification, answered](quint32 options) {
                if (answered->exchange(true)) {
                    return;
                }
                MainQueue::ensureAsync([weak, notification, options] {
                    if (auto d = weak.lock()) {
                        present(d, notification, options);
                    }
                });
            };
            // True leaves the presenting to the handler, which may be called later; false falls
            // through to the default below.
            if (delegate->willPresentNotification(*self, notification, handler)) {
                return;
            }
        }
        // In front, a notification that no delegate presents is not shown.
        present(d, notification, 0);
    }

    // Carries out the chosen options. The badge is independent of the rest, but the sound travels
    // with the alert: badge and sound without alert set the badge and play nothing.
    static void present(const std::shared_ptr<Private>& d, const UserNotification& notification, quint32 options) {
        const UserNotificationContent& content = notification.request.content;
        if ((options & UserNotificationOptionBadge) && content.badge) {
            Application::shared().setApplicationIconBadgeNumber(*content.badge);
        }
        // A centre that runs in the process has no presenter, so its notifications stay in the
        // delivered list alone.
        if ((options & UserNotificationOptionAlert) && d->presenter) {
            d->presenter->show(notification,
                               content.defaultSound && (options & UserNotificationOptionSound),
                               d->category(content.categoryIdentifier));
        }
    }

    static void answer(const std::shared_ptr<Private>& d, const QString& identifier, const QString& action,
                       std::optional<QString> text) {
        // Taken before the delegate is looked up, so a response uses up the record even when
        // nobody is there to receive it.
        std::optional<UserNotification> notification = d->take(identifier);
        auto self = d->self.lock();
        if (!notification || !self) {
            return;
        }
        if (auto delegate = d->currentDelegate()) {
            // Nothing waits for the end of a response on the desktop, so its completion does nothing.
            delegate->didReceiveNotificationResponse(*self, {*notification, action, std::move(text)}, [] {});
        }
    }
};

UserNotificationCenter::UserNotificationCenter(std::shared_ptr<Private> d) : d(std::move(d)) {}

UserNotificationCenter::~UserNotificationCenter() = default;

std::shared_ptr<UserNotificationCenter> UserNotificationCenter::current() {
    {
        std::lock_guard lock(currentMutex);
        if (currentRef()) {
            return currentRef();
        }
    }
    // Made outside the lock (it may reach the bus); when two threads race, the first one kept wins.
    std::shared_ptr<UserNotificationCenter> made = makeDesktop();
    // Declared after made, so it is released first: a centre that lost the race is destroyed with
    // the mutex free.
    std::lock_guard lock(currentMutex);
    if (!currentRef()) {
        currentRef() = std::move(made);
    }
    return currentRef();
}

void UserNotificationCenter::setCurrentForTesting(std::shared_ptr<UserNotificationCenter> center) {
    std::shared_ptr<UserNotificationCenter> old;
    {
        std::lock_guard lock(currentMutex);
        // The old centre is moved out and destroyed after the unlock, so its destructor does not
        // run under the mutex.
        old = std::exchange(currentRef(), std::move(center));
    }
}

UserNotificationSettings UserNotificationCenter::deniedSettings() {
    return {UserNotificationAuthorizationStatusDenied, UserNotificationSettingDisabled,
            UserNotificationSettingDisabled, UserNotificationSettingDisabled};
}

// The back reference can be set only once the centre exists; until then deliver() and answer()
// would find no centre and do nothing.
std::shared_ptr<UserNotificationCenter> UserNotificationCenter::makeInProcess(const UserNotificationSettings& settings) {
    auto d = std::make_shared<Private>();
    d->settings = settings;
    std::shared_ptr<UserNotificationCenter> center(new UserNotificationCenter(d));
    d->self = center;
    return center;
}

std::shared_ptr<UserNotificationCenter> UserNotificationCenter::makeDesktop(const QString& busAddress,
                                                                           int probeTimeoutMs) {
    std::shared_ptr<UserNotificationCenter> center = makeInProcess();
    std::shared_ptr<Private> d = center->d;
    // Set before the centre is handed out, so even the first request waits for the probe.
    d->mode.store(Mode::Probing);
    // The presenter is a main-thread object and is therefore made there. If the centre is dropped
    // before this runs, the bus is never contacted.
    MainQueue::ensureAsync([weak = std::weak_ptr<Private>(d), busAddress, probeTimeoutMs] {
        auto d = weak.lock();
        if (!d) {
            return;
        }
        // The callbacks are kept by the presenter, which this object owns, so they refer back to
        // it weakly.
        auto onResponse = [weak](const QString& identifier, const QString& action, std::optional<QString> text) {
            if (auto d = weak.lock()) {
                Private::answer(d, identifier, action, std::move(text));
            }
        };
        auto onClosed = [weak](const QString& identifier) {
            if (auto d = weak.lock()) {
                d->take(identifier);
            }
        };
        // Stored before probing because settle() looks at the member to discard it when no server
        // answers.
        d->presenter = std::make_unique<DesktopPresenter>(busAddress, onResponse, onClosed);
        d->presenter->probe(probeTimeoutMs, [weak](bool answered) {
            if (auto d = weak.lock()) {
                d->settle(answered ? Mode::Desktop : Mode::InProcess);
            }
        });
    });
    return center;
}

std::shared_ptr<UserNotificationCenterDelegate> UserNotificationCenter::delegate() const {
    return d->currentDelegate();
}

void UserNotificationCenter::setDelegate(const std::shared_ptr<UserNotificationCenterDelegate>& delegate) {
    std::lock_guard lock(d->mutex);
    d->delegate = delegate;
}

QList<UserNotificationCategory> UserNotificationCenter::notificationCategories() const {
    std::lock_guard lock(d->mutex);
    return d->categories;
}

// Categories are looked up when a notification is presented, so a change affects later ones and
// leaves those already on screen as they are.
void UserNotificationCenter::setNotificationCategories(const QList<UserNotificationCategory>& categories) {
    std::lock_guard lock(d->mutex);
    d->categories = categories;
}

// Opens no prompt: the options are only noted, and the answer follows from the settings once the
// mode is known. It is delivered through the main queue, without an error.
void UserNotificationCenter::requestAuthorization(quint32 options, AuthorizationHandler completionHandler) {
    {
        std::lock_guard lock(d->mutex);
        // Accumulates over calls: asking for 1 and later for 4 leaves 5.
        d->requestedOptions |= options;
    }
    Private::whenSettled(d, [completionHandler = std::move(completionHandler)](const std::shared_ptr<Private>& d) {
        const bool granted =
            d->currentSettings().authorizationStatus == UserNotificationAuthorizationStatusAuthorized;
        if (completionHandler) {
            MainQueue::async([completionHandler, granted] { completionHandler(granted, std::nullopt); });
        }
    });
}

void UserNotificationCenter::getNotificationSettings(SettingsHandler completionHandler) {
    Private::whenSettled(d, [completionHandler = std::move(completionHandler)](const std::shared_ptr<Private>& d) {
        if (completionHandler) {
            // The settings are captured now, so a change made before the handler runs is not seen
            // by it.
            MainQueue::async([completionHandler, settings = d->currentSettings()] { completionHandler(settings); });
        }
    });
}

void UserNotificationCenter::addNotificationRequest(const UserNotificationRequest& request,
                                                    AddHandler completionHandler) {
    Private::whenSettled(d, [request, completionHandler = std::move(completionHandler)](const std::shared_ptr<Private>& d) {
        if (completionHandler) {
            // Success here means that the request was accepted. A server's refusal comes later and
            // is only logged.
            MainQueue::async([completionHandler] { completionHandler(std::nullopt); });
        }
        Private::deliver(d, request);
    });
}

// False while the probe is still running, so an early call cannot tell a desktop centre from the
// other kind.
bool UserNotificationCenter::isDesktop() const {
    return d->mode.load() == Mode::Desktop;
}

QList<UserNotification> UserNotificationCenter::deliveredNotifications() const {
    std::lock_guard lock(d->mutex);
    return d->delivered;
}

quint32 UserNotificationCenter::requestedAuthorizationOptions() const {
    std::lock_guard lock(d->mutex);
    return d->requestedOptions;
}

// Has no effect on what a centre in desktop mode reports, as currentSettings() passes over the
// stored value there.
void UserNotificationCenter::setSettings(const UserNotificationSettings& settings) {
    std::lock_guard lock(d->mutex);
    d->settings = settings;
}

// Answers a delivered notification as if the user had. The result says only that the record
// existed at this moment: if it is closed or answered before the queued step runs, answer() finds
// nothing and the delegate is not called.
bool UserNotificationCenter::respond(const QString& identifier, const QString& actionIdentifier,
                                     std::optional<QString> userText) {
    {
        std::lock_guard lock(d->mutex);
        const bool found = std::any_of(d->delivered.cbegin(), d->delivered.cend(), [&](const UserNotification& n) {
            return n.request.identifier == identifier;
        });
        if (!found) {
            return false;
        }
    }
    MainQueue::async([weak = std::weak_ptr<Private>(d), identifier, actionIdentifier, userText] {
        if (auto d = weak.lock()) {
            Private::answer(d, identifier, actionIdentifier, userText);
        }
    });
    return true;
}

} // namespace orv::platform

#include "UserNotificationCenter.moc"
