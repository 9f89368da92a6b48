/*
 * Presents a clear modal controller that puts up a file chooser and passes the answer to a
 * delegate. Appearing sends the request, the reply arrives in chosen(), and the delegate is called
 * from the completion of the dismissal.
 */
#include "platform/kit/DocumentPickerController.h"

#include "platform/kit/Color.h"
#include "platform/kit/FileChooser.h"
#include "platform/kit/ImagePickerController.h"
#include "platform/kit/Make.h"
#include "platform/kit/View.h"

namespace orv::platform::kit {

DocumentPickerController::DocumentPickerController(QStringList documentTypes, DocumentPickerMode mode)
    : documentTypes_(std::move(documentTypes)), mode_(mode) {}

void DocumentPickerController::setup() {
    ViewController::setup();
    setModalPresentationStyle(ModalPresentationStyleOverCurrentContext);
    setModalTransitionStyle(ModalTransitionStyleCrossDissolve);
}

void DocumentPickerController::loadView() {
    auto root = make<View>();
    root->setFrame(QRectF(0, 0, 375, 667));
    root->setBackgroundColor(Color::clear());
    setView(root);
}

void DocumentPickerController::viewDidAppear(bool animated) {
    ViewController::viewDidAppear(animated);
    // The view can appear more than once, but the flag is never reset, so one picker asks once;
    // another choice needs a new picker.
    if (asked_) {
        return;
    }
    asked_ = true;
    ChooseRequest request;
    request.title = QStringLiteral("Upload Document");
    request.mimeTypes = mimeTypesForMediaTypes(documentTypes_);
    request.allowsMultipleSelection = multiple_;
    request.parent = dialogParentFor(*this);
    // The pending request does not keep the picker alive, and an answer that comes after it has
    // gone is dropped.
    std::weak_ptr<ViewController> weak = weak_from_this();
    FileChooser::current()->choose(request, [weak](const std::optional<QList<QUrl>>& urls) {
        if (const auto self = std::static_pointer_cast<DocumentPickerController>(weak.lock())) {
            self->chosen(urls);
        }
    });
}

void DocumentPickerController::chosen(const std::optional<QList<QUrl>>& urls) {
    // The picker goes first; the delegate hears of the files once it has.
    const auto self = std::static_pointer_cast<DocumentPickerController>(shared_from_this());
    QList<QUrl> picked;
    // No value means cancelled. A list without local files still counts as a pick and is reported
    // as an empty list.
    if (urls) {
        for (const QUrl& url : *urls) {
            if (url.isLocalFile()) {
                picked.append(url);
            }
        }
        // Holds the single-file rule even if the chooser returns more: of three files only the
        // first stays.
        if (!multiple_ && picked.size() > 1) {
            picked = picked.mid(0, 1);
        }
    }
    const bool cancelled = !urls;
    // The strong capture keeps the picker alive through its own dismissal, as the delegate
    // receives a reference to it. The delegate is looked up only then, so one that has gone
    // meanwhile is skipped.
    dismissViewController(true, [self, picked, cancelled] {
        const auto target = self->delegate();
        if (!target) {
            return;
        }
        if (cancelled) {
            target->documentPickerWasCancelled(*self);
        } else {
            target->documentPickerDidPickDocumentsAtURLs(*self, picked);
        }
    });
}

} // namespace orv::platform::kit
