/*
 * Runs the location manager against a fake position provider and a fake permission prompt, and
 * checks what its delegate hears, in what order and on which thread. A test builds the fake first,
 * then recorders and managers, makes a request, and drains the main queue to let the deliveries
 * through. The recorder turns each callback into a short string, so a whole sequence is compared
 * as one vector. The checks that nothing has arrived before a drain hold the manager to one rule:
 * no callback runs inside the call that caused it.
 */
#include "platform/app/LocationManager.h"
#include "platform/core/MainQueue.h"
#include "support/FakePositionProvider.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <thread>

using namespace orv::platform;
using orv::testing::FakeLocation;

namespace {
struct Recorder : LocationManagerDelegate {
    std::vector<std::string> events;
    bool allOnMainThread = true;
    void note(QString event) {
        // The flag is and-ed with its old value, so a single delivery off the main thread leaves
        // it false for the rest of the test.
        allOnMainThread = allOnMainThread && MainQueue::isMainThread();
        events.push_back(event.toStdString());
    }
    void didChangeAuthorizationStatus(LocationManager&, LocationAuthorizationStatus status) override {
        // The status is written as its enum number: an answer of AuthorizedWhenInUse is recorded
        // as "status 4".
        note(QStringLiteral("status %1").arg(int(status)));
    }
    void didUpdateLocations(LocationManager&, const QList<Location>& locations) override {
        // Only the first location is recorded, and first() needs a non-empty list. Numbers print
        // in their shortest form, so 52.5 and 13.25 give "fix 52.5,13.25" and 1 and 2 give "fix
        // 1,2".
        note(QStringLiteral("fix %1,%2").arg(locations.first().latitude).arg(locations.first().longitude));
    }
    void didFailWithError(LocationManager&, const ORVError& error) override {
        note(QStringLiteral("error %1 %2").arg(error.domain).arg(error.code));
    }
};

std::shared_ptr<LocationManager> managerWith(const std::shared_ptr<Recorder>& recorder) {
    auto manager = LocationManager::make();
    manager->setDelegate(recorder);
    return manager;
}
} // namespace

TEST(LocationManager, OnePromptAnsweredOffTheMainThreadReachesEveryManagerOnTheMainThread) {
    FakeLocation fake;
    auto first = std::make_shared<Recorder>();
    auto second = std::make_shared<Recorder>();
    auto a = managerWith(first);
    auto b = managerWith(second);

    a->requestWhenInUseAuthorization();
    b->requestAlwaysAuthorization(); // joins the open prompt
    ASSERT_EQ(fake.prompts().size(), 1u);
    // The open prompt keeps the kind of the request that opened it; the later request for the
    // wider permission does not change it.
    EXPECT_EQ(fake.prompts()[0].kind, LocationAuthorizationKindWhenInUse);
    EXPECT_EQ(a->authorizationStatus(), LocationAuthorizationStatusNotDetermined);

    // The answer function is copied out, so the worker thread holds its own copy and does not
    // reach into the fake's list.
    auto answer = fake.prompts()[0].answer;
    std::thread([answer] {
        answer(LocationAuthorizationStatusAuthorizedWhenInUse);
        answer(LocationAuthorizationStatusDenied); // a second answer is ignored
    }).join();
    EXPECT_TRUE(first->events.empty()); // not before the main thread runs it
    MainQueue::drain();

    EXPECT_EQ(first->events, std::vector<std::string>{"status 4"});
    // The second manager hears the result too, although its own request opened no prompt.
    EXPECT_EQ(second->events, std::vector<std::string>{"status 4"});
    EXPECT_TRUE(first->allOnMainThread && second->allOnMainThread);
    EXPECT_EQ(LocationManager::applicationAuthorizationStatus(), LocationAuthorizationStatusAuthorizedWhenInUse);

    a->requestWhenInUseAuthorization(); // already determined: no prompt
    EXPECT_EQ(fake.prompts().size(), 1u);
}

TEST(LocationManager, AnAnswerGivenInsideTheHookArrivesLaterAndAClosedPromptCountsAsRefused) {
    FakeLocation fake;
    // This handler answers before it returns, while the manager is still inside its request call.
    // NotDetermined stands for a prompt closed without a choice.
    LocationManager::setPromptHandler([](LocationAuthorizationKind, LocationManager::PromptAnswer answer) {
        answer(LocationAuthorizationStatusNotDetermined);
    });
    auto recorder = std::make_shared<Recorder>();
    auto manager = managerWith(recorder);
    manager->requestWhenInUseAuthorization();
    EXPECT_TRUE(recorder->events.empty());
    MainQueue::drain();
    // The undetermined answer is not passed on as it came; the delegate is told "status 2", the
    // refusal.
    EXPECT_EQ(recorder->events, std::vector<std::string>{"status 2"});
}

