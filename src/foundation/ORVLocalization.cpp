/*
 * Looks up texts in translation tables on disk and fills printf-style placeholders in them. A
 * lookup tries the host directory, then the library directory, and falls back to the key itself;
 * tableIn chooses one table per directory by language and caches it. Formatted texts go through
 * the same lookup, then parse() splits key and translation, and the translation is used only when
 * its placeholders agree with the key's. Directories and cache are shared under one mutex, which
 * is released while files are read.
 */
#include "foundation/ORVLocalization.h"

#include "engine/OrvMessagingSdk.h"
#include "platform/core/Clock.h"

#include <QFile>
#include <QHash>
#include <QLocale>
#include <QStringList>
#include <QTranslator>
#include <QXmlStreamReader>

#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace {

// One loaded table: either a parsed ".ts" source or a compiled ".qm" translator.
class StringTable {
public:
    static std::shared_ptr<const StringTable> load(const QString& path);

    //! The translation, or null when the table has none.
    QString value(const QString& key) const {
        if (translator_) {
            // A cached table is shared between threads, so calls into the translator are made one
            // at a time.
            std::lock_guard lock(translatorMutex_);
            const QString text = translator_->translate(context_.constData(), key.toUtf8().constData());
            return text.isEmpty() ? QString() : text;
        }
        // An unknown key gives a default-constructed, hence null, string, which the caller takes
        // as no translation.
        return entries_.value(key);
    }

private:
    // Filled only inside load(); afterwards the table is handed out as const, so lookups here need
    // no lock.
    QHash<QString, QString> entries_;
    std::unique_ptr<QTranslator> translator_;
    QByteArray context_; // the translator's context, encoded once
    mutable std::mutex translatorMutex_;
};

// Null when the file is absent, cannot be opened or is malformed, which makes tableIn go on to its
// next candidate.
std::shared_ptr<const StringTable> StringTable::load(const QString& path) {
    if (!QFile::exists(path)) {
        return nullptr;
    }
    auto table = std::make_shared<StringTable>();
    if (path.endsWith(QLatin1String(".qm"))) {
        auto translator = std::make_unique<QTranslator>();
        if (!translator->load(path)) {
            return nullptr;
        }
        table->translator_ = std::move(translator);
        table->context_ = ORVLocalizationTableName.toUtf8();
        return table;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return nullptr;
    }
    // Only the table's own context is read; an unfinished or obsolete entry is no translation.
    QXmlStreamReader xml(&file);
    QString context, source, translation;
    bool usable = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            const auto name = xml.name();
            if (name == QLatin1String("context")) {
                context.clear();
            } else if (name == QLatin1String("name")) {
                context = xml.readElementText();
            } else if (name == QLatin1String("message")) {
                // Reset for each message, so one without a translation element cannot inherit the
                // text of the message before it.
                source.clear();
                translation.clear();
                usable = false;
            } else if (name == QLatin1String("source")) {
                source = xml.readElementText();
            } else if (name == QLatin1String("translation")) {
                const auto type = xml.attributes().value(QLatin1String("type"));
                usable = type.isEmpty() || type == QLatin1String("finished");
                // A translation may hold child elements such as numerusform. Their text is joined;
                // the default mode would raise an error and so lose the whole table.
                translation = xml.readElementText(QXmlStreamReader::IncludeChildElements);
            }
        } else if (xml.isEndElement() && xml.name() == QLatin1String("message")) {
            // Stored at the end tag, when source, translation and type have been read. A later
            // message with the same source replaces the earlier one.
            if (usable && context == ORVLocalizationTableName && !source.isNull()) {
                table->entries_.insert(source, translation);
            }
        }
    }
    // A malformed file is rejected as a whole, including entries read before the error.
    if (xml.hasError()) {
        return nullptr;
    }
    return table;
}

// The mutex guards the other three members. Cache entries are not removed here, and a null table
// is also kept, as the record of a search that found nothing.
struct Directories {
    std::mutex mutex;
    QString host;
    QString library;
    std::map<QString, std::shared_ptr<const StringTable>> cache; // by directory and locale
};

