#pragma once

#include "platform/store/KeyedArchive.h"

#include <QJsonObject>
#include <QString>

#include <memory>
#include <mutex>

inline const QString ORVImageAspectRatioHorizontal = QStringLiteral("horizontal");
inline const QString ORVImageAspectRatioSquare = QStringLiteral("square");

class ORVDisplaySettings;
using ORVDisplaySettingsPtr = std::shared_ptr<ORVDisplaySettings>;

//! How the cards' images are shaped. Safe from any thread.
class ORVDisplaySettings : public orv::platform::Archivable {
public:
    ORVDisplaySettings() = default;
    ORVDisplaySettings(const ORVDisplaySettings&) = delete;
    ORVDisplaySettings& operator=(const ORVDisplaySettings&) = delete;

    //! "imageAspectRatio", or "horizontal" when the key is absent.
    static ORVDisplaySettingsPtr initWithDictionary(const QJsonObject& json);

    //! {"imageAspectRatio": value}; without a ratio the key is left out.
    QJsonObject serialize() const;
    ORVDisplaySettingsPtr copy() const;

    // Keyed archive.
    QString archiveClassName() const override { return ArchiveClassName; }
    void encodeWithArchiver(orv::platform::KeyedArchiver& archiver) const override;
    static std::shared_ptr<ORVDisplaySettings> initWithUnarchiver(orv::platform::KeyedUnarchiver& unarchiver);
    static inline const QString ArchiveClassName = QStringLiteral("ORVDisplaySettings");

    QString imageAspectRatio() const;
    void setImageAspectRatio(const QString& value);

private:
    mutable std::mutex mutex_;
    QString imageAspectRatio_;
};
