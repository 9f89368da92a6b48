// The facade's screens: presenting, embedding and closing the conversation screen and the
// conversation list. Main thread only.

#include "engine/OrvMessagingSdk.h"

#include "engine/ORVDependencyManager.h"
#include "engine/OrvMessagingSdkPresentation.h"
#include "foundation/ORVLookHelpers.h"
#include "platform/core/Clock.h"
#include "platform/core/Log.h"
#include "platform/core/MainQueue.h"
#include "platform/kit/HostWidget.h"
#include "platform/kit/NavigationController.h"
#include "platform/kit/ViewController.h"
#include "platform/kit/Window.h"
#include "ui/conversation/ORVConversationViewController.h"
#include "ui/screens/ORVConversationListViewController.h"

using orv::platform::kit::ViewController;
using ViewControllerPtr = std::shared_ptr<ViewController>;

namespace {

// The screens the facade made last, and its presentation under way. Main thread only.
struct ScreenState {
    std::weak_ptr<ORVConversationViewController> conversationVC;
    std::weak_ptr<ORVConversationListViewController> conversationListVC;
    bool isPresenting = false;
    //! Counts presentations, so that a late end never clears the flags of a newer one.
    quint64 presentation = 0;
};

ScreenState& screens() {
    static ScreenState instance;
    return instance;
}

void logError(const QString& text) {
    orv::platform::log(orv::platform::LogLevel::Error, text);
}

//! How long a presentation may take before the facade stops waiting for its end (a window that
//! draws no frames never finishes its transition).
constexpr qint64 PresentationDeadlineMs = 3000;

// Ends the facade's presentation once, whichever comes first: the transition's end, the
// completion being dropped unrun (the presentation never started, or its controller went), or
// the deadline.
class PresentationEnd : public std::enable_shared_from_this<PresentationEnd> {
public:
    PresentationEnd() : presentation_(++screens().presentation) {
        screens().isPresenting = true;
        OrvMessagingSdk::setSuppressInAppNotifs(true);
    }
    ~PresentationEnd() { end(); }
    PresentationEnd(const PresentationEnd&) = delete;
    PresentationEnd& operator=(const PresentationEnd&) = delete;

    void end() {
        if (ended_) {
            return;
        }
        ended_ = true;
        if (screens().presentation == presentation_) {
            OrvMessagingSdk::setSuppressInAppNotifs(false);
            screens().isPresenting = false;
        }
    }

    void armDeadline() {
        const std::weak_ptr<PresentationEnd> weak = weak_from_this();
        deadline_.start(PresentationDeadlineMs, [weak] {
            if (const auto self = weak.lock()) {
                self->end();
            }
        });
    }

private:
    quint64 presentation_;
    bool ended_ = false;
    orv::platform::Timer deadline_;
};

// The key window's top-most controller, when a shown window has one.
ViewControllerPtr topMostViewController() {
    ViewController* top = ORVGetTopMostViewControllerOfRootWindow();
    return top ? top->shared_from_this() : nullptr;
}

// The presenter given, else the top-most controller of the window to present in (the
// library's own top-level window when no host widget shows).
ViewControllerPtr resolvePresenter(const ViewControllerPtr& presenter) {
    if (presenter) {
        return presenter;
    }
    orv::platform::kit::HostWidget::presentationWindow();
    return topMostViewController();
}

// Presents the controller full screen and animated from the presenter, with the facade's flags
// set until the presentation has ended, however it ends.
void presentWithFlags(const ViewControllerPtr& presenter, const ViewControllerPtr& controller) {
    auto end = std::make_shared<PresentationEnd>();
    if (!presenter || !controller) {
        logError(QStringLiteral("No view controller to present the screen from."));
        return;
    }
    end->armDeadline();
    presenter->presentViewController(controller, true, [end] { end->end(); });
    // A refused presentation never completes: the kit dropped the completion, and with it the
    // last hold on the end, which has run by now.
}

} // namespace

// MARK: The conversation screen

void OrvMessagingSdk::show() {
    showWithStartingText(QString());
}

void OrvMessagingSdk::showWithStartingText(const QString& startingText) {
    if (!isPreparedToShow() || screens().isPresenting) {
        return;
    }
    showConversationFromViewController(nullptr, startingText);
}

void OrvMessagingSdk::showConversationWithId(const QString& conversationId) {
    showConversationWithId(conversationId, QString());
}

void OrvMessagingSdk::showConversationWithId(const QString& conversationId, const QString& startingText) {
    if (!isPreparedToShow() || screens().isPresenting) {
        return;
    }
    loadConversation(conversationId, [startingText](const std::optional<ORVError>& error, const QVariantMap&) {
        if (error) {
            logError(QStringLiteral("load conversation failed with the specified ID!"));
            return;
        }
        showWithStartingText(startingText);
    });
}

