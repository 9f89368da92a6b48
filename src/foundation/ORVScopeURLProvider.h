#pragma once

#include <QString>
#include <QUrl>

//! The library's directory under the application's data location.
inline const QString ORVLumivaleConversationsDomain = QStringLiteral("com.brantle.lumivale.conversations");

//! The storage scopes; any value above the last one is the general scope.
enum ORVStorageScope : unsigned int {
    ORVStorageScopeGeneral = 0,
    ORVStorageScopeIntegration = 1,
    ORVStorageScopeApp = 2,
    ORVStorageScopeUser = 3,
};

//! Names the directory of one storage scope.
class ORVScopeURLProvider {
public:
    virtual ~ORVScopeURLProvider() = default;
    //! The scope's directory as a local-file URL, created when missing.
    virtual QUrl baseDirectory() const = 0;
};
