/*
 * Exercises the keyed record store on real files below a temporary home, comparing what the store
 * returns with what lies on disk. A store is assembled from a serializer, a file IO object and the
 * URL provider that the factory gives for a scope; it turns a key into one file name in that
 * scope's directory. Two small record types are registered with KeyedArchive during static
 * initialization, so that stored files can be decoded into objects again. Several tests plant or
 * inspect files directly, without the store, to check damaged content, permissions and leftovers,
 * and the last one covers the factory alone.
 */
#include "foundation/ORVOrvMessagingSdkFileIO.h"
#include "foundation/ORVOrvMessagingSdkScopeURLProvider.h"
#include "foundation/ORVOrvMessagingSdkSerializer.h"
#include "foundation/ORVOrvMessagingSdkStorage.h"
#include "foundation/ORVScopeURLFactory.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSet>
#include <QSize>
#include <QStandardPaths>

#include <thread>

using namespace orv::platform;

namespace {

struct StoredRecord : Archivable {
    QString text;
    // Makes encoding fail on demand. It is not restored on decoding, so a record read back has it
    // false.
    bool unarchivable = false;
    QString archiveClassName() const override { return QStringLiteral("TestStoredRecord"); }
    void encodeWithArchiver(KeyedArchiver& a) const override {
        a.encodeString(QStringLiteral("text"), text);
        if (unarchivable) {
            // A QSize inside the array is a value the archiver rejects, and it comes after the
            // text was already encoded, so the failure happens partway through a record.
            a.encodeArray(QStringLiteral("bad"), QVariantList{QVariant::fromValue(QSize(1, 1))});
        }
    }
};

// Has no fields; it only provides a second registered class for checking that a store refuses
// records of another class.
struct OtherRecord : Archivable {
    QString archiveClassName() const override { return QStringLiteral("TestOtherRecord"); }
    void encodeWithArchiver(KeyedArchiver&) const override {}
};

// The initializer runs for its side effect. The registered names must equal what
// archiveClassName() returns, or the decoder could not find the matching factory function.
const bool registered = [] {
    KeyedArchive::registerClass(QStringLiteral("TestStoredRecord"), [](KeyedUnarchiver& u) -> ArchivablePtr {
        auto r = std::make_shared<StoredRecord>();
        r->text = u.decodeString(QStringLiteral("text"));
        return r;
    });
    KeyedArchive::registerClass(QStringLiteral("TestOtherRecord"),
                                [](KeyedUnarchiver&) -> ArchivablePtr { return std::make_shared<OtherRecord>(); });
    return true;
}();

std::shared_ptr<StoredRecord> record(const QString& text) {
    auto r = std::make_shared<StoredRecord>();
    r->text = text;
    return r;
}

class Storage : public ::testing::Test {
protected:
    // Each call builds a separate store with its own serializer and file IO, but the provider
    // comes from the shared factory, so two stores of one scope work in the same directory.
    std::shared_ptr<ORVOrvMessagingSdkStorage> makeStore(const QString& className, unsigned int scope = ORVStorageScopeUser) {
        return std::make_shared<ORVOrvMessagingSdkStorage>(className, std::make_shared<ORVOrvMessagingSdkSerializer>(),
                                                           std::make_shared<ORVOrvMessagingSdkFileIO>(),
                                                           factory.urlProviderFor(scope));
    }
    // Spelled out here instead of being asked of the URL provider, so a change in the directory
    // layout makes the tests fail.
    QString userDirectory() const {
        return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
               QStringLiteral("/com.brantle.lumivale.conversations/user");
    }
    //! Every file below the home, relative to it.
    QStringList allFiles() const {
        QStringList files;
        // Hidden and system entries are included, since a leftover file whose name starts with a
        // dot would otherwise escape the counts.
        QDirIterator it(home.path(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            files.append(QDir(home.path()).relativeFilePath(it.next()));
        }
        return files;
    }

    // Members are built in this order, and it matters: the home must be in place before any path
    // is used, and the initializer of store calls makeStore, which needs the factory.
    orv::test::TemporaryHome home;
    ORVScopeURLFactory factory;
    std::shared_ptr<ORVOrvMessagingSdkStorage> store = makeStore(QStringLiteral("TestStoredRecord"));
};

} // namespace

TEST_F(Storage, WritesReadsAndRemovesOneFilePerKey) {
    ASSERT_TRUE(registered);
    // A null key and an empty key are both ignored, and neither may leave a file anywhere below
    // the home.
    store->setObject(record(QStringLiteral("one")), QString());
    store->setObject(record(QStringLiteral("one")), QStringLiteral(""));
    EXPECT_TRUE(allFiles().isEmpty());

    store->setObject(record(QStringLiteral("one")), QStringLiteral("abc"));
    EXPECT_TRUE(QFile::exists(userDirectory() + QStringLiteral("/abc")));
    // Counting over the whole home also rules out a temporary or side file next to the record.
    EXPECT_EQ(allFiles().size(), 1);
    auto back = store->objectOfClassForKey<StoredRecord>(QStringLiteral("abc"));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->text, QStringLiteral("one"));

