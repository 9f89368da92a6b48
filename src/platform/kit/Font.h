#pragma once

#include <QFont>
#include <QString>

#include <optional>

namespace orv::platform::kit {

//! A font at a size in points (one point is one logical pixel). qfont() uses pixel sizes, no
//! hinting, no font merging and kerning, so text measures the same on every device.
class Font {
public:
    enum Weight { UltraLight, Thin, Light, Regular, Medium, Semibold, Bold, Heavy, Black };

    Font() : Font(system(17)) {}
    static Font system(double size, Weight weight = Regular);
    static Font boldSystem(double size);
    static Font italicSystem(double size);
    //! A font of a registered family ("ios7-icon" from the resource bundle); nullopt when no
    //! such family is available.
    static std::optional<Font> named(const QString& family, double size);

    //! The family behind system fonts (tests and hosts); empty restores the application font.
    static void setSystemFamily(const QString& family);
    static QString systemFamily();

    QFont qfont() const { return font_; }
    double pointSize() const { return size_; }
    Weight weight() const { return weight_; }
    bool isItalic() const { return font_.italic(); }
    QString familyName() const { return font_.family(); }
    Font withSize(double size) const;

    //! The advance of one line of this font: ascent plus descent plus leading, unrounded.
    double lineHeight() const;
    double ascender() const;
    double descender() const;

    bool operator==(const Font& other) const;

private:
    Font(QFont font, double size, Weight weight);

    QFont font_;
    double size_ = 17;
    Weight weight_ = Regular;
};

} // namespace orv::platform::kit
