/*
 * Gives an error its readable text and a log form without user information.
 */
#include "platform/core/ORVError.h"

QString ORVError::localizedDescription() const {
    const QString text = userInfo.value(orv::platform::LocalizedDescriptionKey).toString();
    if (!text.isEmpty()) {
        return text;
    }
    // Both values go into one arg call, so a "%2" inside the domain is not substituted.
    return QStringLiteral("The operation couldn't be completed. (%1 error %2.)")
        .arg(domain, QString::number(code));
}

QDebug operator<<(QDebug debug, const ORVError& error) {
    QDebugStateSaver saver(debug);
    debug.nospace() << "ORVError(" << error.domain << ", " << error.code << ')';
    return debug;
}