    // A record that cannot be archived leaves the old file and logs why.
    orv::test::LogCapture log;
    auto bad = record(QStringLiteral("two"));
    bad->unarchivable = true;
    store->setObject(bad, QStringLiteral("abc"));
    ASSERT_EQ(log.lines().size(), 1);
    EXPECT_TRUE(log.lines().first().startsWith(QStringLiteral("<ORVMESSAGINGSDK::ERROR> failed to archive object with error: ")));
    EXPECT_EQ(store->objectOfClassForKey<StoredRecord>(QStringLiteral("abc"))->text, QStringLiteral("one"));

    store->removeObjectForKey(QStringLiteral("abc"));
    store->removeObjectForKey(QStringLiteral("abc")); // a missing file is ignored
    EXPECT_FALSE(store->objectForKey(QStringLiteral("abc")));
    EXPECT_FALSE(store->objectForKey(QStringLiteral("never")));
}

TEST_F(Storage, DamagedOrForeignFileReadsAsNil) {
    QDir().mkpath(userDirectory());
    // The file is planted under the name its key maps to, so the read path meets content that the
    // store did not write.
    QFile random(userDirectory() + QStringLiteral("/random"));
    ASSERT_TRUE(random.open(QIODevice::WriteOnly));
    random.write(QByteArray::fromHex("d9d9f7d81b82ff00ee11"));
    random.close();
    QFile empty(userDirectory() + QStringLiteral("/empty"));
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    EXPECT_FALSE(store->objectForKey(QStringLiteral("random")));
    EXPECT_FALSE(store->objectForKey(QStringLiteral("empty")));

    // A store of another class in the same scope does not take this store's record.
    store->setObject(record(QStringLiteral("mine")), QStringLiteral("shared"));
    // Both stores look in the same directory. TestOtherRecord is a registered class as well, so
    // the null comes from the mismatch between the stored class and the one this store was made
    // for.
    EXPECT_FALSE(makeStore(QStringLiteral("TestOtherRecord"))->objectForKey(QStringLiteral("shared")));
}