Directories& directories() {
    static Directories instance;
    return instance;
}

QString defaultLibraryDirectory() {
    return OrvMessagingSdk::getResourceBundle();
}

// The language suffixes to try, best first: each UI language of the locale and its shorter forms,
// then the development language, then no suffix.
QStringList languageSuffixes(const QLocale& locale) {
    QStringList suffixes;
    auto add = [&](const QString& suffix) {
        if (!suffixes.contains(suffix)) {
            suffixes.append(suffix);
        }
    };
    const QStringList languages = locale.uiLanguages();
    // For "de-Latn-AT" this adds "_de_Latn_AT", "_de_Latn" and "_de". A suffix that comes up again
    // keeps its first, better place.
    for (QString language : languages) {
        language.replace(QLatin1Char('-'), QLatin1Char('_'));
        while (!language.isEmpty()) {
            add(QLatin1Char('_') + language);
            const auto cut = language.lastIndexOf(QLatin1Char('_'));
            language = cut > 0 ? language.left(cut) : QString();
        }
    }
    add(QStringLiteral("_en"));
    add(QString());
    return suffixes;
}

// What the choice of a table depends on besides its directory.
QString localeKey(const QLocale& locale) {
    // The UI languages belong in the key because the suffixes are built from them, not from the
    // name.
    return locale.name() + QLatin1Char('\n') + locale.uiLanguages().join(QLatin1Char(','));
}

std::shared_ptr<const StringTable> tableIn(Directories& dirs, const QString& directory, const QLocale& locale,
                                           const QString& forLocale) {
    if (directory.isEmpty()) {
        return nullptr;
    }
    const QString cacheKey = directory + QLatin1Char('\n') + forLocale;
    {
        std::lock_guard lock(dirs.mutex);
        // A hit may be null, so a directory without a usable table is not searched on disk again.
        // A file added later goes unnoticed for the same directory and locale.
        if (auto found = dirs.cache.find(cacheKey); found != dirs.cache.end()) {
            return found->second;
        }
    }
    std::shared_ptr<const StringTable> table;
    const QString base = directory + QLatin1Char('/') + ORVLocalizationTableName;
    const QStringList suffixes = languageSuffixes(locale);
    // The first file that loads wins, ".qm" before ".ts" for the same suffix. The choice is made
    // per file and not per key: a text absent from "_de_AT" is not looked for in "_de".
    for (const QString& suffix : suffixes) {
        for (const auto* extension : {".qm", ".ts"}) {
            table = StringTable::load(base + suffix + QLatin1String(extension));
            if (table) {
                break;
            }
        }
        if (table) {
            break;
        }
    }
    std::lock_guard lock(dirs.mutex);
    // Two threads may have loaded the same table at once; emplace keeps the first, and both return
    // that one.
    return dirs.cache.emplace(cacheKey, table).first->second;
}

// A placeholder as written: its argument (1-based), its form without the position ("%.0f") and
// its conversion character.
struct Placeholder {
    qsizetype start = 0;
    qsizetype length = 0;
    int index = 0;
    QString form;
    QChar conversion;
};

struct ParsedText {
    QList<Placeholder> placeholders;
    bool wellFormed = true; // every "%" begins a known placeholder or "%%"
    // True when numbered and unnumbered placeholders stand in one text, as in "%2$@ %@"; such a
    // translation is refused.
    bool mixesPositions = false;
};

bool isConversion(QChar c) {
    return QStringView(u"@diuxXfFeEgG").contains(c);
}

