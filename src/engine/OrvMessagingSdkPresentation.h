#pragma once

#include <memory>

namespace orv::platform::kit {
class ViewController;
}

// How the facade presents its screens, shared by its conversation and list halves. Main thread.
namespace orv::facade {

//! The presenter given, else the top-most controller of the window to present in (the
//! library's own top-level window when no host widget shows).
std::shared_ptr<orv::platform::kit::ViewController> resolvePresenter(
    const std::shared_ptr<orv::platform::kit::ViewController>& presenter);

//! Presents the controller animated from the presenter, with the facade's presenting and
//! announcement flags set until the presentation has ended, however it ends.
void presentWithFlags(const std::shared_ptr<orv::platform::kit::ViewController>& presenter,
                      const std::shared_ptr<orv::platform::kit::ViewController>& controller);

//! Gives the host's list delegate to the last list screen the facade made, while it exists.
void conversationListDelegateDidChange();

} // namespace orv::facade