TEST_F(Storage, KeysNeverLeaveTheScopeDirectoryNorShareAFile) {
    // Beside path separators and parent directories, the list holds pairs that a careless mapping
    // would merge: "%41" and "A", "a.b" and "a%2Eb", and two keys of 300 and 301 characters that
    // differ only at the end, which plain truncation would make equal.
    const QStringList keys = {
        QStringLiteral("../escape"),
        QStringLiteral("../../.."),
        QStringLiteral("a/b"),
        QStringLiteral("/etc/passwd"),
        QStringLiteral("a\\b"),
        QStringLiteral("%41"),
        QStringLiteral("A"),
        QStringLiteral("a.b"),
        QStringLiteral("a%2Eb"),
        QStringLiteral("caf\u00e9"),
        QStringLiteral(" "),
        QStringLiteral("~x"),
        QString(300, QLatin1Char('k')),
        QString(300, QLatin1Char('k')) + QLatin1Char('l'),
        QStringLiteral("conversations"),
        QStringLiteral("\uFFFD"),
        QStringLiteral("\U0001F600"),
    };
    QSet<QString> names;
    for (int i = 0; i < keys.size(); ++i) {
        const QString& key = keys.at(i);
        const QString name = ORVOrvMessagingSdkStorage::fileNameForKey(key, QStringLiteral("TestStoredRecord"));
        EXPECT_FALSE(name.isEmpty()) << key.toStdString();
        EXPECT_FALSE(name.contains(QLatin1Char('/')) || name.contains(QChar(0)) || name == QStringLiteral(".") ||
                     name == QStringLiteral(".."))
            << name.toStdString();
        // The limit is per file name and in bytes, not characters, so the UTF-8 form is measured.
        EXPECT_LE(name.toUtf8().size(), 255);
        names.insert(name);
        // The record carries its index as text, so if two keys shared a file, the later write
        // would show when the earlier key is read back.
        store->setObject(record(QString::number(i)), key);
    }
    // A set drops duplicates, so equal sizes mean that each key got a name of its own.
    EXPECT_EQ(names.size(), keys.size());
    for (int i = 0; i < keys.size(); ++i) {
        auto back = store->objectOfClassForKey<StoredRecord>(keys.at(i));
        ASSERT_TRUE(back) << keys.at(i).toStdString();
        EXPECT_EQ(back->text, QString::number(i));
    }
    // Every file is directly inside the scope directory.
    const QStringList files = allFiles();
    // One file per key in the whole home also shows that "../escape" and the absolute path wrote
    // nothing elsewhere below it.
    EXPECT_EQ(files.size(), keys.size());
    for (const QString& file : files) {
        EXPECT_EQ(QFileInfo(home.path() + QLatin1Char('/') + file).absolutePath(), userDirectory()) << file.toStdString();
    }
    // An ordinary key is used unchanged as the file name, even with a null class name.
    EXPECT_EQ(ORVOrvMessagingSdkStorage::fileNameForKey(QStringLiteral("abc"), QString()), QStringLiteral("abc"));
    EXPECT_TRUE(ORVOrvMessagingSdkStorage::fileNameForKey(QString(), QString()).isNull());
}

TEST_F(Storage, KeysThatNameNoFileAreRefused) {
    orv::test::LogCapture log;
    // QStringLiteral takes its length from the literal, so the zero character stays inside the
    // key. The last two keys are unpaired surrogates, which have no valid UTF-8 form; the complete
    // pair for U+1F600 is accepted in the test above.
    const QStringList refused = {
        QStringLiteral("."),           QStringLiteral(".."),        QStringLiteral("nul\u0000byte"),
        QStringLiteral("line\nbreak"), QStringLiteral("del\u007F"), QString(QChar(0xD800)),
        QString(QChar(0xDC00)),
    };
    for (const QString& key : refused) {
        EXPECT_TRUE(
            ORVOrvMessagingSdkStorage::fileNameForKey(key, QStringLiteral("TestStoredRecord")).isNull())
            << key.toStdString();
        // The write has to be dropped as well as the name refused, so the read finds nothing and
        // the home stays empty.
        store->setObject(record(QStringLiteral("x")), key);
        EXPECT_FALSE(store->objectForKey(key)) << key.toStdString();
    }
    EXPECT_TRUE(allFiles().isEmpty());
    EXPECT_FALSE(log.lines().isEmpty());
    for (const QString& line : log.lines()) {
        EXPECT_FALSE(line.contains(QStringLiteral("nul"))) << "the log never echoes the key";
    }
}

TEST_F(Storage, OnlyTheListStoreOwnsTheListFileName) {
    EXPECT_EQ(ORVOrvMessagingSdkStorage::fileNameForKey(QStringLiteral("conversations"), QStringLiteral("ORVConversationList")),
              QStringLiteral("conversations"));
    const QString escaped =
        ORVOrvMessagingSdkStorage::fileNameForKey(QStringLiteral("conversations"), QStringLiteral("ORVConversation"));
    EXPECT_NE(escaped, QStringLiteral("conversations"));
    // The escaped name is itself a possible key. If it mapped to itself, that key and
    // "conversations" would share one file.
    EXPECT_NE(escaped, ORVOrvMessagingSdkStorage::fileNameForKey(escaped, QStringLiteral("ORVConversation")));
}

