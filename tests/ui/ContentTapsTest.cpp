// Taps on message content through the conversation screen: the dispatch of actions over type,
// payments, fallback and the host's veto; postbacks refreshed now and after their answer, with
// the banner on error; a purchase found through a card; photo and card-image taps. Nothing here
// loads a page: the web-view actions carry no address.
#include "kit/KitFixture.h"

#include "engine/ORVDependencyManager.h"
#include "engine/OrvMessagingSdk.h"
#include "foundation/ORVAvatarImageLoaderStrategy.h"
#include "foundation/ORVConfig.h"
#include "foundation/ORVImageLoader.h"
#include "foundation/ORVSettings.h"
#include "foundation/ORVStripeApiClient.h"
#include "model/ORVConversation.h"
#include "model/ORVConversationDelegate.h"
#include "model/ORVMessage.h"
#include "model/ORVMessageAction.h"
#include "model/ORVMessageItem.h"
#include "model/ORVUser.h"
#include "platform/app/UrlOpener.h"
#include "platform/kit/ActivityIndicatorView.h"
#include "platform/kit/AlertController.h"
#include "platform/kit/ImageView.h"
#include "platform/kit/Label.h"
#include "platform/kit/TableView.h"
#include "ui/conversation/ORVActionButton.h"
#include "ui/conversation/ORVConversationViewController.h"
#include "ui/conversation/ORVErrorMessageOverlay.h"
#include "ui/conversation/ORVMVCarouselMessageCell.h"
#include "ui/conversation/ORVMVImageBrowserView.h"
#include "ui/conversation/ORVMVPhotoMessageCell.h"
#include "ui/conversation/ORVMVTextMessageCell.h"
#include "ui/conversation/ORVMessageItemView.h"
#include "ui/screens/ORVBuyViewController.h"
#include "ui/screens/ORVWebviewViewController.h"

#include <QJsonArray>
#include <QJsonObject>

#include <thread>

namespace {

using namespace Qt::StringLiterals;
using namespace orv::platform;
using namespace orv::platform::kit;
using Screen = ORVConversationViewController;

// Puts a conversation screen over an in-memory conversation and checks what a tap leads to: a
// presented controller, a recorded address, a queued postback or a changed action state. Two
// delegates play the engine and the host; they supply the conversation and the host's answer, and
// keep what they are asked for the tests to read. Messages enter through show(), which has to run
// before firstCell(), as cells are taken from the visible table. Tests then call the screen's
// handlers or tap a real button, and flush before they check presented(), opened or postbacks.
class EngineDelegate : public ORVConversationViewControllerDelegate {
public:
    // Returned for whatever id the screen asks about, so it must be set before the screen gets
    // this delegate.
    std::shared_ptr<ORVConversation> shown;
    // Completions are kept uncalled, so a test decides when the answer comes and on which thread.
    std::vector<std::pair<ActionPtr, ORVErrorCompletion>> postbacks;

