#pragma once

#include <QColor>
#include <QString>

#include <functional>
#include <optional>

namespace orv::platform::kit {

enum UserInterfaceStyle { UserInterfaceStyleUnspecified = 0, UserInterfaceStyleLight = 1, UserInterfaceStyleDark = 2 };

//! A colour with a light and a dark variant (equal for a plain colour). Views keep Colors and
//! resolve them when they paint, so a change of style only repaints.
class Color {
public:
    Color() = default;                 //!< clear
    Color(QColor color);               // NOLINT: a plain colour converts implicitly
    Color(Qt::GlobalColor color) : Color(QColor(color)) {}
    static Color dynamic(QColor light, QColor dark);
    //! A colour of the resource bundle's colour table; nullopt for a name it does not have.
    static std::optional<Color> named(const QString& name);
    //! Adds a colour to the table named() reads.
    static void registerNamed(const QString& name, const Color& color);

    static Color systemBackground();
    static Color label();
    static Color secondaryLabel();
    static Color systemBlue();
    static Color lightGray();
    static Color white();
    static Color black();
    static Color clear();

    //! The variant for a style; Unspecified takes the screen's current style.
    QColor resolved(UserInterfaceStyle style = UserInterfaceStyleUnspecified) const;
    QColor light() const { return light_; }
    QColor dark() const { return dark_; }
    bool isDynamic() const { return light_ != dark_; }

    Color withAlpha(double alpha) const;
    //! Both variants passed through a function.
    Color mapped(const std::function<QColor(QColor)>& function) const;
    //! The colour a fraction t of the way from a to b, per variant (animations).
    static Color interpolated(const Color& a, const Color& b, double t);

    bool operator==(const Color& other) const;

private:
    QColor light_ = QColor(0, 0, 0, 0);
    QColor dark_ = QColor(0, 0, 0, 0);
};

} // namespace orv::platform::kit