// Reads "%2$@ of %1$.0f" as two placeholders: start 0, length 4, index 2, form "%@", and start 8,
// length 6, index 1, form "%.0f". Unnumbered ones count up from 1. A literal percent sign must be
// doubled: in "100% done" the blank is taken as a flag and "% d" as a placeholder.
ParsedText parse(const QString& text) {
    ParsedText parsed;
    int next = 1;
    bool sawPositional = false, sawSequential = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) != QLatin1Char('%')) {
            continue;
        }
        if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('%')) {
            ++i;
            continue;
        }
        qsizetype j = i + 1;
        int position = 0;
        qsizetype digitsEnd = j;
        while (digitsEnd < text.size() && text.at(digitsEnd).isDigit()) {
            ++digitsEnd;
        }
        const bool positional =
            digitsEnd > j && digitsEnd < text.size() && text.at(digitsEnd) == QLatin1Char('$');
        // Digits are a position only before a "$". In "%5d" they are left in place and read below
        // as the width.
        if (positional) {
            position = text.mid(j, digitsEnd - j).toInt();
            j = digitsEnd + 1;
        }
        const qsizetype formStart = j;
        while (j < text.size() && QStringView(u"-+ 0#").contains(text.at(j))) {
            ++j;
        }
        while (j < text.size() && text.at(j).isDigit()) {
            ++j;
        }
        if (j < text.size() && text.at(j) == QLatin1Char('.')) {
            ++j;
            while (j < text.size() && text.at(j).isDigit()) {
                ++j;
            }
        }
        while (j < text.size() && QStringView(u"lhqzjt").contains(text.at(j))) {
            ++j;
        }
        // Not a placeholder: the text stays literal and scanning resumes just after the "%".
        // Position 0 covers "%0$@" as well as a number too large for toInt(), which then returns
        // 0.
        if (j >= text.size() || !isConversion(text.at(j)) || (positional && position == 0)) {
            parsed.wellFormed = false;
            continue;
        }
        Placeholder p;
        p.start = i;
        p.length = j - i + 1;
        p.conversion = text.at(j);
        p.form = QLatin1Char('%') + text.mid(formStart, j - formStart + 1);
        if (position > 0) {
            sawPositional = true;
            p.index = position;
        } else {
            sawSequential = true;
            p.index = next++;
        }
        parsed.placeholders.append(p);
        // Continues after the conversion character, so nothing inside a placeholder is read twice.
        i = j;
    }
    parsed.mixesPositions = sawPositional && sawSequential;
    return parsed;
}

// Whether a translation asks for exactly the key's arguments, each in the key's form.
bool placeholdersMatch(const ParsedText& key, const ParsedText& translation) {
    if (!translation.wellFormed || translation.mixesPositions) {
        return false;
    }
    const auto count = key.placeholders.size();
    QList<bool> used(count, false);
    for (const auto& p : translation.placeholders) {
        // The key's placeholder is picked by its place in the text, so a key must name its
        // arguments in order. Forms are compared literally, length letters included: "%d" does not
        // stand in for "%ld".
        if (p.index < 1 || p.index > count || key.placeholders.at(p.index - 1).form != p.form) {
            return false;
        }
        used[p.index - 1] = true;
    }
    // An argument may be repeated but not left out. For the key "%@ of %ld", "%2$ld: %1$@" passes
    // and "%1$@" alone fails.
    return !used.contains(false);
}

struct FormatOptions {
    bool leftAlign = false;
    bool zeroPad = false;
    int width = 0;
    // -1 means no precision was written, which differs from a written 0.
    int precision = -1;
};

// Takes a form without its position, so the digits after the flags are the width. "%-8.2f" gives
// left alignment, width 8 and precision 2; a bare "." gives precision 0.
FormatOptions optionsOf(const QString& form) {
    FormatOptions options;
    qsizetype i = 1;
    while (i < form.size() && QStringView(u"-+ 0#").contains(form.at(i))) {
        options.leftAlign |= form.at(i) == QLatin1Char('-');
        options.zeroPad |= form.at(i) == QLatin1Char('0');
        ++i;
    }
    qsizetype start = i;
    while (i < form.size() && form.at(i).isDigit()) {
        ++i;
    }
    options.width = form.mid(start, i - start).toInt();
    if (i < form.size() && form.at(i) == QLatin1Char('.')) {
        start = ++i;
        while (i < form.size() && form.at(i).isDigit()) {
            ++i;
        }
        options.precision = form.mid(start, i - start).toInt();
    }
    return options;
}

