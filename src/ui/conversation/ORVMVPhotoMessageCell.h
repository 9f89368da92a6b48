#pragma once

#include "ui/conversation/ORVMVTextMessageCell.h"
#include "ui/conversation/ORVUploadProgressVeil.h"

#include <QtGlobal>

#include <memory>

namespace orv::platform::kit {
class ActivityIndicatorView;
class GradientView;
class ImageView;
class Label;
class TapGestureRecognizer;
}

//! Images up to this size (in bytes, both ends included from 1) are downloaded without a tap.
inline constexpr qint64 ORVAutomaticDownloadLimit = 2097152;

//! An image message: a fixed-size thumbnail at the top of the bubble, shaped like it, and under
//! it the text and buttons as the text cell lays them out. Small images download by themselves;
//! others, and failed downloads, show a placeholder inviting a tap. While a local image uploads,
//! a white veil covers the part not yet sent and slides off as the upload progresses. A late
//! download for a row the cell no longer shows is dropped. Main thread only.
class ORVMVPhotoMessageCell : public ORVMVTextMessageCell {
public:
    inline static const QString ReuseIdentifier = QStringLiteral("photoCell");

    ORVMVPhotoMessageCell(QString reuseIdentifier, std::shared_ptr<ORVTextViewVendingMachine> vendingMachine);
    ~ORVMVPhotoMessageCell() override;
    void setup() override;

    orv::platform::kit::ImageView* mediaImageView() const { return mediaImageView_.get(); }
    orv::platform::kit::View* dimOverlay() const { return dimOverlay_.get(); }
    orv::platform::kit::ActivityIndicatorView* activityIndicator() const { return activityIndicator_.get(); }
    orv::platform::kit::Label* imagePlaceholderLabel() const { return imagePlaceholderLabel_.get(); }
    orv::platform::kit::View* progressOverlay() const { return veil_.overlay().get(); }
    orv::platform::kit::GradientView* progressOverlayMask() const { return veil_.mask().get(); }
    //! Whether the cell follows an upload's progress now.
    bool isWatchingProgress() const { return veil_.isWatching(); }

    void layoutContent() override;
    void adjustCell() override;
    void prepareForReuse() override;

    //! Loads with download allowed exactly when the row's size is within the automatic limit.
    void reloadImage();
    //! Shows the local, cached or downloaded image; downloads only when allowed.
    void reloadImage(bool allowDownload);
    void updateImagePlaceholderLabelText(const QString& text);
    static QString loadImageFullText(const QString& tail);
    static QString retryText();
    QString largeImageText() const;
    //! Moves the veil's edge to the upload's share of the thumbnail's width.
    void updateProgress(bool animated = true);
    void watchProgressNotifications();
    void stopWatchingProgressNotifications();
    void handleMediaTapped();

    static bool isWithinAutomaticDownloadLimit(std::optional<qint64> mediaSize);

private:
    std::shared_ptr<orv::platform::kit::ImageView> mediaImageView_;
    std::shared_ptr<orv::platform::kit::View> dimOverlay_;
    std::shared_ptr<orv::platform::kit::ActivityIndicatorView> activityIndicator_;
    std::shared_ptr<orv::platform::kit::Label> imagePlaceholderLabel_;
    std::shared_ptr<orv::platform::kit::TapGestureRecognizer> mediaTapGesture_;
    ORVUploadProgressVeil veil_;
};
