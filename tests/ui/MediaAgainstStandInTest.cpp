// The media sheet through the facade's conversation screen against the stand-in service: a
// picked document uploads behind its placeholder; one the service refuses stays failed and its
// retry uploads the file the user picked (not the engine's copy, which went with the upload),
// and the sent row is named after that file.
#include "engine/OrvMessagingSdk.h"
#include "foundation/ORVSettings.h"
#include "model/ORVConversation.h"
#include "model/ORVFileUploadMessage.h"
#include "model/ORVMessage.h"
#include "platform/core/Clock.h"
#include "platform/kit/AlertController.h"
#include "platform/kit/Button.h"
#include "platform/kit/FileChooser.h"
#include "platform/kit/HostWidget.h"
#include "platform/kit/Make.h"
#include "platform/kit/TableView.h"
#include "platform/kit/TextView.h"
#include "platform/kit/Testing.h"
#include "platform/kit/TestingInput.h"
#include "platform/kit/ViewController.h"
#include "platform/kit/Window.h"
#include "ui/conversation/ORVConversationViewController.h"
#include "ui/conversation/ORVMVFileMessageCell.h"
#include "ui/conversation/ORVMVMessageInputView.h"

#include "support/CompletionRecorder.h"
#include "support/StandInService.h"
#include "support/TestSupport.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>