TEST_F(Storage, ClearEmptiesTheWholeScopeAndTheNextWriteRecreatesIt) {
    orv::test::LogCapture log;
    store->clear(); // no directory yet
    EXPECT_TRUE(log.lines().isEmpty());

    // A second store on the same scope shows that clear works on the directory and not only on
    // keys written through the store it is called on. The app scope has its own directory and
    // keeps its record.
    auto other = makeStore(QStringLiteral("TestStoredRecord"));
    store->setObject(record(QStringLiteral("a")), QStringLiteral("a"));
    other->setObject(record(QStringLiteral("b")), QStringLiteral("b"));
    auto app = makeStore(QStringLiteral("TestStoredRecord"), ORVStorageScopeApp);
    app->setObject(record(QStringLiteral("c")), QStringLiteral("c"));
    store->clear();
    EXPECT_FALSE(store->objectForKey(QStringLiteral("a")));
    EXPECT_FALSE(other->objectForKey(QStringLiteral("b")));
    EXPECT_TRUE(app->objectForKey(QStringLiteral("c")));

    // This store has used the directory before, so it must create it again and not rely on having
    // done so once.
    store->setObject(record(QStringLiteral("again")), QStringLiteral("a"));
    EXPECT_TRUE(store->objectForKey(QStringLiteral("a")));
    EXPECT_TRUE(log.lines().isEmpty());
}

TEST_F(Storage, DirectoryThatCannotBeMadeIsLogged) {
    const QString library = ORVOrvMessagingSdkScopeURLProvider::libraryDirectoryPath();
    // Only the parent is created, which leaves the library path itself free for the blocking file.
    QDir().mkpath(QFileInfo(library).absolutePath());
    QFile blocker(library); // a file where the library's directory should be
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    orv::test::LogCapture log;
    store->setObject(record(QStringLiteral("x")), QStringLiteral("x"));
    EXPECT_FALSE(store->objectForKey(QStringLiteral("x")));
    ASSERT_FALSE(log.lines().isEmpty());
    EXPECT_TRUE(log.lines().first().startsWith(QStringLiteral("<ORVMESSAGINGSDK::ERROR> failed to create directory: ")));
}

TEST_F(Storage, ConcurrentWritersOfOneKeyLeaveOneWholeRecord) {
    QStringList texts;
    for (int i = 0; i < 8; ++i) {
        // Each text has its own letter and length, for example 1003 times "d" for i = 3, so a file
        // mixed from two writes would match none of them.
        texts.append(QString(1000 + i, QLatin1Char(static_cast<char>('a' + i))));
    }
    std::vector<std::thread> writers;
    for (const QString& text : texts) {
        writers.emplace_back([this, text] {
            for (int round = 0; round < 20; ++round) {
                // All eight threads go through the same store object and the same key, which makes
                // 160 competing writes.
                store->setObject(record(text), QStringLiteral("same"));
            }
        });
    }
    for (auto& writer : writers) {
        writer.join();
    }
    auto back = store->objectOfClassForKey<StoredRecord>(QStringLiteral("same"));
    ASSERT_TRUE(back);
    EXPECT_TRUE(texts.contains(back->text));
    EXPECT_EQ(allFiles().size(), 1); // no temporary file left behind
}

