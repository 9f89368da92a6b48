/*
 * The constructor that is used decides whether setup() applies the corner radius after the base
 * class has done its own part; a style passed in means no rounding.
 */
#include "ui/conversation/ORVActionButton.h"

ORVActionButton::ORVActionButton() : rounded_(true) {}

ORVActionButton::ORVActionButton(orv::platform::kit::ActivityIndicatorViewStyle activityIndicatorStyle)
    : ORVProgressButton(activityIndicatorStyle), rounded_(false) {}

void ORVActionButton::setup() {
    ORVProgressButton::setup();
    if (rounded_) {
        setCornerRadius(CornerRadius);
    }
}
