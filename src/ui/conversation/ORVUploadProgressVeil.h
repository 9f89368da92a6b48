#pragma once

#include "model/ORVFileUploadMessage.h"
#include "platform/core/NotificationCenter.h"

#include <QString>

#include <functional>
#include <memory>

class ORVMVMessage;

namespace orv::platform::kit {
class GradientView;
class View;
}

//! The white veil over the part of an upload not yet sent, as the photo and file cells show it.
//! Its mask is clear left of its position, fades in over 12 % of its width and leaves a half
//! veil over the rest; the mask's anchor is its top left, so its position is the veil's edge.
//! It follows the progress notifications of at most one row at a time. Main thread only.
class ORVUploadProgressVeil {
public:
    static constexpr double AnimationDuration = 3.0;

    ORVUploadProgressVeil();
    ~ORVUploadProgressVeil();
    ORVUploadProgressVeil(const ORVUploadProgressVeil&) = delete;
    ORVUploadProgressVeil& operator=(const ORVUploadProgressVeil&) = delete;

    const std::shared_ptr<orv::platform::kit::View>& overlay() const { return overlay_; }
    const std::shared_ptr<orv::platform::kit::GradientView>& mask() const { return mask_; }

    //! Calls the handler for every progress notice of the row, ending any earlier watch.
    void watch(const ORVMVMessage* row, std::function<void()> handler);
    void stopWatching();
    bool isWatching() const { return token_.isActive(); }
    //! Moves the veil's edge to x, over three seconds when animated.
    void moveEdge(double x, bool animated);

private:
    std::shared_ptr<orv::platform::kit::View> overlay_;
    std::shared_ptr<orv::platform::kit::GradientView> mask_;
    orv::platform::ObserverToken token_;
};
