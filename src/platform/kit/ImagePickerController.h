#pragma once

#include "platform/kit/ViewController.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>
#include <QWidget>

#include <memory>
#include <optional>

namespace orv::platform::kit {

class ImagePickerController;

enum ImagePickerSourceType {
    ImagePickerSourceTypePhotoLibrary = 0,
    ImagePickerSourceTypeCamera = 1,
    ImagePickerSourceTypeSavedPhotosAlbum = 2,
};

enum ImagePickerCameraCaptureMode { ImagePickerCameraCaptureModePhoto = 0, ImagePickerCameraCaptureModeVideo = 1 };

//! Media type identifiers, as pickers take and report them.
inline const QString MediaTypeImage = QStringLiteral("public.image");
inline const QString MediaTypeMovie = QStringLiteral("public.movie");
inline const QString MediaTypeData = QStringLiteral("public.data");

//! Keys of a picked item's information.
inline const QString ImagePickerMediaTypeKey = QStringLiteral("UIImagePickerControllerMediaType");
//! A QImage, for an image.
inline const QString ImagePickerOriginalImageKey = QStringLiteral("UIImagePickerControllerOriginalImage");
//! The file's QUrl, for a movie.
inline const QString ImagePickerMediaURLKey = QStringLiteral("UIImagePickerControllerMediaURL");
//! The file's QUrl, for an image.
inline const QString ImagePickerImageURLKey = QStringLiteral("UIImagePickerControllerImageURL");

//! The MIME types a chooser offers for media type identifiers; "public.data" allows any file.
QStringList mimeTypesForMediaTypes(const QStringList& mediaTypes);
//! The host widget that shows a controller's window (a dialog's parent), or null.
QWidget* dialogParentFor(ViewController& controller);

//! Hears what the user picked. The picker stays on screen: the delegate dismisses it. Without a
//! delegate the picker dismisses itself.
class ImagePickerControllerDelegate {
public:
    virtual ~ImagePickerControllerDelegate() = default;
    virtual void imagePickerControllerDidFinishPickingMediaWithInfo(ImagePickerController&, const QVariantMap&) {}
    virtual void imagePickerControllerDidCancel(ImagePickerController&) {}
};

//! The photo-library (and, where a capture backend exists, camera) picker: a controller with a
//! transparent view that, once it has appeared, asks the current FileChooser for one image or
//! movie. An image file is read off the main thread and reported as a QImage; a movie is
//! reported by its file URL. A file that is neither counts as a cancel. Present it over the
//! current context; main thread only.
class ImagePickerController : public ViewController {
public:
    ImagePickerController();
    void setup() override;

    //! The photo library and saved photos always; the camera only where a capture backend
    //! exists, which the desktop does not have (a test may pretend it does).
    static bool isSourceTypeAvailable(ImagePickerSourceType type);
    static void setCameraAvailableForTesting(bool available);

    ImagePickerSourceType sourceType() const { return sourceType_; }
    void setSourceType(ImagePickerSourceType type) { sourceType_ = type; }
    //! Media type identifiers; an image only by default.
    const QStringList& mediaTypes() const { return mediaTypes_; }
    void setMediaTypes(QStringList types) { mediaTypes_ = std::move(types); }
    ImagePickerCameraCaptureMode cameraCaptureMode() const { return captureMode_; }
    void setCameraCaptureMode(ImagePickerCameraCaptureMode mode) { captureMode_ = mode; }
    void setDelegate(std::weak_ptr<ImagePickerControllerDelegate> delegate) { delegate_ = std::move(delegate); }
    std::shared_ptr<ImagePickerControllerDelegate> delegate() const { return delegate_.lock(); }

    void loadView() override;
    void viewDidAppear(bool animated) override;

private:
    void chosen(const std::optional<QList<QUrl>>& urls);
    void finish(const QVariantMap& info);
    void cancelled();

    ImagePickerSourceType sourceType_ = ImagePickerSourceTypePhotoLibrary;
    QStringList mediaTypes_{MediaTypeImage};
    ImagePickerCameraCaptureMode captureMode_ = ImagePickerCameraCaptureModePhoto;
    std::weak_ptr<ImagePickerControllerDelegate> delegate_;
    bool asked_ = false;
};

} // namespace orv::platform::kit
