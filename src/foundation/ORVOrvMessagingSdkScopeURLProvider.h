#pragma once

#include "foundation/ORVScopeURLProvider.h"

//! The directory "<app data>/com.brantle.lumivale.conversations/<scope path>". Every call to
//! baseDirectory() re-creates it when missing, so a cleared scope comes back on the next write.
//! The library's directory and the scope's are open to their owner only (0700).
class ORVOrvMessagingSdkScopeURLProvider : public ORVScopeURLProvider {
public:
    explicit ORVOrvMessagingSdkScopeURLProvider(const QString& scopePath);

    QUrl baseDirectory() const override;
    QString baseScopePath() const { return baseScopePath_; }

    //! The library's directory (not created).
    static QString libraryDirectoryPath();

private:
    bool makePrivateDirectories() const;

    const QString baseScopePath_;
};
