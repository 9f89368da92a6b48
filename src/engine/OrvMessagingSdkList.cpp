// The facade's conversation list: presenting it inside a navigation controller, making it for
// embedding, closing it, and handing it the host's list delegate. Main thread only.

#include "engine/OrvMessagingSdk.h"

#include "engine/ORVDependencyManager.h"
#include "engine/OrvMessagingSdkPresentation.h"
#include "platform/core/Log.h"
#include "platform/kit/Make.h"
#include "platform/kit/NavigationController.h"
#include "ui/screens/ORVConversationListViewController.h"

namespace kit = orv::platform::kit;
using ViewControllerPtr = std::shared_ptr<kit::ViewController>;

namespace {

// The last list screen the facade made. Main thread only.
std::weak_ptr<ORVConversationListViewController>& rememberedList() {
    // The static is built on the first call. It holds the screen weakly, so remembering a list
    // never keeps it alive, and once the screen is gone lock() yields null and callers skip their
    // work.
    static std::weak_ptr<ORVConversationListViewController> list;
    return list;
}

void logError(const QString& text) {
    orv::platform::log(orv::platform::LogLevel::Error, text);
}

// A new list screen from the manager, remembered, with the host's delegate.
std::shared_ptr<ORVConversationListViewController> makeList(ORVDependencyManager& manager,
                                                             bool showCreateConversationButton) {
    auto list = manager.startConversationListViewControllerWithCreateConversationButton(showCreateConversationButton);
    // There is one slot, so a second list replaces the first even if the first is still alive.
    // From then on delegate changes and closeConversationList() reach only the newer one.
    rememberedList() = list;
    list->setDelegate(OrvMessagingSdk::conversationListDelegate());
    return list;
}

} // namespace

// Reads the delegate back from the facade, so it must run after the new value is stored. With no
// live list there is nothing to do, because makeList() reads the delegate afresh for the next
// screen.
void orv::facade::conversationListDelegateDidChange() {
    if (const auto list = rememberedList().lock()) {
        list->setDelegate(OrvMessagingSdk::conversationListDelegate());
    }
}

// The null presenter is passed down unchanged to resolvePresenter(), which settles what to present
// from.
void OrvMessagingSdk::showConversationList() {
    showConversationListFromViewController(nullptr);
}

void OrvMessagingSdk::showConversationListWithoutCreateConversationButton() {
    showConversationListFromViewControllerWithoutCreateConversationButton(nullptr);
}

void OrvMessagingSdk::showConversationListFromViewController(const ViewControllerPtr& presenter) {
    createAndPresentConversationListWithCreateConversationButton(true, presenter);
}

void OrvMessagingSdk::showConversationListFromViewControllerWithoutCreateConversationButton(
    const ViewControllerPtr& presenter) {
    createAndPresentConversationListWithCreateConversationButton(false, presenter);
}

// All four show methods end here. A refused request simply returns, with no result by which the
// caller could tell.
void OrvMessagingSdk::createAndPresentConversationListWithCreateConversationButton(bool showCreateConversationButton,
                                                                                 const ViewControllerPtr& presenter) {
    // This check has to come before makeList(), which overwrites the remembered list. Otherwise a
    // refused request would make closeConversationList() lose track of the screen already showing.
    if (!shouldShowConversationList()) {
        return;
    }
    const auto manager = dependencyManager();
    if (!manager) {
        return;
    }
    const auto list = makeList(*manager, showCreateConversationButton);
    auto navigation = kit::make<kit::NavigationController>(list);
    navigation->setModalPresentationStyle(kit::ModalPresentationStyleFullScreen);
    orv::facade::presentWithFlags(orv::facade::resolvePresenter(presenter), navigation);
}

// Every condition must hold: no list shown, no conversation shown, the facade prepared, and no
// presentation under way. For example, with nothing shown and the facade prepared, a second call
// made while isPresenting() is still true gets false.
bool OrvMessagingSdk::shouldShowConversationList() {
    if (isConversationListShown() || isConversationShown() || !isPreparedToShow()) {
        return false;
    }
    return !isPresenting();
}

void OrvMessagingSdk::closeConversationList() {
    if (!managerSettings()) {
        logError(QStringLiteral("Close called before settings have been initialized!"));
        return;
    }
    if (const auto list = rememberedList().lock()) {
        // A list with no presenting controller is left alone. Lists made for embedding are
        // remembered too, so one that the host presented itself can also be dismissed here.
        if (kit::ViewController* presenter = list->presentingViewController()) {
            presenter->dismissViewController(true);
        }
    }
}

std::shared_ptr<ORVConversationListViewController> OrvMessagingSdk::newConversationListViewController() {
    return newConversationListViewControllerWithCreateConversationButton(true);
}

std::shared_ptr<ORVConversationListViewController>
OrvMessagingSdk::newConversationListViewControllerWithoutCreateConversationButton() {
    return newConversationListViewControllerWithCreateConversationButton(false);
}

std::shared_ptr<ORVConversationListViewController>
OrvMessagingSdk::newConversationListViewControllerWithCreateConversationButton(bool showCreateConversationButton) {
    // The manager is asked for only once settings exist. Missing settings and a missing manager
    // end the same way, with a logged error and a null result that the host must check.
    // shouldShowConversationList() is not consulted, so a list can be made while another is on
    // screen, and it then becomes the remembered one.
    const auto manager = managerSettings() ? dependencyManager() : nullptr;
    if (!manager) {
        logError(QStringLiteral("newConversationListViewController called before settings have been initialized!"));
        return nullptr;
    }
    // Bare: the host puts it into a navigation controller of its own.
    return makeList(*manager, showCreateConversationButton);
}
