#pragma once

#include "platform/kit/TextAttributes.h"

#include <QString>
#include <QUrl>

namespace orv::platform::kit {

class TextView;

//! What a text view asks and tells its owner. Every method has the default answer.
class TextViewDelegate {
public:
    virtual ~TextViewDelegate() = default;
    //! Asked before every user edit; a refusal changes nothing.
    virtual bool shouldChangeText(TextView&, TextRange, const QString&) { return true; }
    //! After user edits only, never after setText.
    virtual void didChange(TextView&) {}
    virtual void didBeginEditing(TextView&) {}
    virtual void didEndEditing(TextView&) {}
    //! Asked before a tapped link is opened; yes hands it to the URL opener.
    virtual bool shouldInteractWithUrl(TextView&, const QUrl&, TextRange) { return true; }
};

} // namespace orv::platform::kit
