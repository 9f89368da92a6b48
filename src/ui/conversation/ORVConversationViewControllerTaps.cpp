// The conversation screen's answers to taps inside message cells: action buttons, links, file
// links, photos and card images, and the hand-offs to the web-view sheet, the payment sheet,
// the in-app browser and the image preview.
#include "ui/conversation/ORVConversationViewController.h"

#include "engine/ORVDependencyManager.h"
#include "engine/OrvMessagingSdk.h"
#include "foundation/ORVConfig.h"
#include "foundation/ORVHelpers.h"
#include "foundation/ORVImageLoader.h"
#include "foundation/ORVLocalization.h"
#include "foundation/ORVStripeApiClient.h"
#include "model/ORVConversation.h"
#include "model/ORVConversationDelegate.h"
#include "model/ORVMessage.h"
#include "model/ORVMessageAction.h"
#include "model/ORVMessageItem.h"
#include "model/ORVUser.h"
#include "platform/kit/AlertController.h"
#include "platform/kit/BrowserViewController.h"
#include "platform/kit/ImageView.h"
#include "platform/kit/Make.h"
#include "ui/conversation/ORVMVImageBrowserView.h"
#include "ui/conversation/ORVMVMessageInputView.h"
#include "ui/conversation/ORVMVPhotoMessageCell.h"
#include "ui/conversation/ORVMVPlaceholderedTextView.h"
#include "ui/conversation/ORVMessageItemView.h"
#include "ui/screens/ORVBuyViewController.h"
#include "ui/screens/ORVWebviewViewController.h"

using namespace orv::platform;
using namespace orv::platform::kit;

namespace {

// Holds the screen weakly because the screen itself keeps this object in purchaseDelegate_; a
// strong pointer here would form a cycle and neither would be freed. If the screen is gone when
// the sheet closes, the purchase callback does nothing.
class PurchaseForwarder : public ORVBuyViewControllerDelegate {
public:
    explicit PurchaseForwarder(std::weak_ptr<ORVConversationViewController> screen) : screen_(std::move(screen)) {}
    void buyViewControllerDidDismissWithPurchase(ORVBuyViewController& controller) override {
        if (const auto screen = screen_.lock()) {
            screen->buyViewControllerDidDismissWithPurchase(controller);
        }
    }

private:
    std::weak_ptr<ORVConversationViewController> screen_;
};

QString localized(const char* key) {
    return ORVLocalization::localizedStringForKey(QString::fromLatin1(key));
}

// Returns the stored pointer, not the action asked for, so a caller that changes the result
// changes the conversation's own model. Null entries are skipped, the first equal action wins, and
// null means no match.
ORVMessageActionPtr findAction(const QList<ORVMessageActionPtr>& actions, const ORVMessageAction& wanted) {
    for (const auto& action : actions) {
        if (action && action->isEqual(wanted)) {
            return action;
        }
    }
    return nullptr;
}

} // namespace

// MARK: actions

