#pragma once

#include "platform/kit/Color.h"
#include "platform/kit/Control.h"
#include "platform/kit/Geometry.h"
#include "platform/kit/Image.h"

#include <QString>

#include <map>
#include <memory>
#include <optional>

namespace orv::platform::kit {

class ImageView;
class Label;

enum ButtonType { ButtonTypeCustom = 0, ButtonTypeSystem = 1 };

//! A control with a title and an image per state, centred side by side in its content rect.
//! A state without its own title, colour or image uses the normal state's. A System button's
//! titles default to the tint, and while highlighted (without a highlighted colour of its own)
//! its title colour is dimmed; the kit never writes the title label's alpha. Titles are system
//! 15 by default.
class Button : public Control {
public:
    explicit Button(ButtonType type = ButtonTypeCustom);
    ~Button() override;
    void setup() override;

    ButtonType buttonType() const { return type_; }

    void setTitle(const QString& title, ControlState state = ControlStateNormal);
    QString title(ControlState state = ControlStateNormal) const;
    QString currentTitle() const { return title(ControlState(state())); }
    void setTitleColor(std::optional<Color> color, ControlState state = ControlStateNormal);
    Color titleColor(ControlState state = ControlStateNormal) const;
    void setImage(const Image& image, ControlState state = ControlStateNormal);
    Image image(ControlState state = ControlStateNormal) const;

    Label* titleLabel() const { return titleLabel_.get(); }
    ImageView* imageView() const { return imageView_.get(); }

    EdgeInsets contentEdgeInsets() const { return contentInsets_; }
    void setContentEdgeInsets(EdgeInsets insets);
    EdgeInsets titleEdgeInsets() const { return titleInsets_; }
    void setTitleEdgeInsets(EdgeInsets insets);
    EdgeInsets imageEdgeInsets() const { return imageInsets_; }
    void setImageEdgeInsets(EdgeInsets insets);

    //! Image plus title plus the content insets; the title and image insets do not count.
    QSizeF sizeThatFits(QSizeF size) const override;
    void layoutSubviews() override;
    void tintColorDidChange() override { applyLook(); }

protected:
    void stateDidChange() override;

private:
    //! The most specific entry for the current state bits, else the normal one.
    template <typename T>
    const T* lookup(const std::map<unsigned, T>& entries, unsigned bits) const;
    void applyLook();

    ButtonType type_;
    std::shared_ptr<Label> titleLabel_;
    std::shared_ptr<ImageView> imageView_;
    std::map<unsigned, QString> titles_;
    std::map<unsigned, Color> titleColors_;
    std::map<unsigned, Image> images_;
    EdgeInsets contentInsets_;
    EdgeInsets titleInsets_;
    EdgeInsets imageInsets_;
};

} // namespace orv::platform::kit
