#pragma once

#include "platform/kit/TextAttributes.h"

#include <QString>
#include <QUrl>

#include <vector>

namespace orv::platform::kit {

enum DataDetectorTypes { DataDetectorTypeNone = 0, DataDetectorTypePhoneNumber = 1 << 0, DataDetectorTypeLink = 1 << 1,
    DataDetectorTypeAll = DataDetectorTypePhoneNumber | DataDetectorTypeLink };

struct DetectedLink {
    TextRange range;
    QUrl url;
    bool operator==(const DetectedLink&) const = default;
};

//! Finds links in plain text: http and https URLs ("www." gets "http://"), e-mail addresses
//! (as mailto:) and phone numbers of 7 to 15 digits (as tel:). It never yields any other scheme.
class DataDetector {
public:
    static std::vector<DetectedLink> detect(const QString& text, unsigned types);
};

} // namespace orv::platform::kit
