/*
 * Drives the location service from a request through the authorisation prompt to a position or an
 * error, with a fake position provider in place of the platform's. A request either fails at once,
 * waits for a prompt or starts; the test then answers the prompt or delivers a fix by index, and a
 * recorder turns the delegate calls into lines whose order is compared. Prompt answers come from
 * another thread, so the main queue has to be drained before the lines are read. The usage
 * descriptions are process-wide bundle values, which have to be declared before a request and are
 * removed after each test.
 */
#include "model/ORVCoordinates.h"
#include "model/ORVMessage.h"
#include "platform/app/Bundle.h"
#include "platform/core/MainQueue.h"
#include "support/FakePositionProvider.h"
#include "ui/conversation/ORVLocationService.h"

#include <gtest/gtest.h>

#include <thread>

using namespace orv::platform;
using orv::testing::FakeLocation;

namespace {

// Writes the different callbacks into one list, so that their order relative to each other can be
// checked as well as their content. A message is identified by its text.
struct Recorder : ORVLocationServiceDelegate {
    std::vector<std::string> events;
    std::string name(const std::shared_ptr<ORVMessage>& message) const { return message->text().toStdString(); }
    void didReceiveAuthorizationResponse(ORVLocationService&, bool granted) override {
        events.push_back(granted ? "answer YES" : "answer NO");
    }
    void didStartLocationRequestforMessage(ORVLocationService&, const std::shared_ptr<ORVMessage>& message) override {
        events.push_back("start " + name(message));
    }
    void didReceiveCoordinates(ORVLocationService&, const std::shared_ptr<ORVCoordinates>& coordinates,
                               const std::shared_ptr<ORVMessage>& message) override {
        // Both values are dereferenced, so coordinates are expected to arrive complete.
        // QString::arg writes a double in its short form: 48.125 stays "48.125" and 3 becomes "3",
        // not "3.000000".
        events.push_back("coordinates " + name(message) + " " +
                         QStringLiteral("%1,%2").arg(*coordinates->latitude()).arg(*coordinates->longitude()).toStdString());
    }
    void didFailWithError(ORVLocationService&, const ORVError& error, const std::shared_ptr<ORVMessage>& message) override {
        events.push_back("failure " + name(message) + " " + error.domain.toStdString() + " " + std::to_string(error.code));
    }
};

// The helpers are public because the table's lambdas call them through a LocationServiceTest
// reference, and a derived test class may not reach protected members of its base that way.
class LocationServiceTest : public ::testing::Test {
public:
    void SetUp() override { declare(true, true); }
    void TearDown() override { declare(false, false); }

