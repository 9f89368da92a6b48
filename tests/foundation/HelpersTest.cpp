/*
 * Checks the small conversion and platform helpers, the hop to the main thread, and how the kind
 * of installation is worked out from a provisioning profile. Most tests run a table of inputs
 * through one function and name the failing row in the message. Where a helper reads the
 * environment, the network state or the bundle directory, the test substitutes its own value first
 * and undoes it afterwards. The profile tests share a fixture that writes files into a temporary
 * bundle directory, and they must reset the profile cache whenever a new file is to be noticed.
 */
#include "foundation/ORVHelpers.h"
#include "foundation/ORVPVMobileProvision.h"
#include "platform/app/Bundle.h"
#include "platform/app/UrlOpener.h"
#include "platform/core/MainQueue.h"
#include "platform/net/Reachability.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QTimeZone>

#include <atomic>
#include <thread>

using namespace orv::platform;

TEST(Helpers, IsoStringsAreUtcWithThreeFractionDigits) {
    const QDateTime instant(QDate(2024, 5, 1), QTime(13, 4, 5, 120), Qt::UTC);
    EXPECT_EQ(ORVISOStringFromDate(instant), QStringLiteral("2024-05-01T13:04:05.120Z"));
    // Another offset, and a whole second: still UTC, still three digits.
    const QDateTime offset(QDate(2024, 1, 1), QTime(1, 30, 0), QTimeZone(3600 * 5 + 1800));
    // The offset is five and a half hours, so 01:30 on 1 January becomes 20:00 on the day before,
    // in the previous year.
    EXPECT_EQ(ORVISOStringFromDate(offset), QStringLiteral("2023-12-31T20:00:00.000Z"));
    EXPECT_TRUE(ORVISOStringFromDate(QDateTime()).isNull());

    struct Case {
        const char* text;
        QDateTime expected; // invalid: the string does not parse
    };
    // Parsing accepts exactly the form that the formatter writes: three fraction digits, a capital
    // Z, ASCII digits and nothing before or after. The date must also exist, so 29 February passes
    // for 2024 and fails for 2021, and hour 24 is refused.
    const Case cases[] = {
        {"2020-01-02T03:04:05.006Z", QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5, 6), Qt::UTC)},
        {"2024-02-29T23:59:59.999Z", QDateTime(QDate(2024, 2, 29), QTime(23, 59, 59, 999), Qt::UTC)},
        {"2020-01-02T03:04:05Z", {}},
        {"2020-01-02T03:04:05.06Z", {}},
        {"2020-01-02T03:04:05.0060Z", {}},
        {"2020-01-02T03:04:05.006", {}},
        {"2020-01-02T03:04:05.006+00:00", {}},
        {"2020-01-02 03:04:05.006Z", {}},
        {"2020-01-02T03:04:05.006z", {}},
        {" 2020-01-02T03:04:05.006Z", {}},
        {"2020-01-02T03:04:05.006Z\n", {}},
        {"2021-02-29T00:00:00.000Z", {}},
        {"2020-13-02T03:04:05.006Z", {}},
        {"2020-01-02T24:00:00.000Z", {}},
        {"２０２０-01-02T03:04:05.006Z", {}},
        {"", {}},
    };
    for (const Case& c : cases) {
        const QDateTime parsed = ORVDateFromISOString(QString::fromUtf8(c.text));
        EXPECT_EQ(parsed.isValid(), c.expected.isValid()) << c.text;
        if (c.expected.isValid()) {
            EXPECT_EQ(parsed, c.expected) << c.text;
            // QDateTime equality compares instants, so a local time for the same moment would pass
            // the line above. The time specification therefore needs its own check.
            EXPECT_EQ(parsed.timeSpec(), Qt::UTC) << c.text;
            EXPECT_EQ(ORVISOStringFromDate(parsed), QString::fromUtf8(c.text)) << c.text;
        }
    }
    EXPECT_FALSE(ORVDateFromISOString(QString()).isValid());
}

