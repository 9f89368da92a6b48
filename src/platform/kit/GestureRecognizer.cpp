#include "platform/kit/GestureRecognizer.h"

namespace orv::platform::kit {

GestureRecognizer::~GestureRecognizer() = default;

} // namespace orv::platform::kit
