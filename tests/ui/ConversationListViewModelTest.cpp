// The conversation list's view model over fakes, with the main queue pumped by hand: the order
// its change blocks arrive in and the changes that deliver nothing, paging (threshold, guards,
// failure and retry), selection and creation with answers from another thread, the network
// check, the create-button rule and the list-change subscription.
#include "engine/OrvMessagingSdk.h"
#include "platform/core/NotificationCenter.h"
#include "platform/kit/Testing.h"
#include "ui/screens/ORVConversationListViewModel.h"
#include "ui/screens/ORVConversationViewModel.h"

#include "support/TestSupport.h"
#include "ui/ListFakes.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using orv::platform::kit::IndexPath;
using orv::test::FakeListController;
using orv::test::FakeNetwork;
using orv::test::FakeUsers;
using Model = ORVConversationListViewModel;
using Names = std::vector<std::string>;

// The model's change blocks run only when a test calls this, so a test can look at the state
// between an operation and its deliveries.
void pump() {
    orv::platform::kit::testing::flush();
}

//! Runs the block on a thread of its own, as the engine answers.
void onWorker(const std::function<void()>& block) {
    // The join comes at once, so the block has ended before the next statement and the fakes are
    // never used by two threads at the same time. What the model queued for the main thread still
    // waits for a pump.
    std::thread(block).join();
}

// Holds one view model over three fakes and records the name of each change block as it runs.
// Tests set up the fakes, call the model, then compare the recorded names with the expected
// sequence.
class ListViewModel : public ::testing::Test {
protected:
    void SetUp() override { make(true, false); }

    // Tests call this again to get a fresh model in the middle of a run. The new model takes
    // whatever the members hold at that moment, so a replaced controller must be assigned first;
    // the fakes and the recorded names carry over.
    void make(bool showButton, bool canCreateMore) {
        model = std::make_shared<Model>(QStringLiteral("Acme"), QStringLiteral("https://cdn.example/app.png"), users,
                                        controller, network, showButton, canCreateMore, QColor(Qt::red));
        // Pairs each setter with the short name it leaves in the record. The expected lists in the
        // tests are spelled with these names, so a renamed entry breaks them.
        const std::pair<const char*, void (Model::*)(Model::ChangeBlock)> blocks[] = {
            {"empty", &Model::setIsEmptyChangedBlock},
            {"rows", &Model::setConversationsChangedBlock},
            {"error", &Model::setHasErrorChangedBlock},
            {"spinner", &Model::setHasLoadMoreIndicatorChangedBlock},
            {"button", &Model::setShouldShowCreateConversationButtonChangedBlock},
            {"enabled", &Model::setIsCreateConversationButtonEnabledChangedBlock},
        };
        // The block outlives this table, so it takes its own string copy of the name. Capturing
        // the fixture is fine because the fixture owns the record and is there for the whole test.
        for (const auto& [name, setter] : blocks) {
            (model.get()->*setter)([this, name = std::string(name)] { delivered.push_back(name); });
        }
    }

    //! What arrived since the last call.
    Names take() {
        // Pumping comes before the exchange, so queued deliveries belong to this call and not to
        // the next. Tests also call it and drop the result to clear what their set-up delivered.
        pump();
        return std::exchange(delivered, {});
    }

    // The fakes are shared with the model, so a test can change their state or answer a pending
    // request while the model is using them.
    std::shared_ptr<FakeUsers> users = std::make_shared<FakeUsers>();
    std::shared_ptr<FakeListController> controller = std::make_shared<FakeListController>();
    std::shared_ptr<FakeNetwork> network = std::make_shared<FakeNetwork>();
    std::shared_ptr<Model> model;
    Names delivered;
};

