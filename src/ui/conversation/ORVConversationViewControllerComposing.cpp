// The conversation screen's composing side: what the composer may send, the media sheet, the
// camera and photo permissions with their alerts, the pickers, the photo confirmation and the
// hand-over of texts, images and files to the delegate.

#include "ui/conversation/ORVConversationViewController.h"

#include "ui/conversation/ORVLocationService.h"
#include "ui/conversation/ORVMVMessageInputView.h"
#include "ui/conversation/ORVMVPlaceholderedTextView.h"
#include "ui/conversation/ORVPhotoConfirmationViewController.h"

#include "foundation/ORVHelpers.h"
#include "foundation/ORVLocalization.h"
#include "foundation/ORVSettings.h"

#include "platform/app/Bundle.h"
#include "platform/kit/AlertController.h"
#include "platform/kit/DocumentPickerController.h"
#include "platform/kit/ImagePickerController.h"
#include "platform/kit/Make.h"
#include "platform/kit/Permissions.h"
#include "platform/kit/View.h"

#include <QImage>

using namespace orv::platform;
using namespace orv::platform::kit;

namespace {

// The three usage keys name entries in the host app's information dictionary. iOS ends an app that
// reaches for the camera or the photo library without the matching entry, so the options that
// depend on them stay hidden unless the host declares them.
const QString kCameraUsageKey = QStringLiteral("NSCameraUsageDescription");
const QString kPhotoLibraryAddUsageKey = QStringLiteral("NSPhotoLibraryAddUsageDescription");
const QString kPhotoLibraryUsageKey = QStringLiteral("NSPhotoLibraryUsageDescription");

constexpr int FileErrorSeconds = 3;

// Tests only that the entry exists; its text is not looked at.
bool hostDeclares(const QString& key) {
    return Bundle::objectForInfoDictionaryKey(key).isValid();
}

QString localized(const QString& key) {
    return ORVLocalization::localizedStringForKey(key);
}

} // namespace

//! Stands for the screen before the pickers and the confirmation, which hold their delegates
//! weakly; it reaches the screen weakly too.
class ORVConversationViewController::MediaHandoff : public ImagePickerControllerDelegate,
                                                    public DocumentPickerDelegate,
                                                    public ORVPhotoConfirmationDelegate {
public:
    explicit MediaHandoff(std::weak_ptr<ViewController> screen) : screen_(std::move(screen)) {}

    void imagePickerControllerDidFinishPickingMediaWithInfo(ImagePickerController& picker,
                                                            const QVariantMap& info) override {
        // The shared pointer from screen() lives until the call returns, so the screen cannot be
        // destroyed halfway through handling an answer. Once the screen is gone the answer is
        // dropped. The other forwarders here work the same way.
        if (const auto self = screen()) {
            self->imagePickerControllerDidFinishPickingMediaWithInfo(picker, info);
        }
    }
    void imagePickerControllerDidCancel(ImagePickerController& picker) override {
        if (const auto self = screen()) {
            self->imagePickerControllerDidCancel(picker);
        }
    }
    void documentPickerDidPickDocumentsAtURLs(DocumentPickerController& picker, const QList<QUrl>& urls) override {
        if (const auto self = screen()) {
            self->documentPickerDidPickDocumentsAtURLs(picker, urls);
        }
    }
    void userDidConfirmPhoto(const QImage& image) override {
        if (const auto self = screen()) {
            self->userDidConfirmPhoto(image);
        }
    }

private:
    // The cast is unchecked, so the weak pointer given to the constructor must come from an
    // ORVConversationViewController; mediaHandoff() sees to that. An expired pointer locks to
    // null, and casting null gives null.
    std::shared_ptr<ORVConversationViewController> screen() const {
        return std::static_pointer_cast<ORVConversationViewController>(screen_.lock());
    }
    std::weak_ptr<ViewController> screen_;
};

// Creates the object on first use and keeps it in mediaHandoff_, which is the owning reference: a
// hand-off held only by a picker would vanish at once. The first call must come when a shared
// pointer already owns the screen, because the weak pointer taken then is kept for every later
// picker and confirmation.
std::shared_ptr<ORVConversationViewController::MediaHandoff> ORVConversationViewController::mediaHandoff() {
    if (!mediaHandoff_) {
        mediaHandoff_ = std::make_shared<MediaHandoff>(weak_from_this());
    }
    return mediaHandoff_;
}

// MARK: The composer

std::optional<bool> ORVConversationViewController::shouldSendMessage(ORVMVMessageInputView&, const QString& text) {
    // Goes through the overload that takes the text, which asks the delegate and leaves the error
    // bar alone.
    return canSendMessage(text);
}