void ORVConversationViewController::didSelectAction(ORVMVMessageCell& cell, const ORVMessageActionPtr& action) {
    if (!action) {
        return;
    }
    // The host may veto the tap before anything else runs. A host that gives no answer counts as
    // true, and so does a missing conversation or delegate, so only an explicit false stops the
    // action.
    if (const ConversationPtr conversation = conversationObject()) {
        if (const auto host = conversation->delegate();
            host && !host->shouldHandleMessageAction(conversation, action).value_or(true)) {
            return;
        }
    }
    const QString type = action->type();
    if (type == ORVMessageActionTypeBuy) {
        const auto deps = dependencies();
        const auto config = deps ? deps->config() : nullptr;
        if (config && config->stripeEnabled()) {
            // The cast gives null when the cell's row is not an ORVMessage. The sheet still opens
            // then, but the purchase callback finds no message on the controller and marks nothing
            // as paid.
            presentStripeViewControllerForAction(action, std::dynamic_pointer_cast<ORVMessage>(cell.message()));
        } else {
            // With Stripe disabled, or no config to ask, a buy action is treated as a plain link
            // to its uri.
            didSelectLink(cell, action->uri());
        }
    } else if (type == ORVMessageActionTypePostback) {
        didSelectPostback(cell, action);
    } else if (type == ORVMessageActionTypeWebview) {
        didSelectWebview(cell, action);
    } else if (type == ORVMessageActionTypeLink) {
        didSelectLink(cell, action->uri());
    } else if (!action->fallback().isEmpty()) {
        // Reached only for types not matched above. An unknown type with a fallback opens that
        // URL; one with an empty fallback gets the alert below, so the tap is never silently
        // dropped.
        didSelectLink(cell, action->fallback());
    } else {
        auto alert = AlertController::make(localized("Error"), localized("Unsupported action type"),
                                           AlertControllerStyleAlert);
        alert->addAction(AlertAction::make(localized("Dismiss"), AlertActionStyleDefault));
        presentViewController(alert, true);
    }
}

bool ORVConversationViewController::didSelectLink(ORVMVMessageCell&, const QUrl& url) {
    ORVOpenExternalURL(url);
    return true;
}

void ORVConversationViewController::didSelectMediaUrl(ORVMVMessageCell&, const QString& mediaUrl) {
    const QUrl url(mediaUrl);
    // Files open in the browser only from the web: never a local file or another handler.
    if (mediaUrl.isEmpty() || !BrowserViewController::canOpen(url)) {
        return;
    }
    auto browser = make<BrowserViewController>(url, localized("Done"));
    browser->setModalPresentationStyle(ModalPresentationStyleOverCurrentContext);
    presentViewController(browser, true);
}

void ORVConversationViewController::didSelectWebview(ORVMVMessageCell&, const ActionPtr& action) {
    auto sheet = ORVWebviewViewController::initWithAction(action);
    sheet->setModalPresentationStyle(ModalPresentationStyleCustom);
    sheet->setModalTransitionStyle(ModalTransitionStyleCrossDissolve);
    presentViewController(sheet, true);
}

// Refreshes the messages twice: once straight away at the end, and again a short delay after the
// delegate reports its result. Without a delegate only the first refresh happens.
void ORVConversationViewController::didSelectPostback(ORVMVMessageCell&, const ActionPtr& action) {
    if (const auto target = delegate()) {
        // The completion can outlive the screen, so it holds only a weak pointer and does nothing
        // once the screen has gone.
        const std::weak_ptr<ViewController> weak = weak_from_this();
        target->didSendPostback(this, action, shownConversationId(), [weak](const std::optional<ORVError>& error) {
            // The answer may come on any thread; the screen is touched on the main one only.
            const bool failed = error.has_value();
            // Only the bool crosses to the main thread; the error is passed by reference and need
            // not live past the callback. The weak pointer is locked there, not on the answering
            // thread.
            ORVEnsureMainThreadAsync([weak, failed] {
                if (const auto self = std::static_pointer_cast<Self>(weak.lock())) {
                    // The delayed step receives the screen as its argument, so the lambda captures
                    // no owning pointer to it. Messages are refreshed first and the error is shown
                    // after them.
                    self->performAfterDelay(PostbackRefreshDelayMs, [failed](Self& screen) {
                        screen.refreshMessages();
                        if (failed) {
                            screen.showPostbackError();
                        }
                    });
                }
            });
        });
    }
    // At once, so that the button shows its progress.
    refreshMessages();
}

// MARK: payment

std::shared_ptr<ORVBuyViewControllerDelegate> ORVConversationViewController::purchaseDelegate() {
    // Built on first use and then kept, so every buy sheet opened from this screen shares one
    // forwarder.
    if (!purchaseDelegate_) {
        purchaseDelegate_ = std::make_shared<PurchaseForwarder>(sharedSelf());
    }
    return purchaseDelegate_;
}