    // An invalid QVariant stands for a description the host has not declared. Both keys are
    // written on each call, so nothing remains from an earlier combination.
    static void declare(bool whenInUse, bool always) {
        Bundle::setInfoValue(ORVLocationWhenInUseUsageDescriptionKey,
                             whenInUse ? QVariant(QStringLiteral("To share where you are")) : QVariant());
        Bundle::setInfoValue(ORVLocationAlwaysUsageDescriptionKey,
                             always ? QVariant(QStringLiteral("To share where you are")) : QVariant());
    }
    std::shared_ptr<ORVLocationService> makeService() {
        auto service = ORVLocationService::init();
        service->setDelegate(recorder);
        return service;
    }
    static std::shared_ptr<ORVMessage> message(const QString& name) { return ORVMessage::initWithText(name); }
    // Answers from a worker thread, as a platform callback may. The join makes sure the answer has
    // been given, and the drain then runs what it posted to the main queue, so callers can check
    // the events right away. An index without a prompt makes at() throw.
    void answer(FakeLocation& fake, std::size_t prompt, LocationAuthorizationStatus status) {
        auto respond = fake.prompts().at(prompt).answer;
        std::thread([respond, status] { respond(status); }).join();
        MainQueue::drain();
    }

    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
};

TEST_F(LocationServiceTest, FirstShareOpensThePromptAndStartsOnlyAfterTheGrantThenStoresTheFirstPosition) {
    FakeLocation fake;
    auto service = makeService();
    ASSERT_TRUE(service->locationManager());
    auto m1 = message(QStringLiteral("m1"));
    EXPECT_TRUE(service->canRequestCurrentLocation());

    service->requestCurrentLocationForMessage(m1);
    ASSERT_EQ(fake.prompts().size(), 1u);
    EXPECT_EQ(fake.prompts()[0].kind, LocationAuthorizationKindWhenInUse); // both declared: when in use
    EXPECT_TRUE(service->pendingAuthorizationForLocationRequest());
    EXPECT_EQ(service->pendingRequests().size(), 1u);
    // Draining first gives the empty list its meaning: anything already posted would have been
    // recorded by now.
    MainQueue::drain();
    EXPECT_TRUE(recorder->events.empty());
    EXPECT_EQ(fake.requestCount(), 0u);

    answer(fake, 0, LocationAuthorizationStatusAuthorizedWhenInUse);
    // The waiting request starts before the delegate hears of the answer; the comparison fixes
    // this order.
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"start m1", "answer YES"}));
    EXPECT_FALSE(service->pendingAuthorizationForLocationRequest());
    // The grant does not finish the request. It stays pending until a position or an error arrives
    // for it.
    ASSERT_EQ(service->pendingRequests().size(), 1u);
    EXPECT_EQ(service->pendingRequests()[0].message, m1);
    EXPECT_TRUE(service->hasRequestLocationPermission());

    // Two positions come in one delivery and the first is used. 48.125 and 11.5 are exact in
    // binary, so they can be compared with == after the round trip.
    Location first{48.125, 11.5, 10, {}};
    Location second{1, 2, 10, {}};
    fake.deliverFix(0, {first, second});
    EXPECT_EQ(recorder->events.back(), "coordinates m1 48.125,11.5");
    ASSERT_TRUE(m1->coordinates());
    EXPECT_EQ(m1->coordinates()->latitude(), 48.125);
    EXPECT_EQ(m1->coordinates()->longitude(), 11.5);
    EXPECT_TRUE(service->pendingRequests().empty());
}

