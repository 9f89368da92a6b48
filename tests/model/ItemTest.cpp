/*
 * Sends items, coordinates and display settings through their two stored forms, JSON and the keyed
 * archive, and compares what comes back. JSON goes in through initWithDictionary() or
 * deserialize() and out through serialize(), while orv::test::roundTrip() writes an archive and
 * reads it again. The two forms treat key names and absent values differently, so several tests
 * check the same value in both.
 */
#include "MessageArchiveFixture.h"
#include "model/ORVCoordinates.h"
#include "model/ORVDisplaySettings.h"
#include "model/ORVMessageItem.h"

#include <gtest/gtest.h>

using orv::test::json;

TEST(Item, JsonInAndOut) {
    const auto item = ORVMessageItem::initWithDictionary(json(R"({"title":"T","description":"D","mediaUrl":"https://m/x.png",
        "mediaType":"image/png","metadata":{"a":1},"actions":[{"_id":"1","text":"Buy","type":"postback"}]})"));
    EXPECT_EQ(item->itemDescription(), QStringLiteral("D"));
    ASSERT_EQ(item->actions().size(), 1);
    EXPECT_EQ(item->serialize(), json(R"({"title":"T","description":"D","mediaUrl":"https://m/x.png",
        "mediaType":"image/png","metadata":{"a":1},"actions":[{"_id":"1","text":"Buy","type":"postback"}]})"));

    // A missing, an empty and a null list of actions must read alike: actions() is empty and
    // serialize() leaves the key out, so an empty array does not survive a JSON round trip.
    for (const char* text : {R"({"title":"T"})", R"({"title":"T","actions":[]})", R"({"title":"T","actions":null})"}) {
        const auto bare = ORVMessageItem::initWithDictionary(json(text));
        EXPECT_TRUE(bare->actions().isEmpty()) << text;
        EXPECT_EQ(bare->serialize(), json(R"({"title":"T"})")) << text;
    }
    // Null and wrong types are absent.
    const auto odd = ORVMessageItem::initWithDictionary(json(R"({"title":null,"description":3,"metadata":"x"})"));
    EXPECT_TRUE(odd->title().isNull());
    EXPECT_TRUE(odd->itemDescription().isNull());
    // The number 3 is not turned into text and the string given as metadata is dropped, so no key
    // is left to write.
    EXPECT_EQ(odd->serialize(), QJsonObject());
}

TEST(Item, CopySharesNoActionWithTheSource) {
    const auto item = ORVMessageItem::initWithDictionary(json(R"({"title":"T","actions":[{"_id":"1","text":"Go"}]})"));
    // Set before copying, so that the check below shows the copied action starting without the
    // processing state of its source.
    item->actions().first()->setUiState(ORVMessageActionUIStateProcessing);
    const auto copy = item->copy();
    ASSERT_EQ(copy->actions().size(), 1);
    // Shared pointers compare by address: a different one means the copy has an action object of
    // its own.
    EXPECT_NE(copy->actions().first(), item->actions().first());
    EXPECT_FALSE(copy->actions().first()->isProcessing());
    copy->actions().first()->setText(QStringLiteral("Changed"));
    EXPECT_EQ(item->actions().first()->text(), QStringLiteral("Go"));
}

TEST(Item, ArchiveRoundTripWithActions) {
    const auto item = ORVMessageItem::initWithDictionary(json(R"({"title":"T","description":"D","mediaUrl":"u",
        "mediaType":"t","metadata":{"a":[1,2]},"actions":[{"_id":"1","type":"buy","amount":5},{"_id":"2"}]})"));
    const auto back = orv::test::roundTrip(*item);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->serialize(), item->serialize());
    const auto empty = orv::test::roundTrip(ORVMessageItem());
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->serialize(), QJsonObject());
}

TEST(Coordinates, JsonFillsMissingWithZeroAndArchivesUnderOtherKeys) {
    ORVCoordinates plain;
    EXPECT_FALSE(plain.latitude().has_value());
    EXPECT_FALSE(plain.isComplete());

    ORVCoordinates c;
    // Reading JSON with one of the two keys sets both values: longitude becomes 0.0, so
    // isComplete() is true although half a position was given.
    c.deserialize(json(R"({"lat":52.5})"));
    EXPECT_EQ(c.latitude(), 52.5);
    EXPECT_EQ(c.longitude(), 0.0);
    EXPECT_TRUE(c.isComplete());
    EXPECT_EQ(c.serialize(), json(R"({"lat":52.5,"long":0})"));

    ORVCoordinates half;
    // No JSON was read here; serialize() itself writes 0 for the longitude that was not set.
    half.setLatitude(1.5);
    EXPECT_EQ(half.serialize(), json(R"({"lat":1.5,"long":0})"));

    const auto located = ORVCoordinates::initWithLatitude(45.25, -73.5);
    // 45.25 and -73.5 have exact binary forms, so plain equality works on these doubles.
    const QCborMap keys = orv::test::archivedKeys(*located);
    EXPECT_EQ(keys.value(QStringLiteral("latitude")).toDouble(), 45.25);
    EXPECT_EQ(keys.value(QStringLiteral("longitude")).toDouble(), -73.5);
    EXPECT_FALSE(keys.contains(QStringLiteral("lat")));
    const auto back = orv::test::roundTrip(*located);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->longitude(), -73.5);
    EXPECT_EQ(located->copy()->latitude(), 45.25);
}

TEST(DisplaySettings, JsonDefaultsToHorizontalArchiveDoesNot) {
    EXPECT_EQ(ORVDisplaySettings::initWithDictionary({})->imageAspectRatio(), ORVImageAspectRatioHorizontal);
    EXPECT_EQ(ORVDisplaySettings::initWithDictionary(json(R"({"imageAspectRatio":"square"})"))->serialize(),
              json(R"({"imageAspectRatio":"square"})"));

    // The empty callback writes no fields, which gives an archive of the right class without an
    // aspect ratio. Reading it must leave the value null, since the horizontal default belongs to
    // initWithDictionary().
    const QByteArray data = orv::test::ArchiveFixture::bytes(ORVDisplaySettings::ArchiveClassName, [](auto&) {});
    const auto restored = orv::platform::KeyedArchive::unarchivedObjectOfClass<ORVDisplaySettings>(
        data, {ORVDisplaySettings::ArchiveClassName});
    ASSERT_TRUE(restored);
    EXPECT_TRUE(restored->imageAspectRatio().isNull());
    EXPECT_EQ(restored->serialize(), QJsonObject());

    const auto square = ORVDisplaySettings::initWithDictionary(json(R"({"imageAspectRatio":"square"})"));
    EXPECT_EQ(orv::test::roundTrip(*square)->imageAspectRatio(), ORVImageAspectRatioSquare);
}
