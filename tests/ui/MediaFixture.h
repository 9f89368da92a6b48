#pragma once

#include "kit/KitFixture.h"
#include "support/WaitUntil.h"

#include "model/ORVConversation.h"
#include "model/ORVMessage.h"
#include "platform/app/Bundle.h"
#include "platform/kit/AlertController.h"
#include "platform/kit/FileChooser.h"
#include "platform/kit/ImagePickerController.h"
#include "platform/kit/Permissions.h"
#include "ui/conversation/ORVConversationViewController.h"
#include "ui/conversation/ORVLocationService.h"

#include <QStringList>

#include <functional>
#include <memory>

namespace orv::test {

//! The engine's side of the conversation screen, recording every intent as a line and answering
//! the checks as the test sets them.
class RecordingScreenDelegate : public ORVConversationViewControllerDelegate {
public:
    QStringList log;
    bool canSend = true;      //!< conversationViewControllerCanSendMessage
    bool textAccepted = true; //!< canSendMessage(text)
    bool pushEnabled = false;
    QString fileError;        //!< the file check's answer
    ConversationPtr shown = std::make_shared<ORVConversation>();
    //! Runs inside didSendFileURL, as the engine's upload start does.
    std::function<void(const QUrl&)> onSendFile;
    std::function<void(const QImage&)> onSendImage;

    void didBeginTypingInConversation(Screen, const QString&) override {}
    void didFinishTypingInConversation(Screen, const QString&) override {}
    void didMarkAllAsReadInConversation(Screen, const QString&) override {}
    bool shouldLoadPreviousMessagesInConversation(Screen, const QString&) override { return false; }
    void didLoadPreviousMessagesInConversation(Screen, const QString&) override {}
    bool conversationViewControllerCanCheckIsAppValid(Screen) override { return true; }
    bool conversationViewControllerShouldWorkOffline(Screen) override { return false; }
    bool conversationViewControllerCanSendMessage(Screen) override { return canSend; }
    bool canSendMessage(Screen, const QString&) override { return textAccepted; }
    void didRetryMessage(Screen, const MessagePtr& message, const QString&) override {
        log << QStringLiteral("retry %1").arg(message->type());
    }
    void didSendMessage(Screen, const MessagePtr& message, const QString&) override {
        log << QStringLiteral("send %1").arg(message->type());
    }
    void didSendMessageText(Screen, const QString& text, const QString&) override { log << QStringLiteral("text %1").arg(text); }
    void didSendMessageFromAction(Screen, const ActionPtr&, const QString&) override {}
    void didSendImage(Screen, const QImage& image, const QString&) override {
        log << QStringLiteral("image %1x%2").arg(image.width()).arg(image.height());
        if (onSendImage)
            onSendImage(image);
    }
    QString didCheckForErrorForFileURL(Screen, const QUrl& url, const QString&) override {
        log << QStringLiteral("check %1").arg(url.fileName());
        return fileError;
    }
    void didSendFileURL(Screen, const QUrl& url, const QString&) override {
        log << QStringLiteral("file %1").arg(url.fileName());
        if (onSendFile)
            onSendFile(url);
    }
    void didSendPostback(Screen, const ActionPtr&, const QString&, ORVErrorCompletion) override {}
    bool isPushEnabled() override { return pushEnabled; }
    ConversationPtr conversation(const QString&) override { return shown; }
};

//! A conversation screen as the root of a shown 375 x 667 window, with a recording delegate, a
//! scripted file chooser and the desktop's permissions; the host declares no usage descriptions
//! unless a test does.
class MediaFixture : public KitFixture {
protected:
    static inline const QStringList UsageKeys{QStringLiteral("NSCameraUsageDescription"),
        QStringLiteral("NSPhotoLibraryAddUsageDescription"), QStringLiteral("NSPhotoLibraryUsageDescription"),
        ORVLocationWhenInUseUsageDescriptionKey, ORVLocationAlwaysUsageDescriptionKey};

    void SetUp() override {
        KitFixture::SetUp();
        platform::kit::Permissions::shared().resetForTesting();
        platform::kit::FileChooser::setCurrent(chooser);
        declare({});
    }
    void TearDown() override {
        screen.reset();
        KitFixture::TearDown();
        platform::kit::FileChooser::setCurrent(nullptr);
        platform::kit::Permissions::shared().resetForTesting();
        platform::kit::ImagePickerController::setCameraAvailableForTesting(false);
        declare({});
    }

    //! Declares exactly these usage descriptions.
    static void declare(const QStringList& keys) {
        for (const QString& key : UsageKeys)
            platform::Bundle::setInfoValue(key, keys.contains(key) ? QVariant(QStringLiteral("Because")) : QVariant());
    }

    void show(const QStringList& menuItems = {}) {
        screen = platform::kit::make<ORVConversationViewController>();
        screen->setDelegate(delegate);
        screen->setAllowedMenuItems(menuItems);
        window->setRootViewController(screen);
        window->makeKeyAndVisible();
        settle();
    }

    //! Main-queue blocks, layout and the presentation fades (0.3 s) run out.
    void settle() { platform::kit::testing::advance(*clock, 400); }
    //! Settles until the condition holds: answers from worker queues come in their own time.
    bool settleUntil(const std::function<bool()>& condition) {
        return waitUntil([&] {
            platform::kit::testing::advance(*clock, 50);
            return condition();
        });
    }
    //! A tap in the middle of a view (window coordinates).
    void tapView(platform::kit::View& view) {
        tap(view.superview() ? view.superview()->convertRect(view.frame(), nullptr).center() : view.frame().center());
    }

    //! What the screen presents now, as a type (null when it presents something else or nothing).
    template <typename T>
    std::shared_ptr<T> presented() const {
        auto* shown = screen->presentedViewController();
        return shown ? std::dynamic_pointer_cast<T>(shown->shared_from_this()) : nullptr;
    }

    QStringList actionTitles(const platform::kit::AlertController& alert) const {
        QStringList titles;
        for (const auto& action : alert.actions())
            titles << action->title();
        return titles;
    }

    std::shared_ptr<RecordingScreenDelegate> delegate = std::make_shared<RecordingScreenDelegate>();
    std::shared_ptr<platform::kit::ScriptedFileChooser> chooser = std::make_shared<platform::kit::ScriptedFileChooser>();
    std::shared_ptr<ORVConversationViewController> screen;
};

} // namespace orv::test
