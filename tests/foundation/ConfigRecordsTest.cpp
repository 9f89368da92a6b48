/*
 * Checks how service replies turn into configuration, realtime and retry records, and how endpoint
 * URLs are derived from them. The tests feed JSON literals through json() into deserialize() and
 * then read the getters, often sending a second, sparser reply to show which values are reset and
 * which survive. The retry policy also passes through the user defaults: a reply saves it there
 * and a newly built policy loads it, so the tests that touch it first set up a temporary home. The
 * remaining tests are tables of inputs and expected results for URL validity, jittered waits and
 * service addresses.
 */
#include "foundation/ORVConfig.h"
#include "foundation/ORVEndpoints.h"
#include "foundation/ORVRealtimeSettings.h"
#include "foundation/ORVSettings.h"
#include "foundation/ORVRetryConfiguration.h"
#include "foundation/ORVUserSettings.h"

#include "platform/store/UserDefaults.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QJsonDocument>

#include <limits>

namespace {

// Malformed text is not reported: fromJson() then gives a null document, whose object() is empty.
// A typo in a literal therefore acts like an empty reply and shows up only in the checks that
// follow.
QJsonObject json(const char* text) {
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

TEST(ConfigRecords, ParsesTheConfigurationReply) {
    orv::test::TemporaryHome home;
    ORVConfig config(QStringLiteral("int1"));
    EXPECT_EQ(config.remotePath(), QStringLiteral("/sdk/v2/integrations/int1/config"));
    EXPECT_TRUE(config.serialize().isEmpty());
    // Sets a different address first, so the later check on apiBaseUrl() proves that the reply
    // replaced it.
    config.setApiBaseUrl(QStringLiteral("http://127.0.0.1:1"));

    config.deserialize(json(R"({"config": {
        "app": {"_id": "app1", "status": "active", "name": "Shop", "iconUrl": "https://i/x.png",
                "settings": {"multiConvoEnabled": true}},
        "baseUrl": {"ios": "https://api.example.net"},
        "integration": {"canUserCreateMoreConversations": true},
        "integrations": [{"type": "stripeConnect", "publicKey": "pk_1"}, {"type": "apn"},
                         {"type": "fcm"}, {"type": "stripeConnect", "publicKey": "pk_2"}],
        "restRetryPolicy": {"intervals": {"regular": 30, "aggressive": 7}, "maxRetries": 3,
                            "backoffMultiplier": 1.5}}})"));

    // The values come from different depths of the reply: name and status from "app", the
    // multi-conversation switch from its nested "settings", and the API address from the "ios"
    // entry of "baseUrl".
    EXPECT_EQ(config.appId(), QStringLiteral("app1"));
    EXPECT_EQ(config.appName(), QStringLiteral("Shop"));
    EXPECT_EQ(config.appIconUrlString(), QStringLiteral("https://i/x.png"));
    EXPECT_EQ(config.apiBaseUrl(), QStringLiteral("https://api.example.net"));
    EXPECT_TRUE(config.isAppActive());
    EXPECT_TRUE(config.hasValidUrl());
    EXPECT_TRUE(config.multiConvoEnabled());
    EXPECT_TRUE(config.canUserCreateMoreConversations());
    EXPECT_TRUE(config.pushEnabled());
    EXPECT_TRUE(config.stripeEnabled());
    EXPECT_EQ(config.stripePublicKey(), QStringLiteral("pk_2")); // a later entry replaces the key
    // This pointer is kept across the second reply, and the last check of the test reads the
    // policy through it.
    const auto policy = config.retryConfiguration();
    EXPECT_EQ(policy->baseRetryIntervalRegular(), 30);
    EXPECT_EQ(policy->baseRetryIntervalAggressive(), 7);
    EXPECT_EQ(policy->maxRetries(), 3);
    EXPECT_EQ(policy->retryBackoffMultiplier(), 1); // fractions truncate

    // A sparse reply clears strings and switches, but never the integration flags or the policy.
    config.deserialize(json(R"({"config": {"app": {"status": "Active"}}})"));
    EXPECT_TRUE(config.appId().isNull());
    EXPECT_TRUE(config.apiBaseUrl().isNull());
    EXPECT_FALSE(config.hasValidUrl());
    EXPECT_FALSE(config.isAppActive()); // exact, case-sensitive
    EXPECT_FALSE(config.multiConvoEnabled());
    EXPECT_TRUE(config.pushEnabled());
    EXPECT_TRUE(config.stripeEnabled());
    EXPECT_EQ(policy->maxRetries(), 3);
}

// A URL counts as valid when it parses and its host is not localhost in upper or lower case. A
// host is not required, so a bare "localhost" passes: it is taken as a relative path, not as a
// host name.
TEST(ConfigRecords, ValidUrlTable) {
    struct Case {
        const char* url;
        bool valid;
    };
    const Case cases[] = {
        {"https://api.example.net", true},
        {"http://127.0.0.1:8080", true},
        {"http://localhost:8080", false},
        {"wss://LOCALHOST", false},
        {"localhost", true}, // parses as a relative URL without a host
        {"/relative/path", true},
        {"http://exa mple.com", false},
        {"http://[::1", false},
    };
    for (const Case& c : cases) {
        ORVConfig config;
        config.setApiBaseUrl(QString::fromUtf8(c.url));
        EXPECT_EQ(config.hasValidUrl(), c.valid) << c.url;
    }
    ORVConfig none;
    EXPECT_FALSE(none.hasValidUrl());
}

// The wait grows as base * multiplier^retry, and the random part covers its last third. For {60,
// 2, 1} the product is 120, so the result lies between 80 and 119. The product is capped at 86400,
// which gives 57600 to 86399 for large retry counts.
TEST(ConfigRecords, JitteredWaitRanges) {
    struct Case {
        qint64 base;
        qint32 multiplier;
        qint32 retry;
        qint64 lowest;
        qint64 highest;
    };
    const Case cases[] = {
        {60, 2, 0, 40, 59},   {60, 2, 1, 80, 119}, {60, 2, 4, 640, 959}, {15, 2, 0, 10, 14},
        {15, 2, 1, 20, 29},   {1, 2, 0, 0, 0},     {3, 2, 0, 2, 2},      {0, 2, 3, 0, 0},
        {-60, 2, 0, 0, 0},    {60, -2, 1, 0, 0},   // negative products wait nothing
        {60, 2, 1000, 57600, 86399},                // capped, never overflowing
        {std::numeric_limits<qint32>::max(), 2, 30, 57600, 86399},
    };
    // Needed before the loop because each policy built there loads its starting values from the
    // user defaults.
    orv::test::TemporaryHome home;
    for (const Case& c : cases) {
        ORVRetryConfiguration policy;
        policy.setRetryBackoffMultiplier(c.multiplier);
        // Stays at -1 if the policy never asks for a random number, which keeps that case apart
        // from a request with a bound of 0.
        qint64 askedBound = -1;
        // Drawing 0 yields the low end of the range. For {15, 2, 0} that is 10, with nothing
        // added.
        policy.setRandomSource([&](qint64 bound) {
            askedBound = bound;
            return 0;
        });
        EXPECT_EQ(policy.jitteredWaitIntervalWithBaseInterval(c.base, c.retry), c.lowest)
            << c.base << " " << c.multiplier << " " << c.retry;
        // Drawing the largest number allowed, bound - 1, yields the high end. The bound is
        // exclusive, which is why 15 gives 14 at most and 60 gives 59.
        policy.setRandomSource([](qint64 bound) { return bound - 1; });
        EXPECT_EQ(policy.jitteredWaitIntervalWithBaseInterval(c.base, c.retry), c.highest)
            << c.base << " " << c.multiplier << " " << c.retry;
        EXPECT_NE(askedBound, 0) << "an empty range is never drawn from";
    }
}

TEST(ConfigRecords, UserSettingsAreOverwrittenByEveryReply) {
    ORVUserSettings settings;
    EXPECT_FALSE(settings.realtime()->enabled());
    EXPECT_TRUE(settings.realtime()->baseUrl().isNull());
    EXPECT_EQ(settings.remotePath(), QStringLiteral(""));

    // The numbers arrive in awkward forms on purpose: 12.9 is cut to 12, not rounded to 13, and
    // the string "3" is still read as the number 3.
    settings.deserialize(json(R"({
        "realtime": {"enabled": true, "baseUrl": "wss://rt.example.net/faye", "retryInterval": 12.9,
                     "maxConnectionAttempts": 6, "connectionDelay": "3"},
        "profile": {"enabled": true, "uploadInterval": 120},
        "typing": {"enabled": true}})"));
    const auto realtime = settings.realtime();
    EXPECT_TRUE(realtime->enabled());
    EXPECT_EQ(ORVGetRealtimeEndpointWithRealtimeSettings(realtime), QStringLiteral("wss://rt.example.net/faye"));
    EXPECT_EQ(realtime->retryInterval(), 12);
    EXPECT_EQ(realtime->maxConnectionAttempts(), 6);
    EXPECT_EQ(realtime->connectionDelay(), 3);
    EXPECT_TRUE(settings.profileEnabled());
    EXPECT_EQ(settings.uploadInterval(), 120);
    EXPECT_TRUE(settings.typingEnabled());

    // An empty reply is no "no change": switches go back to false, numbers to 0 and the base URL
    // to null. Code that holds the realtime record sees this at once, since the record is emptied
    // in place and not replaced.
    settings.deserialize(QJsonObject());
    EXPECT_EQ(settings.realtime(), realtime); // the same record, emptied
    EXPECT_FALSE(realtime->enabled());
    EXPECT_TRUE(realtime->baseUrl().isNull());
    // The null base URL becomes an empty endpoint string.
    EXPECT_EQ(ORVGetRealtimeEndpointWithRealtimeSettings(realtime), QStringLiteral(""));
    EXPECT_EQ(realtime->retryInterval(), 0);
    EXPECT_EQ(realtime->maxConnectionAttempts(), 0);
    EXPECT_EQ(realtime->connectionDelay(), 0);
    EXPECT_FALSE(settings.profileEnabled());
    EXPECT_EQ(settings.uploadInterval(), 0);
    EXPECT_FALSE(settings.typingEnabled());
}

TEST(ConfigRecords, RetryPolicyIsKeptInUserDefaults) {
    orv::test::TemporaryHome home;
    auto& defaults = orv::platform::UserDefaults::standard();
    {
        // With nothing stored yet, the built-in defaults apply: 15 and 60 for the intervals, 5
        // retries and a multiplier of 2.
        ORVRetryConfiguration fresh;
        EXPECT_EQ(fresh.baseRetryIntervalAggressive(), 15);
        EXPECT_EQ(fresh.baseRetryIntervalRegular(), 60);
        EXPECT_EQ(fresh.maxRetries(), 5);
        EXPECT_EQ(fresh.retryBackoffMultiplier(), 2);
    }
    {
        ORVConfig config(QStringLiteral("int1"));
        // The reply leaves out "aggressive", so that interval keeps its default of 15, and the
        // default is saved along with the values the reply did bring.
        config.deserialize(json(R"({"config": {"restRetryPolicy": {"intervals": {"regular": 90},
                                    "maxRetries": 0, "backoffMultiplier": -3}}})"));
        EXPECT_EQ(config.retryConfiguration()->maxRetries(), 0); // no retries for this run
    }
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("ORVBaseRetryIntervalRegular")), 90);
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("ORVBaseRetryIntervalAggressive")), 15);
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("ORVMaxRetries")), 0);
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("ORVBackoffMultiplier")), -3);

    // Stands for the next start of the program: it is built from the stored values alone. A stored
    // 0 cannot be told from a missing entry and gives the default, so "no retries" lasts only as
    // long as the policy that received it.
    ORVRetryConfiguration nextLaunch;
    EXPECT_EQ(nextLaunch.baseRetryIntervalRegular(), 90);
    EXPECT_EQ(nextLaunch.maxRetries(), 5);               // a stored 0 is back to the default
    EXPECT_EQ(nextLaunch.retryBackoffMultiplier(), -3);  // negative values stay
    // The kept multiplier of -3 makes the product 60 * -3 = -180, and a negative product means no
    // wait.
    EXPECT_EQ(nextLaunch.jitteredWaitIntervalWithBaseInterval(60, 1), 0);

    // A reply without a policy keeps the values and still saves them.
    defaults.setInteger(7, QStringLiteral("ORVMaxRetries"));
    ORVConfig config;
    // Differs from the stored 7, so finding 4 in the defaults afterwards shows that the reply
    // saved the values held in memory.
    config.retryConfiguration()->setMaxRetries(4);
    config.deserialize(json(R"({"config": {}})"));
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("ORVMaxRetries")), 4);
}

