/*
 * Turns heights into running y positions once, in the constructor, and answers the queries from
 * them. The per-section records serve lookups by index, while the flat arrays list the same rows
 * across all sections for searches by position. No method changes a height afterwards, so a new
 * height needs a new object.
 */
#include "platform/kit/TableGeometry.h"

#include <algorithm>
#include <cmath>

namespace orv::platform::kit {

namespace {

double sane(double height) {
    return std::isfinite(height) && height > 0 ? height : 0;
}

} // namespace

// With a table header of 10 and one section with header 20, rows 44 and 44 and footer 5, the rows
// start at 30 and 74, the footer at 118, and the content ends at 123 plus the table footer.
TableGeometry::TableGeometry(double tableHeaderHeight, const std::vector<Section>& sections, double tableFooterHeight)
    : tableHeaderHeight_(sane(tableHeaderHeight)), tableFooterHeight_(sane(tableFooterHeight)) {
    double y = tableHeaderHeight_;
    sections_.reserve(sections.size());
    std::size_t rowCount = 0;
    for (const Section& section : sections)
        rowCount += section.rowHeights.size();
    flatY_.reserve(rowCount);
    flatMaxY_.reserve(rowCount);
    flatPath_.reserve(rowCount);
    for (int s = 0; s < int(sections.size()); ++s) {
        const Section& in = sections[s];
        Laid laid;
        laid.headerY = y;
        laid.headerHeight = sane(in.headerHeight);
        y += laid.headerHeight;
        laid.rowY.reserve(in.rowHeights.size());
        laid.rowHeight.reserve(in.rowHeights.size());
        for (int r = 0; r < int(in.rowHeights.size()); ++r) {
            const double h = sane(in.rowHeights[r]);
            laid.rowY.push_back(y);
            laid.rowHeight.push_back(h);
            // The three flat arrays grow together, so one index means the same row in each of
            // them.
            flatY_.push_back(y);
            flatMaxY_.push_back(y + h);
            flatPath_.push_back({s, r});
            y += h;
        }
        laid.footerY = y;
        laid.footerHeight = sane(in.footerHeight);
        y += laid.footerHeight;
        sections_.push_back(std::move(laid));
    }
    contentHeight_ = y + tableFooterHeight_;
}

// Returning 0 for a bad section is what lets contains reject it, and row relies on that before it
// indexes.
int TableGeometry::numberOfRows(int section) const {
    return section >= 0 && section < numberOfSections() ? int(sections_[section].rowY.size()) : 0;
}

bool TableGeometry::contains(IndexPath path) const {
    return path.row >= 0 && path.row < numberOfRows(path.section);
}

std::optional<TableGeometry::Span> TableGeometry::header(int section) const {
    if (section < 0 || section >= numberOfSections())
        return std::nullopt;
    return Span{sections_[section].headerY, sections_[section].headerHeight};
}

std::optional<TableGeometry::Span> TableGeometry::footer(int section) const {
    if (section < 0 || section >= numberOfSections())
        return std::nullopt;
    return Span{sections_[section].footerY, sections_[section].footerHeight};
}

std::optional<TableGeometry::Span> TableGeometry::row(IndexPath path) const {
    if (!contains(path))
        return std::nullopt;
    const Laid& laid = sections_[path.section];
    return Span{laid.rowY[path.row], laid.rowHeight[path.row]};
}

std::vector<IndexPath> TableGeometry::rowsIn(double top, double bottom) const {
    std::vector<IndexPath> rows;
    // Written as a negation so that a NaN edge also yields no rows.
    if (!(bottom >= top))
        return rows;
    // Finds the first row whose lower edge reaches top, then walks on until a row starts below
    // bottom. With rows [0, 44] and [44, 88], top and bottom both at 44 return the two rows.
    auto it = std::lower_bound(flatMaxY_.begin(), flatMaxY_.end(), top);
    for (auto i = std::size_t(it - flatMaxY_.begin()); i < flatY_.size() && flatY_[i] <= bottom; ++i)
        rows.push_back(flatPath_[i]);
    return rows;
}

std::vector<int> TableGeometry::headersIn(double top, double bottom) const {
    std::vector<int> headers;
    // A plain walk over the sections, so its cost grows with their number.
    for (int s = 0; s < numberOfSections(); ++s) {
        const Laid& laid = sections_[s];
        if (laid.headerHeight > 0 && laid.headerY <= bottom && laid.headerY + laid.headerHeight >= top)
            headers.push_back(s);
    }
    return headers;
}

} // namespace orv::platform::kit