TEST_F(LocationServiceTest, AuthorisationFixAndErrorTable) {
    struct Case {
        const char* name;
        LocationAuthorizationStatus before;
        bool whenInUse, always;
        // Runs after the request has been made and the queue drained, so prompt 0 and position
        // request 0 belong to this row's message.
        std::function<void(LocationServiceTest&, FakeLocation&)> drive;
        std::vector<std::string> expected;
        std::size_t prompts;
        bool hasCoordinates;
    };
    const auto refuse = [](LocationServiceTest& t, FakeLocation& f) { t.answer(f, 0, LocationAuthorizationStatusDenied); };
    const std::vector<Case> cases{
        {"denied before asking: nothing happens", LocationAuthorizationStatusDenied, true, true,
         [](LocationServiceTest&, FakeLocation&) {}, {}, 0, false},
        {"restricted before asking: nothing happens", LocationAuthorizationStatusRestricted, true, true,
         [](LocationServiceTest&, FakeLocation&) {}, {}, 0, false},
        {"refused at the prompt: dropped, answer NO", LocationAuthorizationStatusNotDetermined, true, false, refuse,
         {"answer NO"}, 1, false},
        {"only the always description: the always prompt", LocationAuthorizationStatusNotDetermined, false, true,
         [](LocationServiceTest& t, FakeLocation& f) {
             // With the when-in-use description missing, the service has to fall back to the
             // always prompt instead of failing.
             EXPECT_EQ(f.prompts().at(0).kind, LocationAuthorizationKindAlways);
             t.answer(f, 0, LocationAuthorizationStatusAuthorizedAlways);
             f.deliverFix(0, 3, 4);
         },
         {"start m", "answer YES", "coordinates m 3,4"}, 1, true},
        {"no usage description: -5000 without a prompt", LocationAuthorizationStatusNotDetermined, false, false,
         [](LocationServiceTest&, FakeLocation&) {}, {"failure m com.orvex -5000"}, 0, false},
        {"granted: no position yet keeps waiting, then a fix", LocationAuthorizationStatusAuthorizedWhenInUse, true, true,
         [](LocationServiceTest&, FakeLocation& f) {
             // An unknown location is not final: no failure is recorded and request 0 can still
             // take the fix that follows.
             f.deliverError(0, LocationErrorLocationUnknown);
             f.deliverFix(0, 5, 6);
         },
         {"start m", "coordinates m 5,6"}, 0, true},
        {"granted: the backend fails", LocationAuthorizationStatusAuthorizedWhenInUse, true, true,
         [](LocationServiceTest&, FakeLocation& f) { f.deliverError(0, LocationErrorUnavailable); },
         {"start m", "failure m kCLErrorDomain 2"}, 0, false},
        {"granted: an answer without positions fails instead of waiting", LocationAuthorizationStatusAuthorizedAlways,
         true, true, [](LocationServiceTest&, FakeLocation& f) { f.deliverFix(0, QList<Location>{}); },
         {"start m", "failure m kCLErrorDomain 2"}, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The recorder belongs to the fixture and is shared by the rows, so its lines are cleared
        // before each one.
        recorder->events.clear();
        declare(c.whenInUse, c.always);
        FakeLocation fake(c.before);
        auto service = makeService();
        auto m = message(QStringLiteral("m"));
        service->requestCurrentLocationForMessage(m);
        // The drain comes before the row's own step because some rows have no step at all: the
        // -5000 failure must show up from the request alone.
        MainQueue::drain();
        c.drive(*this, fake);
        EXPECT_EQ(recorder->events, c.expected);
        EXPECT_EQ(fake.prompts().size(), c.prompts);
        EXPECT_EQ(m->hasCoordinates(), c.hasCoordinates);
        // However a row ends, by refusal, failure or position, no request and no waiting flag may
        // be left behind.
        EXPECT_TRUE(service->pendingRequests().empty());
        EXPECT_FALSE(service->pendingAuthorizationForLocationRequest());
    }
}

TEST_F(LocationServiceTest, OneAnswerResolvesEveryRequestWaitingForTheSamePrompt) {
    for (const auto granted : {true, false}) {
        SCOPED_TRACE(granted ? "granted" : "refused");
        recorder->events.clear();
        FakeLocation fake;
        auto service = makeService();
        auto m1 = message(QStringLiteral("m1"));
        auto m2 = message(QStringLiteral("m2"));
        service->requestCurrentLocationForMessage(m1);
        service->requestCurrentLocationForMessage(m2);
        ASSERT_EQ(service->pendingRequests().size(), 2u);
        // The two requests have separate managers although they share one prompt, so their results
        // can be told apart later.
        EXPECT_NE(service->pendingRequests()[0].locationManager, service->pendingRequests()[1].locationManager);
        EXPECT_EQ(fake.prompts().size(), 1u); // one prompt on screen at a time

        answer(fake, 0, granted ? LocationAuthorizationStatusAuthorizedWhenInUse : LocationAuthorizationStatusDenied);
        if (!granted) {
            // Two requests are dropped but the refusal is reported once, and neither message gets
            // a failure of its own.
            EXPECT_EQ(recorder->events, (std::vector<std::string>{"answer NO"}));
            EXPECT_TRUE(service->pendingRequests().empty());
            continue;
        }
        EXPECT_EQ(recorder->events, (std::vector<std::string>{"start m1", "start m2", "answer YES"}));
        ASSERT_EQ(fake.requestCount(), 2u);
        // The requests are answered in reverse order and with different outcomes. Request 1 is m2
        // and request 0 is m1, so a result given to the wrong message would change the lines.
        fake.deliverFix(1, 7, 8);
        fake.deliverError(0, LocationErrorDenied);
        EXPECT_EQ(recorder->events,
                  (std::vector<std::string>{"start m1", "start m2", "answer YES", "coordinates m2 7,8",
                                            "failure m1 kCLErrorDomain 1"}));
        EXPECT_TRUE(service->pendingRequests().empty());
    }
}

} // namespace
