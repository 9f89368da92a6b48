#pragma once

namespace orv::platform::kit {

//! A range of a text in UTF-16 code units.
struct TextRange {
    int location = 0;
    int length = 0;

    int end() const { return location + length; }
    friend bool operator==(const TextRange&, const TextRange&) = default;
};

} // namespace orv::platform::kit