TEST(LocationManager, OneShotRequestsReportOnTheMainThreadAfterTheCall) {
    struct Case {
        const char* name;
        LocationAuthorizationStatus status;
        // Runs between the two drains, so anything the requests themselves reported has already
        // been delivered when it starts.
        std::function<void(FakeLocation&)> drive;
        std::vector<std::string> expected;
        bool runningAfter;
    };
    // Each row makes two requests. Without permission both are refused, which gives two equal
    // errors; with permission they share one running request, so one fix gives one event.
    const std::vector<Case> cases{
        {"not authorised", LocationAuthorizationStatusDenied, [](FakeLocation&) {},
         {"error kCLErrorDomain 1", "error kCLErrorDomain 1"}, false},
        {"never asked", LocationAuthorizationStatusNotDetermined, [](FakeLocation&) {},
         {"error kCLErrorDomain 1", "error kCLErrorDomain 1"}, false},
        {"a fix", LocationAuthorizationStatusAuthorizedWhenInUse, [](FakeLocation& f) { f.deliverFix(0, 52.5, 13.25); },
         {"fix 52.5,13.25"}, false},
        {"no position yet, then a fix", LocationAuthorizationStatusAuthorizedAlways,
         [](FakeLocation& f) {
             // An unknown position is reported but does not end the request, so the fix that
             // follows is still delivered.
             f.deliverError(0, LocationErrorLocationUnknown);
             EXPECT_TRUE(f.isRunning(0));
             f.deliverFix(0, 1, 2);
         },
         {"error kCLErrorDomain 0", "fix 1,2"}, false},
        {"unavailable ends the request", LocationAuthorizationStatusAuthorizedWhenInUse,
         [](FakeLocation& f) {
             f.deliverError(0, LocationErrorUnavailable);
             f.deliverFix(0, 1, 2); // the provider is gone: nothing more
         },
         {"error kCLErrorDomain 2"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fake for each row means that provider index 0 and the request count belong to this
        // row alone.
        FakeLocation fake(c.status);
        auto recorder = std::make_shared<Recorder>();
        auto manager = managerWith(recorder);
        manager->requestLocation();
        manager->requestLocation(); // a running request is not started twice; a refusal answers each call
        EXPECT_TRUE(recorder->events.empty());
        MainQueue::drain();
        c.drive(fake);
        MainQueue::drain();
        EXPECT_EQ(recorder->events, c.expected);
        EXPECT_TRUE(recorder->allOnMainThread);
        // At most one, since the refused rows may pass with no provider request at all.
        EXPECT_LE(fake.requestCount(), 1u);
        EXPECT_EQ(manager->isRequestingLocation(), c.runningAfter);
    }
}

TEST(LocationManager, AProviderThatAnswersFromItsOwnCallbackOutlivesThatCall) {
    // Like Qt's source: the answer comes from inside the provider's own signal handler, and the
    // provider goes on using itself after the handler returns.
    struct Answering : PositionProvider {
        // The timer is bound to this object, so it is cancelled if the provider is destroyed
        // before it fires.
        QObject context;
        int after = 0;
        void start(FixHandler onFix, ErrorHandler) override {
            QTimer::singleShot(0, &context, [this, onFix] {
                onFix(QList<Location>{Location{1, 2, 5, {}}});
                // Touches the provider's own memory after the handler has returned. If the manager
                // destroyed the provider inside onFix, this line would write to freed memory.
                ++after;
            });
        }
    };
    FakeLocation fake(LocationAuthorizationStatusAuthorizedWhenInUse);
    LocationManager::setProviderFactoryForTesting([] { return std::make_unique<Answering>(); });
    auto recorder = std::make_shared<Recorder>();
    auto manager = managerWith(recorder);
    manager->requestLocation();
    // Runs the zero-length timer, which produces the fix; the drain after it delivers that fix to
    // the delegate.
    QCoreApplication::processEvents();
    MainQueue::drain();
    EXPECT_EQ(recorder->events, std::vector<std::string>{"fix 1,2"});
    EXPECT_FALSE(manager->isRequestingLocation());
}
