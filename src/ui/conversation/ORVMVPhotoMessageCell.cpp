/*
 * Adds a fixed-size thumbnail above the text and buttons that the text cell lays out. setup builds
 * the image view with its overlays once; layoutContent then runs per row: it takes the base
 * layout, picks an image source, grows the bubble by the thumbnail's height and pushes the text
 * and buttons below it. adjustCell colours the result and cuts the thumbnail to the bubble's
 * outline, so it needs the bubble already sized. Image loads and upload progress come back through
 * callbacks that hold the cell weakly, and the veil, spinner and placeholder label tell the user
 * which state the image is in.
 */
#include "ui/conversation/ORVMVPhotoMessageCell.h"

#include "engine/OrvMessagingSdk.h"
#include "foundation/ORVByteCount.h"
#include "foundation/ORVImageLoader.h"
#include "foundation/ORVLocalization.h"
#include "foundation/ORVLookHelpers.h"
#include "model/ORVMVMessage.h"
#include "platform/kit/ActivityIndicatorView.h"
#include "platform/kit/AttributedString.h"
#include "platform/kit/GradientView.h"
#include "platform/kit/ImageView.h"
#include "platform/kit/Label.h"
#include "platform/kit/Make.h"
#include "platform/kit/TapGestureRecognizer.h"
#include "ui/conversation/ORVMVMessageCellDelegate.h"
#include "ui/conversation/ORVRoundedRectView.h"

using namespace orv::platform::kit;

namespace {

const QChar IconCharacter(0xF145);

} // namespace

ORVMVPhotoMessageCell::ORVMVPhotoMessageCell(QString reuseIdentifier, std::shared_ptr<ORVTextViewVendingMachine> vendingMachine)
    : ORVMVTextMessageCell(std::move(reuseIdentifier), std::move(vendingMachine)) {}

ORVMVPhotoMessageCell::~ORVMVPhotoMessageCell() {
    stopWatchingProgressNotifications();
}

void ORVMVPhotoMessageCell::setup() {
    ORVMVTextMessageCell::setup();
    mediaImageView_ = make<ImageView>();
    // An empty size leaves the frame unset here; layoutContent gives the view its frame in any
    // case.
    if (!mediaImageViewSize().isEmpty()) {
        mediaImageView_->setFrame(QRectF(QPointF(0, 0), mediaImageViewSize()));
    }
    mediaImageView_->setContentMode(ViewContentModeScaleAspectFill);
    mediaImageView_->setClipsToBounds(true);
    mediaImageView_->setBackgroundColor(Color::clear());
    mediaImageView_->setUserInteractionEnabled(true);
    mediaTapGesture_ = std::make_shared<TapGestureRecognizer>();
    // The cell owns the gesture and the gesture owns its handler, so a strong capture would form a
    // cycle and keep the cell alive.
    const std::weak_ptr<View> weakSelf = weak_from_this();
    mediaTapGesture_->setHandler([weakSelf](GestureRecognizer& recognizer) {
        if (recognizer.state() != GestureRecognizer::State::Ended) {
            return;
        }
        if (auto self = std::static_pointer_cast<ORVMVPhotoMessageCell>(weakSelf.lock())) {
            self->handleMediaTapped();
        }
    });
    mediaImageView_->addGestureRecognizer(mediaTapGesture_);
    dimOverlay_ = make<View>();
    dimOverlay_->setBackgroundColor(Color::black().withAlpha(0.04));
    dimOverlay_->setAutoresizingMask(ViewAutoresizingFlexibleWidth | ViewAutoresizingFlexibleHeight);
    dimOverlay_->setFrame(mediaImageView_->bounds());
    mediaImageView_->addSubview(dimOverlay_);
    containerView()->addSubview(mediaImageView_);

    activityIndicator_ = make<ActivityIndicatorView>(ActivityIndicatorViewStyle(ORVActivityIndicatorViewStyleWhite()));
    imagePlaceholderLabel_ = make<Label>();
    imagePlaceholderLabel_->setFrame(QRectF(0, 0, 300, 400));
    imagePlaceholderLabel_->setTextAlignment(TextAlignmentCenter);
    imagePlaceholderLabel_->setNumberOfLines(3);
    imagePlaceholderLabel_->setFont(Font::system(14));
    updateImagePlaceholderLabelText(retryText());
    // updateImagePlaceholderLabelText ends by showing the label, so it has to be hidden after that
    // call, not before.
    imagePlaceholderLabel_->setHidden(true);
    mediaImageView_->addSubview(activityIndicator_);
    mediaImageView_->addSubview(imagePlaceholderLabel_);
    mediaImageView_->addSubview(veil_.overlay());
}