// The name is whatever follows the last slash, percent-decoded. A query string is kept, and input
// without a slash gives an empty name.
TEST(Helpers, FilenameForUrl) {
    struct Case {
        QString input;
        QString expected;
    };
    // If decoding fails anywhere, the name is returned as it was written. The cut comes before the
    // decoding: "%2F..%2Fx" is the last part of its input, and its encoded slashes appear only in
    // the result "/../x".
    const Case cases[] = {
        {QStringLiteral("files/report%20final.pdf"), QStringLiteral("report final.pdf")},
        {QStringLiteral("https://cdn.example.com/a/b/photo.jpg?x=1"), QStringLiteral("photo.jpg?x=1")},
        {QStringLiteral("https://cdn.example.com/a/%C3%A9t%C3%A9.txt"), QStringLiteral("été.txt")},
        {QStringLiteral("https://cdn.example.com/dir/"), QStringLiteral("")},
        {QStringLiteral("no-slash.txt"), QStringLiteral("")},
        {QString(), QStringLiteral("")},
        {QStringLiteral("a/100%.txt"), QStringLiteral("100%.txt")},       // "%" without two hex digits
        {QStringLiteral("a/bad%zzname"), QStringLiteral("bad%zzname")},   // not hex
        {QStringLiteral("a/half%C3"), QStringLiteral("half%C3")},         // not UTF-8
        {QStringLiteral("a/plus+sign"), QStringLiteral("plus+sign")},     // "+" is not a space
        {QStringLiteral("a/%2F..%2Fx"), QStringLiteral("/../x")},
    };
    for (const Case& c : cases) {
        const QString result = ORVFilenameForURL(c.input);
        EXPECT_EQ(result, c.expected) << c.input.toStdString();
        // A null QString compares equal to an empty one, so the comparison above cannot tell them
        // apart. Callers get an empty string here, not null.
        EXPECT_FALSE(result.isNull()) << c.input.toStdString();
    }
}

TEST(Helpers, SessionTokenIsBase64OfUtf8IdColonToken) {
    // The ten bytes of "user:token" leave one byte over after three groups of three, hence the two
    // padding characters.
    EXPECT_EQ(ORVEncodeSessionToken(QStringLiteral("user"), QStringLiteral("token")), QStringLiteral("dXNlcjp0b2tlbg=="));
    // Non-ASCII goes as UTF-8; long values get no line breaks.
    EXPECT_EQ(ORVEncodeSessionToken(QStringLiteral("é"), QStringLiteral("1")), QStringLiteral("w6k6MQ=="));
    // With the "u:" prefix this is 202 bytes, or 272 Base64 characters, well past the 76 at which
    // MIME encoders wrap.
    const QString longToken(200, QLatin1Char('t'));
    EXPECT_FALSE(ORVEncodeSessionToken(QStringLiteral("u"), longToken).contains(QLatin1Char('\n')));
}

// The lookup ignores case, and an unknown or empty extension falls back to the generic binary type
// instead of an empty string.
TEST(Helpers, ContentTypeFromExtension) {
    struct Case {
        const char* extension;
        const char* type;
    };
    const Case cases[] = {
        {"jpg", "image/jpeg"},        {"jpeg", "image/jpeg"}, {"JPG", "image/jpeg"},
        {"png", "image/png"},         {"pdf", "application/pdf"},
        {"txt", "text/plain"},        {"mp4", "video/mp4"},
        {"nosuchextension", "application/octet-stream"},
        {"", "application/octet-stream"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ORVContentTypeForPathExtension(QString::fromUtf8(c.extension)), QString::fromUtf8(c.type)) << c.extension;
    }
}

TEST(Helpers, SanitizeNullKeepsEveryOtherValue) {
    // JSON null becomes undefined, which in Qt is a separate state from null.
    EXPECT_TRUE(ORVSanitizeNSNull(QJsonValue(QJsonValue::Null)).isUndefined());
    // These values are empty or false but still real data, so a check for truth or emptiness in
    // the helper would wrongly drop them.
    for (const QJsonValue& kept : {QJsonValue(QStringLiteral("")), QJsonValue(0), QJsonValue(false), QJsonValue(QJsonArray())}) {
        EXPECT_EQ(ORVSanitizeNSNull(kept), kept);
    }
    // A QVariant can carry null as a nullptr or as a wrapped JSON null. Both must come out as an
    // invalid variant.
    EXPECT_FALSE(ORVSanitizeNSNull(QVariant::fromValue(nullptr)).isValid());
    EXPECT_FALSE(ORVSanitizeNSNull(QVariant(QJsonValue(QJsonValue::Null))).isValid());
    EXPECT_EQ(ORVSanitizeNSNull(QVariant(QStringLiteral(""))), QVariant(QStringLiteral("")));
    EXPECT_EQ(ORVSanitizeNSNull(QVariant(0)), QVariant(0));
}

