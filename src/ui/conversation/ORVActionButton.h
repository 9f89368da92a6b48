#pragma once

#include "model/ORVMessageAction.h"
#include "ui/conversation/ORVProgressButton.h"

//! A progress button that stands for one message action; its owner reads the action back on a
//! tap. Made with the white spinner it has corners rounded by 9; with an explicit style (the
//! carousel card's) it keeps square corners.
class ORVActionButton : public ORVProgressButton {
public:
    static constexpr double CornerRadius = 9;

    ORVActionButton();
    explicit ORVActionButton(orv::platform::kit::ActivityIndicatorViewStyle activityIndicatorStyle);
    void setup() override;

    //! The control's per-event actions stay reachable beside the message action.
    using orv::platform::kit::Control::setAction;
    const ORVMessageActionPtr& action() const { return action_; }
    void setAction(ORVMessageActionPtr action) { action_ = std::move(action); }

private:
    bool rounded_;
    ORVMessageActionPtr action_;
};