// The error bar is hidden before the delegate hears of the text, so an error the delegate raises
// during the call is not wiped out again. Registration for notifications follows even when no
// delegate is set.
void ORVConversationViewController::didSendMessage(ORVMVMessageInputView&, const QString& text) {
    setErrorAlpha(0);
    if (const auto target = delegate()) {
        target->didSendMessageText(this, text, shownConversationId());
    }
    registerForRemoteNotifications();
}

// The button shows when at least one option is open. makeMediaSheet() builds its entries from the
// same four checks, so a new option has to be added in both places; otherwise the button could
// open a sheet holding only Cancel, or stay hidden although an entry exists.
std::optional<bool> ORVConversationViewController::shouldDisplayMediaButton() {
    return canShowCameraOption() || canShowGalleryOption() || canShowDocumentsOption() || canShowLocationOption();
}

void ORVConversationViewController::messageInputViewDidSelectMediaButton(ORVMVMessageInputView&) {
    // This overload shakes the error bar on refusal, so the tap gets a visible answer even though
    // no sheet opens.
    if (!canSendMessage()) {
        return;
    }
    if (chatInputView()) {
        chatInputView()->textView()->resignFirstResponder();
    }
    presentViewController(makeMediaSheet(), true);
}

// MARK: Checks

bool ORVConversationViewController::canSendMessage(const QString& text) const {
    const auto target = delegate();
    // Without a delegate nothing may be sent. The const_cast is needed because the delegate takes
    // a non-const screen while this check is const.
    return target && target->canSendMessage(const_cast<Self*>(this), text);
}

// Unlike the overload with a text, this one has a side effect: a refusal, or a missing delegate,
// shakes the error bar. Call it in answer to a user's action, not to work out the state of a
// control.
bool ORVConversationViewController::canSendMessage() {
    const auto target = delegate();
    if (target && target->conversationViewControllerCanSendMessage(this)) {
        return true;
    }
    shakeErrorBar();
    return false;
}

bool ORVConversationViewController::isActionAllowed(const QString& menuItem) const {
    return allowedMenuItems_.contains(menuItem);
}

bool ORVConversationViewController::isIOS10OrLater() const {
    return ORVIsIOS10OrLater();
}

bool ORVConversationViewController::isIOS11OrLater() const {
    return ORVIsIOS11OrLater();
}

// Three gates apply: the menu item and a camera must be there, iOS 10 adds the camera usage entry,
// and iOS 11 adds the entry for adding photos. A host that declares only the camera entry
// therefore gets the option on iOS 10 but not on iOS 11.
bool ORVConversationViewController::canShowCameraOption() const {
    if (!isActionAllowed(ORVMenuItemCamera) || !ImagePickerController::isSourceTypeAvailable(ImagePickerSourceTypeCamera)) {
        return false;
    }
    if (isIOS10OrLater() && !hostDeclares(kCameraUsageKey)) {
        return false;
    }
    return !isIOS11OrLater() || hostDeclares(kPhotoLibraryAddUsageKey);
}

// Before iOS 10 the menu item alone decides; from iOS 10 on the library usage entry is needed too.
bool ORVConversationViewController::canShowGalleryOption() const {
    return isActionAllowed(ORVMenuItemGallery) && (!isIOS10OrLater() || hostDeclares(kPhotoLibraryUsageKey));
}

bool ORVConversationViewController::canShowDocumentsOption() const {
    // Older levels also needed a cloud account; the platform level here never asks for one.
    return isActionAllowed(ORVMenuItemDocument) && isIOS11OrLater();
}

bool ORVConversationViewController::canShowLocationOption() const {
    return isActionAllowed(ORVMenuItemLocation) && ORVLocationService::isLocationUsageDescriptionProvided();
}

// MARK: The media sheet