TEST_F(ListViewModel, ALoadDeliversLaterAndInOrder) {
    EXPECT_TRUE(model->isEmpty());
    EXPECT_EQ(model->navigationTitle(), QStringLiteral("My Conversations"));
    EXPECT_EQ(model->closeButtonTitle(), QStringLiteral("Done"));
    EXPECT_EQ(model->emptyViewText(), QStringLiteral("No conversations"));

    users->storeConversations(2, true);
    model->getConversations();
    EXPECT_TRUE(delivered.empty()); // never inside the operation
    EXPECT_EQ(take(), (Names{"empty", "rows", "button"}));
    EXPECT_FALSE(model->isEmpty());
    EXPECT_TRUE(model->hasMore());
    ASSERT_EQ(model->numberOfConversations(), 2);
    // Ids count from zero, so row 1 of two holds "c1". Row 2 is one past the end and row -1 is
    // before the start; both give null instead of reading out of range.
    EXPECT_EQ(model->conversationForIndexPath({0, 1})->conversationId(), QStringLiteral("c1"));
    EXPECT_EQ(model->conversationForIndexPath({0, 2}), nullptr);
    EXPECT_EQ(model->conversationForIndexPath({0, -1}), nullptr);

    // A stored list without conversations: empty, no more pages, the old rows stay.
    users->storeConversations(0, true);
    model->getConversations();
    // "rows" is missing because the shown rows are not replaced. The stored flag said there are
    // more pages, yet the model reports none for an empty list.
    EXPECT_EQ(take(), (Names{"empty", "button"}));
    EXPECT_TRUE(model->isEmpty());
    EXPECT_FALSE(model->hasMore());
    EXPECT_EQ(model->numberOfConversations(), 2);

    // No stored list at all reads the same.
    users->list.reset();
    model->getConversations();
    EXPECT_EQ(take(), (Names{"empty", "button"}));
}

TEST_F(ListViewModel, ABlockIsReadWhenItsDeliveryRuns) {
    users->storeConversations(1, false);
    model->getConversations();
    int replaced = 0;
    // Replaced after the load queued its deliveries but before they run. The new block gets the
    // call, and the old one leaves no "rows" in the record.
    model->setConversationsChangedBlock([&] { ++replaced; });
    pump();
    EXPECT_EQ(replaced, 1);
    EXPECT_EQ(delivered, (Names{"empty", "button"}));

    // A view model gone before its deliveries run tells nobody.
    model->getConversations();
    // The last reference goes while deliveries are still queued, so they must cope with a model
    // that no longer exists. The count stays at 1.
    model.reset();
    pump();
    EXPECT_EQ(replaced, 1);
}

TEST_F(ListViewModel, TheErrorIsToldEveryTimeTheSpinnerOnlyWhenItChanges) {
    model->verifyIsNetworkAvailable();
    model->verifyIsNetworkAvailable();
    // Neither check changes any value, yet both tell the error and the button state again. A
    // listener can't take such a delivery as a sign of change.
    EXPECT_EQ(take(), (Names{"error", "enabled", "error", "enabled"}));
    EXPECT_FALSE(model->hasError());
    EXPECT_TRUE(model->isCreateConversationButtonEnabled());

    users->storeConversations(10, true);
    model->getConversations();
    take();
    model->loadMoreConversations();
    EXPECT_TRUE(model->hasLoadMoreIndicator());
    EXPECT_TRUE(model->isLoadingMoreConversations());
    model->loadMoreConversations(); // running: nothing
    EXPECT_EQ(take(), (Names{"error", "spinner"}));
    EXPECT_EQ(controller->pages, 1);
    // The fake keeps the page's completion, so the test decides when the page ends. An empty
    // optional means it ended without an error.
    onWorker([&] { controller->pending(std::nullopt); });
    // A page that succeeds tells only the spinner. The error was already told when the page
    // started.
    EXPECT_EQ(take(), (Names{"spinner"}));
    EXPECT_FALSE(model->hasLoadMoreIndicator());
    EXPECT_FALSE(model->hasError());
}