TEST_F(Storage, FilesAndDirectoriesAreTheOwnersOnly) {
    // Fixes the mask so that plain creation gives 0755 for directories and 0644 for files,
    // whatever the environment uses. The two assertions on modes below depend on it.
    orv::test::ScopedUmask umask(022);
    const QString library = ORVOrvMessagingSdkScopeURLProvider::libraryDirectoryPath();
    // What an earlier version left: directories and a file as the umask made them.
    ASSERT_TRUE(QDir().mkpath(userDirectory()));
    QFile old(userDirectory() + QStringLiteral("/old"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.close();
    ASSERT_EQ(orv::test::fileMode(library), 0755);
    ASSERT_EQ(orv::test::fileMode(old.fileName()), 0644);

    // Writes over the existing 0644 file. The result must be 0600, and the directories that were
    // already there must be tightened too.
    store->setObject(record(QStringLiteral("again")), QStringLiteral("old"));
    store->setObject(record(QStringLiteral("new")), QStringLiteral("new"));
    auto app = makeStore(QStringLiteral("TestStoredRecord"), ORVStorageScopeApp); // made afresh
    app->setObject(record(QStringLiteral("app")), QStringLiteral("app"));

    const QString appDirectory = library + QStringLiteral("/app");
    // The library directory is included, since it also existed with mode 0755 before the first
    // write.
    for (const QString& directory : {library, userDirectory(), appDirectory}) {
        EXPECT_EQ(orv::test::fileMode(directory), 0700) << directory.toStdString();
    }
    for (const QString& file : {old.fileName(), userDirectory() + QStringLiteral("/new"), appDirectory + QStringLiteral("/app")}) {
        EXPECT_EQ(orv::test::fileMode(file), 0600) << file.toStdString();
    }
    EXPECT_EQ(store->objectOfClassForKey<StoredRecord>(QStringLiteral("old"))->text, QStringLiteral("again"));
}

TEST_F(Storage, StaleTemporariesOfItsOwnFilesGoWhenAStoreFirstUsesItsDirectory) {
    ASSERT_TRUE(QDir().mkpath(userDirectory()));
    const QDateTime anHourAgo = QDateTime::currentDateTimeUtc().addSecs(-3600);
    // Creates a file in the user directory behind the store's back. A failed ASSERT here leaves
    // only the lambda, not the test.
    auto leave = [&](const QString& name, bool stale) {
        QFile file(userDirectory() + QLatin1Char('/') + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("partial");
        file.flush(); // so that closing does not touch the time again
        if (stale) {
            // setFileTime needs an open file, so it is called before the QFile goes out of scope.
            ASSERT_TRUE(file.setFileTime(anHourAgo, QFileDevice::FileModificationTime));
        }
    };
    // Written before the leftovers are planted: this store has then had its first use of the
    // directory, and the cleanup is left to the store opened below.
    store->setObject(record(QStringLiteral("kept")), QStringLiteral("abc"));
    leave(QStringLiteral("abc.Ab12Cd"), true);     // a write of "abc" cut off before its rename
    leave(QStringLiteral("%7Ex.q1W2e3"), true);    // one of an escaped key's file
    leave(QStringLiteral("abc.Zy98Xw"), false);    // a write that may still be going on
    leave(QStringLiteral("notes.txt"), true);      // not a temporary of the store's files
    leave(QStringLiteral("abc.Ab12Cd.x"), true);
    // The finished record is made just as old as the stale leftovers, which shows that age alone
    // does not get a file removed.
    QFile stored(userDirectory() + QStringLiteral("/abc"));
    // ReadWrite keeps the content, whereas WriteOnly alone would truncate the record to nothing.
    ASSERT_TRUE(stored.open(QIODevice::ReadWrite));
    ASSERT_TRUE(stored.setFileTime(anHourAgo, QFileDevice::FileModificationTime));
    stored.close();

    // A new store object has not used the directory yet, so its first read triggers the cleanup.
    // Only "abc.Ab12Cd" and "%7Ex.q1W2e3" go: both are old and consist of a stored file's name, a
    // dot and six characters.
    auto reopened = makeStore(QStringLiteral("TestStoredRecord"));
    ASSERT_TRUE(reopened->objectForKey(QStringLiteral("abc")));
    EXPECT_EQ(QDir(userDirectory()).entryList(QDir::Files, QDir::Name).join(QLatin1Char(' ')).toStdString(),
              "abc abc.Ab12Cd.x abc.Zy98Xw notes.txt");
}

TEST(ScopeURLFactory, ScopesMapToTheirDirectoriesWithOneProviderEach) {
    ORVScopeURLFactory factory;
    // 7 stands for a number without a scope of its own; it falls back to the same directory as 0.
    const std::vector<std::pair<unsigned int, QString>> cases = {
        {3, QStringLiteral("user")}, {2, QStringLiteral("app")}, {1, QStringLiteral("integration")},
        {0, QStringLiteral("general")}, {7, QStringLiteral("general")},
    };
    for (const auto& [scope, name] : cases) {
        // The factory returns a more general provider type, so the cast is needed to reach
        // baseScopePath.
        auto provider = std::dynamic_pointer_cast<ORVOrvMessagingSdkScopeURLProvider>(factory.urlProviderFor(scope));
        ASSERT_TRUE(provider);
        EXPECT_EQ(provider->baseScopePath(), name) << scope;
    }
    // Shared pointers compare by address, so this checks that the factory hands out the same
    // provider again and does not build an equal one.
    EXPECT_EQ(factory.urlProviderFor(3), factory.urlProviderFor(3));
    EXPECT_EQ(factory.urlProviderFor(7), factory.providerForScopePath(QStringLiteral("general")));
    // The temporary factory's provider is kept alive by the returned pointer until the comparison
    // ends, so the addresses cannot match through reused memory.
    EXPECT_NE(ORVScopeURLFactory().urlProviderFor(3), factory.urlProviderFor(3));
}
