/*
 * Exercises an archive that stores each record as CBOR: a class name and a map of keys, under a
 * tag, with the whole wrapped in the self-describe tag. Record types write their fields through a
 * KeyedArchiver, and a factory registered under the class name reads them back through a
 * KeyedUnarchiver, so a class must be registered before its first decode. Some inputs come from
 * the archiver itself, others are built with Qt's CBOR types or patched by hand to reach forms the
 * archiver does not write. Two outcomes run through the tests: a value of the wrong kind leaves
 * its own field absent, while a broken or foreign record makes the whole result nil.
 */
#include "platform/store/KeyedArchive.h"

#include <gtest/gtest.h>

#include <QCborArray>
#include <QImage>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QTimeZone>

#include <limits>

using namespace orv::platform;

namespace {

// A small record with one field of every kind the archive carries.
struct Note : Archivable {
    QString title;
    // Empty but not null, in contrast to absentText, which stays a null QString. The round trip
    // has to keep the two apart.
    QString emptyText = QStringLiteral("");
    QString absentText;
    qint64 count = 0;
    // Left unset in the round trip, so that a missing number comes back as nullopt and not as 0.
    std::optional<qint64> optionalCount;
    double ratio = 0;
    std::optional<double> latitude;
    bool flag = false;
    QDateTime date;
    QUrl link;
    QJsonObject metadata;
    QVariantMap info;
    QJsonArray list;
    QStringList tags;
    std::shared_ptr<Note> child;
    // May hold null pointers when encoded; reading drops them, so a decoded list can be shorter
    // than the one written.
    std::vector<std::shared_ptr<Note>> replies;

    QString archiveClassName() const override { return QStringLiteral("TestNote"); }
    // The keys here and in decode() must match one for one. A key spelled differently on one side
    // would read as absent without an error.
    void encodeWithArchiver(KeyedArchiver& a) const override {
        a.encodeString(QStringLiteral("title"), title);
        a.encodeString(QStringLiteral("emptyText"), emptyText);
        a.encodeString(QStringLiteral("absentText"), absentText);
        a.encodeInteger(QStringLiteral("count"), count);
        a.encodeInteger(QStringLiteral("optionalCount"), optionalCount);
        a.encodeDouble(QStringLiteral("ratio"), ratio);
        a.encodeDouble(QStringLiteral("latitude"), latitude);
        a.encodeBool(QStringLiteral("flag"), flag);
        a.encodeDate(QStringLiteral("date"), date);
        a.encodeUrl(QStringLiteral("link"), link);
        a.encodeDictionary(QStringLiteral("metadata"), metadata);
        a.encodeDictionary(QStringLiteral("info"), info);
        a.encodeArray(QStringLiteral("list"), list);
        a.encodeStringList(QStringLiteral("tags"), tags);
        a.encodeObject(QStringLiteral("child"), child);
        a.encodeObjects(QStringLiteral("replies"), replies);
    }
    // Serves as the registered factory for "TestNote". It reads unconditionally and relies on the
    // unarchiver to hand back a null, zero or empty value for a key that is missing or of the
    // wrong kind.
    static ArchivablePtr decode(KeyedUnarchiver& u) {
        auto n = std::make_shared<Note>();
        n->title = u.decodeString(QStringLiteral("title"));
        n->emptyText = u.decodeString(QStringLiteral("emptyText"));
        n->absentText = u.decodeString(QStringLiteral("absentText"));
        n->count = u.decodeInteger(QStringLiteral("count"));
        n->optionalCount = u.decodeOptionalInteger(QStringLiteral("optionalCount"));
        n->ratio = u.decodeDouble(QStringLiteral("ratio"));
        n->latitude = u.decodeOptionalDouble(QStringLiteral("latitude"));
        n->flag = u.decodeBool(QStringLiteral("flag"));
        n->date = u.decodeDate(QStringLiteral("date"));
        n->link = u.decodeUrl(QStringLiteral("link"));
        n->metadata = u.decodeJsonObject(QStringLiteral("metadata"));
        n->info = u.decodeVariantMap(QStringLiteral("info"));
        n->list = u.decodeJsonArray(QStringLiteral("list"));
        n->tags = u.decodeStringList(QStringLiteral("tags"));
        // Nested records are checked against this list, not the one given for the root. A child or
        // reply of another class therefore fails the archive even if the caller allowed that
        // class.
        const QStringList notes{QStringLiteral("TestNote")};
        n->child = u.decodeObject<Note>(QStringLiteral("child"), notes);
        n->replies = u.decodeObjects<Note>(QStringLiteral("replies"), notes);
        return n;
    }
};

// Holds nothing but a nested record; used to nest records deeply or in a cycle.
struct Link : Archivable {
    std::shared_ptr<Link> next;
    // Not owned, so a Link can point at itself without a shared_ptr cycle that would never be
    // freed.
    const Link* loop = nullptr;
    QString archiveClassName() const override { return QStringLiteral("TestLink"); }
    void encodeWithArchiver(KeyedArchiver& a) const override {
        // A set loop takes precedence over next. Both go out under the same key, so the reader
        // sees just one kind of nesting.
        a.encodeObject(QStringLiteral("next"), loop ? loop : next.get());
    }
};

// The lambda runs during static initialisation, so both factories are in place before a test
// decodes. Tests assert the flag to show that they depend on it.
const bool registered = [] {
    KeyedArchive::registerClass(QStringLiteral("TestNote"), &Note::decode);
    KeyedArchive::registerClass(QStringLiteral("TestLink"), [](KeyedUnarchiver& u) -> ArchivablePtr {
        auto l = std::make_shared<Link>();
        // Admits TestLink alone as the nested class; the test on allowed classes relies on this to
        // have a nested TestNote refused.
        l->next = u.decodeObject<Link>(QStringLiteral("next"), {QStringLiteral("TestLink")});
        return l;
    });
    return true;
}();

// Wraps a hand-built root in tag 55799, the CBOR self-describe tag, which encodes to the three
// bytes d9 d9 f7. Without them the reader refuses the data.
QByteArray archiveOf(const QCborValue& root) {
    return QCborValue(QCborTag(55799), root).toCbor();
}

// Builds a record by hand: tag 27 around an array of class name and key map. An empty map is still
// a whole record, with every field absent.
QCborValue object(const QString& className, const QCborMap& keys) {
    return QCborValue(QCborTag(27), QCborArray{className, keys});
}

} // namespace