TEST_F(ListViewModel, PagingAsksFromFourRowsBeforeTheEnd) {
    // An empty list has no end to come near, so even row 0 asks for nothing.
    EXPECT_FALSE(model->shouldLoadMoreConversationsForNextIndexPath({0, 0}));
    users->storeConversations(10, true);
    model->getConversations();
    // With 10 rows, row 6 is still too early and row 7 is the first to ask, so the last three rows
    // trigger paging. Both sides of the boundary are listed.
    const std::pair<int, bool> cases[] = {{0, false}, {6, false}, {7, true}, {8, true}, {9, true}};
    for (const auto& [row, expected] : cases) {
        EXPECT_EQ(model->shouldLoadMoreConversationsForNextIndexPath(IndexPath{0, row}), expected) << row;
    }
}

TEST_F(ListViewModel, PagingThatCannotRunChangesNothing) {
    struct Case {
        const char* name;
        bool online, hasMore, withController, running;
    } cases[] = {
        {"offline", false, true, true, false},
        {"no more pages", true, false, true, false},
        // Nothing could ever end such a page: no spinner left turning.
        {"no controller", true, true, false, false},
        {"a page running", true, true, true, true},
    };
    for (const Case& c : cases) {
        // A new controller and model for each case keep one case's page count and running page out
        // of the next.
        controller = std::make_shared<FakeListController>();
        make(true, false);
        if (!c.withController) {
            model->setConversationController({}, false);
        }
        users->storeConversations(10, c.hasMore);
        model->getConversations();
        if (c.running) {
            model->loadMoreConversations();
        }
        take();
        // The running case has already asked for one page here, so the check compares with this
        // count and not with zero.
        const int pagesBefore = controller->pages;
        // The network goes away only after the set-up, so the refusal comes from the paging call
        // itself. The fake is shared by the cases, hence the reset at the end of the loop.
        network->available = c.online;
        model->loadMoreConversations();
        EXPECT_EQ(take(), Names()) << c.name;
        EXPECT_EQ(controller->pages, pagesBefore) << c.name;
        EXPECT_EQ(model->hasLoadMoreIndicator(), c.running) << c.name;
        network->available = true;
    }
}

TEST_F(ListViewModel, AFailedPageOffersRetryAndHidesTheSpinner) {
    orv::test::LogCapture log;
    users->storeConversations(10, true);
    model->getConversations();
    model->loadMoreConversations();
    take();
    onWorker([&] { controller->pending(ORVError(QStringLiteral("NSURLErrorDomain"), -1001)); });
    // The error is told before the spinner stops, so a listener already knows of the failure when
    // the spinner goes.
    EXPECT_EQ(take(), (Names{"error", "spinner"}));
    EXPECT_TRUE(model->hasError());
    EXPECT_FALSE(model->hasLoadMoreIndicator());
    EXPECT_EQ(model->errorMessage(), QStringLiteral("Unable to load conversations"));
    EXPECT_EQ(model->errorRetryAction(), Model::RetryActionLoadMoreConversations);
    EXPECT_TRUE(log.contains(QStringLiteral("<ORVMESSAGINGSDK::ERROR> Unable to load conversations")));
    EXPECT_EQ(model->numberOfConversations(), 10);

    // The stored action is to load more, so running it asks the controller for a second page. The
    // old error is cleared as the new attempt starts, before any answer.
    model->runErrorRetryAction();
    EXPECT_EQ(controller->pages, 2);
    EXPECT_FALSE(model->hasError());

    // The network returning clears the banner a failure left.
    onWorker([&] { controller->pending(ORVError(QStringLiteral("NSURLErrorDomain"), -1001)); });
    pump();
    ASSERT_TRUE(model->hasError());
    model->verifyIsNetworkAvailable();
    EXPECT_FALSE(model->hasError());
}

