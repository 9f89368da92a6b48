#pragma once

#include <QJsonObject>
#include <QString>

//! The "client" object that identifies this installation in requests.
class ORVClientInfo {
public:
    //! What the object is made of; a null string is a value this device does not have.
    struct Facts {
        QString deviceId;
        QString appVersion;
        QString integrationId;
        QString pushNotificationToken;
        QString os;
        QString osVersion;
        QString devicePlatform;
        QString appName;
        QString buildNumber;
        QString carrier;
        QString appId;
        QString installer;
    };

    //! The client object of this installation, from the platform's facts and the facade's settings.
    //! May wait for the main thread (the device identifier lives in the keychain): never call it
    //! while holding a lock.
    static QJsonObject serializedClientInfo();

    //! The facts of this installation, read now.
    static Facts currentFacts();

    //! The client object made of the given facts: "id" (left out while absent), "appVersion", "platform", "integrationId",
    //! "info" and, only when present, "pushNotificationToken". Every value but "id", "platform",
    //! "info" and the token is sent as "nil" when absent.
    static QJsonObject clientInfoWithFacts(const Facts& facts);
};
