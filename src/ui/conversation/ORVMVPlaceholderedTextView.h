#pragma once

#include "platform/core/NotificationCenter.h"
#include "platform/kit/Color.h"
#include "platform/kit/EditableTextView.h"

#include <QString>

#include <memory>

//! The composer's text view: shows a placeholder while its text is empty. The placeholder is a
//! second, read-only text view laid exactly over the text, with the same inset and padding.
class ORVMVPlaceholderedTextView : public orv::platform::kit::EditableTextView {
public:
    void setup() override;

    QString placeholderText() const { return placeholderText_; }
    void setPlaceholderText(const QString& text);
    orv::platform::kit::Color placeholderTextColor() const { return placeholderTextColor_; }
    void setPlaceholderTextColor(const orv::platform::kit::Color& color);
    orv::platform::kit::TextView* placeholderLabel() const { return placeholderLabel_.get(); }

    //! Silent, as the base's; updates the placeholder.
    void setText(const QString& text);
    void setFont(std::optional<orv::platform::kit::Font> font);

    void updatePlaceholderText();
    void updatePlaceholderVisible();
    void layoutSubviews() override;

private:
    QString placeholderText_;
    orv::platform::kit::Color placeholderTextColor_ = orv::platform::kit::Color::lightGray();
    std::shared_ptr<orv::platform::kit::TextView> placeholderLabel_;
    orv::platform::ObserverToken textObserver_;
};