// A double loses its fraction (2.9 becomes 2), and text that is not a whole number gives 0.
qint64 asInteger(const ORVFormatArgument& argument) {
    if (const auto* i = std::get_if<qint64>(&argument)) {
        return *i;
    }
    if (const auto* d = std::get_if<double>(&argument)) {
        return static_cast<qint64>(*d);
    }
    return std::get<QString>(argument).toLongLong();
}

double asDouble(const ORVFormatArgument& argument) {
    if (const auto* d = std::get_if<double>(&argument)) {
        return *d;
    }
    if (const auto* i = std::get_if<qint64>(&argument)) {
        return static_cast<double>(*i);
    }
    return std::get<QString>(argument).toDouble();
}

QString render(const Placeholder& p, const ORVFormatArgument& argument) {
    const FormatOptions options = optionsOf(p.form);
    QString out;
    const char c = p.conversion.toLatin1();
    switch (c) {
    case '@':
        if (const auto* s = std::get_if<QString>(&argument)) {
            out = *s;
        } else if (const auto* i = std::get_if<qint64>(&argument)) {
            out = QString::number(*i);
        } else {
            // Uses QString::number's default of six significant digits: 0.5 stays "0.5", and
            // 1234567.0 becomes "1.23457e+06".
            out = QString::number(std::get<double>(argument));
        }
        break;
    case 'd':
    case 'i':
    case 'u':
        out = QString::number(asInteger(argument));
        break;
    case 'x':
    case 'X':
        out = QString::number(asInteger(argument), 16);
        if (c == 'X') {
            out = out.toUpper();
        }
        break;
    default: // f, F, e, E, g, G
        // Formats in lower case and raises the result afterwards, so 1234.5 under "%E" becomes
        // "1.234500E+03". Six decimals is the printf default.
        out = QString::number(asDouble(argument), QChar(QLatin1Char(c)).toLower().toLatin1(),
                              options.precision < 0 ? 6 : options.precision);
        if (QChar::isUpper(static_cast<char32_t>(c))) {
            out = out.toUpper();
        }
        break;
    }
    // The width is a minimum, so longer text is not cut. Left alignment is tested first and
    // therefore overrides zero padding.
    if (out.size() < options.width) {
        if (options.leftAlign) {
            out = out.leftJustified(options.width);
        } else if (options.zeroPad && c != '@') {
            // The sign is taken off so that the zeros go behind it: -5 under "%04d" pads "5" to
            // "005" and becomes "-005".
            const bool negative = out.startsWith(QLatin1Char('-'));
            QString digits = negative ? out.mid(1) : out;
            digits = digits.rightJustified(options.width - (negative ? 1 : 0), QLatin1Char('0'));
            out = negative ? QLatin1Char('-') + digits : digits;
        } else {
            out = out.rightJustified(options.width);
        }
    }
    return out;
}

// Copies the text between placeholders and renders the arguments in between: "50%% of %ld" with 8
// gives "50% of 8". Arguments that no placeholder names are ignored.
QString fill(const QString& text, const ParsedText& parsed, const QList<ORVFormatArgument>& arguments) {
    QString out;
    qsizetype from = 0;
    auto appendLiteral = [&](qsizetype to) {
        // "%%" in the literal parts is one "%".
        QString literal = text.mid(from, to - from);
        // Done on the literal parts only, so a "%%" inside an argument's text is kept.
        literal.replace(QLatin1String("%%"), QLatin1String("%"));
        out += literal;
    };
    for (const auto& p : parsed.placeholders) {
        appendLiteral(p.start);
        if (p.index >= 1 && p.index <= arguments.size()) {
            out += render(p, arguments.at(p.index - 1));
        } else {
            // With no argument for it, the placeholder is shown as written.
            out += text.mid(p.start, p.length);
        }
        from = p.start + p.length;
    }
    appendLiteral(text.size());
    return out;
}

} // namespace

