/*
 * Draws a progress bar as two filled rectangles, the track across the bounds and the progress over
 * its left part; the setters store a value and ask for a redraw.
 */
#include "platform/kit/ProgressView.h"

#include <QPainter>

#include <algorithm>

namespace orv::platform::kit {

void ProgressView::setProgress(float progress) {
    // Clamping comes before the comparison, so going from 1 to 1.5 counts as no change.
    progress = std::clamp(progress, 0.0f, 1.0f);
    if (progress == progress_) {
        return;
    }
    progress_ = progress;
    setNeedsDisplay();
}

void ProgressView::setProgressTintColor(std::optional<Color> color) {
    progressTint_ = std::move(color);
    setNeedsDisplay();
}

void ProgressView::setTrackTintColor(std::optional<Color> color) {
    trackTint_ = std::move(color);
    setNeedsDisplay();
}

QSizeF ProgressView::sizeThatFits(QSizeF size) const {
    return QSizeF(size.width(), Height);
}

void ProgressView::draw(QPainter& painter, const QRectF&) const {
    const QRectF whole = bounds();
    const Color track = trackTint_ ? *trackTint_ : (style_ == ProgressViewStyleBar ? Color::clear() : Color::lightGray());
    painter.fillRect(whole, track.resolved());
    QRectF filled = whole;
    // At 0.25, a 200-point bar fills 50 points.
    filled.setWidth(whole.width() * double(progress_));
    painter.fillRect(filled, (progressTint_ ? *progressTint_ : tintColor()).resolved());
}

} // namespace orv::platform::kit
