/*
 * Keeps a text's attributes as ordered runs without gaps, so a change to a range becomes a change
 * to whole runs. An edit clamps the range, cuts the runs at both ends, changes the runs between
 * and merges equal neighbours again. Lookups walk the same runs, and measuring hands the text to
 * TextLayout.
 */
#include "platform/kit/AttributedString.h"

#include "platform/kit/TextLayout.h"

#include <algorithm>

namespace orv::platform::kit {

AttributedString::AttributedString(QString text, TextAttributes attributes) : text_(std::move(text)) {
    // Empty text gets no run, which is why attributesAt() checks for an empty list first.
    if (!text_.isEmpty()) {
        runs_.push_back(Run{0, length(), std::move(attributes)});
    }
}

void AttributedString::split(int at) {
    for (size_t i = 0; i < runs_.size(); ++i) {
        Run& run = runs_[i];
        // Strict bounds leave a cut at a run's edge without effect, so no zero-length run arises.
        // Cutting a run of 0-10 at 4 gives 0-4 and 4-10.
        if (at > run.start && at < run.start + run.length) {
            Run tail{at, run.start + run.length - at, run.attributes};
            run.length = at - run.start;
            runs_.insert(runs_.begin() + static_cast<std::ptrdiff_t>(i) + 1, std::move(tail));
            return;
        }
    }
}

void AttributedString::normalize() {
    std::vector<Run> merged;
    for (auto& run : runs_) {
        if (run.length <= 0) {
            continue;
        }
        if (!merged.empty() && merged.back().attributes == run.attributes) {
            merged.back().length += run.length;
        } else {
            merged.push_back(std::move(run));
        }
    }
    runs_ = std::move(merged);
}

void AttributedString::forEachRunIn(TextRange range, const std::function<void(Run&)>& change) {
    const int start = std::clamp(range.location, 0, length());
    // For a text of 10, location 8 with length 5 becomes 8-10, and location -2 with length 5
    // becomes 0-3.
    const int end = std::clamp(range.location + std::max(0, range.length), start, length());
    if (start == end) {
        return;
    }
    // After both cuts no run straddles an end, so the test below finds whole runs.
    split(start);
    split(end);
    for (auto& run : runs_) {
        if (run.start >= start && run.start + run.length <= end) {
            change(run);
        }
    }
    normalize();
}

void AttributedString::addAttributes(TextRange range, const TextAttributes& attributes) {
    forEachRunIn(range, [&](Run& run) { run.attributes = run.attributes.merged(attributes); });
}

void AttributedString::setAttributes(TextRange range, const TextAttributes& attributes) {
    forEachRunIn(range, [&](Run& run) { run.attributes = attributes; });
}

TextAttributes AttributedString::attributesAt(int index) const {
    if (runs_.empty()) {
        return {};
    }
    index = std::clamp(index, 0, length() - 1);
    for (const auto& run : runs_) {
        // Runs are in order from 0, so the first one ending past the index holds it.
        if (index < run.start + run.length) {
            return run.attributes;
        }
    }
    return runs_.back().attributes;
}

QRectF AttributedString::boundingRect(QSizeF size, int) const {
    TextContainer container;
    container.size = size;
    return QRectF(QPointF(0, 0), TextLayout::make(*this, container).usedSize());
}

} // namespace orv::platform::kit