    void didBeginTypingInConversation(Screen, const QString&) override {}
    void didFinishTypingInConversation(Screen, const QString&) override {}
    void didMarkAllAsReadInConversation(Screen, const QString&) override {}
    bool shouldLoadPreviousMessagesInConversation(Screen, const QString&) override { return false; }
    void didLoadPreviousMessagesInConversation(Screen, const QString&) override {}
    bool conversationViewControllerCanCheckIsAppValid(Screen) override { return true; }
    bool conversationViewControllerShouldWorkOffline(Screen) override { return true; }
    bool conversationViewControllerCanSendMessage(Screen) override { return true; }
    bool canSendMessage(Screen, const QString&) override { return true; }
    void didRetryMessage(Screen, const MessagePtr&, const QString&) override {}
    void didSendMessage(Screen, const MessagePtr&, const QString&) override {}
    void didSendMessageText(Screen, const QString&, const QString&) override {}
    void didSendMessageFromAction(Screen, const ActionPtr&, const QString&) override {}
    void didSendImage(Screen, const QImage&, const QString&) override {}
    QString didCheckForErrorForFileURL(Screen, const QUrl&, const QString&) override { return {}; }
    void didSendFileURL(Screen, const QUrl&, const QString&) override {}
    // As the engine does: the action shows its progress until the service answers.
    void didSendPostback(Screen, const ActionPtr& action, const QString&, ORVErrorCompletion completion) override {
        action->setUiState(ORVMessageActionUIStateProcessing);
        postbacks.emplace_back(action, std::move(completion));
    }
    bool isPushEnabled() override { return false; }
    ConversationPtr conversation(const QString&) override { return shown; }
};

// Answers every action offered with the same value and counts the offers. True lets the screen go
// on with the action, false stops it before anything is presented, opened or sent.
class HostDelegate : public ORVConversationDelegate {
public:
    bool handles = true;
    int asked = 0;
    std::optional<bool> shouldHandleMessageAction(const ConversationPtr&, const std::shared_ptr<ORVMessageAction>&) override {
        ++asked;
        return handles;
    }
};

//! Records the retries the photo sheet asks for.
class RecordingScreen : public ORVConversationViewController {
public:
    using ORVConversationViewController::ORVConversationViewController;
    std::vector<std::shared_ptr<ORVMVMessage>> retried;
    // Does not call the base class, so a retry ends here. The shared pointer is kept so that a
    // test can check which object was handed over.
    void retryMessage(const std::shared_ptr<ORVMVMessage>& message, ORVMVMessageCell&) override {
        retried.push_back(message);
    }
};

// Builds the action from JSON. The members of `more` are inserted last and replace a default with
// the same key; without them a "share" action gets the text "Tap share".
ORVMessageActionPtr makeAction(const QString& id, const QString& type, const QJsonObject& more = {}) {
    QJsonObject json{{u"_id"_s, id}, {u"type"_s, type}, {u"text"_s, u"Tap "_s + type}};
    for (auto it = more.begin(); it != more.end(); ++it) {
        json.insert(it.key(), it.value());
    }
    return ORVMessageAction::initWithDictionary(json);
}

// The date is fixed, so messages made here tie on time and keep no order of their own by date.
std::shared_ptr<ORVMessage> textMessage(const QString& id, const QList<ORVMessageActionPtr>& actions) {
    auto message = ORVMessage::initWithText(u"Pick one"_s);
    message->setMessageId(id);
    message->setDate(QDateTime(QDate(2026, 3, 4), QTime(9, 0), Qt::UTC));
    message->setActions(actions);
    return message;
}

// The media address is derived from the id: "p2" gives a file named p2.jpg, the key under which
// the preview test caches its image. The received time, 1772614800 seconds, is 2026-03-04 09:00
// UTC, the same instant that textMessage() sets.
std::shared_ptr<ORVMessage> photoMessage(const QString& id) {
    return ORVMessage::initWithDictionary({{u"_id"_s, id},
                                           {u"type"_s, u"image"_s},
                                           {u"text"_s, u""_s},
                                           {u"mediaUrl"_s, u"https://example.com/"_s + id + u".jpg"_s},
                                           {u"received"_s, 1772614800.0}});
}

class ContentTaps : public orv::test::KitFixture {
protected:
    // The order matters: the base fixture comes first because the window used below is inherited
    // from it, and the conversation has its host and is known to the engine delegate before the
    // screen is made.
    void SetUp() override {
        KitFixture::SetUp();
        // The recorder captures the fixture, so TearDown has to replace it before the fixture is
        // destroyed.
        UrlOpener::setRecorderForTesting([this](const QUrl& url) { opened.push_back(url); });
        deps = ORVDependencyManager::initWithSettings(ORVSettings::settingsWithIntegrationId(u"app"_s));
        // A failure here leaves SetUp early and skips the test body, but GoogleTest still runs
        // TearDown with whatever was built so far.
        ASSERT_TRUE(deps && deps->config());
        user->setConversationStarted(true);
        conversation->setDelegate(host);
        engine->shown = conversation;
        root = make<ViewController>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        screen = make<RecordingScreen>(deps);
        screen->setDelegate(engine);
        // The screen is itself presented by the root, without animation, so what a tap presents is
        // stacked on the screen and is read from it by presented().
        root->presentViewController(screen, false);
        kit::testing::flush();
    }
    void TearDown() override {
        // The screen goes before its presenter, and both go before the scheduler of the
        // dependencies they were built on is destroyed.
        screen.reset();
        root.reset();
        // Null when SetUp stopped at its assertion.
        if (deps) {
            deps->configFetchScheduler()->destroy();
        }
        KitFixture::TearDown();
        UrlOpener::setRecorderForTesting({});
    }