void ORVConversationViewController::presentStripeViewControllerForAction(const ActionPtr& action,
                                                                         const MessagePtr& message) {
    const ConversationPtr conversation = conversationObject();
    const auto user = conversation ? conversation->user() : nullptr;
    const auto deps = dependencies();
    const auto client = deps ? ORVStripeApiClient::newWithDependencies(deps) : nullptr;
    // Refused (and logged) without a user, or for an amount below zero.
    const auto buy = ORVBuyViewController::initWithAction(action, user, client);
    if (!buy) {
        return;
    }
    buy->setModalPresentationStyle(ModalPresentationStyleOverCurrentContext);
    buy->setAccentColor(accentColor());
    // The message travels with the sheet because buyViewControllerDidDismissWithPurchase reads it
    // back from the controller to find which row was paid for.
    buy->setMessage(message);
    buy->setDelegate(purchaseDelegate());
    // The text view gives up focus before the sheet goes up, so the keyboard does not stay over
    // it.
    if (chatInputView() && chatInputView()->textView()) {
        chatInputView()->textView()->resignFirstResponder();
    }
    // The user can be used without a check here: a missing user makes initWithAction return null,
    // and the method has already left. The sheet is animated only for a user without payment info.
    presentViewController(buy, !user->hasPaymentInfo());
}

// Turns a finished purchase into a paid button. The message and action are looked up again by
// equality, not by pointer, because the conversation may hold different objects from those the
// sheet was opened with. If either can't be found, nothing is changed or saved.
void ORVConversationViewController::buyViewControllerDidDismissWithPurchase(ORVBuyViewController& controller) {
    const ConversationPtr conversation = conversationObject();
    const auto message = controller.message();
    const auto action = controller.action();
    if (!conversation || !message || !action) {
        return;
    }
    MessagePtr found;
    for (const auto& candidate : conversation->messages()) {
        if (candidate && candidate->isEqual(*message)) {
            found = candidate;
            break;
        }
    }
    if (!found) {
        return;
    }
    // The message's own actions are searched first, then those of its items in order. The
    // assignment inside the loop condition leaves paid set at the first match, and null when no
    // item has the action.
    ORVMessageActionPtr paid = findAction(found->actions(), *action);
    if (!paid) {
        for (const auto& item : found->items()) {
            if (item && (paid = findAction(item->actions(), *action))) {
                break;
            }
        }
    }
    if (!paid) {
        return;
    }
    // The state is changed before the save so that the paid mark reaches the disk, and the rows
    // are reloaded and refreshed last so that they show it.
    paid->setState(ORVMessageActionStatePaid);
    conversation->saveToDisk();
    reloadConversationMessages();
    refreshMessages();
}

// MARK: photos and card images