// The base first lays out text and buttons as if there were no thumbnail, and the result is then
// enlarged. With a 200 by 150 thumbnail, a base bubble 40 high becomes 190 high; with nothing to
// show below, the bubble is exactly 200 by 150.
void ORVMVPhotoMessageCell::layoutContent() {
    const QSizeF size = mediaImageViewSize();
    layoutContentWithFixedWidth(size.width());
    reloadImage();
    const auto row = message();
    QRectF bubble = bubbleView()->frame();
    const bool hasContentBelow = row
        && (!row->text().trimmed().isEmpty() || (showsButtons(row->actions()) && !hasReplyActions()));
    if (hasContentBelow) {
        // The base bubble is the thumbnail's width plus a text inset on both sides. The wider
        // value is kept, and the image view below takes the bubble's width, so the picture reaches
        // both edges.
        bubble.setWidth(std::max(bubble.width(), size.width()));
        bubble.setHeight(bubble.height() + size.height());
    } else {
        bubble.setSize(size);
    }
    mediaImageView_->setFrame(QRectF(bubble.x(), bubble.y(), bubble.width(), size.height()));
    veil_.overlay()->setFrame(mediaImageView_->bounds());
    dimOverlay_->setFrame(mediaImageView_->bounds());
    veil_.mask()->setBounds(QRectF(QPointF(0, 0), mediaImageView_->bounds().size()));
    if (!veil_.overlay()->isHidden()) {
        // The first layout decided the veil before the thumbnail had its width.
        updateProgress(false);
    }
    const QPointF middle = mediaImageView_->bounds().center();
    activityIndicator_->setCenter(middle);
    imagePlaceholderLabel_->setCenter(middle);
    bubbleView()->setFrame(bubble);
    bubbleView()->setBackgroundColor(bubbleColor());
    // This shift is relative to the current frames, so it must run once per base layout. A second
    // call without a new base layout would move the text and buttons down by another thumbnail
    // height.
    adjustContentBelowFrame(mediaImageView_->frame());
}

// The mask is built from the bubble's present bounds and flat corners. If either changes later,
// this has to run again or the thumbnail keeps the old outline.
void ORVMVPhotoMessageCell::adjustCell() {
    ORVMVTextMessageCell::adjustCell();
    const auto row = message();
    if (row && row->isFromCurrentUser()) {
        activityIndicator_->setStyle(ActivityIndicatorViewStyleWhite);
        mediaImageView_->setBackgroundColor(accentColor().withAlpha(0.5));
        imagePlaceholderLabel_->setTextColor(Color::white());
    } else {
        activityIndicator_->setStyle(ActivityIndicatorViewStyleGray);
        mediaImageView_->setBackgroundColor(ORVExtraLightGrayColor(false).withAlpha(0.5));
        imagePlaceholderLabel_->setTextColor(ORVDarkGrayColor(true));
    }
    // The thumbnail takes the bubble's outline, squared corners included.
    auto shape = make<ORVRoundedRectView>();
    shape->setFrame(bubbleView()->bounds());
    shape->setFlatCorners(bubbleView()->flatCorners());
    shape->setBackgroundColor(Color::black());
    shape->layoutIfNeeded();
    mediaImageView_->setMaskView(shape);
    mediaImageView_->setNeedsDisplay();
}

void ORVMVPhotoMessageCell::prepareForReuse() {
    ORVMVTextMessageCell::prepareForReuse();
    stopWatchingProgressNotifications();
    // A load that answers after reuse returns before it reaches its own stopAnimating, so the
    // spinner must be stopped here or it would go on turning over the next row.
    activityIndicator_->stopAnimating();
    imagePlaceholderLabel_->setHidden(true);
}

bool ORVMVPhotoMessageCell::isWithinAutomaticDownloadLimit(std::optional<qint64> mediaSize) {
    // An absent, zero or negative size fails the test, so an image of unknown size waits for a tap
    // instead of loading by itself.
    return mediaSize && *mediaSize >= 1 && *mediaSize <= ORVAutomaticDownloadLimit;
}

void ORVMVPhotoMessageCell::reloadImage() {
    const auto row = message();
    reloadImage(row && isWithinAutomaticDownloadLimit(row->mediaSize()));
}