TEST(KeyedArchive, RoundTripKeepsEveryKindOfValue) {
    ASSERT_TRUE(registered);
    Note note;
    note.title = QStringLiteral("Hello \u00e9\u2603");
    // The value is -(2^53 + 1). A detour through double would give -9007199254740992, so equality
    // shows that integers stay integers all the way.
    note.count = -9'007'199'254'740'993LL; // not representable as a double
    note.ratio = 0.1;
    note.latitude = 45.5;
    note.flag = true;
    // The odd 123 milliseconds show that the date is not cut to whole seconds.
    note.date = QDateTime::fromMSecsSinceEpoch(1'700'000'000'123, Qt::UTC);
    note.link = QUrl(QStringLiteral("https://example.com/a b?q=1"));
    note.metadata = QJsonObject{{QStringLiteral("k"), 1}, {QStringLiteral("nested"), QJsonObject{{QStringLiteral("n"), QJsonValue::Null}}}};
    // A date inside a variant map has to come back as something toDateTime() can read, not merely
    // as a number.
    note.info = QVariantMap{{QStringLiteral("when"), note.date}, {QStringLiteral("n"), 3}};
    note.list = QJsonArray{1, QStringLiteral("two"), true};
    // The empty second tag must survive as an element of its own, not be dropped from the list.
    note.tags = QStringList{QStringLiteral("a"), QStringLiteral("")};
    note.child = std::make_shared<Note>();
    note.child->title = QStringLiteral("child");
    auto reply = std::make_shared<Note>();
    reply->count = 7;
    // One reply appears twice around a null. Three entries go in and two come out, so index 1
    // after reading is the second use of the same reply.
    note.replies = {reply, nullptr, reply};

    const QByteArray data = KeyedArchive::archivedData(note);
    ASSERT_FALSE(data.isNull());
    auto back = KeyedArchive::unarchivedObjectOfClass<Note>(data, {QStringLiteral("TestNote")});
    ASSERT_TRUE(back);
    EXPECT_EQ(back->title, note.title);
    EXPECT_FALSE(back->emptyText.isNull());
    EXPECT_TRUE(back->emptyText.isEmpty());
    EXPECT_TRUE(back->absentText.isNull());
    EXPECT_EQ(back->count, note.count);
    EXPECT_EQ(back->optionalCount, std::nullopt);
    // Exact comparison is intended: the double is stored with all its bits, so even 0.1, which has
    // no exact binary form, returns unchanged.
    EXPECT_EQ(back->ratio, 0.1);
    EXPECT_EQ(back->latitude, 45.5);
    EXPECT_TRUE(back->flag);
    EXPECT_EQ(back->date, note.date);
    // QDateTime equality compares instants and would accept the same moment in local time, so the
    // time spec needs a check of its own.
    EXPECT_EQ(back->date.timeSpec(), Qt::UTC);
    EXPECT_EQ(back->link, note.link);
    EXPECT_EQ(back->metadata, note.metadata);
    EXPECT_EQ(back->info.value(QStringLiteral("when")).toDateTime(), note.date);
    EXPECT_EQ(back->info.value(QStringLiteral("n")).toLongLong(), 3);
    EXPECT_EQ(back->list, note.list);
    EXPECT_EQ(back->tags, note.tags);
    ASSERT_TRUE(back->child);
    EXPECT_EQ(back->child->title, QStringLiteral("child"));
    // The inner note never had a child, so a null pointer must read back as null and not as an
    // empty record.
    EXPECT_FALSE(back->child->child);
    ASSERT_EQ(back->replies.size(), 2u); // the null placeholder is skipped
    EXPECT_EQ(back->replies[1]->count, 7);
}

