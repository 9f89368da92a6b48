/*
 * Turns one file dialog into a picker result. Once the view has appeared, viewDidAppear() opens
 * the chooser and its answer goes to chosen(), which reports a wanted movie at once by URL and
 * sends other files to a reader queue for decoding. The decoded image comes back through the main
 * queue. Results leave through finish() or cancelled(), which tell the delegate or, without one,
 * dismiss the picker. The callbacks hold the controller weakly, so a picker destroyed in the
 * meantime reports nothing.
 */
#include "platform/kit/ImagePickerController.h"

#include "platform/core/Log.h"
#include "platform/core/MainQueue.h"
#include "platform/core/SerialQueue.h"
#include "platform/kit/Color.h"
#include "platform/kit/FileChooser.h"
#include "platform/kit/HostWidget.h"
#include "platform/kit/Make.h"
#include "platform/kit/View.h"
#include "platform/kit/Window.h"

#include <QImage>
#include <QImageReader>
#include <QMimeDatabase>

#include <atomic>

namespace orv::platform::kit {

namespace {

std::atomic<bool> cameraAvailable{false};

//! Reads picked images away from the main thread.
SerialQueue& readerQueue() {
    static SerialQueue queue(QStringLiteral("orv.kit.picker"));
    return queue;
}

const QStringList MovieMimeTypes{QStringLiteral("video/mp4"), QStringLiteral("video/quicktime"),
                                 QStringLiteral("video/x-m4v"), QStringLiteral("video/webm"),
                                 QStringLiteral("video/x-matroska")};

} // namespace

QStringList mimeTypesForMediaTypes(const QStringList& mediaTypes) {
    // The data type overrides the others: image and data together still give the single
    // octet-stream entry. Identifiers not handled here add nothing, so the list can come back
    // empty.
    if (mediaTypes.contains(MediaTypeData)) {
        return {QStringLiteral("application/octet-stream")};
    }
    QStringList types;
    if (mediaTypes.contains(MediaTypeImage)) {
        for (const QByteArray& type : QImageReader::supportedMimeTypes()) {
            types.append(QString::fromLatin1(type));
        }
    }
    if (mediaTypes.contains(MediaTypeMovie)) {
        types.append(MovieMimeTypes);
    }
    return types;
}

QWidget* dialogParentFor(ViewController& controller) {
    // A view that is not loaded, or is in no window, gives null, and the dialog then has no
    // parent.
    Window* window = controller.isViewLoaded() ? controller.view()->window() : nullptr;
    return window ? window->hostWidget() : nullptr;
}

ImagePickerController::ImagePickerController() = default;

void ImagePickerController::setup() {
    ViewController::setup();
    setModalPresentationStyle(ModalPresentationStyleOverCurrentContext);
    setModalTransitionStyle(ModalTransitionStyleCrossDissolve);
}

bool ImagePickerController::isSourceTypeAvailable(ImagePickerSourceType type) {
    return type != ImagePickerSourceTypeCamera || cameraAvailable.load();
}

void ImagePickerController::setCameraAvailableForTesting(bool available) {
    cameraAvailable.store(available);
}

void ImagePickerController::loadView() {
    auto root = make<View>();
    root->setFrame(QRectF(0, 0, 375, 667));
    root->setBackgroundColor(Color::clear());
    setView(root);
}

void ImagePickerController::viewDidAppear(bool animated) {
    ViewController::viewDidAppear(animated);
    // The flag is never reset, so appearing again does not open a second dialog. Another pick
    // needs a new picker.
    if (asked_) {
        return;
    }
    asked_ = true;
    ChooseRequest request;
    request.title = sourceType_ == ImagePickerSourceTypeCamera ? QStringLiteral("Take Photo")
                                                                : QStringLiteral("Photo & Video Library");
    request.mimeTypes = mimeTypesForMediaTypes(mediaTypes_);
    request.parent = dialogParentFor(*this);
    std::weak_ptr<ViewController> weak = weak_from_this();
    FileChooser::current()->choose(request, [weak](const std::optional<QList<QUrl>>& urls) {
        if (const auto self = std::static_pointer_cast<ImagePickerController>(weak.lock())) {
            self->chosen(urls);
        }
    });
}

void ImagePickerController::chosen(const std::optional<QList<QUrl>>& urls) {
    // No answer, an empty list and a URL that is not a local file all count as a cancel. Of
    // several URLs, the first is used.
    if (!urls || urls->isEmpty() || !urls->first().isLocalFile()) {
        cancelled();
        return;
    }
    const QUrl url = urls->first();
    const QString path = url.toLocalFile();
    const QString mime = QMimeDatabase().mimeTypeForFile(path).name();
    // A video picked when movies were not asked for goes on to the image reader, where an
    // unreadable file ends as a cancel.
    if (mime.startsWith(QStringLiteral("video/")) && mediaTypes_.contains(MediaTypeMovie)) {
        finish({{ImagePickerMediaTypeKey, MediaTypeMovie}, {ImagePickerMediaURLKey, url}});
        return;
    }
    std::weak_ptr<ViewController> weak = weak_from_this();
    // The job carries copies of the URL and path and locks the weak pointer only back on the main
    // queue, so the reader thread neither uses the controller nor drops its last reference.
    readerQueue().async([weak, url, path] {
        QImageReader reader(path);
        // Applies the orientation stored in the file; without it, photos taken with a turned
        // camera would come out sideways.
        reader.setAutoTransform(true);
        const QImage image = reader.read();
        MainQueue::async([weak, url, image] {
            const auto self = std::static_pointer_cast<ImagePickerController>(weak.lock());
            if (!self) {
                return;
            }
            if (image.isNull()) {
                orv::platform::log(LogLevel::Warning, QStringLiteral("The picked file is not an image that can be read."));
                self->cancelled();
                return;
            }
            self->finish({{ImagePickerMediaTypeKey, MediaTypeImage},
                          {ImagePickerOriginalImageKey, image},
                          {ImagePickerImageURLKey, url}});
        });
    });
}

void ImagePickerController::finish(const QVariantMap& info) {
    // The delegate is held weakly, so one that has been destroyed counts as none and the picker
    // closes itself.
    if (const auto target = delegate()) {
        target->imagePickerControllerDidFinishPickingMediaWithInfo(*this, info);
    } else {
        dismissViewController(true);
    }
}

void ImagePickerController::cancelled() {
    if (const auto target = delegate()) {
        target->imagePickerControllerDidCancel(*this);
    } else {
        dismissViewController(true);
    }
}

} // namespace orv::platform::kit