std::shared_ptr<AlertController> ORVConversationViewController::makeMediaSheet() {
    auto sheet = AlertController::make(QString(), QString(), AlertControllerStyleActionSheet);
    std::weak_ptr<ViewController> weak = weak_from_this();
    // Adds one entry whose title is also its localization key. The choice is a plain function
    // pointer, so the lambdas passed in cannot capture anything and receive the screen as an
    // argument. The action keeps only a weak pointer, so an open sheet does not keep the screen
    // alive.
    const auto entry = [&](const QString& title, void (*choose)(Self&)) {
        sheet->addAction(AlertAction::make(localized(title), AlertActionStyleDefault, [weak, choose](AlertAction&) {
            if (const auto self = std::static_pointer_cast<Self>(weak.lock())) {
                choose(*self);
            }
        }));
    };
    if (canShowCameraOption()) {
        entry(QStringLiteral("Take Photo"), [](Self& self) {
            // A fresh weak pointer is needed because the permission answer arrives after this
            // handler has returned, when the reference self may no longer be valid.
            std::weak_ptr<ViewController> screen = self.weak_from_this();
            self.requestCameraPermission([screen] {
                if (const auto target = std::static_pointer_cast<Self>(screen.lock())) {
                    target->presentCameraPicker();
                }
            });
        });
    }
    if (canShowGalleryOption()) {
        entry(QStringLiteral("Photo & Video Library"), [](Self& self) {
            std::weak_ptr<ViewController> screen = self.weak_from_this();
            self.requestPhotoPermission([screen] {
                if (const auto target = std::static_pointer_cast<Self>(screen.lock())) {
                    target->presentPhotoLibraryPicker();
                }
            });
        });
    }
    if (canShowDocumentsOption()) {
        entry(QStringLiteral("Upload Document"), [](Self& self) { self.presentDocumentPicker(); });
    }
    if (canShowLocationOption()) {
        entry(QStringLiteral("Share Location"), [](Self& self) { self.requestLocation(nullptr); });
    }
    sheet->addAction(AlertAction::make(localized(QStringLiteral("Cancel")), AlertActionStyleCancel));
    // Where the sheet is shown as a popover it needs an anchor. A rectangle of no size at the
    // centre of the view is used, for example at (400, 300) for bounds of 800 by 600 starting at
    // the origin, and no arrow direction is permitted.
    if (PopoverPresentation* popover = sheet->popoverPresentationController()) {
        const QRectF bounds = view()->bounds();
        popover->sourceView = viewShared();
        popover->sourceRect = QRectF(bounds.center(), QSizeF(0, 0));
        popover->permittedArrowDirections = 0;
    }
    return sheet;
}

// MARK: Permissions and their alerts

namespace {

//! Asks for a kind of access; the answer comes on a worker queue and the granted block runs on
//! the main thread while the screen still exists.
void requestAccess(PermissionKind kind, std::weak_ptr<ViewController> weak, std::function<void()> granted,
                   void (ORVConversationViewController::*refused)()) {
    Permissions::shared().request(kind, [weak, granted = std::move(granted), refused](PermissionStatus status) {
        // The screen is only touched (and only ever released) on the main thread.
        ORVEnsureMainThreadAsync([weak, granted, refused, status] {
            const auto self = std::static_pointer_cast<ORVConversationViewController>(weak.lock());
            if (!self) {
                return;
            }
            // Any status other than authorized counts as a refusal and leads to the alert. An
            // empty granted block is allowed and simply does nothing.
            if (status == PermissionStatusAuthorized) {
                if (granted) {
                    granted();
                }
            } else {
                ((*self).*refused)();
            }
        });
    });
}

} // namespace

void ORVConversationViewController::requestCameraPermission(std::function<void()> granted) {
    requestAccess(PermissionKindCamera, weak_from_this(), std::move(granted), &Self::showNoCameraPermissionError);
}

void ORVConversationViewController::requestPhotoPermission(std::function<void()> granted) {
    requestAccess(PermissionKindPhotoLibrary, weak_from_this(), std::move(granted), &Self::showNoPhotoPermissionError);
}

void ORVConversationViewController::showNoPhotoPermissionError() {
    // Title and description are passed as untranslated keys; showErrorWithTitle() looks them up,
    // so they must not be localized here as well.
    showErrorWithTitle(QStringLiteral("Can't Access Photos"),
                       QStringLiteral("Make sure to allow photos access for this app in your privacy settings."), true);
}

void ORVConversationViewController::showNoCameraPermissionError() {
    showErrorWithTitle(QStringLiteral("Can't Access Camera"),
                       QStringLiteral("Make sure to allow camera access for this app in your privacy settings."), true);
}

void ORVConversationViewController::showNoLocationPermissionError() {
    showErrorWithTitle(QStringLiteral("Can't Access Location"),
                       QStringLiteral("Make sure to allow location access for this app in your privacy settings."),
                       true);
}

void ORVConversationViewController::showErrorWithTitle(const QString& title, const QString& description,
                                                       bool linkToSettings) {
    // Callable from a permission answer's queue: the screen is only reached on the main thread.
    std::weak_ptr<ViewController> weak = weak_from_this();
    ORVEnsureMainThreadAsync([weak, title, description, linkToSettings] {
        const auto self = std::static_pointer_cast<Self>(weak.lock());
        if (!self) {
            return;
        }
        auto alert = AlertController::make(localized(title), localized(description), AlertControllerStyleAlert);
        alert->addAction(AlertAction::make(localized(QStringLiteral("Dismiss")), AlertActionStyleCancel));
        // The button to the settings is added only for errors the user can put right there, such
        // as a refused permission.
        if (linkToSettings) {
            alert->addAction(AlertAction::make(localized(QStringLiteral("Settings")), AlertActionStyleDefault,
                                               [](AlertAction&) { Permissions::shared().openSettings(); }));
        }
        self->presentViewController(alert, true);
    });
}

// MARK: Pickers

