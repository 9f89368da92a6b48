/*
 * Checks how a conversation list is filled from a service reply, changed by single conversations
 * and by further pages, and archived. The helpers build replies as JSON and feed them through
 * deserialize(), so the tests start from the same path as real replies. Order matters throughout:
 * a reply keeps the order it came in, while an update or a merge sorts by last activity, newest
 * first. Entries and messages are shared pointers, and several checks compare addresses to tell a
 * shared object from a copy.
 */
#include "ConversationFixtures.h"

#include "model/ORVConversationList.h"
#include "platform/store/KeyedArchive.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace orv::test;

namespace {

// The time is an offset in seconds from the fixtures' T0, so a larger updatedSeconds means a more
// recently active conversation, which sorts nearer the front.
QJsonObject entryJson(const QString& id, double updatedSeconds, const QStringList& messageIds = {}) {
    return {{QStringLiteral("_id"), id},
            {QStringLiteral("displayName"), QStringLiteral("name of ") + id},
            {QStringLiteral("lastUpdatedAt"), T0 + updatedSeconds},
            {QStringLiteral("messages"), messagesJson(messageIds)}};
}

// The list comes back unsorted, as deserialize() left it; tests that depend on sorting have to
// cause it by an update, a merge or a direct call.
std::shared_ptr<ORVConversationList> listOf(const QJsonArray& conversations, const QJsonObject& appUsers = {},
                                            bool hasMore = false) {
    auto list = ORVConversationList::initWithAppId(QStringLiteral("app"), makeUser());
    list->deserialize({{QStringLiteral("conversations"), conversations},
                       {QStringLiteral("appUsers"), appUsers},
                       {QStringLiteral("conversationsPagination"), QJsonObject{{QStringLiteral("hasMore"), hasMore}}}});
    return list;
}

// Repeated identifiers stay in the result, so a comparison with it checks order and duplicates
// together.
QStringList idsOfList(const ORVConversationList& list) {
    QStringList ids;
    for (const auto& conversation : list.conversations()) {
        ids.append(conversation->conversationId());
    }
    return ids;
}

// A null externalId leaves the "userId" key out, which makes the user anonymous: the merge then
// has no external identifier to match it by.
QJsonObject appUser(const QString& externalId, const QString& givenName) {
    QJsonObject user{{QStringLiteral("givenName"), givenName}, {QStringLiteral("surname"), QStringLiteral("Doe")}};
    if (!externalId.isNull()) {
        user.insert(QStringLiteral("userId"), externalId);
    }
    return user;
}

} // namespace

TEST(ConversationList, ReadsConversationsUsersAndPagingFromAReply) {
    const auto empty = ORVConversationList::initWithAppId(QStringLiteral("app"), makeUser());
    // An empty reply still creates the conversation array, unlike a list that was
    // default-constructed.
    empty->deserialize({});
    EXPECT_TRUE(empty->hasConversationArray());
    EXPECT_TRUE(empty->conversations().isEmpty());
    EXPECT_TRUE(empty->users().isEmpty());
    EXPECT_FALSE(empty->hasMore());

    const auto list = listOf({entryJson(QStringLiteral("old"), 1, {QStringLiteral("m1")}), QJsonValue::Null,
                              entryJson(QStringLiteral("new"), 9)}, // a null element is no conversation
                             {{QStringLiteral("u1"), appUser(QStringLiteral("ext1"), QStringLiteral("Ann"))}}, true);
    EXPECT_EQ(idsOfList(*list), (QStringList{QStringLiteral("old"), QStringLiteral("new")})); // reply order kept
    EXPECT_TRUE(list->hasMore());
    const auto first = list->conversations().first();
    EXPECT_EQ(first->appId(), QStringLiteral("app"));
    EXPECT_EQ(first->displayName(), QStringLiteral("name of old"));
    EXPECT_EQ(first->messageCount(), 1);
    ASSERT_EQ(list->users().size(), 1);
    const auto user = list->users().first();
    EXPECT_EQ(user->userId(), QStringLiteral("u1"));
    EXPECT_EQ(user->externalId(), QStringLiteral("ext1"));
    EXPECT_EQ(user->firstName(), QStringLiteral("Ann"));
    EXPECT_EQ(user->lastName(), QStringLiteral("Doe"));
    EXPECT_FALSE(user->isModified()); // nothing pending to upload

    EXPECT_EQ(list->getConversationById(QStringLiteral("new")), list->conversations().last());
    // A null identifier matches no entry.
    EXPECT_FALSE(list->getConversationById(QString()));
}