namespace {

using orv::platform::Clock;
using orv::platform::ManualClock;
using orv::test::Answer;
using orv::test::recordInto;
using orv::test::StandInService;
namespace kit = orv::platform::kit;

class MediaAgainstStandIn : public ::testing::Test {
protected:
    void SetUp() override {
        ORV_START_STAND_IN(service);
        Clock::setCurrent(clock);
        OrvMessagingSdk::setDidBecomeActiveOnce(true);
        kit::FileChooser::setCurrent(chooser);
    }
    // The order matters: the screen is dismissed and the window released while the engine still
    // exists, then the engine is destroyed and its remaining events run. The chooser and the clock
    // are removed last, since settle and the shutdown may still need them. The guards cover a test
    // that stopped before it had a root.
    void TearDown() override {
        if (root && root->presentedViewController()) {
            root->dismissViewController(false);
        }
        settle();
        window.reset();
        OrvMessagingSdk::destroy();
        orv::test::processEvents(50);
        kit::FileChooser::setCurrent(nullptr);
        Clock::setCurrent(nullptr);
    }
    // 400 ms lets the presentation animations end. Qt holds back deleteLater() deletions until
    // control returns to an event loop, and the test body has none of its own, so they are sent
    // explicitly.
    void settle() {
        kit::testing::advance(*clock, 400);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    bool settleUntil(const std::function<bool()>& condition) {
        return orv::test::waitUntil(
            [&] {
                // The clock moves before the condition is tested, so work timed by it progresses
                // between the service's answers.
                kit::testing::advance(*clock, 50);
                return condition();
            },
            15000);
    }
    // A frame is given in its superview's coordinates, so the superview does the conversion; the
    // null target means window coordinates. The view therefore has to be in a hierarchy.
    void tapView(kit::View& view) {
        kit::testing::tap(*window, view.superview()->convertRect(view.frame(), nullptr).center(), *clock);
    }
    // Null as long as there is no screen or nothing is pending, and also when the first pending
    // message is not a file upload, so it can be polled from the start.
    std::shared_ptr<ORVFileUploadMessage> placeholder() const {
        return screen && !screen->pendingMessages().isEmpty()
            ? std::dynamic_pointer_cast<ORVFileUploadMessage>(screen->pendingMessages().first())
            : nullptr;
    }
    // A media URL is what marks a file message as uploaded, so a file message without one is
    // passed over. A missing screen or conversation counts as an empty list.
    std::shared_ptr<ORVMessage> sentFile() const {
        const auto conversation = screen ? screen->conversationObject() : nullptr;
        for (const auto& message : conversation ? conversation->messages() : ORVConversation::MessageList()) {
            if (message->type() == ORVMessageTypeFile && !message->mediaUrl().isEmpty()) {
                return message;
            }
        }
        return nullptr;
    }

    StandInService service;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    orv::test::TemporaryHome home;
    std::shared_ptr<kit::ScriptedFileChooser> chooser = std::make_shared<kit::ScriptedFileChooser>();
    std::shared_ptr<kit::Window> window;
    std::shared_ptr<kit::ViewController> root;
    std::shared_ptr<ORVConversationViewController> screen;
    QTemporaryDir files;
};

TEST_F(MediaAgainstStandIn, ARefusedDocumentStaysFailedAndItsRetryUploadsThePickedFile) {
    auto settings = ORVSettings::settingsWithIntegrationId(StandInService::defaultIntegrationId());
    settings->setConfigBaseUrl(service.baseUrl());
    // With documents as the sole menu item, the upload entry is the first action of the sheet.
    settings->setAllowedMenuItems({ORVMenuItemDocument});
    Answer init;
    OrvMessagingSdk::initWithSettings(settings, recordInto(init));
    ASSERT_TRUE(orv::test::waitAdvancingClock(*clock, [&] { return init.calls > 0; }));
    ASSERT_FALSE(init.error);

    window = kit::Window::make(QSizeF(375, 667));
    root = kit::make<kit::ViewController>();
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    OrvMessagingSdk::show();
    settle();
    // The presented controller comes as a plain pointer. shared_from_this gives the test its own
    // share in it, and the cast yields null if another kind of screen was shown.
    screen = std::dynamic_pointer_cast<ORVConversationViewController>(
        root->presentedViewController() ? root->presentedViewController()->shared_from_this() : nullptr);
    ASSERT_TRUE(screen);

    // A name a URL must escape.
    const QString path = files.filePath(QStringLiteral("quarterly report.pdf"));
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(QByteArray("%PDF-1.4 numbers\n").repeated(30));
    // Closing writes out the buffered bytes, 17 x 30 = 510, before the picker hands the file on.
    out.close();
    const QUrl picked = QUrl::fromLocalFile(path);

    // A single failure is scripted: the first upload gets a 503 and the retry finds the service
    // working again.
    service.failNext(QStringLiteral("files"), 1, 503);
    // The choice is scripted before the tap, so that it is ready when the sheet opens the chooser.
    chooser->pick({picked});
    ASSERT_TRUE(screen->chatInputView()->mediaButton());
    tapView(*screen->chatInputView()->mediaButton());
    settle();
    const auto sheet = std::dynamic_pointer_cast<kit::AlertController>(
        screen->presentedViewController() ? screen->presentedViewController()->shared_from_this() : nullptr);
    ASSERT_TRUE(sheet);
    ASSERT_EQ(sheet->actions().front()->title(), QStringLiteral("Upload Document"));
    tapView(*sheet->buttonForAction(0));

    ASSERT_TRUE(settleUntil([&] { return placeholder() && placeholder()->failed(); }));
    const auto failed = placeholder();
    // The failed message still points to the user's own file, which is where the retry has to read
    // from.
    EXPECT_EQ(failed->fileUrl(), picked);
    EXPECT_EQ(failed->type(), ORVMessageTypeFile);
    EXPECT_EQ(screen->messages().last(), failed);

    screen->retryFailedMessage(failed);
    // Both conditions are needed: the placeholder leaving the pending list and the sent message
    // appearing in the conversation are separate changes.
    ASSERT_TRUE(settleUntil([&] { return screen->pendingMessages().isEmpty() && sentFile(); }));
    EXPECT_TRUE(sentFile()->mediaUrl().startsWith(QStringLiteral("http")));
    // The service itself is asked what it stored, so the name is checked as it arrived there, with
    // the space intact.
    const QJsonArray stored = service.control("GET", QStringLiteral("/_control/uploads")).value(QStringLiteral("files")).toArray();
    ASSERT_FALSE(stored.isEmpty());
    EXPECT_EQ(screen->messages().last()->mediaUrl(), sentFile()->mediaUrl());
    EXPECT_EQ(stored.last().toObject().value(QStringLiteral("name")).toString(), QStringLiteral("quarterly report.pdf"));

    // The row shows the picked file's name, not the service's identifier. A refresh may hand the
    // row another object of the same message, so the row is found by the message's identifier.
    const QString sentId = sentFile()->messageId();
    // Kept outside the lambda so that, when the wait runs out, the failure message prints the last
    // name the row showed.
    QString shown;
    ASSERT_TRUE(settleUntil([&] {
        // The visible cells are fetched again at each attempt, because a reload can replace them
        // between two polls.
        for (kit::TableViewCell* cell : screen->tableView()->visibleCells()) {
            const auto* file = dynamic_cast<ORVMVFileMessageCell*>(cell);
            if (file && file->message() && file->message()->messageId() == sentId) {
                shown = file->filenameLabel()->text();
                return shown == QStringLiteral("quarterly report.pdf");
            }
        }
        return false;
    })) << shown.toStdString();
}

} // namespace
