#pragma once

#include <QString>
#include <QVariant>

namespace orv::platform {

//! The host application's standard user defaults: an INI file (QSettings) under the
//! application's config location. Thread-safe. The file is found again on every access, so a
//! test that points the home directory elsewhere gets a fresh store. The file is readable by its
//! owner only (0600), and so is its directory when the store makes it.
class UserDefaults {
public:
    static UserDefaults& standard();

    //! The stored value, or an invalid QVariant when the key is absent.
    QVariant objectForKey(const QString& key) const;
    //! The stored value as text, or a null string when absent.
    QString stringForKey(const QString& key) const;
    //! The stored value as an integer; 0 when absent or not a number.
    qint64 integerForKey(const QString& key) const;

    //! Stores the value; an invalid or null value removes the key.
    void setObject(const QVariant& value, const QString& key);
    void setInteger(qint64 value, const QString& key);
    void removeObjectForKey(const QString& key);
    //! Writes pending changes to the file; false when the file cannot be written.
    bool synchronize();

    //! The INI file behind the store, as it is now.
    static QString filePath();

private:
    UserDefaults() = default;
};

} // namespace orv::platform