TEST(Helpers, StringFacts) {
    // Only a null string turns into the word "nil"; the empty string in the next check passes
    // through unchanged.
    EXPECT_EQ(ORVStringOrNilString(QString()), QStringLiteral("nil"));
    EXPECT_EQ(ORVStringOrNilString(QStringLiteral("")), QStringLiteral(""));
    EXPECT_EQ(ORVStringFromBool(true), QStringLiteral("YES"));
    EXPECT_EQ(ORVStringFromBool(false), QStringLiteral("NO"));
    // Only spaces and tabs are trimmed; null stays null, all-blank becomes empty (not null).
    EXPECT_TRUE(ORVTrimSpacesAndTabs(QString()).isNull());
    EXPECT_FALSE(ORVTrimSpacesAndTabs(QStringLiteral(" \t ")).isNull());
    EXPECT_TRUE(ORVTrimSpacesAndTabs(QStringLiteral(" \t ")).isEmpty());
    // Trimming from the right removes the last space and stops at the newline, which stays. The
    // space between the letters is inside the text and is not touched.
    EXPECT_EQ(ORVTrimSpacesAndTabs(QStringLiteral("\t a b\n ")), QStringLiteral("a b\n"));

    // Both names are global to the application object, so they are saved here and restored at the
    // end for the tests that follow.
    const QString oldDisplay = QGuiApplication::applicationDisplayName();
    const QString oldVersion = QCoreApplication::applicationVersion();
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Shown Name"));
    QCoreApplication::setApplicationVersion(QStringLiteral("3.4"));
    EXPECT_EQ(ORVGetAppDisplayName(), QStringLiteral("Shown Name"));
    EXPECT_EQ(ORVGetAppVersion(), QStringLiteral("3.4"));
    QCoreApplication::setApplicationVersion(QString());
    EXPECT_TRUE(ORVGetAppVersion().isNull());
    QGuiApplication::setApplicationDisplayName(oldDisplay);
    QCoreApplication::setApplicationVersion(oldVersion);
}