TEST(ConfigRecords, ConfigurationServiceUrl) {
    struct Case {
        const char* configBaseUrl; // nullptr: not set
        const char* region;        // nullptr: not set
        QString expected;
        // Rows that do not name an integration id get this one.
        const char* integrationId = "int1";
    };
    const QString domain = ORVConfigurationServiceDomain;
    const Case cases[] = {
        {nullptr, nullptr, QStringLiteral("https://int1.config.") + domain},
        {nullptr, "", QStringLiteral("https://int1.config.") + domain},
        {nullptr, "eu-1", QStringLiteral("https://int1.config.eu-1.") + domain},
        {nullptr, "eu_1", QStringLiteral("https://Int_1-A.config.eu_1.") + domain, "Int_1-A"},
        {"http://127.0.0.1:8080", "eu-1", QStringLiteral("http://127.0.0.1:8080")},
        {"", nullptr, QStringLiteral("")}, // an empty URL is used as it stands
        // An integration id or region that could name another host gives no URL at all.
        {nullptr, nullptr, QStringLiteral(""), "attacker.example/"},
        {nullptr, nullptr, QStringLiteral(""), "a@b"},
        {nullptr, nullptr, QStringLiteral(""), "int\u00e91"},
        {nullptr, "attacker.example/", QStringLiteral("")},
        {nullptr, "eu 1", QStringLiteral("")},
    };
    for (const Case& c : cases) {
        auto config = std::make_shared<ORVConfig>(QString::fromUtf8(c.integrationId));
        auto settings = ORVSettings::settingsWithIntegrationId(QString::fromUtf8(c.integrationId));
        // Tests the pointer and not the text, so that "" is really set. An empty base URL and one
        // that was never set give different results.
        if (c.configBaseUrl) {
            settings->setConfigBaseUrl(QString::fromUtf8(c.configBaseUrl));
        }
        if (c.region) {
            settings->setRegion(QString::fromUtf8(c.region));
        }
        const QString url = ORVGetConfigApiBaseUrlWithConfig(config, settings);
        EXPECT_EQ(url, c.expected) << c.integrationId << " " << (c.configBaseUrl ? c.configBaseUrl : "-")
                                   << " " << (c.region ? c.region : "-");
        // Qt treats a null and an empty string as equal, so the comparison above would accept
        // either. This line demands the empty, non-null one.
        EXPECT_FALSE(url.isNull());
    }
}

TEST(ConfigRecords, ApiBaseUrlEndpoint) {
    auto config = std::make_shared<ORVConfig>(QStringLiteral("int1"));
    EXPECT_EQ(ORVGetAPIBaseUrlWithConfig(config), QStringLiteral(""));
    EXPECT_FALSE(ORVGetAPIBaseUrlWithConfig(config).isNull());
    config->setApiBaseUrl(QStringLiteral("https://api.example.net"));
    EXPECT_EQ(ORVGetAPIBaseUrlWithConfig(config), QStringLiteral("https://api.example.net"));
    // Both endpoint functions accept a null record and answer with an empty string.
    EXPECT_EQ(ORVGetAPIBaseUrlWithConfig(nullptr), QStringLiteral(""));
    EXPECT_EQ(ORVGetRealtimeEndpointWithRealtimeSettings(nullptr), QStringLiteral(""));
}

} // namespace