    // Replaces the whole conversation, so a loop can reuse a message id. The screen has to reload
    // from the conversation before it refreshes its cells; the flush runs the queued work and the
    // layout makes the cells visible to firstCell().
    void show(const QList<ORVMessagePtr>& messages) {
        conversation->setMessages(messages);
        screen->reloadConversationMessages();
        screen->refreshMessages();
        kit::testing::flush();
        window->layoutIfNeeded();
    }
    // Returns the first visible cell of the type, or null when there is none. The pointer is
    // borrowed from the table, so look it up again after show() instead of keeping it.
    template <typename T>
    T* firstCell() {
        for (TableViewCell* cell : screen->tableView()->visibleCells()) {
            if (auto* typed = dynamic_cast<T*>(cell)) {
                return typed;
            }
        }
        return nullptr;
    }
    ViewController* presented() const { return screen->presentedViewController(); }
    //! Dismisses what a tap presented, so that the next one can present.
    void dismissPresented() {
        // The guard keeps the dismissal away from a screen that presents nothing. In UIKit such a
        // call goes to the receiver's own presenter, which here would remove the screen under
        // test.
        if (presented()) {
            screen->dismissViewController(false);
            kit::testing::flush();
        }
    }

    std::shared_ptr<ORVDependencyManager> deps;
    std::shared_ptr<ORVUser> user = std::make_shared<ORVUser>();
    // Members are initialised in declaration order, so `user` has to stay above this line.
    std::shared_ptr<ORVConversation> conversation = ORVConversation::initWithAppId(u"app"_s, user);
    std::shared_ptr<EngineDelegate> engine = std::make_shared<EngineDelegate>();
    std::shared_ptr<HostDelegate> host = std::make_shared<HostDelegate>();
    std::shared_ptr<ViewController> root;
    std::shared_ptr<RecordingScreen> screen;
    // Addresses in the order they were opened. A test that runs several taps clears it between
    // them or compares the whole list.
    std::vector<QUrl> opened;
};

// Every case checks all the outcomes, also those that must not happen, so an action that opened
// its address and presented a sheet as well would fail.
TEST_F(ContentTaps, ActionsRunByTypePaymentsFallbackAndTheHostsVeto) {
    enum Outcome { Payment, OpensUri, OpensFallback, Postback, Webview, Unsupported, Nothing };
    struct Case {
        const char* name;
        QString type;
        bool payments;
        bool fallback;
        bool hostHandles;
        Outcome outcome;
    };
    // The rows are chosen so that one input decides. The link has an address and a fallback and
    // opens the address, while the reply has both and opens the fallback. The vetoed buy has
    // payments on, so only the host's answer can explain that nothing happens. The unknown type
    // has an address too, yet without a fallback it ends in the alert.
    const Case cases[] = {
        {"buy with payments", ORVMessageActionTypeBuy, true, false, true, Payment},
        {"buy without payments opens its address", ORVMessageActionTypeBuy, false, false, true, OpensUri},
        {"postback", ORVMessageActionTypePostback, false, false, true, Postback},
        {"webview", ORVMessageActionTypeWebview, false, false, true, Webview},
        {"link", ORVMessageActionTypeLink, false, true, true, OpensUri},
        {"reply here falls back", ORVMessageActionTypeReply, false, true, true, OpensFallback},
        {"location request without a fallback", ORVMessageActionTypeLocationRequest, false, false, true, Unsupported},
        {"unknown type with a fallback", u"share"_s, true, true, true, OpensFallback},
        {"unknown type", u"share"_s, true, false, true, Unsupported},
        {"vetoed buy", ORVMessageActionTypeBuy, true, false, false, Nothing},
        {"vetoed postback", ORVMessageActionTypePostback, false, false, false, Nothing},
        {"vetoed link", ORVMessageActionTypeLink, false, false, false, Nothing},
        {"vetoed unknown type", u"share"_s, false, false, false, Nothing},
    };
    const QUrl uri(u"https://shop.example.com/item"_s);
    const QUrl fallback(u"https://example.com/fallback"_s);
    // Gives each case its own action id, as the message id stays the same throughout.
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        opened.clear();
        engine->postbacks.clear();
        host->asked = 0;
        host->handles = c.hostHandles;
        // Only the buy rows depend on this: with payments on the sheet is presented, with payments
        // off the same action opens its address.
        deps->config()->setStripeEnabled(c.payments);
        QJsonObject more{{u"amount"_s, 1200}};
        if (c.type != ORVMessageActionTypeWebview) {
            more.insert(u"uri"_s, uri.toString());
        }
        if (c.fallback) {
            more.insert(u"fallback"_s, fallback.toString());
        }
        const auto action = makeAction(u"action-%1"_s.arg(index++), c.type, more);
        show({textMessage(u"m1"_s, {action})});
        auto* cell = firstCell<ORVMVTextMessageCell>();
        ASSERT_NE(cell, nullptr);

        // Calls the handler directly, past the button and hit testing; the postback test covers
        // the way through a real tap.
        screen->didSelectAction(*cell, action);
        kit::testing::flush();

        // Holds for all rows: the host is asked once even for a type the screen does not support,
        // so the question comes before the dispatch by type.
        EXPECT_EQ(host->asked, 1);
        // Compares two booleans, so it fails both when the sheet is missing and when it appears in
        // a case that should not have it.
        EXPECT_EQ(dynamic_cast<ORVBuyViewController*>(presented()) != nullptr, c.outcome == Payment);
        EXPECT_EQ(dynamic_cast<ORVWebviewViewController*>(presented()) != nullptr, c.outcome == Webview);
        EXPECT_EQ(engine->postbacks.size(), c.outcome == Postback ? 1u : 0u);
        const std::vector<QUrl> expectedOpened = c.outcome == OpensUri        ? std::vector<QUrl>{uri}
                                                 : c.outcome == OpensFallback ? std::vector<QUrl>{fallback}
                                                                              : std::vector<QUrl>{};
        // The whole list is compared, so an address opened twice fails as well as a wrong one.
        EXPECT_EQ(opened, expectedOpened);
        auto* alert = dynamic_cast<AlertController*>(presented());
        EXPECT_EQ(alert != nullptr, c.outcome == Unsupported);
        if (alert) {
            EXPECT_EQ(alert->preferredStyle(), AlertControllerStyleAlert);
            EXPECT_EQ(alert->title(), u"Error"_s);
            EXPECT_EQ(alert->message(), u"Unsupported action type"_s);
            // Has to be an assertion that stops, because the next lines index the first action.
            ASSERT_EQ(alert->actions().size(), 1u);
            EXPECT_EQ(alert->actions()[0]->title(), u"Dismiss"_s);
            EXPECT_EQ(alert->actions()[0]->style(), AlertActionStyleDefault);
        }
        if (auto* webview = dynamic_cast<ORVWebviewViewController*>(presented())) {
            EXPECT_EQ(webview->modalPresentationStyle(), ModalPresentationStyleCustom);
            EXPECT_EQ(webview->modalTransitionStyle(), ModalTransitionStyleCrossDissolve);
        }
        if (auto* buy = dynamic_cast<ORVBuyViewController*>(presented())) {
            EXPECT_EQ(buy->modalPresentationStyle(), ModalPresentationStyleOverCurrentContext);
            EXPECT_EQ(buy->user(), user);
            // The handler was given only the cell and the action, so the message on the sheet must
            // have been found from those.
            EXPECT_EQ(buy->message()->messageId(), u"m1"_s);
        }
        dismissPresented();
    }
}