TEST(Helpers, SizeForFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("five.bin"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("12345");
    // Closing flushes the buffered bytes; before that the size on disk could still be zero.
    file.close();
    EXPECT_EQ(ORVSizeForFile(QUrl::fromLocalFile(path)), 5);
    // A missing file and an empty URL both report 0, so a result of 0 does not tell the caller
    // whether the file exists.
    EXPECT_EQ(ORVSizeForFile(QUrl::fromLocalFile(dir.filePath(QStringLiteral("missing")))), 0);
    EXPECT_EQ(ORVSizeForFile(QUrl()), 0);
}

TEST(Helpers, NetworkIsAvailableOnlyWhenReachableWithoutAConnectionRequired) {
    // The bit worth 2 must be set and the bit worth 4 must be clear. That is why 6, which has
    // both, is unavailable, while the further bits in 3 and 10 make no difference.
    const std::pair<quint32, bool> cases[] = {{0, false}, {2, true}, {4, false}, {6, false}, {3, true}, {2 | 8, true}};
    for (const auto& [flags, available] : cases) {
        // The init capture copies the value under a new name, because C++17 does not let a lambda
        // capture a structured binding directly.
        Reachability::setProbeForTesting([flags = flags] { return flags; });
        EXPECT_EQ(ORVIsNetworkAvailable(), available) << flags;
    }
    // Every call reads the probe again.
    quint32 current = 2;
    // Captured by reference, so changing the variable changes the next answer without installing
    // another probe.
    Reachability::setProbeForTesting([&current] { return current; });
    EXPECT_TRUE(ORVIsNetworkAvailable());
    current = 0;
    EXPECT_FALSE(ORVIsNetworkAvailable());
    // The installed probe refers to a local variable, so it has to be removed before the test
    // returns.
    Reachability::setProbeForTesting({});
}

TEST(Helpers, SystemTestsAnswerAsTheNewestSystem) {
    EXPECT_FALSE(ORVIsIOS9());
    EXPECT_TRUE(ORVIsIOS10OrLater());
    EXPECT_TRUE(ORVIsIOS11OrLater());

    const QByteArray old = qgetenv("SIMULATOR_DEVICE_NAME");
    // Kept apart from the value so that a variable that was set but empty is restored as set, not
    // removed.
    const bool wasSet = qEnvironmentVariableIsSet("SIMULATOR_DEVICE_NAME");
    qunsetenv("SIMULATOR_DEVICE_NAME");
    EXPECT_FALSE(ORVIsSimulator());
    qputenv("SIMULATOR_DEVICE_NAME", "iPhone 15");
    // The variable is read on each call: the answer changes within one process as soon as it is
    // set.
    EXPECT_TRUE(ORVIsSimulator());
    if (wasSet) {
        qputenv("SIMULATOR_DEVICE_NAME", old);
    } else {
        qunsetenv("SIMULATOR_DEVICE_NAME");
    }
}

TEST(Helpers, OpenExternalUrlOpensOnlyAllowedSchemes) {
    QList<QUrl> opened;
    // The recorder receives the URLs that pass the scheme check, which lets the test see what
    // would be opened.
    UrlOpener::setRecorderForTesting([&](const QUrl& url) { opened.append(url); });
    ORVOpenExternalURL(QUrl(QStringLiteral("https://example.com/x")));
    ORVOpenExternalURL(QUrl(QStringLiteral("file:///home/user/.bashrc")));
    ORVOpenExternalURL(QUrl(QStringLiteral("custom-scheme://run")));
    UrlOpener::setRecorderForTesting({});
    // Comparing the whole list shows both that the web address got through and that the file and
    // custom schemes did not.
    EXPECT_EQ(opened, QList<QUrl>{QUrl(QStringLiteral("https://example.com/x"))});
}

TEST(EnsureMainThread, FromAWorkerRunsOnMainAndWaitsAfterEarlierAsyncHops) {
    // The vector has no lock. Entries 1 and 2 are added on the main thread, entry 3 by the worker
    // after the blocking call has returned, and the main thread reads it after the join, so no two
    // accesses overlap.
    std::vector<int> order;
    std::atomic<bool> asyncReturned{false};
    std::atomic<bool> proceed{false};
    std::atomic<bool> done{false};
    std::atomic<bool> asyncRan{false};
    bool syncRanOnMain = false;
    bool asyncRanOnMain = false;
    std::thread worker([&] {
        ORVEnsureMainThreadAsync([&] {
            asyncRanOnMain = MainQueue::isMainThread();
            asyncRan = true;
            order.push_back(1);
        });
        asyncReturned = true;
        // The worker waits here until the main thread has seen that the first block is still
        // pending. Only then does it queue the blocking one.
        while (!proceed.load()) {
            std::this_thread::yield();
        }
        ORVEnsureMainThread([&] {
            syncRanOnMain = MainQueue::isMainThread();
            order.push_back(2);
        });
        // The block has run when the call returns.
        order.push_back(3);
        done = true;
    });
    // The main thread runs no events until the async call has returned: it did not wait.
    while (!asyncReturned.load()) {
        std::this_thread::yield();
    }
    // Nothing has processed events on the main thread yet, so the first block can only be waiting
    // in the queue.
    EXPECT_FALSE(asyncRan.load());
    proceed = true;
    // The worker is blocked until the main thread runs its block, so this wait must process the
    // main thread's events. A plain join at this point would deadlock.
    ASSERT_TRUE(orv::test::waitUntil([&] { return done.load(); }));
    // The join makes the worker's writes visible before the plain flags and the vector are read.
    worker.join();
    EXPECT_TRUE(asyncRanOnMain);
    EXPECT_TRUE(syncRanOnMain);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(EnsureMainThread, OnMainBothRunAtOnce) {
    int ran = 0;
    ORVEnsureMainThread([&] { ++ran; });
    // No events are processed before the check, so a block that was merely queued would leave the
    // count at 1.
    ORVEnsureMainThreadAsync([&] { ++ran; });
    EXPECT_EQ(ran, 2);
}

namespace {

// An application directory holding a provisioning profile built from a fixture property list,
// wrapped in the binary bytes of a signed container.
class ProvisionTest : public ::testing::Test {
protected:
    // The variable is removed because a value inherited from the machine running the tests would
    // change the release mode. The cache is reset since an earlier test may have filled it from
    // another directory.
    void SetUp() override {
        Bundle::setMainBundlePathForTesting(dir_.path());
        ORVPVMobileProvision::resetCacheForTesting();
        wasSimulator_ = qEnvironmentVariableIsSet("SIMULATOR_DEVICE_NAME");
        simulatorName_ = qgetenv("SIMULATOR_DEVICE_NAME");
        qunsetenv("SIMULATOR_DEVICE_NAME");
    }
    void TearDown() override {
        Bundle::setMainBundlePathForTesting(QString());
        // Without this reset, the next user of the cache would get a profile from a directory that
        // is about to be deleted.
        ORVPVMobileProvision::resetCacheForTesting();
        if (wasSimulator_) {
            qputenv("SIMULATOR_DEVICE_NAME", simulatorName_);
        } else {
            qunsetenv("SIMULATOR_DEVICE_NAME");
        }
    }

    // Opening for writing truncates the file, so a second call replaces the earlier profile.
    void writeProfile(const QByteArray& body) {
        QFile file(dir_.filePath(QStringLiteral("embedded.mobileprovision")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The bytes around the body are not text, so the reader has to find the property list
        // inside binary data.
        file.write(QByteArray("\x30\x82\x1f\x3a\x06\x09\x2a\x86\x48\x86\xf7\x0d\x01\x07\x02\xa0\xff", 17));
        file.write(body);
        // The explicit length matters: the fifth byte is zero, and a QByteArray built from the
        // bare literal would stop there.
        file.write(QByteArray("\xa0\x82\x0d\x11\x00\xff\xfe", 7));
    }
    void writeFixture(const char* name) {
        QFile fixture(QStringLiteral(ORV_TEST_DATA_DIR "/foundation/fixtures/") + QString::fromUtf8(name));
        // A failed assertion leaves only this helper; the calling test carries on and then fails
        // on its own expectations too.
        ASSERT_TRUE(fixture.open(QIODevice::ReadOnly)) << name;
        writeProfile(fixture.readAll());
    }
    void writeReceipt(const char* name) {
        QDir(dir_.path()).mkpath(QStringLiteral("StoreKit"));
        // The receipt is created empty, as the table tells the cases apart by the file's name
        // alone.
        QFile(dir_.filePath(QStringLiteral("StoreKit/") + QString::fromUtf8(name))).open(QIODevice::WriteOnly);
    }

    QTemporaryDir dir_;
    bool wasSimulator_ = false;
    QByteArray simulatorName_;
};

} // namespace

TEST_F(ProvisionTest, InstallationKindTable) {
    struct Case {
        const char* fixture; // nullptr: no profile; "" : a profile without a property list
        const char* receipt; // nullptr: none
        bool simulator;
        ORVReleaseMode mode;
        const char* text;
    };
    // A profile takes priority over the simulator variable, and one that cannot be read gives
    // Unknown, not AppStore. Without a profile, the simulator is considered first and the receipt
    // second: "sandboxReceipt" gives AdHoc, and with the simulator variable set it gives
    // Simulator. A sandbox receipt also turns a store profile into AdHoc.
    const Case cases[] = {
        {"enterprise.plist", nullptr, false, ORVReleaseModeEnterprise, "Enterprise"},
        {"development.plist", nullptr, false, ORVReleaseModeDev, "Dev"},
        {"adhoc.plist", nullptr, false, ORVReleaseModeAdHoc, "AdHoc"},
        {"store.plist", nullptr, false, ORVReleaseModeAppStore, "AppStore"},
        {"store.plist", "sandboxReceipt", false, ORVReleaseModeAdHoc, "AdHoc"},
        {"store.plist", nullptr, true, ORVReleaseModeAppStore, "AppStore"}, // a profile: not the simulator
        {"malformed.plist", nullptr, false, ORVReleaseModeUnknown, "Unknown"},
        {"", nullptr, false, ORVReleaseModeUnknown, "Unknown"},
        {nullptr, nullptr, false, ORVReleaseModeAppStore, "AppStore"},
        {nullptr, "receipt", false, ORVReleaseModeAppStore, "AppStore"},
        {nullptr, "sandboxReceipt", false, ORVReleaseModeAdHoc, "AdHoc"},
        {nullptr, "sandboxReceipt", true, ORVReleaseModeSimulator, "Simulator"},
    };
    for (const Case& c : cases) {
        const std::string label = std::string(c.fixture ? c.fixture : "(none)") + " " + (c.receipt ? c.receipt : "-") +
                                  (c.simulator ? " simulator" : "");
        // Every row starts from an empty directory, or a receipt left by one row would change the
        // next. The path stays the same, so the bundle override from the set-up still holds.
        QDir(dir_.path()).removeRecursively();
        QDir().mkpath(dir_.path());
        // A result cached for one row would otherwise answer for the following ones.
        ORVPVMobileProvision::resetCacheForTesting();
        // Null and the empty string mean different things here: null writes no file, while the
        // empty string writes one without a property list.
        if (c.fixture && *c.fixture) {
            writeFixture(c.fixture);
        } else if (c.fixture) {
            writeProfile("no property list in here");
        }
        if (c.receipt) {
            writeReceipt(c.receipt);
        }
        if (c.simulator) {
            qputenv("SIMULATOR_DEVICE_NAME", "iPhone 15");
        } else {
            qunsetenv("SIMULATOR_DEVICE_NAME");
        }
        EXPECT_EQ(ORVPVMobileProvision::releaseMode(), c.mode) << label;
        EXPECT_EQ(ORVPVMobileProvision::releaseModeString(), QString::fromUtf8(c.text)) << label;
    }
}

TEST_F(ProvisionTest, ProfileIsParsedAndCachedOnlyOnceRead) {
    // A missing profile is remembered as empty: a file appearing later is not seen.
    ASSERT_EQ(ORVPVMobileProvision::getMobileProvision(), QVariantMap());
    writeFixture("development.plist");
    EXPECT_EQ(ORVPVMobileProvision::getMobileProvision(), QVariantMap());

    // A damaged profile is read again on the next call.
    ORVPVMobileProvision::resetCacheForTesting();
    writeFixture("malformed.plist");
    // An optional without a value marks the failed read. It is not cached, so the good profile
    // written next is picked up without a reset.
    EXPECT_FALSE(ORVPVMobileProvision::getMobileProvision().has_value());
    writeFixture("development.plist");
    const std::optional<QVariantMap> profile = ORVPVMobileProvision::getMobileProvision();
    ASSERT_TRUE(profile.has_value());
    EXPECT_EQ(profile->value(QStringLiteral("AppIDName")), QVariant(QStringLiteral("Orv Host")));
    // Property list integers arrive as 64-bit values, so the expected variant is built from the
    // same type.
    EXPECT_EQ(profile->value(QStringLiteral("TimeToLive")), QVariant(qint64(365)));
    EXPECT_EQ(profile->value(QStringLiteral("CreationDate")).toDateTime(),
              QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5), Qt::UTC));
    // The data element has been decoded from Base64: the check looks at raw bytes, not at the
    // encoded text.
    EXPECT_EQ(profile->value(QStringLiteral("DeveloperCertificates")).toList().value(0).toByteArray().left(2),
              QByteArray("\x30\x82", 2));
    EXPECT_EQ(profile->value(QStringLiteral("Entitlements")).toMap().value(QStringLiteral("get-task-allow")),
              QVariant(true));
}

TEST(PropertyList, RejectsWhatIsNotADictionaryPropertyList) {
    // The root must be one plist element holding one dictionary, and each key needs a value that
    // parses as its type. A single bad entry rejects the whole document, so callers do not receive
    // a partly filled map.
    const char* rejected[] = {
        "<plist version=\"1.0\"><array><string>a</string></array></plist>",
        "<plist version=\"1.0\"><dict><key>a</key></dict></plist>",
        "<plist version=\"1.0\"><dict><string>no key</string></dict></plist>",
        "<plist version=\"1.0\"><dict><key>n</key><integer>x1</integer></dict></plist>",
        "<plist version=\"1.0\"><dict><key>d</key><data>not base64!</data></dict></plist>",
        "<plist version=\"1.0\"><dict><key>u</key><unknown/></dict></plist>",
        "<plist version=\"1.0\"><dict></dict><dict></dict></plist>",
        "<plist version=\"1.0\"><dict><key>a</key><string>open</dict></plist>",
        "<notplist/>",
        "",
    };
    for (const char* xml : rejected) {
        EXPECT_FALSE(ORVPVMobileProvision::parsePropertyList(QString::fromUtf8(xml)).has_value()) << xml;
    }
    // Elements that close themselves are accepted: the empty array becomes an empty list and not a
    // missing value, and false is kept as a boolean.
    const auto parsed = ORVPVMobileProvision::parsePropertyList(QStringLiteral(
        "<plist version=\"1.0\"><dict><key>r</key><real>1.5</real><key>e</key><array/><key>f</key><false/></dict></plist>"));
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->value(QStringLiteral("r")), QVariant(1.5));
    EXPECT_EQ(parsed->value(QStringLiteral("e")), QVariant(QVariantList()));
    EXPECT_EQ(parsed->value(QStringLiteral("f")), QVariant(false));
}