void OrvMessagingSdk::showConversationWithId(const QString& conversationId, const ViewControllerPtr& presenter) {
    showConversationWithId(conversationId, presenter, QString());
}

void OrvMessagingSdk::showConversationWithId(const QString& conversationId, const ViewControllerPtr& presenter,
                                             const QString& startingText) {
    if (!shouldShowConversationFromViewController()) {
        return;
    }
    const std::weak_ptr<ViewController> weakPresenter = presenter;
    loadConversation(conversationId, [weakPresenter, hadPresenter = bool(presenter), startingText](
                                         const std::optional<ORVError>& error, const QVariantMap&) {
        if (error) {
            logError(QStringLiteral("load conversation failed with the specified ID!"));
            return;
        }
        const auto presenter = weakPresenter.lock();
        // A presenter that went meanwhile presents nothing.
        if (hadPresenter && !presenter) {
            return;
        }
        showConversationFromViewController(presenter, startingText);
    });
}

void OrvMessagingSdk::showConversation(const QString& conversationId) {
    loadConversation(conversationId, [conversationId](const std::optional<ORVError>& error, const QVariantMap&) {
        if (!error) {
            showConversationWithConversationId(conversationId);
        }
    });
}

void OrvMessagingSdk::showConversationWithConversationId(const QString& /*conversationId*/) {
    showConversationFromViewController(nullptr);
}

void OrvMessagingSdk::showConversationFromViewController(const ViewControllerPtr& presenter) {
    showConversationFromViewController(presenter, QString());
}

void OrvMessagingSdk::showConversationFromViewController(const ViewControllerPtr& presenter,
                                                         const QString& startingText) {
    if (shouldShowConversationFromViewController()) {
        createAndPresentConversation(presenter, startingText);
    }
}

bool OrvMessagingSdk::shouldShowConversationFromViewController() {
    if (isConversationShown() || !isPreparedToShow()) {
        return false;
    }
    return !screens().isPresenting;
}

void OrvMessagingSdk::createAndPresentConversation(const ViewControllerPtr& presenter, const QString& startingText) {
    const auto manager = dependencyManager();
    if (!manager) {
        return;
    }
    const auto screen = manager->startConversationViewControllerWithStartingText(startingText);
    screens().conversationVC = screen;
    presentWithFlags(resolvePresenter(presenter), screen);
}

void OrvMessagingSdk::close() {
    if (!managerSettings()) {
        logError(QStringLiteral("Close called before settings have been initialized!"));
        return;
    }
    if (const auto screen = screens().conversationVC.lock()) {
        if (ViewController* presenter = screen->presentingViewController()) {
            presenter->dismissViewController(true);
        }
    }
}

std::shared_ptr<ORVConversationViewController> OrvMessagingSdk::newConversationViewController() {
    return newConversationViewControllerWithStartingText(QString());
}

std::shared_ptr<ORVConversationViewController>
OrvMessagingSdk::newConversationViewControllerWithStartingText(const QString& startingText) {
    const auto manager = managerSettings() ? dependencyManager() : nullptr;
    if (!manager) {
        logError(QStringLiteral("newConversationViewController called before settings have been initialized!"));
        return nullptr;
    }
    const auto screen = manager->startConversationViewControllerWithStartingText(startingText);
    screen->setModalPresentationStyle(orv::platform::kit::ModalPresentationStyleFullScreen);
    screens().conversationVC = screen;
    return screen;
}

void OrvMessagingSdk::newConversationViewControllerWithId(const QString& conversationId,
                                                          ORVConversationViewControllerCompletion completionHandler) {
    newConversationViewControllerWithId(conversationId, QString(), std::move(completionHandler));
}

void OrvMessagingSdk::newConversationViewControllerWithId(const QString& conversationId, const QString& startingText,
                                                          ORVConversationViewControllerCompletion completionHandler) {
    loadConversation(conversationId, [startingText, completionHandler = std::move(completionHandler)](
                                         const std::optional<ORVError>& error, const QVariantMap&) {
        if (error) {
            if (completionHandler) {
                completionHandler(error, nullptr);
            }
            return;
        }
        // Torn down meanwhile: the log line, and no answer.
        const auto screen = newConversationViewControllerWithStartingText(startingText);
        if (screen && completionHandler) {
            completionHandler(std::nullopt, screen);
        }
    });
}

void OrvMessagingSdk::setConversationInputDisplayed(bool displayed) {
    ORVMVMessagingViewController::setInputDisplayed(displayed);
}

bool OrvMessagingSdk::isPresenting() {
    return screens().isPresenting;
}

// MARK: Shared with the list half

ViewControllerPtr orv::facade::resolvePresenter(const ViewControllerPtr& presenter) {
    return ::resolvePresenter(presenter);
}

void orv::facade::presentWithFlags(const ViewControllerPtr& presenter, const ViewControllerPtr& controller) {
    ::presentWithFlags(presenter, controller);
}
