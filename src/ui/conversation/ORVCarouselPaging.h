#pragma once

//! Where a carousel's strip of equal cards comes to rest when the finger lifts. By position the
//! strip goes to the next card once more than half a card has scrolled past the left inset; any
//! flick moves one card further in its direction. The index is clamped to the cards only when
//! there are some (none: 0).
//! offset: the strip's content offset; velocity: positive when the offset grows; leftInset: the
//! strip's left content inset; count: the number of cards.
int ORVCarouselClosestItem(double offset, double velocity, double cardWidth, double cardSpacing, double leftInset, int count);

//! The content offset that puts card index at the left inset.
double ORVCarouselOffsetForItem(int index, double cardWidth, double cardSpacing, double leftInset);