TEST(ConversationList, UpdatingAnEntryStoresATrimmedCopyAndResorts) {
    // "a" is there twice, at 30 and at 10 seconds. Lookup must give the first, while the removal
    // at the end must take both.
    const auto list = listOf({entryJson(QStringLiteral("a"), 30), entryJson(QStringLiteral("b"), 20),
                              entryJson(QStringLiteral("a"), 10)});
    EXPECT_EQ(list->getConversationById(QStringLiteral("a")), list->conversations().first()); // first match

    const auto stranger = ORVConversation::initWithAppId(QStringLiteral("app"), makeUser());
    stranger->setConversationId(QStringLiteral("zzz"));
    // An update for a conversation that the list does not hold is ignored; it does not append.
    list->updateWithConversation(stranger);
    EXPECT_EQ(idsOfList(*list), (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("a")}));

    const auto updated = ORVConversation::initWithAppId(QStringLiteral("app"), makeUser());
    // At 99 seconds "b" overtakes "a" at 30, so the resort moves it from second place to the
    // front.
    updated->deserialize(entryJson(QStringLiteral("b"), 99, {QStringLiteral("m1"), QStringLiteral("m2"), QStringLiteral("m3")}));
    list->updateWithConversation(updated);
    const auto entry = list->conversations().first();
    EXPECT_EQ(entry->conversationId(), QStringLiteral("b"));
    // The entry is a new object cut down to the newest message, "m3". The message itself is shared
    // with the source, and the source keeps its three.
    EXPECT_NE(entry, updated);
    EXPECT_EQ(idsOf(entry->messages()), QStringList{QStringLiteral("m3")});
    EXPECT_EQ(entry->messages().first(), updated->messages().last());
    EXPECT_EQ(updated->messageCount(), 3);

    const auto unnamed = ORVConversation::initWithAppId(QStringLiteral("app"), makeUser());
    list->removeConversationFromList(unnamed); // entries without an identifier are never matched
    EXPECT_EQ(list->conversations().size(), 3);
    // After the resort the list is b, a, a, so index 1 is an "a". Removal goes by identifier and
    // takes the second "a" too, leaving just "b".
    list->removeConversationFromList(list->conversations().at(1));
    EXPECT_EQ(idsOfList(*list), QStringList{QStringLiteral("b")});
}

TEST(ConversationList, MergingAPageReplacesInPlaceAppendsAndSorts) {
    const auto list = listOf({entryJson(QStringLiteral("a"), 30), entryJson(QStringLiteral("b"), 20)},
                             {{QStringLiteral("u1"), appUser(QStringLiteral("ext1"), QStringLiteral("Ann"))},
                              {QStringLiteral("u2"), appUser(QString(), QStringLiteral("Anonymous"))}},
                             true);
    const auto page = listOf({entryJson(QStringLiteral("b"), 40), entryJson(QStringLiteral("c"), 5)},
                             {{QStringLiteral("u1"), appUser(QStringLiteral("ext1"), QStringLiteral("Anna"))},
                              {QStringLiteral("u2"), appUser(QString(), QStringLiteral("Anonymous"))}},
                             false);
    // "b" is replaced and moves from 20 to 40 seconds, "c" is appended at 5 and "a" stays at 30,
    // which sorts to b, a, c. The paging flag is taken from the page.
    list->updateWithConversationList(*page);
    EXPECT_EQ(idsOfList(*list), (QStringList{QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("c")}));
    // The page's own object goes into the list, without the trimmed copy that
    // updateWithConversation() makes.
    EXPECT_EQ(list->conversations().first(), page->conversations().first());
    EXPECT_FALSE(list->hasMore());
    // "ext1" is matched and replaced, so Ann becomes Anna. The anonymous user has nothing to match
    // by and is appended: 2 held + 1 = 3.
    ASSERT_EQ(list->users().size(), 3); // the anonymous user comes again on every merge
    EXPECT_EQ(list->users().first()->firstName(), QStringLiteral("Anna"));

    // A list without arrays (as read from its archive) makes none.
    auto bare = std::make_shared<ORVConversationList>();
    bare->updateWithConversationList(*page);
    EXPECT_FALSE(bare->hasConversationArray());
    EXPECT_FALSE(bare->hasUserArray());
}

TEST(ConversationList, ArchiveKeepsConversationsInOrderAndNothingElse) {
    const auto list = listOf({entryJson(QStringLiteral("a"), 30), entryJson(QStringLiteral("b"), 20)},
                             {{QStringLiteral("u1"), appUser(QStringLiteral("ext1"), QStringLiteral("Ann"))}}, true);
    const auto copy = list->copy();
    // The lists compare shared pointers, so copy() makes a new list around the same conversations
    // and users.
    EXPECT_EQ(copy->conversations(), list->conversations());
    EXPECT_EQ(copy->users(), list->users());
    EXPECT_TRUE(copy->hasMore());

    const auto read = orv::platform::KeyedArchive::unarchivedObjectOfClass<ORVConversationList>(
        orv::platform::KeyedArchive::archivedData(*list), {ORVConversationList::ArchiveClassName});
    ASSERT_TRUE(read);
    EXPECT_EQ(idsOfList(*read), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    // Users, paging flag, app identifier and user are not archived; whoever reads the list back
    // has to supply them again.
    EXPECT_FALSE(read->hasUserArray());
    EXPECT_FALSE(read->hasMore());
    EXPECT_TRUE(read->appId().isNull());
    EXPECT_FALSE(read->user());
}

// An entry whose time of last activity no date can hold keeps none: the list archives and reads
// back whole.
TEST(ConversationList, AnOutOfRangeEntryDateLeavesTheArchiveReadable) {
    QJsonObject bad = entryJson(QStringLiteral("b"), 0, {QStringLiteral("m1")});
    bad.insert(QStringLiteral("lastUpdatedAt"), 1e15);
    const auto list = listOf({entryJson(QStringLiteral("a"), 30), bad});
    EXPECT_FALSE(list->conversations().last()->lastUpdatedAt().isValid());
    // Sorting must cope with an invalid date: the entry without one stays behind the dated one.
    list->sortConverations();
    EXPECT_EQ(idsOfList(*list), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));

    const auto read = orv::platform::KeyedArchive::unarchivedObjectOfClass<ORVConversationList>(
        orv::platform::KeyedArchive::archivedData(*list), {ORVConversationList::ArchiveClassName});
    ASSERT_TRUE(read);
    EXPECT_EQ(idsOfList(*read), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(read->conversations().last()->messageCount(), 1);
}