// The return value does not tell whether a link was opened. All six answer true, which claims the
// tap for the screen, but only three reach the recorder, in the order they were tapped.
TEST_F(ContentTaps, LinksInTextAreTakenOverAndOnlyWebMailAndPhoneLinksLeave) {
    show({textMessage(u"m1"_s, {})});
    auto* cell = firstCell<ORVMVTextMessageCell>();
    ASSERT_NE(cell, nullptr);
    for (const QString& link : {u"https://example.com/a"_s, u"mailto:team@example.com"_s, u"tel:+15551234"_s,
                                u"file:///etc/passwd"_s, u"javascript:alert(1)"_s, u"myapp://open"_s}) {
        EXPECT_TRUE(screen->didSelectLink(*cell, QUrl(link)));
    }
    EXPECT_EQ(opened, (std::vector<QUrl>{QUrl(u"https://example.com/a"_s), QUrl(u"mailto:team@example.com"_s),
                                         QUrl(u"tel:+15551234"_s)}));
    // Not offered to the host.
    EXPECT_EQ(host->asked, 0);
    // A file link that is not a web address opens nothing.
    screen->didSelectMediaUrl(*cell, u"file:///home/user/secret.pdf"_s);
    screen->didSelectMediaUrl(*cell, u"not a url at all"_s);
    // Presentation may still be queued; without the flush the check below could pass before a
    // controller had the chance to appear.
    kit::testing::flush();
    EXPECT_EQ(presented(), nullptr);
}

