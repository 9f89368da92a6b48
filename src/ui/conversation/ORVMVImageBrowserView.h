#pragma once

#include "platform/kit/Image.h"
#include "platform/kit/View.h"

#include <memory>

namespace orv::platform::kit {
class ImageView;
}

//! The full-screen preview of a photo: it covers a view, dims it and grows the image out of the
//! thumbnail's frame to the covered view inset by 20 points, fitted by aspect. A tap or a
//! vertical swipe anywhere shrinks it back into that frame and removes the browser. Shown once:
//! make a new one for every preview. While shown it takes every touch. Main thread.
class ORVMVImageBrowserView : public orv::platform::kit::View {
public:
    static constexpr double AnimationDuration = 0.3;
    static constexpr double ExpandedInset = 20;
    static constexpr double BackdropAlpha = 0.8;

    void setup() override;

    orv::platform::kit::Image image() const { return image_; }
    void setImage(orv::platform::kit::Image image) { image_ = std::move(image); }
    //! The thumbnail's frame in the coordinates of the view to cover.
    QRectF startFrame() const { return startFrame_; }
    void setStartFrame(const QRectF& frame) { startFrame_ = frame; }

    orv::platform::kit::View* backgroundView() const { return backgroundView_.get(); }
    orv::platform::kit::ImageView* imageView() const { return imageView_.get(); }
    bool isExpanded() const { return expanded_; }

    void showInView(orv::platform::kit::View& view);
    void hide();

    void layoutSubviews() override;
    void reframeImageView();

private:
    orv::platform::kit::Image image_;
    QRectF startFrame_;
    std::shared_ptr<orv::platform::kit::View> backgroundView_;
    std::shared_ptr<orv::platform::kit::ImageView> imageView_;
    bool expanded_ = false;
};
