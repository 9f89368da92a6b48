#pragma once

#include <memory>
#include <utility>

namespace orv::platform::kit {

//! Constructs a kit object and then calls its virtual setup(), where subclasses build their
//! parts (calling the base first). Building after construction lets setup() use
//! weak_from_this() and virtual calls.
template <typename T, typename... Args>
std::shared_ptr<T> make(Args&&... args) {
    auto object = std::make_shared<T>(std::forward<Args>(args)...);
    object->setup();
    return object;
}

} // namespace orv::platform::kit