// The spinner serves as the sign of a refresh. A change of the action's state shows only once the
// cell is configured again, so the spinner starting proves the immediate refresh and its stopping
// proves the delayed one.
TEST_F(ContentTaps, PostbackRefreshesNowAndHalfASecondAfterItsAnswerWithTheBannerOnError) {
    const auto postback = makeAction(u"pb"_s, ORVMessageActionTypePostback, {{u"payload"_s, u"yes"_s}});
    show({textMessage(u"m1"_s, {postback})});
    // Looks the cell up on every call, since refreshes happen between the checks. A missing cell
    // or button counts as not spinning.
    const auto spinning = [this] {
        auto* cell = firstCell<ORVMVTextMessageCell>();
        return cell && !cell->actionButtons().empty() && cell->actionButtons()[0]->activityIndicator()->isAnimating();
    };
    // The cell is configured again by refreshes; its button still fires once per tap.
    screen->refreshMessages();
    screen->refreshMessages();
    kit::testing::flush();
    window->layoutIfNeeded();
    auto* cell = firstCell<ORVMVTextMessageCell>();
    ASSERT_NE(cell, nullptr);
    // The refreshes above must reuse the button, not add another for the same action.
    ASSERT_EQ(cell->actionButtons().size(), 1u);
    ORVActionButton& button = *cell->actionButtons()[0];
    // A null target view means window coordinates, so the tap is aimed at the middle of the button
    // and travels the way a touch does.
    tap(button.convertPoint(button.bounds().center(), nullptr));
    kit::testing::flush();
    // A button wired again by each refresh would record more than one postback here.
    ASSERT_EQ(engine->postbacks.size(), 1u);
    EXPECT_EQ(engine->postbacks[0].first, postback);
    EXPECT_TRUE(spinning());

    // The service answers with an error on another thread; the engine has cleared the state.
    postback->setUiState(QString());
    // The completion is copied into the thread, and the join below waits until it has returned.
    // What is left is its hand-over to this thread, which the flush performs before the clock
    // moves.
    std::thread answer([completion = engine->postbacks[0].second] { completion(ORVError{u"test"_s, 1, {}}); });
    answer.join();
    kit::testing::flush();
    // Stops 50 ms short of the delay. The later step of 100 ms ends 50 ms past it, so the two
    // groups of checks lie on either side of the refresh.
    kit::testing::advance(*clock, Screen::PostbackRefreshDelayMs - 50);
    // The state is already empty, but the cell still shows the old one because nothing has
    // configured it since.
    EXPECT_TRUE(spinning());
    EXPECT_NE(screen->errorMessageOverlay()->textLabel()->text(),
              u"An error occurred while processing your action. Please try again."_s);
    kit::testing::advance(*clock, 100);
    EXPECT_FALSE(spinning());
    EXPECT_EQ(screen->errorMessageOverlay()->textLabel()->text(),
              u"An error occurred while processing your action. Please try again."_s);
    // Neither the error nor the delayed refresh sends the postback again.
    EXPECT_EQ(engine->postbacks.size(), 1u);
}