// Sources are tried in order: the row's local image, the loader's cache, then a download. The
// placeholder is hidden first, and the branches that end without a picture show it again with
// their own text.
void ORVMVPhotoMessageCell::reloadImage(bool allowDownload) {
    const auto loader = OrvMessagingSdk::avatarImageLoader();
    imagePlaceholderLabel_->setHidden(true);
    const auto row = message();
    if (!row) {
        return;
    }
    const QImage local = row->image();
    if (!local.isNull()) {
        // A failed row has no running upload to show, so its picture appears unveiled. Otherwise
        // the edge is put at the current progress without animation, and later changes arrive
        // through the watch.
        if (row->failed()) {
            veil_.overlay()->setHidden(true);
        } else {
            veil_.overlay()->setHidden(false);
            updateProgress(false);
            watchProgressNotifications();
        }
        mediaImageView_->setImage(Image(local));
        return;
    }
    veil_.overlay()->setHidden(true);
    const QString url = row->mediaUrl();
    // Without a loader the image is null, the same as a cache miss, and the code goes on to a
    // placeholder.
    const QImage cached = loader ? loader->cachedImageForUrl(url) : QImage();
    // Set even when the cache has nothing, so that the previous row's picture does not stay in a
    // reused cell.
    mediaImageView_->setImage(Image(cached));
    if (!cached.isNull()) {
        return;
    }
    if (!allowDownload) {
        updateImagePlaceholderLabelText(largeImageText());
        return;
    }
    if (!loader) {
        updateImagePlaceholderLabelText(retryText());
        return;
    }
    activityIndicator_->startAnimating();
    // Both captures are weak, so a slow download keeps neither the cell nor the row alive. If the
    // row is gone, its lock gives null, which differs from the shown row, and the answer is
    // dropped.
    const std::weak_ptr<View> weakSelf = weak_from_this();
    const std::weak_ptr<ORVMVMessage> weakRow = row;
    loader->loadImageForUrl(url, [weakSelf, weakRow](const QImage& image) {
        auto self = std::static_pointer_cast<ORVMVPhotoMessageCell>(weakSelf.lock());
        const auto shown = self ? self->message() : nullptr;
        // A cell reused for another row drops the late answer.
        if (!self || !shown || shown != weakRow.lock()) {
            return;
        }
        self->activityIndicator_->stopAnimating();
        // A null image is how a failed load shows itself here; the label then offers a retry.
        if (image.isNull()) {
            self->updateImagePlaceholderLabelText(retryText());
        } else {
            self->mediaImageView_->setImage(Image(image));
        }
    });
}

QString ORVMVPhotoMessageCell::loadImageFullText(const QString& tail) {
    // The icon must stay the first character, because updateImagePlaceholderLabelText applies the
    // icon font to that position. The single arg call fills the three markers in one pass, so a
    // percent marker inside a translated text is not replaced by a later argument.
    return QStringLiteral("%1\n%2\n%3")
        .arg(QString(IconCharacter), ORVLocalization::localizedStringForKey(QStringLiteral("Preview not available")),
            tail);
}

QString ORVMVPhotoMessageCell::retryText() {
    return loadImageFullText(ORVLocalization::localizedStringForKey(QStringLiteral("Tap to reload image")));
}

QString ORVMVPhotoMessageCell::largeImageText() const {
    const auto row = message();
    const std::optional<qint64> size = row ? row->mediaSize() : std::nullopt;
    // The space belongs to the size text, so an unknown size gives "Tap to view image" without a
    // double space, while a size written as "3 MB" gives "Tap to view 3 MB image".
    const QString sizeText = size && *size >= 1 ? QStringLiteral(" ") + ORVByteCountString(*size) : QString();
    return loadImageFullText(ORVLocalizedStringWithFormat(QStringLiteral("Tap to view%@ image"), {sizeText}));
}

void ORVMVPhotoMessageCell::updateImagePlaceholderLabelText(const QString& text) {
    // Without the icon font the whole text, icon character included, is set plainly in the label's
    // own font.
    if (const auto icon = Font::named(QStringLiteral("ios7-icon"), 35)) {
        AttributedString attributed(text);
        TextAttributes iconAttributes;
        iconAttributes.font = *icon;
        attributed.addAttributes(TextRange{0, 1}, iconAttributes);
        imagePlaceholderLabel_->setAttributedText(attributed);
    } else {
        imagePlaceholderLabel_->setText(text);
    }
    imagePlaceholderLabel_->setHidden(false);
}

void ORVMVPhotoMessageCell::updateProgress(bool animated) {
    const auto row = message();
    // Progress is held between 0 and 1, and a missing row counts as 0. At 0.25 on a thumbnail 200
    // wide the edge goes to 50, so the result depends on the image view having its final width.
    const double progress = row ? std::clamp(row->progress(), 0.0, 1.0) : 0.0;
    veil_.moveEdge(progress * mediaImageView_->frame().width(), animated);
}

void ORVMVPhotoMessageCell::watchProgressNotifications() {
    const auto row = message();
    const std::weak_ptr<View> weakSelf = weak_from_this();
    // Progress reports move the edge with animation, the default of updateProgress, whereas the
    // layout passes false to place it at once.
    veil_.watch(row.get(), [weakSelf] {
        if (auto self = std::static_pointer_cast<ORVMVPhotoMessageCell>(weakSelf.lock())) {
            self->updateProgress();
        }
    });
}

void ORVMVPhotoMessageCell::stopWatchingProgressNotifications() {
    veil_.stopWatching();
}

void ORVMVPhotoMessageCell::handleMediaTapped() {
    // The tap starts no load itself; the delegate decides what follows, and without a delegate the
    // tap does nothing.
    if (auto delegate = this->delegate().lock()) {
        delegate->messageCellDidTapMedia(*this);
    }
}
