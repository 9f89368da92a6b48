/*
 * Hands out one settings object, built on the first call and shared by its callers.
 */
#include "platform/kit/Appearance.h"

namespace orv::platform::kit {

Appearance& Appearance::shared() {
    static Appearance appearance;
    return appearance;
}

} // namespace orv::platform::kit