void ORVConversationViewController::messageCellDidTapMedia(ORVMVMessageCell& cell) {
    const auto message = cell.message();
    if (!message) {
        return;
    }
    // Null for cells of other kinds; it is used at the end, where only a photo cell can be asked
    // to load its image again.
    auto* photo = dynamic_cast<ORVMVPhotoMessageCell*>(&cell);
    if (message->failed()) {
        // The sheet's handlers run later, when the user chooses, so they keep weak pointers to the
        // screen, the cell and the message. If one of them has gone by then, the choice does
        // nothing.
        const std::weak_ptr<ViewController> weak = weak_from_this();
        const std::weak_ptr<View> weakCell = cell.weak_from_this();
        const std::weak_ptr<ORVMVMessage> weakMessage = message;
        auto sheet = AlertController::make(QString(), QString(), AlertControllerStyleActionSheet);
        sheet->addAction(AlertAction::make(localized("Resend"), AlertActionStyleDefault, [weak, weakCell, weakMessage](AlertAction&) {
            const auto self = std::static_pointer_cast<Self>(weak.lock());
            const auto tapped = std::static_pointer_cast<ORVMVMessageCell>(weakCell.lock());
            const auto failed = weakMessage.lock();
            if (self && tapped && failed) {
                self->retryMessage(failed, *tapped);
            }
        }));
        sheet->addAction(AlertAction::make(localized("View Image"), AlertActionStyleDefault, [weak, weakCell, weakMessage](AlertAction&) {
            const auto self = std::static_pointer_cast<Self>(weak.lock());
            // A checked cast, unlike the one for Resend: any message cell can be retried, but only
            // a photo cell has the mediaImageView the preview starts from.
            const auto tapped = std::dynamic_pointer_cast<ORVMVPhotoMessageCell>(weakCell.lock());
            const auto failed = weakMessage.lock();
            // A model message keeps no image of its own: then there is nothing to show.
            if (self && tapped && failed && !failed->image().isNull()) {
                self->showPreviewForImage(failed->image(), tapped->mediaImageView(), tapped.get());
            }
        }));
        sheet->addAction(AlertAction::make(localized("Cancel"), AlertActionStyleCancel));
        if (chatInputView() && chatInputView()->textView()) {
            chatInputView()->textView()->resignFirstResponder();
        }
        presentViewController(sheet, true);
        // A failed message stops here, so a tap on it offers the choices and never opens the
        // preview directly.
        return;
    }
    // The image is sought in the message first, then in the loader's cache under the media URL.
    // Nothing is downloaded for the preview: if both are empty, a photo cell reloads its image and
    // other cells ignore the tap.
    QImage image = message->image();
    if (image.isNull()) {
        if (const auto loader = OrvMessagingSdk::avatarImageLoader()) {
            image = loader->cachedImageForUrl(message->mediaUrl());
        }
    }
    if (!image.isNull()) {
        showPreviewForImage(image, cell.containerView(), &cell);
    } else if (photo) {
        photo->reloadImage(true);
    }
}

// Follows the same order as messageCellDidTapMedia: the given image, then the cache, then a load.
// A tap that has to start the load opens no preview.
void ORVConversationViewController::didTapImage(ORVMVMessageCell&, const QImage& image, ORVMessageItemView* itemView) {
    if (!itemView) {
        return;
    }
    QImage shown = image;
    if (shown.isNull() && itemView->viewModel()) {
        if (const auto loader = OrvMessagingSdk::avatarImageLoader()) {
            shown = loader->cachedImageForUrl(itemView->viewModel()->mediaUrl);
        }
    }
    if (shown.isNull()) {
        itemView->loadImage();
        return;
    }
    showPreviewForImage(shown, itemView->imageView(), itemView);
}

void ORVConversationViewController::showPreviewForImage(const QImage& image, View* fromView, View* inView) {
    // The start frame is converted into view()'s coordinates and the browser is shown inside it,
    // so the view must already be loaded.
    if (!isViewLoaded()) {
        return;
    }
    auto browser = make<ORVMVImageBrowserView>();
    imageBrowser_ = browser;
    browser->setAutoresizingMask(ViewAutoresizingFlexibleWidth | ViewAutoresizingFlexibleHeight);
    browser->setImage(Image(image));
    // The from-view's own rectangle, wherever it sits inside the in-view.
    if (fromView && inView && fromView->isDescendantOf(inView)) {
        // Take an image at (10, 5) in a container at (20, 30) in the cell. Converting its bounds
        // gives (30, 35) within the cell; converting its frame through the cell would give (10, 5)
        // and lose the container's offset.
        browser->setStartFrame(fromView->convertRect(fromView->bounds(), view()));
    } else if (fromView && inView) {
        // When the from-view is not inside the in-view, its frame is read as if given in the
        // in-view's coordinates. If either view is null, no start frame is set at all.
        browser->setStartFrame(inView->convertRect(fromView->frame(), view()));
    }
    if (chatInputView() && chatInputView()->textView()) {
        chatInputView()->textView()->resignFirstResponder();
    }
    browser->showInView(*view());
}
