/*
 * Checks how a text is looked up in translation tables and how its placeholders are filled. The
 * tests write small Qt translation files into two temporary directories, declare them as the
 * host's and the library's tables, and ask for a key; the host is asked first, then the library,
 * and last the key itself is the answer. Formatted texts and relative dates build on the same
 * lookup. The table directories, default locale, main bundle path and clock are shared by the
 * whole process, so whatever a test changes must be put back.
 */
#include "foundation/ORVLocalization.h"
#include "platform/app/Bundle.h"
#include "platform/core/Clock.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include <map>
#include <ostream>

// Readable failures.
void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace {

using Entries = std::map<QString, QString>;

// Writes one table as a Qt .ts file, replacing a file of the same name. The suffix carries the
// language, as in "_de"; an empty one gives the unsuffixed file. Entries count only if the context
// is the library's table name, which is the default here.
void writeTable(const QString& directory, const QString& suffix, const Entries& entries,
                const QString& context = ORVLocalizationTableName) {
    // The header says "en" whatever the suffix is, so the German table in these tests is found by
    // its file name.
    QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!DOCTYPE TS>\n"
                                 "<TS version=\"2.1\" language=\"en\"><context><name>%1</name>\n")
                      .arg(context);
    for (const auto& [source, translation] : entries) {
        // Both strings go in with a single arg call, which fills %1 and %2 in one pass. With
        // chained calls, a %1 or %2 inside the source text, as in "%1$@", would be filled too.
        // Escaping keeps characters such as & and < from breaking the XML.
        xml += QStringLiteral("<message><source>%1</source><translation>%2</translation></message>\n")
                   .arg(source.toHtmlEscaped(), translation.toHtmlEscaped());
    }
    // Each table gets this entry, so a test can check that an unfinished translation is not used.
    xml += QStringLiteral("<message><source>Unfinished</source>"
                          "<translation type=\"unfinished\">Half done</translation></message>\n");
    xml += QStringLiteral("</context></TS>\n");
    QFile file(directory + QStringLiteral("/OrvMessagingSdkLocalizable") + suffix + QStringLiteral(".ts"));
    // Ends only this helper on failure; the test that called it carries on. The file is closed,
    // and so written out, when the helper returns.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(xml.toUtf8());
}

