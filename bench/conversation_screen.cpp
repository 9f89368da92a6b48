// The conversation screen over conversations of 10,000 messages, each beside the same work on a
// 100-message conversation in the same run (see PairedBench.h):
//   - opening the screen until its first frame is drawn: a new screen presented in a shown
//     window, laid out and painted (goal within 1.2x);
//   - a new message arriving (added to the conversation and announced, as the engine does)
//     until its row is drawn (goal within 1.2x: the cost follows the change, not the length).
// Every screen is new, so no screen's caches serve another.

#include "BenchSupport.h"
#include "PairedBench.h"

#include "model/ORVConversation.h"
#include "model/ORVMessage.h"
#include "model/ORVUser.h"
#include "platform/core/Clock.h"
#include "platform/core/NotificationCenter.h"
#include "platform/kit/Make.h"
#include "platform/kit/TableView.h"
#include "platform/kit/Testing.h"
#include "platform/kit/ViewController.h"
#include "platform/kit/Window.h"
#include "ui/conversation/ORVConversationViewController.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QStandardPaths>

#include <cstdio>

using orv::bench::Paired;
namespace kit = orv::platform::kit;

namespace {

using Screen = ORVConversationViewController;

//! The engine side of a screen, answering with one conversation and doing nothing else.
class Engine : public ORVConversationViewControllerDelegate {
public:
    explicit Engine(std::shared_ptr<ORVConversation> conversation) : conversation_(std::move(conversation)) {}
    void didBeginTypingInConversation(Screen, const QString&) override {}
    void didFinishTypingInConversation(Screen, const QString&) override {}
    void didMarkAllAsReadInConversation(Screen, const QString&) override {}
    bool shouldLoadPreviousMessagesInConversation(Screen, const QString&) override { return true; }
    void didLoadPreviousMessagesInConversation(Screen, const QString&) override {}
    bool conversationViewControllerCanCheckIsAppValid(Screen) override { return true; }
    bool conversationViewControllerShouldWorkOffline(Screen) override { return false; }
    bool conversationViewControllerCanSendMessage(Screen) override { return true; }
    bool canSendMessage(Screen, const QString&) override { return true; }
    void didRetryMessage(Screen, const MessagePtr&, const QString&) override {}
    void didSendMessage(Screen, const MessagePtr&, const QString&) override {}
    void didSendMessageText(Screen, const QString&, const QString&) override {}
    void didSendMessageFromAction(Screen, const ActionPtr&, const QString&) override {}
    void didSendImage(Screen, const QImage&, const QString&) override {}
    QString didCheckForErrorForFileURL(Screen, const QUrl&, const QString&) override { return {}; }
    void didSendFileURL(Screen, const QUrl&, const QString&) override {}
    void didSendPostback(Screen, const ActionPtr&, const QString&, ORVErrorCompletion) override {}
    bool isPushEnabled() override { return false; }
    ConversationPtr conversation(const QString&) override { return conversation_; }

private:
    std::shared_ptr<ORVConversation> conversation_;
};

QDateTime at(int i) {
    return QDateTime(QDate(2026, 3, 4), QTime(9, 0), Qt::UTC).addSecs(420 * i);
}

//! Authors taking turns in runs of three, distinct texts, spread over days.
ORVMessagePtr groupedMessage(int i) {
    static const QStringList texts = messageTexts();
    auto message = ORVMessage::initWithText(QStringLiteral("%1 %2").arg(i).arg(texts[i % texts.size()]));
    message->setMessageId(QStringLiteral("m%1").arg(i));
    message->setDate(at(i));
    const bool own = (i / 3) % 2 == 0;
    message->setIsFromCurrentUser(own);
    message->setDisplayName(own ? QStringLiteral("Me") : QStringLiteral("Ada"));
    message->setUserId(own ? QStringLiteral("me") : QStringLiteral("u1"));
    message->setUploadStatus(ORVMessageUploadStatusSent);
    return message;
}

//! A conversation of `count` messages in a shown window, ready to have a screen presented.
struct Held {
    std::shared_ptr<ORVUser> user = std::make_shared<ORVUser>();
    std::shared_ptr<ORVConversation> conversation;
    std::shared_ptr<Engine> engine;
    std::shared_ptr<kit::Window> window = kit::Window::make(QSizeF(375, 667));
    std::shared_ptr<kit::ViewController> root = kit::make<kit::ViewController>();
    std::shared_ptr<Screen> screen;
    int next = 0;

    explicit Held(int count) {
        user->setConversationStarted(true);
        conversation = ORVConversation::initWithAppId(QStringLiteral("app"), user);
        conversation->setConversationId(QStringLiteral("c%1").arg(count));
        ORVConversation::MessageList messages;
        for (next = 0; next < count; ++next) {
            messages.append(groupedMessage(next));
        }
        conversation->setMessages(messages);
        engine = std::make_shared<Engine>(conversation);
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        kit::testing::flush();
    }

    //! Presents a new screen and draws its first frame.
    double open() {
        screen = kit::make<Screen>();
        screen->setDelegate(engine);
        root->presentViewController(screen, false);
        kit::testing::flush();
        return kit::testing::render(*window).width();
    }

    void close() {
        root->dismissViewController(false);
        kit::testing::flush();
        screen.reset();
    }

    //! One more message of the other author, announced as the engine does, until it is drawn.
    double receive() {
        auto message = groupedMessage(next++);
        message->setIsFromCurrentUser(false);
        conversation->addMessage(message);
        conversation->notifyMessagesReceived({message});
        kit::testing::flush();
        return kit::testing::render(*window).width();
    }
};

template <class Work>
double seconds(Work&& work) {
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(work());
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_OpenConversationScreen(benchmark::State& state) {
    Held large(10000);
    Held small(100);
    Paired paired(state);
    for (auto _ : state) {
        const bool largeFirst = state.iterations() % 2 == 0;
        double largeTime = 0;
        double smallTime = 0;
        if (largeFirst) {
            largeTime = seconds([&] { return large.open(); });
            smallTime = seconds([&] { return small.open(); });
        } else {
            smallTime = seconds([&] { return small.open(); });
            largeTime = seconds([&] { return large.open(); });
        }
        large.close();
        small.close();
        state.SetIterationTime(largeTime);
        paired.add(largeTime, smallTime);
    }
    paired.report("opening the screen on a 100-message conversation", 1.2);
}

void BM_MessageArrives(benchmark::State& state) {
    Held large(10000);
    Held small(100);
    large.open();
    small.open();
    Paired paired(state);
    for (auto _ : state) {
        const double largeTime = seconds([&] { return large.receive(); });
        const double smallTime = seconds([&] { return small.receive(); });
        state.SetIterationTime(largeTime);
        paired.add(largeTime, smallTime);
    }
    paired.report("a message arriving in a 100-message conversation", 1.2);
}

BENCHMARK(BM_OpenConversationScreen)->Iterations(8)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MessageArrives)->Iterations(30)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return runViewBenchmarks(argc, argv);
}