QString ORVLocalization::localizedStringForKey(const QString& key) {
    if (key.isNull()) {
        return key;
    }
    auto& dirs = directories();
    QString host, library;
    {
        std::lock_guard lock(dirs.mutex);
        // Copied so that the lock is free again before any table is loaded; tableIn locks the same
        // non-recursive mutex.
        host = dirs.host;
        library = dirs.library;
    }
    // The default asks the facade's bundle (its own lock, a disk check on first use): not under ours.
    if (library.isNull()) {
        library = defaultLibraryDirectory();
    }
    // Built on every call, so a changed default locale takes effect at the next lookup.
    const QLocale locale;
    const QString forLocale = localeKey(locale);
    for (const QString& directory : {host, library}) {
        if (const auto table = tableIn(dirs, directory, locale, forLocale)) {
            const QString text = table->value(key);
            // Checked per key, so a host table may hold only the texts it wants to override and
            // the library's table supplies the others.
            if (!text.isNull() && text != ORVLocalizationStringNotFound) {
                return text;
            }
        }
    }
    return key;
}

void ORVLocalization::setHostTableDirectory(const QString& directory) {
    auto& dirs = directories();
    std::lock_guard lock(dirs.mutex);
    dirs.host = directory;
}

// A null string brings back the default directory, while an empty but non-null one turns the
// library lookup off, because tableIn skips empty directories.
void ORVLocalization::setLibraryTableDirectory(const QString& directory) {
    auto& dirs = directories();
    std::lock_guard lock(dirs.mutex);
    dirs.library = directory;
}

QString ORVFillPlaceholders(const QString& text, const QList<ORVFormatArgument>& arguments) {
    return fill(text, parse(text), arguments);
}

QString ORVLocalizedStringWithFormat(const QString& key, const QList<ORVFormatArgument>& arguments) {
    const QString translated = ORVLocalization::localizedStringForKey(key);
    const ParsedText keyParsed = parse(key);
    // A translation whose placeholders differ is dropped in favour of the key, so an argument is
    // not rendered under a form the key did not ask for.
    if (translated != key) {
        const ParsedText translatedParsed = parse(translated);
        if (placeholdersMatch(keyParsed, translatedParsed)) {
            return fill(translated, translatedParsed, arguments);
        }
    }
    return fill(key, keyParsed, arguments);
}

QString relativeDateAsString(const QDateTime& date) {
    // An invalid date counts as no time elapsed and so reads "Just now"; it does not reach the
    // date formatting at the end.
    const qint64 elapsedMs = date.isValid() ? date.msecsTo(orv::platform::Clock::current().now()) : 0;
    // Whole units of elapsed time, truncated toward zero: a future moment gives no positive unit.
    const qint64 days = elapsedMs / 86'400'000;
    // Each remainder drops the larger units: 7,500,000 ms gives 0 days, 2 hours and 5 minutes,
    // shown as "2 hours ago".
    const qint64 hours = (elapsedMs % 86'400'000) / 3'600'000;
    const qint64 minutes = (elapsedMs % 3'600'000) / 60'000;
    if (days <= 0) {
        if (hours <= 0) {
            // Anything under two whole minutes is "Just now", and so is a future moment, whose
            // units are zero or negative.
            return minutes >= 2 ? ORVLocalizedStringWithFormat(QStringLiteral("%ld minutes ago"), {minutes})
                                : ORVLocalization::localizedStringForKey(QStringLiteral("Just now"));
        }
        return hours == 1 ? ORVLocalization::localizedStringForKey(QStringLiteral("1 hour ago"))
                          : ORVLocalizedStringWithFormat(QStringLiteral("%ld hours ago"), {hours});
    }
    // Measures elapsed time, not calendar days: 23 hours still reads as hours, and 24 up to just
    // under 48 hours read as "Yesterday".
    if (days == 1) {
        return ORVLocalization::localizedStringForKey(QStringLiteral("Yesterday"));
    }
    const QLocale locale;
    // Converted to local time first, since the calendar day may differ from the one in the date's
    // own zone.
    return locale.toString(date.toLocalTime().date(), QLocale::ShortFormat);
}
