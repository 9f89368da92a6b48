#pragma once

#include <QFileDevice>
#include <QFileInfo>
#include <QString>

namespace orv::platform {

//! What the library writes holds push tokens, identities and message text: its files are
//! readable and writable by their owner only, and its directories open to the owner only.
inline constexpr QFileDevice::Permissions PrivateFilePermissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
inline constexpr QFileDevice::Permissions PrivateDirectoryPermissions =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

//! Whether anyone but the owner may read, write or enter the existing path.
bool isOpenToOthers(const QFileInfo& info);

//! Makes the directory open to its owner only: made so when missing (mkpath would follow the
//! umask; missing parents are made as mkpath makes them), narrowed when others may enter it.
//! False when it cannot be made or narrowed.
bool makePrivateDirectory(const QString& path);

//! Makes the file private to its owner: an existing one is narrowed; a missing one is made
//! empty with the owner-only permissions (its directory, when missing, as makePrivateDirectory()
//! makes it), so that whatever replaces it later through QSaveFile keeps them. False when it
//! cannot be made or narrowed.
bool makePrivateFile(const QString& path);

//! Removes the temporary files QSaveFile leaves beside a target ("<target>.XXXXXX") when a write
//! is cut off before its rename, for targets whose names hold no ".", once they are older than a
//! minute (a write in progress is never that old). Other files are left alone.
void removeStaleTemporaries(const QString& directory);

} // namespace orv::platform