TEST_F(ListViewModel, SelectionCarriesItsOutcome) {
    users->storeConversations(3, false);
    model->getConversations();
    pump();
    std::vector<bool> outcomes;
    const auto record = [&](bool opened) { outcomes.push_back(opened); };

    // Offline: answered at once, not opened, nothing else changes (the check's error stays).
    network->available = false;
    // The check runs first and its deliveries are taken away. Whatever came after the selection
    // would then be the selection's own doing, and nothing does.
    model->verifyIsNetworkAvailable();
    take();
    model->selectConversationForIndexPath({0, 1}, record);
    EXPECT_EQ(outcomes, std::vector<bool>{false});
    EXPECT_TRUE(users->loads.isEmpty());
    EXPECT_EQ(take(), Names());
    network->available = true;

    // The current conversation: at once, opened, no request.
    users->current = users->list->conversations().at(0);
    model->selectConversationForIndexPath({0, 0}, record);
    EXPECT_EQ(outcomes, (std::vector<bool>{false, true}));
    EXPECT_TRUE(users->loads.isEmpty());
    EXPECT_FALSE(model->isLoadingConversation());

    // A row that does not exist.
    model->selectConversationForIndexPath({0, 7}, record);
    // The previous outcome was true, so a false at the end can only come from this call. It is
    // there without a pump.
    EXPECT_EQ(outcomes.back(), false);

    // Another one loads; a tap meanwhile does nothing; a failure is told before the answer.
    outcomes.clear();
    take();
    orv::test::LogCapture log;
    bool errorSeen = false;
    model->selectConversationForIndexPath({0, 2}, [&](bool opened) {
        outcomes.push_back(opened);
        errorSeen = model->hasError();
    });
    EXPECT_EQ(users->loads, QStringList{QStringLiteral("c2")});
    EXPECT_TRUE(model->isLoadingConversation());
    model->selectConversationForIndexPath({0, 1}, record);
    // This single false is the second tap's answer, given at once. The first tap has no answer
    // until its load ends.
    EXPECT_EQ(outcomes, std::vector<bool>{false});
    onWorker([&] { users->pendingLoad(ORVError(QStringLiteral("NSURLErrorDomain"), -1009), {}); });
    // The load has been answered on the worker, but the tap's completion waits for the main queue.
    EXPECT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(take(), (Names{"error", "error"}));
    EXPECT_EQ(outcomes, (std::vector<bool>{false, false}));
    // The completion read the error state while it ran, which shows that the failure was recorded
    // before the caller heard of it.
    EXPECT_TRUE(errorSeen);
    EXPECT_FALSE(model->isLoadingConversation());
    EXPECT_EQ(model->errorMessage(), QStringLiteral("Failed to load conversation"));
    // Unlike a failed page, a failed load offers no retry; the user taps the row again.
    EXPECT_EQ(model->errorRetryAction(), Model::RetryActionNone);
    EXPECT_TRUE(log.contains(QStringLiteral("<ORVMESSAGINGSDK::ERROR> failed to load conversation: c2")));

    // A load that succeeds opens.
    model->selectConversationForIndexPath({0, 2}, record);
    onWorker([&] { users->pendingLoad(std::nullopt, {}); });
    pump();
    EXPECT_EQ(outcomes.back(), true);
    EXPECT_FALSE(model->hasError());
}

TEST_F(ListViewModel, CreationStartsAConversationOrReportsWhyNot) {
    std::vector<std::optional<ORVError>> answers;
    const auto record = [&](const std::optional<ORVError>& error, const QVariantMap&) { answers.push_back(error); };

    // Offline: an empty error at once, the error state untouched.
    network->available = false;
    model->createConversationWithCompletionHandler(record);
    ASSERT_EQ(answers.size(), 1u);
    ASSERT_TRUE(answers[0].has_value());
    // An empty domain with code 0 sets this refusal apart from a failed request, whose error
    // reaches the handler with its own code, such as -1011 below.
    EXPECT_TRUE(answers[0]->domain.isEmpty());
    EXPECT_EQ(answers[0]->code, 0);
    EXPECT_EQ(take(), Names());
    EXPECT_TRUE(users->intents.isEmpty());
    network->available = true;

    model->createConversationWithCompletionHandler(record);
    EXPECT_EQ(users->intents, QStringList{QStringLiteral("conversation:start")});
    onWorker([&] { users->pendingCreate(std::nullopt, {}); });
    pump();
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_FALSE(answers[1].has_value());

    orv::test::LogCapture log;
    bool errorSeen = false;
    model->createConversationWithCompletionHandler([&](const std::optional<ORVError>& error, const QVariantMap& info) {
        errorSeen = model->hasError();
        record(error, info);
    });
    onWorker([&] { users->pendingCreate(ORVError(QStringLiteral("NSURLErrorDomain"), -1011), {}); });
    pump();
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(answers[2]->code, -1011);
    EXPECT_TRUE(errorSeen);
    EXPECT_EQ(model->errorMessage(), QStringLiteral("Failed to create conversation"));
    EXPECT_TRUE(log.contains(QStringLiteral("<ORVMESSAGINGSDK::ERROR> failed to create conversation")));
}