void ORVConversationViewController::presentCameraPicker() {
    auto picker = make<ImagePickerController>();
    picker->setSourceType(ImagePickerSourceTypeCamera);
    picker->setCameraCaptureMode(ImagePickerCameraCaptureModePhoto);
    // The answer comes back through the hand-off to
    // imagePickerControllerDidFinishPickingMediaWithInfo(), or to
    // imagePickerControllerDidCancel().
    picker->setDelegate(mediaHandoff());
    presentViewController(picker, true);
}

void ORVConversationViewController::presentPhotoLibraryPicker() {
    // The library follows the presenting screen's rotation rules; the desktop does not rotate.
    auto picker = make<ImagePickerController>();
    picker->setDelegate(mediaHandoff());
    picker->setSourceType(ImagePickerSourceTypePhotoLibrary);
    picker->setMediaTypes({MediaTypeImage, MediaTypeMovie});
    presentViewController(picker, true);
}

void ORVConversationViewController::presentDocumentPicker() {
    auto picker = make<DocumentPickerController>(QStringList{MediaTypeData}, DocumentPickerModeImport);
    picker->setDelegate(mediaHandoff());
    presentViewController(picker, true);
}

// Photos and movies part ways here: a photo has to be confirmed before it is sent, while a movie
// goes to sendFile() at once. A missing or unknown media type reads as neither and just closes the
// picker.
void ORVConversationViewController::imagePickerControllerDidFinishPickingMediaWithInfo(ImagePickerController& picker,
                                                                                       const QVariantMap& info) {
    const QString type = info.value(ImagePickerMediaTypeKey).toString();
    if (type == MediaTypeImage) {
        const QImage image = info.value(ImagePickerOriginalImageKey).value<QImage>();
        std::weak_ptr<ViewController> weak = weak_from_this();
        // The confirmation can only be presented once the picker has gone.
        picker.dismissViewController(true, [weak, image] {
            if (const auto self = std::static_pointer_cast<Self>(weak.lock())) {
                self->showConfirmationAlertForImage(image);
            }
        });
    } else if (type == MediaTypeMovie) {
        sendFile(info.value(ImagePickerMediaURLKey).toUrl());
        picker.dismissViewController(true);
    } else {
        picker.dismissViewController(true);
    }
}

void ORVConversationViewController::imagePickerControllerDidCancel(ImagePickerController& picker) {
    picker.dismissViewController(true);
}

void ORVConversationViewController::documentPickerDidPickDocumentAtURL(DocumentPickerController&, const QUrl& url) {
    sendFile(url);
}

// Only the first document is sent: of the picks a, b and c, only a reaches sendFile(). An empty
// list does nothing, which also keeps first() from being called on it.
void ORVConversationViewController::documentPickerDidPickDocumentsAtURLs(DocumentPickerController& picker,
                                                                         const QList<QUrl>& urls) {
    if (urls.isEmpty()) {
        return;
    }
    documentPickerDidPickDocumentAtURL(picker, urls.first());
}

// MARK: Photo confirmation

void ORVConversationViewController::showConfirmationAlertForImage(const QImage& image) {
    auto confirmation = ORVPhotoConfirmationViewController::initWithImage(image, localized(QStringLiteral("Confirm Photo")));
    // Confirming leads through the hand-off to userDidConfirmPhoto(), and only from there to
    // sendImage().
    confirmation->setDelegate(mediaHandoff());
    confirmation->setModalPresentationStyle(ModalPresentationStyleCustom);
    confirmation->setModalTransitionStyle(ModalTransitionStyleCrossDissolve);
    presentViewController(confirmation, true);
}

void ORVConversationViewController::userDidConfirmPhoto(const QImage& image) {
    sendImage(image);
}

// MARK: Hand-over to the delegate

void ORVConversationViewController::sendImage(const QImage& image) {
    if (const auto target = delegate()) {
        target->didSendImage(this, image, shownConversationId());
    }
}

// The delegate checks the file before it is handed over: an empty string means it may go, and any
// other text is shown in the error bar and ends the attempt. The conversation id is read once, so
// the check and the sending refer to the same conversation.
void ORVConversationViewController::sendFile(const QUrl& fileUrl) {
    const auto target = delegate();
    if (!target) {
        return;
    }
    const QString conversationId = shownConversationId();
    const QString error = target->didCheckForErrorForFileURL(this, fileUrl, conversationId);
    if (!error.isEmpty()) {
        showErrorBarWithMessage(error, FileErrorSeconds);
        return;
    }
    // fileBeingSent_ names the file only while the delegate call runs. The earlier value is put
    // back afterwards, so calls may nest: if sending A makes the delegate send B, the field goes
    // from A to B and back to A, then to what it held before A.
    const QUrl previous = std::exchange(fileBeingSent_, fileUrl);
    target->didSendFileURL(this, fileUrl, conversationId);
    fileBeingSent_ = previous;
}
