#pragma once

#include "platform/kit/ActivityIndicatorView.h"
#include "platform/kit/Button.h"

#include <memory>

class ORVCheckmarkView;

//! A button with feedback states: it slides in and out, swaps its title for a spinner while
//! work runs (shrinking to a square when asked), shows a check mark when the work is done, and
//! goes back to a plain button of a given width. It only animates: its owner decides the state,
//! and every call performs its own steps whatever state the button is in. Main thread only.
class ORVProgressButton : public orv::platform::kit::Button {
public:
    static constexpr double Duration = 0.2;
    static constexpr double ResetDuration = 0.15;
    static constexpr double ShownOffset = 20;

    //! With the white spinner.
    ORVProgressButton();
    explicit ORVProgressButton(orv::platform::kit::ActivityIndicatorViewStyle activityIndicatorStyle);
    ~ORVProgressButton() override;
    void setup() override;

    bool shown() const { return shown_; }
    //! Slides the button up 20 points while it fades in, or down while it fades out; nothing
    //! when it already is in that state. A new button counts as not shown yet is visible.
    void setShown(bool shown);
    bool shrinkOnProcessing() const { return shrinkOnProcessing_; }
    void setShrinkOnProcessing(bool shrink) { shrinkOnProcessing_ = shrink; }
    //! Starts the spinner in place of the title (and shrinks to a square around the centre
    //! when asked), or stops it and shows the title again at the size it has.
    void setProcessing(bool processing);
    //! Springs the check mark up where the spinner was.
    void setCompleted();
    //! Back to a plain button of a width around the current centre; the check mark stays.
    void resetToWidth(double width);

    orv::platform::kit::ActivityIndicatorView* activityIndicator() const { return activityIndicator_.get(); }
    ORVCheckmarkView* checkmarkView() const { return checkmarkView_.get(); }

    //! Keeps the spinner centred.
    void layoutSubviews() override;

private:
    orv::platform::kit::ActivityIndicatorViewStyle style_;
    bool shown_ = false;
    bool shrinkOnProcessing_ = false;
    std::shared_ptr<orv::platform::kit::ActivityIndicatorView> activityIndicator_;
    std::shared_ptr<ORVCheckmarkView> checkmarkView_;
};
