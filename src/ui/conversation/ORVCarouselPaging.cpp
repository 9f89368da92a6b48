/*
 * Turns a scroll offset into the index of the card to rest on, and an index back into an offset;
 * both count in steps of one card plus its spacing.
 */
#include "ui/conversation/ORVCarouselPaging.h"

#include <algorithm>
#include <cmath>

int ORVCarouselClosestItem(double offset, double velocity, double cardWidth, double cardSpacing, double leftInset, int count) {
    const double pitch = cardWidth + cardSpacing;
    int index = 0;
    if (pitch > 0) {
        // With cards of 200, spacing 10 and inset 20, offset 70 gives trunc(0.95) = 0 and offset
        // 90 gives trunc(1.05) = 1.
        index = static_cast<int>(std::trunc((offset + std::fabs(leftInset) - cardWidth / 2) / pitch + 1));
    }
    if (velocity > 0) {
        ++index;
    } else if (velocity < 0) {
        --index;
    }
    index = std::max(index, 0);
    if (count > 0) {
        index = std::min(index, count - 1);
    }
    return index;
}

double ORVCarouselOffsetForItem(int index, double cardWidth, double cardSpacing, double leftInset) {
    return index * (cardWidth + cardSpacing) - leftInset;
}