// Calls the sheet's dismissal callback directly. No cells are needed, as the lookup works on the
// conversation's messages, so show() is not used.
TEST_F(ContentTaps, APurchaseMarksTheActionPaidThroughTheSecondCardOfAList) {
    const auto first = makeAction(u"buy-1"_s, ORVMessageActionTypeBuy, {{u"amount"_s, 500}});
    const auto second = makeAction(u"buy-2"_s, ORVMessageActionTypeBuy, {{u"amount"_s, 700}});
    auto card = [](const QString& id, const ORVMessageActionPtr& action) {
        auto item = ORVMessageItem::initWithDictionary({{u"_id"_s, id}, {u"title"_s, id}});
        item->setActions({action});
        return item;
    };
    auto list = textMessage(u"list"_s, {});
    list->setItems({card(u"card-1"_s, first), card(u"card-2"_s, second)});
    auto other = textMessage(u"other"_s, {});
    // The list comes second, and the action sits in its second card, so the search must go past a
    // message and a card that do not match.
    conversation->setMessages({other, list});

    // The sheet holds copies, as a display copy of the message would.
    const auto sameAction = makeAction(u"buy-2"_s, ORVMessageActionTypeBuy, {{u"amount"_s, 700}});
    // Has the id of the list but no cards, so the action to mark can be found only in the
    // conversation's own message.
    auto sameMessage = textMessage(u"list"_s, {});
    auto buy = ORVBuyViewController::initWithAction(sameAction, user, nullptr);
    buy->setMessage(sameMessage);
    screen->buyViewControllerDidDismissWithPurchase(*buy);
    // The sheet held `sameAction`, another object, so the match was made by id and the state was
    // set on the conversation's object.
    EXPECT_EQ(second->state(), ORVMessageActionStatePaid);
    EXPECT_NE(first->state(), ORVMessageActionStatePaid);

    // A message or action no longer in the conversation changes nothing.
    const auto gone = makeAction(u"buy-9"_s, ORVMessageActionTypeBuy, {{u"amount"_s, 100}});
    auto elsewhere = ORVBuyViewController::initWithAction(gone, user, nullptr);
    elsewhere->setMessage(sameMessage);
    screen->buyViewControllerDidDismissWithPurchase(*elsewhere);
    // The other way round: "buy-1" exists in the list, but the sheet's message id is unknown. The
    // action must stay unpaid, so the search may not fall back to other messages.
    auto stranger = ORVBuyViewController::initWithAction(makeAction(u"buy-1"_s, ORVMessageActionTypeBuy), user, nullptr);
    stranger->setMessage(textMessage(u"deleted"_s, {}));
    screen->buyViewControllerDidDismissWithPurchase(*stranger);
    EXPECT_NE(first->state(), ORVMessageActionStatePaid);
}

TEST_F(ContentTaps, AFailedPhotoOffersResendAndAViewImageThatShowsNothingWithoutAnImage) {
    auto photo = photoMessage(u"p1"_s);
    // Set together with the failed upload status; failed() is asserted below, because the sheet is
    // offered only for a failed photo.
    photo->setIsFromCurrentUser(true);
    photo->setUploadStatus(ORVMessageUploadStatusFailed);
    show({photo});
    auto* cell = firstCell<ORVMVPhotoMessageCell>();
    ASSERT_NE(cell, nullptr);
    ASSERT_TRUE(photo->failed());

    screen->messageCellDidTapMedia(*cell);
    kit::testing::flush();
    auto* sheet = dynamic_cast<AlertController*>(presented());
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->preferredStyle(), AlertControllerStyleActionSheet);
    QStringList titles;
    for (const auto& action : sheet->actions()) {
        titles << action->title();
    }
    // The order matters beyond the display, as the actions are triggered by index below.
    EXPECT_EQ(titles, (QStringList{u"Resend"_s, u"View Image"_s, u"Cancel"_s}));
    EXPECT_EQ(sheet->actions()[2]->style(), AlertActionStyleCancel);

    // Index 1 is View Image. No image was loaded or cached for this photo, so the sheet closes and
    // no browser opens.
    sheet->triggerAction(1);
    kit::testing::flush();
    EXPECT_EQ(screen->imageBrowser(), nullptr);
    EXPECT_EQ(presented(), nullptr);

    screen->messageCellDidTapMedia(*cell);
    kit::testing::flush();
    // Index 0 is Resend. The sheet is looked up anew, since the earlier one was dismissed by its
    // action.
    dynamic_cast<AlertController*>(presented())->triggerAction(0);
    kit::testing::flush();
    ASSERT_EQ(screen->retried.size(), 1u);
    // The screen must hand over the very object in the conversation, not a copy; raw pointers are
    // compared because the two shared pointers have different types.
    EXPECT_EQ(screen->retried[0].get(), photo.get());
}

