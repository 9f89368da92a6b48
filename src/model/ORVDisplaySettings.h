#pragma once

#include <QJsonObject>
#include <QString>

#include <memory>
#include <mutex>

inline const QString ORVImageAspectRatioHorizontal = QStringLiteral("horizontal");
inline const QString ORVImageAspectRatioSquare = QStringLiteral("square");

class ORVDisplaySettings;
using ORVDisplaySettingsPtr = std::shared_ptr<ORVDisplaySettings>;

//! How the cards' images are shaped. Safe from any thread.
class ORVDisplaySettings {
public:
    ORVDisplaySettings() = default;
    ORVDisplaySettings(const ORVDisplaySettings&) = delete;
    ORVDisplaySettings& operator=(const ORVDisplaySettings&) = delete;

    //! "imageAspectRatio", or "horizontal" when the key is absent.
    static ORVDisplaySettingsPtr initWithDictionary(const QJsonObject& json);

    //! {"imageAspectRatio": value}; without a ratio the key is left out.
    QJsonObject serialize() const;
    ORVDisplaySettingsPtr copy() const;

    QString imageAspectRatio() const;
    void setImageAspectRatio(const QString& value);

private:
    mutable std::mutex mutex_;
    QString imageAspectRatio_;
};
