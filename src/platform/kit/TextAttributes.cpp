/*
 * Lays one set of text attributes over another, field by field, leaving both inputs unchanged.
 */
#include "platform/kit/TextAttributes.h"

namespace orv::platform::kit {

TextAttributes TextAttributes::merged(const TextAttributes& over) const {
    TextAttributes result = *this;
    if (over.font) {
        result.font = over.font;
    }
    if (over.foregroundColor) {
        result.foregroundColor = over.foregroundColor;
    }
    if (over.paragraphStyle) {
        result.paragraphStyle = over.paragraphStyle;
    }
    // False, an empty link and a zero offset count as unset, so an overlay can add or replace
    // these but never clear them.
    if (over.underline) {
        result.underline = true;
    }
    if (!over.link.isEmpty()) {
        result.link = over.link;
    }
    if (over.baselineOffset != 0) {
        result.baselineOffset = over.baselineOffset;
    }
    return result;
}

} // namespace orv::platform::kit