// The on-disk format must not drift: these bytes are what earlier versions wrote.
TEST(KeyedArchive, GoldenBytes) {
    // Write-only type with fixed values, one for each of nine encode calls. It needs no factory,
    // since the test compares bytes and never decodes.
    struct Tiny : Archivable {
        QString archiveClassName() const override { return QStringLiteral("T"); }
        void encodeWithArchiver(KeyedArchiver& a) const override {
            a.encodeString(QStringLiteral("s"), QStringLiteral("hi"));
            a.encodeInteger(QStringLiteral("i"), 500);
            a.encodeDouble(QStringLiteral("d"), 1.5);
            a.encodeBool(QStringLiteral("b"), true);
            a.encodeNull(QStringLiteral("n"));
            a.encodeDate(QStringLiteral("t"), QDateTime::fromMSecsSinceEpoch(1'000, Qt::UTC));
            a.encodeUrl(QStringLiteral("u"), QUrl(QStringLiteral("https://a.b/")));
            a.encodeDictionary(QStringLiteral("m"), QJsonObject{{QStringLiteral("k"), QStringLiteral("v")}});
            a.encodeArray(QStringLiteral("a"), QJsonArray{1});
        }
    };
    // After the first line, each line of hex holds one key with its value, in the order of the
    // encode calls above. Reordering those calls changes the bytes, so this also pins that keys
    // are written in call order and not sorted.
    const QByteArray expected = QByteArray::fromHex(
        "d9d9f7" "d81b" "82" "6154" "a9"
        "6173" "626869"
        "6169" "1901f4"
        "6164" "fb3ff8000000000000"
        "6162" "f5"
        "616e" "f6"
        "6174" "c0" "7818" "313937302d30312d30315430303a30303a30312e3030305a"
        "6175" "d820" "6c68747470733a2f2f612e622f"
        "616d" "a1616b6176"
        "6161" "8101");
    // Both sides are compared as hex strings so that a failure prints readable text.
    EXPECT_EQ(KeyedArchive::archivedData(Tiny()).toHex().toStdString(), expected.toHex().toStdString());
}

// Dates are written without Qt's formatting, and must come out as Qt writes them, in every year.
TEST(KeyedArchive, DatesAreWrittenAsQtWritesThemAndReadBack) {
    struct Dated : Archivable {
        QDateTime date;
        QString archiveClassName() const override { return QStringLiteral("D"); }
        void encodeWithArchiver(KeyedArchiver& a) const override { a.encodeDate(QStringLiteral("t"), date); }
    };
    // The class is local to the test, so it is registered here, before the loop decodes its first
    // archive.
    KeyedArchive::registerClass(QStringLiteral("D"), [](KeyedUnarchiver& u) -> ArchivablePtr {
        auto dated = std::make_shared<Dated>();
        dated->date = u.decodeDate(QStringLiteral("t"));
        return dated;
    });
    // The range runs from first, included, to end, excluded: the span of years 1 to 9999, which
    // four digits can write.
    const qint64 first = -62'135'596'800'000LL; // 0001-01-01T00:00:00.000Z
    const qint64 end = 253'402'300'800'000LL;   // 10000-01-01T00:00:00.000Z
    // Fixed instants for the edges: both ends of the range, and one millisecond either side of the
    // epoch. For -1 the text must be 1969-12-31T23:59:59.999Z, which fails if the division of
    // negative milliseconds rounds towards zero.
    QList<qint64> instants{first, first + 1, -1, 0, 1, 951'782'400'000LL /* 2000-02-29 */, 4'107'542'399'999LL,
                           end - 1, -2'208'988'800'001LL, 1'600'000'000'007LL};
    // A fixed seed gives the same instants on every run, so a failure can be repeated.
    QRandomGenerator random(7);
    for (int i = 0; i < 2000; ++i) {
        // generateDouble() returns a value from 0 up to but excluding 1, so the instants stay
        // inside first to end - 1.
        instants.append(first + static_cast<qint64>(random.generateDouble() * static_cast<double>(end - first)));
    }
    for (const qint64 ms : instants) {
        Dated dated;
        dated.date = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
        const QByteArray written = KeyedArchive::archivedData(dated);
        // The envelope up to the key "t" is constant for this class. Qt encodes the date itself,
        // which makes Qt the reference for the bytes that follow.
        const QByteArray expected = QByteArray::fromHex("d9d9f7d81b826144a16174") + QCborValue(dated.date).toCbor();
        // ASSERT ends the test at the first wrong instant, and the streamed milliseconds say which
        // one it was.
        ASSERT_EQ(written.toHex().toStdString(), expected.toHex().toStdString()) << ms;
        const auto back = KeyedArchive::unarchivedObjectOfClass<Dated>(written, {QStringLiteral("D")});
        ASSERT_TRUE(back) << ms;
        ASSERT_EQ(back->date, dated.date) << ms;
        ASSERT_EQ(back->date.timeSpec(), Qt::UTC);
    }
}

TEST(KeyedArchive, DecodingAdmitsOnlyAllowedRegisteredClasses) {
    Note note;
    note.child = std::make_shared<Note>();
    const QByteArray data = KeyedArchive::archivedData(note);
    // A Link can only hold another Link, so a TestNote under "next" has to be built by hand.
    const QCborMap linkKeys{{QStringLiteral("next"), object(QStringLiteral("TestNote"), {})}};

    EXPECT_TRUE(KeyedArchive::unarchivedObject(data, {QStringLiteral("TestNote")}));
    // Root class not allowed.
    EXPECT_FALSE(KeyedArchive::unarchivedObject(data, {QStringLiteral("TestLink")}));
    // Nested record of a class its parent does not admit.
    EXPECT_FALSE(KeyedArchive::unarchivedObject(archiveOf(object(QStringLiteral("TestLink"), linkKeys)),
                                                {QStringLiteral("TestLink"), QStringLiteral("TestNote")}));
    // Allowed but without a factory.
    EXPECT_FALSE(KeyedArchive::unarchivedObject(archiveOf(object(QStringLiteral("Unknown"), {})),
                                                {QStringLiteral("Unknown")}));
    // The typed form refuses a record of another type.
    EXPECT_FALSE(KeyedArchive::unarchivedObjectOfClass<Link>(data, {QStringLiteral("TestNote")}));
}

// Separates two kinds of damage. A value of the wrong kind costs only its own field, but a value
// that carries the record tag and cannot be accepted as a record turns the whole result into nil.
TEST(KeyedArchive, UnreadableFieldReadsAsAbsentButAForeignRecordMakesTheArchiveNil) {
    struct Case {
        const char* key;
        QCborValue value;
        // True if the archive as a whole is still expected to decode, even though the field itself
        // is unreadable.
        bool decodes;
    };
    // Text is never parsed as a number, so "5" gives count 0. A double is taken as an integer only
    // if it is whole and fits: 2.0 gives 2, but 2.5 and 1e300 give 0. ISO text without tag 0 is no
    // date, and a lone record in place of an array gives no replies.
    const std::vector<Case> cases = {
        {"title", QCborValue(5), true},
        {"title", QCborValue(nullptr), true},
        {"count", QCborValue(QStringLiteral("5")), true},
        {"count", QCborValue(2.0), true},
        {"count", QCborValue(2.5), true},
        {"count", QCborValue(1e300), true},
        {"ratio", QCborValue(3), true},
        {"flag", QCborValue(QStringLiteral("yes")), true},
        {"date", QCborValue(QStringLiteral("2020-01-01")), true},
        {"date", QCborValue(QCborTag(0), QStringLiteral("not a date")), true},
        // What earlier versions wrote for a date past the year 9999.
        {"date", QCborValue(QCborTag(0), QStringLiteral("")), true},
        {"link", QCborValue(QStringLiteral("https://a")), true},
        {"metadata", QCborValue(QCborArray{}), true},
        {"tags", QCborValue(QCborArray{1}), true},
        {"child", QCborValue(QCborMap{}), true},
        {"replies", QCborValue(QCborArray{QCborValue(1)}), true},
        {"replies", object(QStringLiteral("TestNote"), {}), true},
        // A record must be whole, of an admitted class, and read by its factory.
        {"child", QCborValue(QCborTag(27), QCborArray{QStringLiteral("TestNote")}), false},
        {"child", object(QStringLiteral("TestLink"), {}), false},
        {"replies", QCborValue(QCborArray{object(QStringLiteral("Unknown"), {})}), false},
    };
    for (const Case& c : cases) {
        const QString key = QString::fromLatin1(c.key);
        // These two good values act as witnesses: they show that an unreadable neighbour does not
        // disturb the other fields.
        QCborMap keys{{QStringLiteral("count"), 7}, {QStringLiteral("tags"), QCborArray{QStringLiteral("kept")}}};
        // Inserting under an existing key replaces its value, so a "count" or "tags" case has only
        // the bad value and no duplicate key.
        keys.insert(key, c.value);
        const auto back = KeyedArchive::unarchivedObjectOfClass<Note>(archiveOf(object(QStringLiteral("TestNote"), keys)),
                                                                      {QStringLiteral("TestNote")});
        const std::string what = key.toStdString() + " " + c.value.toDiagnosticNotation().toStdString();
        ASSERT_EQ(static_cast<bool>(back), c.decodes) << what;
        if (!back) {
            continue;
        }
        // The unreadable field is absent; the others are read as usual.
        if (key == QStringLiteral("count")) {
            // Of the four count cases only the double 2.0 is accepted as an integer; the text, 2.5
            // and 1e300 all leave 0.
            EXPECT_EQ(back->count, c.value.isDouble() && c.value.toDouble() == 2.0 ? 2 : 0) << what;
        } else {
            EXPECT_EQ(back->count, 7) << what;
        }
        if (key == QStringLiteral("tags")) {
            EXPECT_TRUE(back->tags.isEmpty()) << what;
        } else {
            EXPECT_EQ(back->tags, QStringList{QStringLiteral("kept")}) << what;
        }
        // From here on the checks hold for every case that decodes, since none of them supplies a
        // readable date, title, child or reply.
        EXPECT_FALSE(back->date.isValid()) << what;
        EXPECT_TRUE(back->title.isNull()) << what;
        EXPECT_FALSE(back->child) << what;
        EXPECT_TRUE(back->replies.empty()) << what;
    }
}

TEST(KeyedArchive, DateWithoutAnIsoTextIsArchivedAsAbsent) {
    struct Case {
        QDateTime date;
        // Whether the date is expected back; if not, it must read as invalid while the rest of the
        // archive stays intact.
        bool kept;
    };
    // Dates from year 1 to year 9999 are kept, both ends included, and the year is judged in UTC.
    // In the last case 23:00 at one hour behind UTC is midnight of 10000-01-01 in UTC, so it is
    // dropped although its local year is 9999.
    const std::vector<Case> cases = {
        {QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC), true},
        {QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59, 999), Qt::UTC), true},
        {QDateTime(QDate(10000, 1, 1), QTime(0, 0), Qt::UTC), false},
        {QDateTime(QDate(-1, 12, 31), QTime(0, 0), Qt::UTC), false},
        {QDateTime::fromMSecsSinceEpoch(4'700'000'000'000'000LL, Qt::UTC), false},
        {QDateTime::fromMSecsSinceEpoch(-4'700'000'000'000'000LL, Qt::UTC), false},
        // In UTC this is already the year 10000.
        {QDateTime(QDate(9999, 12, 31), QTime(23, 0), QTimeZone(-3600)), false},
    };
    for (const Case& c : cases) {
        Note note;
        note.title = QStringLiteral("kept");
        note.date = c.date;
        // The same date also goes into a nested note, so dropping it is tested below the root as
        // well.
        note.child = std::make_shared<Note>();
        note.child->date = c.date;
        const QByteArray data = KeyedArchive::archivedData(note);
        // A date that cannot be written does not fail the archive, unlike a value with no archive
        // form at all, such as the image in a later test.
        ASSERT_FALSE(data.isNull());
        const auto back = KeyedArchive::unarchivedObjectOfClass<Note>(data, {QStringLiteral("TestNote")});
        ASSERT_TRUE(back) << c.date.toMSecsSinceEpoch();
        EXPECT_EQ(back->title, QStringLiteral("kept"));
        ASSERT_TRUE(back->child);
        if (c.kept) {
            EXPECT_EQ(back->date, c.date);
            EXPECT_EQ(back->child->date, c.date);
        } else {
            EXPECT_FALSE(back->date.isValid()) << c.date.toMSecsSinceEpoch();
            EXPECT_FALSE(back->child->date.isValid());
        }
    }
}

TEST(KeyedArchive, JsonNestedTooDeeplyForAReaderIsArchivedAsAbsent) {
    // The JSON parser admits this depth; inside nested records no CBOR reader would take it back.
    auto nested = [](int depth) {
        // Wraps an array in the given number of objects: depth 2 gives {"a":{"a":[1]}}, which is
        // three levels with the array.
        QByteArray json;
        for (int i = 0; i < depth; ++i) {
            json += "{\"a\":";
        }
        json += "[1]";
        for (int i = 0; i < depth; ++i) {
            json += "}";
        }
        // If the parser refused the depth, the document would be null and this object empty. The
        // caller asserts against that, so a dropped value can only be the archive's doing.
        return QJsonDocument::fromJson(json).object();
    };
    // Depth 500 must come back whole; depth 1020 still parses as JSON but must be dropped when
    // archived.
    for (const auto& [depth, kept] : std::vector<std::pair<int, bool>>{{500, true}, {1020, false}}) {
        const QJsonObject deep = nested(depth);
        ASSERT_FALSE(deep.isEmpty()) << depth;
        Note note;
        note.child = std::make_shared<Note>();
        note.child->title = QStringLiteral("kept");
        note.child->metadata = deep;
        // The array adds one more level around the same object, and covers encodeArray beside
        // encodeDictionary.
        note.child->list = QJsonArray{deep};
        const auto back =
            KeyedArchive::unarchivedObjectOfClass<Note>(KeyedArchive::archivedData(note), {QStringLiteral("TestNote")});
        ASSERT_TRUE(back && back->child) << depth;
        // Only the two deep values may vanish. The title beside them shows that the record holding
        // them was still written.
        EXPECT_EQ(back->child->title, QStringLiteral("kept"));
        EXPECT_EQ(back->child->metadata == deep, kept) << depth;
        EXPECT_EQ(back->child->list.isEmpty(), !kept) << depth;
    }
}

// Keys are read in any order; a key written twice reads as its first value, as a map lookup does.
TEST(KeyedArchive, KeysReadInAnyOrderAndARepeatedKeyGivesItsFirstValue) {
    struct Pair : Archivable {
        qint64 a = 0;
        qint64 b = 0;
        // Starts as true so that the final false must come from the factory's containsValue() call
        // and not from the default.
        bool hasC = true;
        QString archiveClassName() const override { return QStringLiteral("TestPair"); }
        void encodeWithArchiver(KeyedArchiver&) const override {}
    };
    KeyedArchive::registerClass(QStringLiteral("TestPair"), [](KeyedUnarchiver& u) -> ArchivablePtr {
        auto pair = std::make_shared<Pair>();
        // Reads "b" before "a", against their order in the bytes, with a lookup of a missing key
        // in between. A reader that only moved forward would lose "a" here.
        pair->b = u.decodeInteger(QStringLiteral("b"));
        pair->hasC = u.containsValue(QStringLiteral("c"));
        pair->a = u.decodeInteger(QStringLiteral("a"));
        return pair;
    });
    // QCborMap holds a key just once, so the repeated "a" cannot be built here and is spliced into
    // the bytes afterwards.
    QCborMap keys;
    keys.insert(QStringLiteral("a"), 1);
    keys.insert(QStringLiteral("b"), 2);
    // The first byte 0xa2 in these bytes is the map's head, 0xa0 plus two pairs: the tags, the
    // array head and the ASCII class name before it do not contain that value.
    QByteArray data = archiveOf(object(QStringLiteral("TestPair"), keys));
    // A second "a" after the others: the map's last byte counts its pairs.
    data[data.indexOf(char(0xa2))] = char(0xa3);
    // The map is the last item of the archive and has no end marker, so bytes appended here become
    // its third pair, as the patched head now claims.
    data += QCborValue(QStringLiteral("a")).toCbor() + QCborValue(3).toCbor();
    const auto pair = KeyedArchive::unarchivedObjectOfClass<Pair>(data, {QStringLiteral("TestPair")});
    ASSERT_TRUE(pair);
    EXPECT_EQ(pair->a, 1);
    EXPECT_EQ(pair->b, 2);
    EXPECT_FALSE(pair->hasC);
}

TEST(KeyedArchive, MalformedBytesDecodeAsNil) {
    Note note;
    note.title = QStringLiteral("some text to damage");
    note.child = std::make_shared<Note>();
    const QByteArray good = KeyedArchive::archivedData(note);
    const QStringList allowed{QStringLiteral("TestNote")};
    // Confirms that the undamaged archive decodes, so the failures below come from the damage and
    // not from the setup.
    ASSERT_TRUE(KeyedArchive::unarchivedObject(good, allowed));

    EXPECT_FALSE(KeyedArchive::unarchivedObject(QByteArray(), allowed));
    // One extra byte after a complete archive is enough to refuse it: the root must end exactly
    // where the data ends.
    EXPECT_FALSE(KeyedArchive::unarchivedObject(good + QByteArray(1, '\0'), allowed));
    EXPECT_FALSE(KeyedArchive::unarchivedObject(good.mid(3), allowed)); // without the self-describe tag
    // Tries every proper prefix, from no bytes up to all but the last one, so the data is cut
    // inside every head, text and map in turn.
    for (qsizetype size = 0; size < good.size(); ++size) {
        EXPECT_FALSE(KeyedArchive::unarchivedObject(good.left(size), allowed)) << size;
    }
    // Claims of huge lengths and deep nesting must not allocate or recurse without bound.
    EXPECT_FALSE(KeyedArchive::unarchivedObject(QByteArray::fromHex("d9d9f7d81b9bffffffffffffffff"), allowed));
    // Each 0x81 opens an array of one element, so this asks for 100000 nested levels and would
    // exhaust the stack of a reader that recurses without a limit.
    EXPECT_FALSE(KeyedArchive::unarchivedObject(QByteArray::fromHex("d9d9f7") + QByteArray(100000, '\x81'), allowed));

    QRandomGenerator random(42);
    for (int i = 0; i < 2000; ++i) {
        // The upper bound is exclusive, so lengths run from 1 to 255. The buffer starts
        // uninitialised and the loop below fills every byte.
        QByteArray bytes(random.bounded(1, 256), Qt::Uninitialized);
        for (char& b : bytes) {
            b = static_cast<char>(random.bounded(256));
        }
        EXPECT_FALSE(KeyedArchive::unarchivedObject(bytes, allowed));
        // Damaged copies of a good archive may still decode, but must never crash.
        QByteArray damaged = good;
        // The new byte may equal the old one or hit harmless text, so the result is deliberately
        // not checked.
        damaged[random.bounded(static_cast<int>(good.size()))] = static_cast<char>(random.bounded(256));
        KeyedArchive::unarchivedObject(damaged, allowed);
    }
}

TEST(KeyedArchive, NestingIsBoundedBothWays) {
    // A cycle cannot be archived.
    Link cyclic;
    // The record is now its own nested record, so encoding would never end without a bound in the
    // archiver.
    cyclic.loop = &cyclic;
    ORVError error;
    EXPECT_TRUE(KeyedArchive::archivedData(cyclic, &error).isNull());
    EXPECT_EQ(error.domain, KeyedArchive::ErrorDomain);

    // Returns the outermost of depth linked records. The loop starts at 1 because head already
    // counts as one: chain(3) wraps twice and yields three.
    auto chain = [](int depth) {
        auto head = std::make_shared<Link>();
        for (int i = 1; i < depth; ++i) {
            auto outer = std::make_shared<Link>();
            outer->next = head;
            head = outer;
        }
        return head;
    };
    // MaximumDepth counts records, and the limit itself is allowed: this chain must pass both
    // writing and reading, while one more record fails to archive.
    const QByteArray fits = KeyedArchive::archivedData(*chain(KeyedArchive::MaximumDepth));
    EXPECT_TRUE(KeyedArchive::unarchivedObject(fits, {QStringLiteral("TestLink")}));
    EXPECT_TRUE(KeyedArchive::archivedData(*chain(KeyedArchive::MaximumDepth + 1)).isNull());

    // Written by hand, one level deeper than an archive may be.
    QCborValue deep = object(QStringLiteral("TestLink"), {});
    // Starting from one record, MaximumDepth wraps give MaximumDepth + 1 in all, the smallest
    // depth that must be refused.
    for (int i = 0; i < KeyedArchive::MaximumDepth; ++i) {
        deep = object(QStringLiteral("TestLink"), QCborMap{{QStringLiteral("next"), deep}});
    }
    // The archiver would not produce these bytes, so the reader has to enforce the limit on its
    // own.
    EXPECT_FALSE(KeyedArchive::unarchivedObject(archiveOf(deep), {QStringLiteral("TestLink")}));
}

TEST(KeyedArchive, ValueWithoutArchiveFormFailsTheArchive) {
    struct WithImage : Archivable {
        QString archiveClassName() const override { return QStringLiteral("TestImage"); }
        void encodeWithArchiver(KeyedArchiver& a) const override {
            // The image sits in a list inside the map, so the failure has to travel up from a
            // nested value to the whole archive.
            a.encodeDictionary(QStringLiteral("info"), QVariantMap{{QStringLiteral("list"), QVariantList{QImage(1, 1, QImage::Format_RGB32)}}});
        }
    };
    ORVError error;
    EXPECT_TRUE(KeyedArchive::archivedData(WithImage(), &error).isNull());
    EXPECT_FALSE(error.localizedDescription().isEmpty());
}

TEST(KeyedArchive, RecordsWithManyKeysAndRepeatedKeys) {
    // Map heads grow past one byte at 24 keys; integer heads at every width.
    struct Wide : Archivable {
        // Number of keys to write, k0 up to k(keys - 1). When decoding, the factory uses it as its
        // counter.
        int keys = 0;
        bool repeat = false;
        QString archiveClassName() const override { return QStringLiteral("TestWide"); }
        void encodeWithArchiver(KeyedArchiver& a) const override {
            // Values on both sides of each change in CBOR head width. Negative n is stored as -1 -
            // n, so its limits are shifted by one: -24 is stored as 23 and fits the short head,
            // while -25 is stored as 24 and needs another byte. Sixteen values repeat over the
            // keys, so k16 is 0 again.
            static const qint64 values[] = {0, 23, 24, 255, 256, 65535, 65536, 4294967295LL, 4294967296LL,
                                            -1, -24, -25, -256, -257, std::numeric_limits<qint64>::min(),
                                            std::numeric_limits<qint64>::max()};
            for (int i = 0; i < keys; ++i) {
                a.encodeInteger(QStringLiteral("k%1").arg(i), values[i % std::size(values)]);
            }
            if (repeat) {
                // The second k0 is text where the first was an integer, so it is the key alone
                // that clashes.
                a.encodeString(QStringLiteral("k0"), QStringLiteral("again"));
            }
        }
    };
    KeyedArchive::registerClass(QStringLiteral("TestWide"), [](KeyedUnarchiver& u) -> ArchivablePtr {
        auto w = std::make_shared<Wide>();
        // Probes k0, k1 and so on until one is missing. A key lost in the middle would stop the
        // count early and show up as a smaller number.
        while (u.containsValue(QStringLiteral("k%1").arg(w->keys))) {
            ++w->keys;
        }
        return w;
    });
    // A count of 23 still fits in the map's first byte, 24 needs one more byte and 300 needs two.
    for (int keys : {23, 24, 300}) {
        Wide wide;
        wide.keys = keys;
        const QByteArray data = KeyedArchive::archivedData(wide);
        // Qt's own reading of the bytes agrees with ours.
        const QCborMap map = QCborValue::fromCbor(data).taggedValue().taggedValue().toArray().at(1).toMap();
        ASSERT_EQ(map.size(), keys);
        // The key number is the index into the value table: k14 and k15 are the two qint64 limits,
        // k7 the largest 32-bit unsigned value and k12 is -256. The smallest run has 23 keys, so
        // all four are present each time.
        EXPECT_EQ(map.value(QStringLiteral("k14")).toInteger(), std::numeric_limits<qint64>::min());
        EXPECT_EQ(map.value(QStringLiteral("k15")).toInteger(), std::numeric_limits<qint64>::max());
        EXPECT_EQ(map.value(QStringLiteral("k7")).toInteger(), 4294967295LL);
        EXPECT_EQ(map.value(QStringLiteral("k12")).toInteger(), -256);
        auto back = KeyedArchive::unarchivedObjectOfClass<Wide>(data, {QStringLiteral("TestWide")});
        ASSERT_TRUE(back);
        EXPECT_EQ(back->keys, keys);
    }
    Wide repeated;
    repeated.keys = 2;
    // Writes k0, k1 and then k0 again. Archiving refuses the repeat, although reading accepts a
    // repeated key and takes its first value.
    repeated.repeat = true;
    ORVError error;
    EXPECT_TRUE(KeyedArchive::archivedData(repeated, &error).isNull());
    // The message must name the offending key, so that the faulty encode call can be found.
    EXPECT_TRUE(error.localizedDescription().contains(QStringLiteral("k0")));
}

namespace {

// Every field of a note as text, so that two readings of an archive can be compared whole.
std::string describe(const Note& note) {
    // Prints null as <null> and empty as a pair of quotes, since QString's == treats the two as
    // equal and would hide a difference between the readings.
    const auto text = [](const QString& s) { return s.isNull() ? QStringLiteral("<null>") : u'"' + s + u'"'; };
    // Seventeen significant digits tell any two different doubles apart. As text a NaN also
    // matches another NaN, which == would not allow. The date carries its time spec next to the
    // instant for the same reason as in the round trip.
    QStringList parts{text(note.title), text(note.emptyText), text(note.absentText), QString::number(note.count),
                      note.optionalCount ? QString::number(*note.optionalCount) : QStringLiteral("-"),
                      QString::number(note.ratio, 'g', 17),
                      note.latitude ? QString::number(*note.latitude, 'g', 17) : QStringLiteral("-"),
                      note.flag ? QStringLiteral("true") : QStringLiteral("false"),
                      note.date.isValid() ? QString::number(note.date.toMSecsSinceEpoch()) + u' ' +
                                                QString::number(int(note.date.timeSpec()))
                                          : QStringLiteral("no date"),
                      note.link.toString(QUrl::FullyEncoded),
                      QString::fromUtf8(QJsonDocument(note.metadata).toJson(QJsonDocument::Compact)),
                      QCborMap::fromVariantMap(note.info).toCborValue().toDiagnosticNotation(),
                      QString::fromUtf8(QJsonDocument(note.list).toJson(QJsonDocument::Compact))};
    for (const QString& tag : note.tags) {
        parts << QStringLiteral("tag ") + text(tag);
    }
    // Recurses into the child and the replies, so the note must not contain itself. Replies are
    // dereferenced without a check, which holds for decoded notes because the reader skips nulls.
    parts << (note.child ? QString::fromStdString("child {" + describe(*note.child) + "}") : QStringLiteral("no child"));
    for (const auto& reply : note.replies) {
        parts << QString::fromStdString("reply {" + describe(*reply) + "}");
    }
    return parts.join(u", ").toStdString();
}

// The same archive with its root record's array of indefinite length: Qt reads it alike, and it
// is read through Qt's tree, not straight from the bytes.
QByteArray throughQtsTree(QByteArray archive) {
    // Pins the layout that the next line patches: byte 5 must be the head of the root's
    // two-element array, 0x82.
    EXPECT_EQ(archive.mid(0, 6).toHex(), QByteArray("d9d9f7d81b82"));
    // 0x9f opens an array of indefinite length, which has to be closed by the break byte 0xff. The
    // root array is the last item in the archive, so its break belongs at the very end. The
    // parameter is a copy, so the caller's bytes stay as they were.
    archive[5] = char(0x9f);
    return archive + char(0xff);
}

} // namespace

// Most archives are read straight from their bytes, the others through Qt's tree of them: for
// every kind of value both readings give the same record.
TEST(KeyedArchive, ReadingStraightFromTheBytesAgreesWithQtsTree) {
    ASSERT_TRUE(registered);
    // A small complete record, reused below as a child, as a reply, and in places where a record
    // does not belong.
    const QCborValue note = object(QStringLiteral("TestNote"), {{QStringLiteral("title"), QStringLiteral("inner")}});
    const auto withBytes = [](const char* hex) { return QCborValue::fromCbor(QByteArray::fromHex(hex)); };
    struct Case {
        const char* key;
        QCborValue value;
    };
    // Readable and unreadable values are mixed on purpose. No expected result is listed, since the
    // only demand is that both readings agree, including on which archives are refused.
    const std::vector<Case> cases = {
        {"title", QCborValue(QStringLiteral("plain"))},
        {"title", QCborValue(QStringLiteral(""))},
        {"title", QCborValue(QStringLiteral("Gr\u00fc\u00dfe \u2603 \U0001F600"))},
        {"title", QCborValue(QStringLiteral("byte order mark \ufeff, noncharacter \ufdd0"))},
        {"title", QCborValue(QCborValue::Undefined)},
        {"title", QCborValue(QByteArray("bytes"))},
        {"count", QCborValue(std::numeric_limits<qint64>::min())},
        {"count", withBytes("1bffffffffffffffff")}, // 2^64 - 1
        {"count", withBytes("3bffffffffffffffff")}, // -2^64
        {"count", withBytes("f93e00")},             // 1.5 as a half
        {"count", withBytes("fa40000000")},         // 2.0 as a single
        {"count", QCborValue(1e19)},
        {"ratio", QCborValue(std::numeric_limits<double>::quiet_NaN())},
        {"ratio", QCborValue(-0.0)},
        {"latitude", withBytes("f97c00")}, // infinity as a half
        {"flag", QCborValue(2)},
        {"flag", QCborValue(false)},
        {"date", QCborValue(QCborTag(0), QStringLiteral("2020-09-13T12:26:40.000Z"))},
        {"date", QCborValue(QCborTag(0), QStringLiteral("2020-09-13T12:26:40Z"))},
        {"date", QCborValue(QCborTag(0), QStringLiteral("2020-09-13T14:26:40.123+02:00"))},
        {"date", QCborValue(QCborTag(0), QStringLiteral("2021-02-29T00:00:00.000Z"))},
        {"date", QCborValue(QCborTag(0), QStringLiteral("0000-01-01T00:00:00.000Z"))},
        {"date", QCborValue(QCborTag(1), 1600000000)},
        {"date", QCborValue(QCborTag(0), 5)},
        {"link", QCborValue(QUrl(QStringLiteral("https://example.com/a b")))},
        {"link", QCborValue(QCborTag(32), QStringLiteral("not a url at all ::"))},
        {"metadata", QCborMap{{QStringLiteral("k"), QCborArray{1, QStringLiteral("v"), QCborMap{}}}, {1, 2}}},
        {"info", QCborMap{{QStringLiteral("when"), QCborValue(QDateTime::fromMSecsSinceEpoch(5, Qt::UTC))}}},
        {"list", QCborArray{1, QStringLiteral("two"), 2.5, nullptr, QCborArray{true}, QCborMap{}}},
        {"list", QCborArray{note}},
        {"tags", QCborArray{QStringLiteral("a"), QStringLiteral(""), QStringLiteral("\u00e9")}},
        {"tags", QCborArray{QStringLiteral("a"), nullptr}},
        {"child", note},
        {"child", QCborValue(QCborTag(27), QCborArray{QStringLiteral("TestNote"), QCborMap{}, 1})},
        {"child", QCborValue(QCborTag(27), QCborArray{1, QCborMap{}})},
        {"replies", QCborArray{note, nullptr, QStringLiteral("x"), note}},
        {"replies", QCborArray{note, QCborValue(QCborTag(27), QCborArray{QStringLiteral("TestNote")})}},
        {"replies", note},
    };
    for (const Case& c : cases) {
        // Besides the two witnesses, the map has an integer key, which both readings must step
        // over without failing or losing their place.
        QCborMap keys{{QStringLiteral("count"), 7}, {QStringLiteral("tags"), QCborArray{QStringLiteral("kept")}},
                      {QCborValue(5), QStringLiteral("a key that is no text")}};
        keys.insert(QString::fromLatin1(c.key), c.value);
        const QByteArray direct = archiveOf(object(QStringLiteral("TestNote"), keys));
        const std::string what = std::string(c.key) + " " + c.value.toDiagnosticNotation().toStdString();
        const QStringList allowed{QStringLiteral("TestNote")};
        const auto straight = KeyedArchive::unarchivedObjectOfClass<Note>(direct, allowed);
        // Same content as the direct archive, differing only in how the root array's length is
        // written, so any difference in the result comes from the reading path.
        const auto viaTree = KeyedArchive::unarchivedObjectOfClass<Note>(throughQtsTree(direct), allowed);
        // Both being nil counts as agreement, as for a child whose record lacks its key map. The
        // fields are compared only when a note exists.
        ASSERT_EQ(static_cast<bool>(straight), static_cast<bool>(viaTree)) << what;
        if (straight) {
            EXPECT_EQ(describe(*straight), describe(*viaTree)) << what;
        }
    }
}
