#pragma once

#include "platform/kit/TextLayout.h"

#include <optional>

namespace orv::platform::kit {

//! The last layout a text view built, kept while the text's revision, the container and the
//! style stay the same, so measuring and drawing share one layout.
class TextLayoutCache {
public:
    const TextLayout& get(const AttributedString& text, quint64 revision, const TextContainer& container,
        const TextDefaults& defaults);

private:
    struct Entry {
        quint64 revision = 0;
        TextContainer container;
        UserInterfaceStyle style = UserInterfaceStyleUnspecified;
        TextLayout layout;
    };
    std::optional<Entry> entry_;
};

} // namespace orv::platform::kit
