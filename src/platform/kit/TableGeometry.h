#pragma once

#include "platform/kit/IndexPath.h"

#include <optional>
#include <vector>

namespace orv::platform::kit {

//! The vertical layout of a table: the table header, then per section its header, rows and
//! footer, then the table footer, as prefix sums. Heights that are negative or not finite count
//! as 0; every query is bounds-checked.
class TableGeometry {
public:
    struct Section {
        double headerHeight = 0;
        std::vector<double> rowHeights;
        double footerHeight = 0;
    };
    //! A vertical extent [y, y + height].
    struct Span {
        double y = 0;
        double height = 0;
        double maxY() const { return y + height; }
    };

    TableGeometry() = default;
    TableGeometry(double tableHeaderHeight, const std::vector<Section>& sections, double tableFooterHeight);

    int numberOfSections() const { return int(sections_.size()); }
    //! 0 for a section that does not exist.
    int numberOfRows(int section) const;
    bool contains(IndexPath path) const;

    double contentHeight() const { return contentHeight_; }
    Span tableHeader() const { return {0, tableHeaderHeight_}; }
    Span tableFooter() const { return {contentHeight_ - tableFooterHeight_, tableFooterHeight_}; }
    std::optional<Span> header(int section) const;
    std::optional<Span> footer(int section) const;
    std::optional<Span> row(IndexPath path) const;

    //! Rows whose closed span [y, maxY] meets the closed interval [top, bottom], in order. A row
    //! of height 0 at the top edge is included.
    std::vector<IndexPath> rowsIn(double top, double bottom) const;
    //! Sections whose header's closed span meets [top, bottom] and is taller than 0.
    std::vector<int> headersIn(double top, double bottom) const;

private:
    struct Laid {
        double headerY = 0, headerHeight = 0;
        std::vector<double> rowY, rowHeight;
        double footerY = 0, footerHeight = 0;
    };

    double tableHeaderHeight_ = 0;
    double tableFooterHeight_ = 0;
    double contentHeight_ = 0;
    std::vector<Laid> sections_;
    // Every row in order, for binary search: maxY never decreases.
    std::vector<double> flatY_, flatMaxY_;
    std::vector<IndexPath> flatPath_;
};

} // namespace orv::platform::kit
