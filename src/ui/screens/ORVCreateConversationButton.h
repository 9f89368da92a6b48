#pragma once

#include "platform/kit/Button.h"
#include "platform/kit/Color.h"

#include <memory>

//! The height of the list's create-conversation button, also the table's bottom inset while it
//! shows.
inline constexpr double kConversationButtonHeight = 48.0;

//! The floating pill that starts a new conversation: the given colour, "Create conversation" in
//! the custom button's default title look. Its owner gives it its width and place.
class ORVCreateConversationButton : public orv::platform::kit::Button {
public:
    static std::shared_ptr<ORVCreateConversationButton> createConversationButtonWithColor(
        const orv::platform::kit::Color& color);
    ORVCreateConversationButton() : Button(orv::platform::kit::ButtonTypeCustom) {}
};
