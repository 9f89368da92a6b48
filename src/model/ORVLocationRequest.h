#pragma once

#include <memory>

class ORVMessage;

namespace orv::platform {
class LocationManager;
} // namespace orv::platform

//! A location message waiting for a position fix, with the location manager asked for it.
struct ORVLocationRequest {
    std::shared_ptr<orv::platform::LocationManager> locationManager;
    std::shared_ptr<ORVMessage> message;
};
