#pragma once

#include "foundation/ORVScopeURLProvider.h"

//! The directory "<app data>/com.brantle.lumivale.conversations/<scope path>". Every call to
//! baseDirectory() re-creates it when missing, so a cleared scope comes back on the next write.
class ORVOrvMessagingSdkScopeURLProvider : public ORVScopeURLProvider {
public:
    explicit ORVOrvMessagingSdkScopeURLProvider(const QString& scopePath);

    QUrl baseDirectory() const override;
    QString baseScopePath() const { return baseScopePath_; }

    //! The library's directory (not created).
    static QString libraryDirectoryPath();

private:
    const QString baseScopePath_;
};
