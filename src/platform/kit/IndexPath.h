#pragma once

namespace orv::platform::kit {

//! A row of a table: its section and its row within the section.
struct IndexPath {
    int section = 0;
    int row = 0;

    friend bool operator==(const IndexPath&, const IndexPath&) = default;
    friend auto operator<=>(const IndexPath&, const IndexPath&) = default;
};

} // namespace orv::platform::kit
