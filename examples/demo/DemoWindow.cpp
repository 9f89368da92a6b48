#include "DemoWindow.h"

#include "engine/ORVDependencyManager.h"
#include "engine/OrvMessagingSdk.h"
#include "foundation/ORVSettings.h"
#include "model/ORVConversation.h"
#include "model/ORVConversationDelegate.h"
#include "model/ORVUser.h"
#include "platform/core/MainQueue.h"

#include <QCoreApplication>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <atomic>

namespace {

// Long enough to see the host's own screen again before the banner slides in.
constexpr int AgentWritesAfterCloseMs = 2500;
// A close is noticed up to about 300 ms late, so the agent writes roughly 2.5 to 2.8 seconds after
// it. Screens closed and reopened between two looks go unnoticed.
constexpr int ScreensWatchIntervalMs = 300;

} // namespace

//! Hears the agent's first reply.
class DemoConversationWatcher : public ORVConversationDelegate {
public:
    explicit DemoConversationWatcher(std::function<void()> firstReply) : firstReply_(std::move(firstReply)) {}
    void didReceiveMessages(const ConversationPtr&, const QList<MessagePtr>& messages) override {
        // An empty batch does not use up the single report.
        if (replied_ || messages.isEmpty()) {
            return;
        }
        replied_ = true;
        // Told on the conversation's thread; the business side acts on the main thread.
        orv::platform::MainQueue::async(firstReply_);
    }

private:
    std::function<void()> firstReply_;
    std::atomic<bool> replied_ = false;
};

// business_ reads the member login_, since the parameter has already been moved from; this relies
// on login_ being declared before business_.
DemoWindow::DemoWindow(DemoHostWindow::Login login, QObject* parent)
    : QObject(parent), login_(std::move(login)), business_(login_.serviceUrl) {}

// The body runs before the members are destroyed, so the library is shut down while the window and
// the watcher still exist.
DemoWindow::~DemoWindow() {
    OrvMessagingSdk::destroy();
}

void DemoWindow::start() {
    window_.messagesButton()->setEnabled(false);
    window_.show();
    const QPointer<DemoWindow> self(this);
    DemoHostWindow::startLibrary(login_, [self](const QString& failure) {
        if (!self) {
            return;
        }
        if (!failure.isEmpty()) {
            demoSay(QStringLiteral("The library did not start (%1).").arg(failure));
            QCoreApplication::exit(1);
            return;
        }
        self->business_.setAppId(OrvMessagingSdk::settings()->appId());
        self->business_.scriptAgent([](bool taken) {
            if (!taken) {
                demoSay(QStringLiteral("The stand-in did not take the agent's script."));
            }
        });
        self->watcher_ = std::make_shared<DemoConversationWatcher>([self] {
            if (self) {
                self->agentRepliedFirst();
            }
        });
        // The library's screens have no "all closed" notice for a host; the demo looks.
        connect(&self->screensWatch_, &QTimer::timeout, self, [self] {
            // Either screen counts, so going from the list to a conversation is no close. Looks of
            // false, true, true, false call screensClosed() once, at the last.
            const bool shown = OrvMessagingSdk::isConversationListShown() || OrvMessagingSdk::isConversationShown();
            if (self->screensShown_ && !shown) {
                self->screensClosed();
            }
            self->screensShown_ = shown;
        });
        self->screensWatch_.start(ScreensWatchIntervalMs);
        OrvMessagingSdk::setConversationDelegate(self->watcher_);
        self->window_.messagesButton()->setEnabled(true);
        demoSay(QStringLiteral("Logged in. Press Messages to talk to the team; the agent answers each message."));
    });
}

void DemoWindow::agentRepliedFirst() {
    const auto conversation = OrvMessagingSdk::conversation();
    const auto user = OrvMessagingSdk::dependencyManager()->user();
    // Returning here drops the content for good, because the watcher reports only once.
    if (!conversation || !user) {
        return;
    }
    demoSay(QStringLiteral("The agent also sends things to tap: a booking page, a deposit to pay (test card "
                           "4242 4242 4242 4242), a link, a file and a photo."));
    business_.agentSendsContentToTap(conversation->conversationId(), user->userId(), [](bool taken) {
        if (!taken) {
            demoSay(QStringLiteral("The service did not take the agent's messages."));
        }
    });
}

void DemoWindow::screensClosed() {
    const auto conversation = OrvMessagingSdk::conversation();
    if (!conversation || conversation->conversationId().isEmpty()) {
        return;
    }
    // The id is taken now, so the delayed message goes to this conversation even if another is
    // current by then.
    const QString conversationId = conversation->conversationId();
    demoSay(QStringLiteral("The library's screens are closed; the agent writes again in a moment (watch the banner)."));
    const QPointer<DemoWindow> self(this);
    QTimer::singleShot(AgentWritesAfterCloseMs, this, [self, conversationId] {
        if (self) {
            self->business_.agentSends(conversationId,
                                       {{QStringLiteral("text"), QStringLiteral("One more thing: we open at noon on Sundays.")}});
        }
    });
}
