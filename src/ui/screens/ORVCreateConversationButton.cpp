/*
 * Makes the pill in one call, already coloured, titled and 48 points high.
 */
#include "ui/screens/ORVCreateConversationButton.h"

#include "foundation/ORVLocalization.h"
#include "platform/kit/Make.h"

std::shared_ptr<ORVCreateConversationButton> ORVCreateConversationButton::createConversationButtonWithColor(
    const orv::platform::kit::Color& color) {
    auto button = orv::platform::kit::make<ORVCreateConversationButton>();
    button->setBackgroundColor(color);
    // Half of the 48-point height is 24, which turns both ends into semicircles.
    button->setCornerRadius(kConversationButtonHeight / 2);
    button->setTitle(ORVLocalization::localizedStringForKey(QStringLiteral("Create conversation")));
    // The width stays 0 until the owner sets a frame.
    button->setFrame(QRectF(0, 0, 0, kConversationButtonHeight));
    return button;
}