class Localization : public ::testing::Test {
protected:
    // Each test starts with two empty directories. A failed ASSERT here keeps the test body from
    // running.
    void SetUp() override {
        ASSERT_TRUE(host_.isValid() && library_.isValid());
        ORVLocalization::setHostTableDirectory(host_.path());
        ORVLocalization::setLibraryTableDirectory(library_.path());
    }
    // Undeclares the directories before they are deleted along with the fixture, and goes back to
    // US English, which the tests that set no locale count on.
    void TearDown() override {
        ORVLocalization::setHostTableDirectory({});
        ORVLocalization::setLibraryTableDirectory({});
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    QTemporaryDir host_, library_;
};

TEST_F(Localization, HostTableFirstThenLibraryThenTheKey) {
    // "StringNotFound" as a translation means there is none, so the search moves on to the next
    // table.
    writeTable(host_.path(), QStringLiteral("_en"),
               {{QStringLiteral("Cancel"), QStringLiteral("Host cancel")},
                {QStringLiteral("Send"), QStringLiteral("StringNotFound")}});
    writeTable(library_.path(), QStringLiteral("_en"),
               {{QStringLiteral("Cancel"), QStringLiteral("Library cancel")},
                {QStringLiteral("Send"), QStringLiteral("Library send")},
                {QStringLiteral("Retry"), QStringLiteral("StringNotFound")}});
    // "Unfinished" is in both tables through writeTable but marked unfinished, so it falls through
    // to the key.
    const std::map<QString, QString> cases = {
        {QStringLiteral("Cancel"), QStringLiteral("Host cancel")},  // both tables: the host wins
        {QStringLiteral("Send"), QStringLiteral("Library send")},   // the host's marker is a miss
        {QStringLiteral("Retry"), QStringLiteral("Retry")},         // a marker in the last table
        {QStringLiteral("Unfinished"), QStringLiteral("Unfinished")},
        {QStringLiteral("%@ sent a file"), QStringLiteral("%@ sent a file")}, // neither: unchanged
    };
    for (const auto& [key, expected] : cases) {
        EXPECT_EQ(ORVLocalization::localizedStringForKey(key), expected) << key.toStdString();
    }
    // A null key stays null and does not become an empty string.
    EXPECT_TRUE(ORVLocalization::localizedStringForKey(QString()).isNull());
}

TEST_F(Localization, TableFollowsTheLocaleThenEnglishThenTheUnsuffixedFile) {
    // German has its own host table. French has none, so "Done" comes from the English one. "Seen"
    // is in the library's unsuffixed file, which is the last to be tried.
    writeTable(host_.path(), QStringLiteral("_de"), {{QStringLiteral("Done"), QStringLiteral("Fertig")}});
    writeTable(host_.path(), QStringLiteral("_en"), {{QStringLiteral("Done"), QStringLiteral("Finished")}});
    writeTable(library_.path(), QString(), {{QStringLiteral("Seen"), QStringLiteral("Read")}});
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(ORVLocalization::localizedStringForKey(QStringLiteral("Done")), QStringLiteral("Fertig"));
    // A change of the default locale must show in the very next lookup, so a table loaded for
    // German may not be kept for French.
    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    EXPECT_EQ(ORVLocalization::localizedStringForKey(QStringLiteral("Done")), QStringLiteral("Finished"));
    EXPECT_EQ(ORVLocalization::localizedStringForKey(QStringLiteral("Seen")), QStringLiteral("Read"));
}

TEST_F(Localization, ReadsCompiledHostTablesAndOnlyTheTablesContext) {
    // Replaces the fixture's empty host directory with tables from the test data.
    ORVLocalization::setHostTableDirectory(QStringLiteral(ORV_TEST_DATA_DIR "/foundation/LocalizationFixtures"));
    // "Reply" is in the library's file, but under another context, so the lookup must miss it and
    // return the key.
    writeTable(library_.path(), QStringLiteral("_en"), {{QStringLiteral("Reply"), QStringLiteral("Other")}},
               QStringLiteral("SomeOtherContext"));
    EXPECT_EQ(ORVLocalization::localizedStringForKey(QStringLiteral("Cancel")),
              QStringLiteral("Host Cancel (compiled)"));
    EXPECT_EQ(ORVLocalization::localizedStringForKey(QStringLiteral("Reply")), QStringLiteral("Reply"));
}

TEST_F(Localization, HostTablesComeOnlyFromTheDeclaredDirectory) {
    // A table beside the host's executable is not read, whatever it holds (a damaged compiled
    // table there would crash the translator).
    QTemporaryDir mainBundle;
    // Makes the temporary directory count as the place of the host's executable without declaring
    // it as a table directory.
    orv::platform::Bundle::setMainBundlePathForTesting(mainBundle.path());
    writeTable(mainBundle.path(), QStringLiteral("_en"),
               {{QStringLiteral("Cancel"), QStringLiteral("Beside the host")}});
    QFile damaged(mainBundle.path() + QStringLiteral("/OrvMessagingSdkLocalizable.qm"));
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write(QByteArray::fromHex("3cb86418caef9c95cd211cbf60a1bddd") + QByteArray(64, '\xff'));
    // Closed by hand because the object lives until the end of the test, while its bytes must be
    // on disk before the lookups below.
    damaged.close();
    writeTable(library_.path(), QStringLiteral("_en"),
               {{QStringLiteral("Cancel"), QStringLiteral("Library cancel")}});

    // With no host directory declared, the lookup goes straight to the library and does not fall
    // back to the main bundle.
    ORVLocalization::setHostTableDirectory({});
    EXPECT_EQ(ORVLocalization::localizedStringForKey(QStringLiteral("Cancel")),
              QStringLiteral("Library cancel"));
    // The same directory counts once it is declared. The answer comes from its "_en" table, which
    // is tried ahead of the unsuffixed name the damaged file has.
    ORVLocalization::setHostTableDirectory(mainBundle.path());
    EXPECT_EQ(ORVLocalization::localizedStringForKey(QStringLiteral("Cancel")),
              QStringLiteral("Beside the host"));
    // TearDown does not reset this path, so the test does it before the temporary directory goes
    // away.
    orv::platform::Bundle::setMainBundlePathForTesting(QString());
}

TEST_F(Localization, LibraryBundleCarriesItsTranslations) {
    // Without a declared directory the library uses the tables it ships with.
    ORVLocalization::setLibraryTableDirectory({});
    // Under the English locale the text is the same as its key.
    EXPECT_EQ(ORVLocalization::localizedStringForKey(QStringLiteral("Yesterday")), QStringLiteral("Yesterday"));
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(ORVLocalization::localizedStringForKey(QStringLiteral("Yesterday")), QStringLiteral("Gestern"));
    // The text itself is the key, so it must match the shipped table character for character, with
    // its line break and its mix of straight and curly apostrophes.
    const QString start = QStringLiteral(
        "This is the start of your conversation with the %@ team. We'll stay in touch to help you get "
        "the most out of your app.\nFeel free to leave us a message about anything that\u2019s on your "
        "mind. We\u2019ll get back to your questions, suggestions or anything else as soon as we can.");
    EXPECT_TRUE(ORVLocalization::localizedStringForKey(start).startsWith(QStringLiteral("Dies ist")));
    // The German text puts the third argument first: the arguments are 5, USD and Acme, and the
    // result names Acme before $5 USD. The translation must therefore use numbered placeholders.
    // The $ before the amount is plain text.
    EXPECT_EQ(ORVLocalizedStringWithFormat(QStringLiteral("You're about to send $%@ %@ securely to %@"),
                                           {QStringLiteral("5"), QStringLiteral("USD"), QStringLiteral("Acme")}),
              QStringLiteral("Sie senden Acme gleich sicher $5 USD"));
}

TEST(Placeholders, FillsOnlyWhatItKnows) {
    // An argument can be a string, a whole number or a floating-point number, and %@ takes each of
    // them.
    struct Case {
        QString text;
        QList<ORVFormatArgument> arguments;
        QString expected;
    };
    // %.0f rounds 3.6 to 4, and %2$@ picks the second argument. A placeholder without an argument
    // stays as it is, as does the unknown %s, which uses up no argument, so x still goes to %@. In
    // the bracketed case 2.26 becomes 2.3 padded to five places, 7 is left-aligned in four, and -4
    // is zero-filled to three with its sign, giving -04. A lone % at the end is kept.
    const QList<Case> cases = {
        {QStringLiteral("%ld minutes ago"), {qint64(5)}, QStringLiteral("5 minutes ago")},
        {QStringLiteral("%.0fd ago"), {3.6}, QStringLiteral("4d ago")},
        {QStringLiteral("$%@ %@ to %@"), {QStringLiteral("9.50"), QStringLiteral("EUR"), QStringLiteral("Bo")},
         QStringLiteral("$9.50 EUR to Bo")},
        {QStringLiteral("%2$@ then %1$@"), {QStringLiteral("a"), QStringLiteral("b")}, QStringLiteral("b then a")},
        {QStringLiteral("100%% of %@"), {QStringLiteral("it")}, QStringLiteral("100% of it")},
        {QStringLiteral("%@ and %@"), {QStringLiteral("one")}, QStringLiteral("one and %@")},
        {QStringLiteral("%s %n %@"), {QStringLiteral("x")}, QStringLiteral("%s %n x")},
        {QStringLiteral("[%5.1f|%-4ld|%03d]"), {2.26, qint64(7), qint64(-4)}, QStringLiteral("[  2.3|7   |-04]")},
        {QStringLiteral("%@ is %@"), {qint64(3), 1.5}, QStringLiteral("3 is 1.5")},
        {QStringLiteral("trailing %"), {}, QStringLiteral("trailing %")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ORVFillPlaceholders(c.text, c.arguments), c.expected) << c.text.toStdString();
    }
}

TEST_F(Localization, TranslationWithOtherPlaceholdersFallsBackToEnglish) {
    // A translation is used only if its placeholders fit those of the key; otherwise the English
    // key is filled instead. Changing their order or using one twice is allowed. This keeps a
    // faulty table from dropping a value or asking for one that was not passed.
    writeTable(library_.path(), QStringLiteral("_en"),
               {{QStringLiteral("%ld hours ago"), QStringLiteral("%@ hrs")},               // other kind
                {QStringLiteral("%ld minutes ago"), QStringLiteral("%ld min %@")},         // extra one
                {QStringLiteral("%@ sent a file"), QStringLiteral("a file arrived")},      // missing one
                {QStringLiteral("%@ sent an image"), QStringLiteral("%s: %@")},            // C format
                {QStringLiteral("%@ Team"), QStringLiteral("%2$@ team")},                  // beyond the key
                {QStringLiteral("Enter %@ and %@"), QStringLiteral("%2$@ then %1$@ (%1$@)")}, // reordered
                {QStringLiteral("%.0fm ago"), QStringLiteral("%.0f min.")}});
    // Each case is filled with the number 3. In the first five the result is the key's own
    // wording, which shows the translation was rejected. Only "%.0fm ago" has a fitting
    // translation and gives "3 min."; there the whole number is accepted for %.0f.
    const Entries cases = {
        {QStringLiteral("%ld hours ago"), QStringLiteral("3 hours ago")},
        {QStringLiteral("%ld minutes ago"), QStringLiteral("3 minutes ago")},
        {QStringLiteral("%@ sent a file"), QStringLiteral("3 sent a file")},
        {QStringLiteral("%@ sent an image"), QStringLiteral("3 sent an image")},
        {QStringLiteral("%@ Team"), QStringLiteral("3 Team")},
        {QStringLiteral("%.0fm ago"), QStringLiteral("3 min.")},
    };
    for (const auto& [key, expected] : cases) {
        EXPECT_EQ(ORVLocalizedStringWithFormat(key, {qint64(3)}), expected) << key.toStdString();
    }
    // %2$@ takes B and %1$@ takes A both times, which gives "B then A (A)".
    EXPECT_EQ(ORVLocalizedStringWithFormat(QStringLiteral("Enter %@ and %@"),
                                           {QStringLiteral("A"), QStringLiteral("B")}),
              QStringLiteral("B then A (A)"));
}

TEST_F(Localization, RelativeDateThresholds) {
    // A clock that stands still keeps the ages below exact to the second, however long the test
    // takes.
    auto clock = std::make_shared<orv::platform::ManualClock>(); // 2023-11-14 22:13:20 UTC
    orv::platform::Clock::setCurrent(clock);
    const QDateTime now = clock->now();
    // The argument is an age in seconds, so a negative one gives a date in the future.
    auto ago = [&](qint64 seconds) { return relativeDateAsString(now.addSecs(-seconds)); };
    // The cases sit on both sides of each limit: 120 s for minutes, 3600 s for hours, 86400 s for
    // "Yesterday" and 48 hours for a date. Counts are rounded down: 3599 s is 59 full minutes and
    // 7199 s is one full hour. What counts is the time passed and not the calendar day: 86399 s
    // ago is 23 hours, though it falls on the day before. Future dates read "Just now".
    const std::map<qint64, QString> cases = {
        {0, QStringLiteral("Just now")},
        {59, QStringLiteral("Just now")},
        {119, QStringLiteral("Just now")},
        {120, QStringLiteral("2 minutes ago")},
        {3599, QStringLiteral("59 minutes ago")},
        {3600, QStringLiteral("1 hour ago")},
        {7199, QStringLiteral("1 hour ago")},
        {7200, QStringLiteral("2 hours ago")},
        {86399, QStringLiteral("23 hours ago")},
        {86400, QStringLiteral("Yesterday")},
        {47 * 3600, QStringLiteral("Yesterday")},
        {48 * 3600 - 1, QStringLiteral("Yesterday")},
        {48 * 3600, QStringLiteral("11/12/23")},
        {-3600, QStringLiteral("Just now")},
        {-3 * 86400, QStringLiteral("Just now")},
    };
    for (const auto& [seconds, expected] : cases) {
        EXPECT_EQ(ago(seconds), expected) << seconds << " s";
    }
    // A translated template is filled with the count.
    QTemporaryDir translated;
    writeTable(translated.path(), QStringLiteral("_en"),
               {{QStringLiteral("%ld hours ago"), QStringLiteral("%ld h")}});
    // Takes the place of the fixture's library directory; 5 * 3600 seconds are 5 hours, which fill
    // "%ld h".
    ORVLocalization::setLibraryTableDirectory(translated.path());
    EXPECT_EQ(ago(5 * 3600), QStringLiteral("5 h"));
    // TearDown leaves the clock alone, so the test removes its own; otherwise later tests would
    // still see the fixed time.
    orv::platform::Clock::setCurrent(nullptr);
}

} // namespace