TEST_F(ContentTaps, PhotoAndCardTapsPreviewTheCachedImageFromTheTappedFrame) {
    auto photo = photoMessage(u"p2"_s);
    show({photo});
    auto* cell = firstCell<ORVMVPhotoMessageCell>();
    ASSERT_NE(cell, nullptr);
    const auto loader = ORVImageLoader::initWithStrategy(std::make_shared<ORVAvatarImageLoaderStrategy>());
    // The loader is set for the whole process, so the test takes it back at its end.
    OrvMessagingSdk::setImageLoader(loader);

    // Nothing loaded yet: no preview.
    screen->messageCellDidTapMedia(*cell);
    kit::testing::flush();
    EXPECT_EQ(screen->imageBrowser(), nullptr);

    QImage image(40, 30, QImage::Format_ARGB32);
    // A new QImage has uninitialised pixels; filling it gives the later comparison a defined
    // content.
    image.fill(Qt::darkCyan);
    // The key has to equal the address that photoMessage() built, or the tap finds nothing.
    loader->cacheImage(image, u"https://example.com/p2.jpg"_s);
    screen->messageCellDidTapMedia(*cell);
    kit::testing::flush();
    ASSERT_NE(screen->imageBrowser(), nullptr);
    EXPECT_EQ(screen->imageBrowser()->superview(), screen->view());
    // The start frame is in the coordinates of the screen's view, which is also the browser's
    // superview.
    EXPECT_EQ(screen->imageBrowser()->startFrame(),
              cell->containerView()->convertRect(cell->containerView()->bounds(), screen->view()));
    EXPECT_EQ(screen->imageBrowser()->image().qimage(), image);

    // A card: the image given, else the cached one for its address, from the card's image view.
    auto model = std::make_shared<ORVMessageItemViewModel>(ORVMVCarouselMessageCell::newMessageItemViewModel());
    model->text = u"Card"_s;
    model->mediaUrl = u"https://example.com/card.jpg"_s;
    model->imageViewSize = QSizeF(240, 160);
    model->messageMaxWidth = 240;
    auto card = make<ORVMessageItemView>();
    card->setContent(model);
    // Placed away from the origin, so a start frame left in the card's own coordinates would not
    // match the expected one.
    card->setFrame(QRectF(20, 100, 240, 300));
    screen->view()->addSubview(card);
    // The photo's browser is still up, so a new preview is recognised by a change of this pointer.
    auto* previous = screen->imageBrowser();
    // An empty image means that none was given, and nothing is cached for the card yet, so the
    // browser must stay the same.
    screen->didTapImage(*cell, QImage(), card.get());
    kit::testing::flush();
    EXPECT_EQ(screen->imageBrowser(), previous);
    loader->cacheImage(image, u"https://example.com/card.jpg"_s);
    screen->didTapImage(*cell, QImage(), card.get());
    kit::testing::flush();
    ASSERT_NE(screen->imageBrowser(), previous);
    EXPECT_EQ(screen->imageBrowser()->startFrame(),
              card->imageView()->convertRect(card->imageView()->bounds(), screen->view()));
    // Later tests in the process must not find this loader and its cached images.
    OrvMessagingSdk::setImageLoader(nullptr);
}

} // namespace
