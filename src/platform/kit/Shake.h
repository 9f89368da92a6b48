#pragma once

#include <functional>
#include <memory>

namespace orv::platform::kit {

class View;

enum class ShakeDirection { Horizontal, Vertical };

//! Shakes a view from side to side: `moves` moves of `distance` points, `secondsPerMove` each,
//! alternating in direction, then back to where it was; the completion runs after the last move
//! (or at once when the view is gone). The view is held weakly.
void shake(const std::shared_ptr<View>& view, int moves, double distance, double secondsPerMove,
    ShakeDirection direction, std::function<void()> completion = {});

} // namespace orv::platform::kit
