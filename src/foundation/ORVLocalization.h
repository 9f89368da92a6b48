#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <variant>

//! The name of the strings table, in the host's main bundle and in the library's resource bundle.
inline const QString ORVLocalizationTableName = QStringLiteral("OrvMessagingSdkLocalizable");
//! The value a table lookup answers for a missing key; a translation equal to it counts as missing.
inline const QString ORVLocalizationStringNotFound = QStringLiteral("StringNotFound");

//! Every text the library shows is looked up here, with the English text as the key.
//!
//! A table is a Qt translation file named "OrvMessagingSdkLocalizable_<language>" (".qm" as
//! lrelease makes it, or the ".ts" source itself), context "OrvMessagingSdkLocalizable"; the
//! language is chosen from the current locale's UI languages, then "en", then the file without a
//! language suffix. The host's table comes first, then the library's own, else the key itself.
//! Tables are loaded only from the library's resource bundle and from the directory the host
//! declares with setHostTableDirectory(); nothing else in the host's directory is read, as a
//! damaged compiled table there would bring Qt's translator down at its first lookup.
//! Safe on any thread; tables are read once per locale and kept.
class ORVLocalization {
public:
    //! Never null for a non-null key.
    static QString localizedStringForKey(const QString& key);

    //! Where the host keeps its tables; none until the host declares one. Null removes it.
    static void setHostTableDirectory(const QString& directory);
    //! Where the library's table is read; by default the facade's resource bundle. Null restores
    //! the default (tests point it at fixtures).
    static void setLibraryTableDirectory(const QString& directory);
};

//! One value for a placeholder: text for "%@", an integer for "%ld"/"%d", a number for "%.0f" and
//! the like. Other pairings are converted as printf would (an integer for "%@" is its digits).
using ORVFormatArgument = std::variant<QString, qint64, double>;

//! Fills the printf-style placeholders of a text the library itself wrote ("%@", "%ld", "%.0f",
//! positional "%2$@", "%%"), each from its argument in order. Never treats the text as a C format:
//! a placeholder without an argument, or one it does not know, stays as written.
QString ORVFillPlaceholders(const QString& text, const QList<ORVFormatArgument>& arguments);

//! Looks up the key and fills its placeholders. A translation whose placeholders are not those of
//! the English key (another kind, a missing or an extra one) is not used: the key is filled
//! instead.
QString ORVLocalizedStringWithFormat(const QString& key, const QList<ORVFormatArgument>& arguments);

//! The short relative text of a past moment: "Just now", minutes, "1 hour ago", hours,
//! "Yesterday", else the locale's short date. Measured as elapsed time against the platform
//! clock's now, in whole days, hours and minutes; a moment in the future is "Just now".
QString relativeDateAsString(const QDateTime& date);