TEST_F(ListViewModel, TheNetworkIsFollowedWhileMonitored) {
    network->available = false;
    model->startMonitoringNetwork();
    // Starting to monitor checks the network straight away; no notification has been posted yet.
    EXPECT_TRUE(model->hasError());
    EXPECT_EQ(model->errorMessage(), QStringLiteral("No Internet connection"));
    EXPECT_FALSE(model->isCreateConversationButtonEnabled());
    take();

    network->available = true;
    onWorker([] {
        orv::platform::NotificationCenter::defaultCenter().post(ORVReachabilityStatusChangedNotification, nullptr);
    });
    EXPECT_EQ(take(), (Names{"error", "enabled"}));
    EXPECT_FALSE(model->hasError());
    EXPECT_TRUE(model->isCreateConversationButtonEnabled());

    model->stopMonitoringNetwork();
    network->available = false;
    orv::platform::NotificationCenter::defaultCenter().post(ORVReachabilityStatusChangedNotification, nullptr);
    EXPECT_EQ(take(), Names());
    // The network is down again but the model no longer listens, so the button keeps the state
    // from the last notice it heeded.
    EXPECT_TRUE(model->isCreateConversationButtonEnabled());
}

TEST_F(ListViewModel, TheCreateButtonRule) {
    struct Case {
        // Not asked for, the button stays hidden whatever else holds. Asked for, it shows if more
        // conversations can be created, or if there are none yet: with creation barred, zero
        // conversations show it and one hides it.
        bool asked, canCreateMore, hasConversations, shown;
    } cases[] = {
        {false, true, false, false}, {false, false, false, false}, {true, true, true, true},
        {true, false, false, true},  {true, false, true, false},
    };
    for (const Case& c : cases) {
        make(c.asked, c.canCreateMore);
        users->storeConversations(c.hasConversations ? 1 : 0, false);
        model->getConversations();
        EXPECT_EQ(model->shouldShowCreateConversationButton(), c.shown)
            << c.asked << c.canCreateMore << c.hasConversations;
    }
}

TEST_F(ListViewModel, TheSubscriptionReloadsOnTheMainThread) {
    model->subscribeForDataChanges();
    ASSERT_TRUE(controller->reload);
    users->storeConversations(2, false);
    // A copy of the callback is called, as an engine thread might hold one, so it doesn't depend
    // on what the controller keeps.
    auto reload = controller->reload;
    onWorker([&] { reload(); });
    EXPECT_EQ(model->numberOfConversations(), 0); // not on the engine's thread
    pump();
    EXPECT_EQ(model->numberOfConversations(), 2);

    model->unsubscribeForDataChanges();
    EXPECT_FALSE(controller->reload);

    // A new controller, subscribed at once only when asked.
    auto next = std::make_shared<FakeListController>();
    model->setConversationController(next, false);
    EXPECT_FALSE(next->reload);
    // Passing the same controller again with the flag set is enough to subscribe to it.
    model->setConversationController(next, true);
    ASSERT_TRUE(next->reload);

    // The callback outliving its view model does nothing.
    reload = next->reload;
    // The copy taken above keeps the callback alive after the model is gone. Calling it and
    // pumping must both get through without touching the model, and reaching the end is the whole
    // check.
    model.reset();
    users->storeConversations(3, false);
    reload();
    pump();
    SUCCEED();
}

} // namespace
