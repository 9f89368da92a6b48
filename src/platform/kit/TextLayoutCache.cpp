/*
 * Serves a text's layout from a single slot, rebuilding it only when the revision, the container
 * or the resolved style differs from the stored entry.
 */
#include "platform/kit/TextLayoutCache.h"

#include "platform/kit/Screen.h"

namespace orv::platform::kit {

// Font, colour and alignment in the defaults are not compared, so a caller must raise the revision
// when they change. The returned reference holds until the next rebuild.
const TextLayout& TextLayoutCache::get(const AttributedString& text, quint64 revision, const TextContainer& container,
    const TextDefaults& defaults) {
    const UserInterfaceStyle style =
        defaults.style == UserInterfaceStyleUnspecified ? Screen::main().userInterfaceStyle() : defaults.style;
    if (!entry_ || entry_->revision != revision || !(entry_->container == container) || entry_->style != style) {
        TextDefaults resolved = defaults;
        resolved.style = style;
        entry_.reset();
        entry_.emplace(Entry{revision, container, style, TextLayout::make(text, container, resolved)});
    }
    return entry_->layout;
}

} // namespace orv::platform::kit
