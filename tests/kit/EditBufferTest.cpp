// The edit gate: every user edit, whatever its channel, is one (range, replacement) proposal that
// the gate may refuse whole; a programmatic setText asks nobody.
#include "platform/kit/TextEditBuffer.h"

#include <gtest/gtest.h>

#include <vector>

using namespace orv::platform::kit;

namespace {

constexpr int Limit = 10'000;

// The composer's rule: the length after the edit stays within the limit.
bool withinLimit(const TextEditBuffer& buffer, TextRange range, const QString& replacement) {
    return buffer.length() - range.length + replacement.size() <= Limit;
}

QString filler(int length) {
    QString text;
    text.reserve(length);
    for (int i = 0; i < length; ++i)
        text.append(QChar(u'a' + i % 26));
    return text;
}

enum class Channel { Typing, Paste, InputMethod, Undo };

struct GateCase {
    const char* name;
    int startLength;
    TextRange range;
    QString replacement;
    bool accepted;
};

// Puts the buffer in a state where the channel's next step proposes exactly (range, replacement)
// on a text of startLength characters, with the limit gate installed, and takes that step.
bool push(TextEditBuffer& buffer, Channel channel, const GateCase& c) {
    const QString start = filler(c.startLength);
    auto gate = [&buffer](TextRange range, const QString& replacement) {
        return withinLimit(buffer, range, replacement);
    };
    switch (channel) {
    case Channel::Typing:
        buffer.setText(start);
        buffer.setGate(gate);
        buffer.setSelectedRange(c.range);
        return c.replacement.isEmpty() ? buffer.deleteBackward() : buffer.insertText(c.replacement);
    case Channel::Paste:
        buffer.setText(start);
        buffer.setGate(gate);
        buffer.setSelectedRange(c.range);
        return buffer.paste(c.replacement);
    case Channel::InputMethod:
        buffer.setText(start);
        buffer.setGate(gate);
        buffer.setSelectedRange({c.range.end(), 0});
        buffer.setPreedit(QStringLiteral("pending"), 7);
        return buffer.commitInputMethod(c.replacement, -c.range.length, c.range.length);
    case Channel::Undo: {
        // An edit made without the gate whose undo is the proposal.
        QString before = start;
        before.replace(c.range.location, c.range.length, c.replacement);
        buffer.setText(before);
        buffer.setSelectedRange({c.range.location, int(c.replacement.size())});
        buffer.paste(start.mid(c.range.location, c.range.length));
        EXPECT_EQ(buffer.text(), start);
        buffer.setGate(gate);
        return buffer.undo();
    }
    }
    return false;
}

class EditGateTable : public ::testing::TestWithParam<Channel> {};

TEST_P(EditGateTable, EveryChannelPassesTheOneVeto) {
    const std::vector<GateCase> cases = {
        {"one short of the limit takes one more", Limit - 1, {Limit - 1, 0}, QStringLiteral("x"), true},
        {"at the limit a character is refused", Limit, {Limit, 0}, QStringLiteral("x"), false},
        {"a paste that would overflow is refused whole", Limit - 5, {Limit - 5, 0}, QStringLiteral("0123456789"), false},
        {"a paste that fits exactly", Limit - 5, {0, 0}, QStringLiteral("01234"), true},
        {"replacing a selection of equal length at the limit", Limit, {10, 3}, QStringLiteral("xyz"), true},
        {"a surrogate pair does not fit in one unit", Limit - 1, {Limit - 1, 0}, QStringLiteral("\U0001F600"), false},
        {"deletion within the limit", Limit, {Limit - 1, 1}, QString(), true},
        {"over the limit, deleting too little is refused", Limit + 5, {0, 1}, QString(), false},
        {"over the limit, deleting down to it", Limit + 5, {0, 5}, QString(), true},
        {"over the limit, replacing down to it", Limit + 5, {100, 6}, QStringLiteral("x"), true},
        {"over the limit, typing is refused", Limit + 5, {Limit + 5, 0}, QStringLiteral("x"), false},
    };
    for (const GateCase& c : cases) {
        SCOPED_TRACE(c.name);
        TextEditBuffer buffer;
        int edits = 0;
        buffer.setEditedHandler([&edits](TextEditBuffer::EditKind) { ++edits; });
        const bool accepted = push(buffer, GetParam(), c);
        const int editsBefore = GetParam() == Channel::Undo ? 1 : 0; // the set-up's own paste
        QString expected = filler(c.startLength);
        if (c.accepted)
            expected.replace(c.range.location, c.range.length, c.replacement);
        EXPECT_EQ(accepted, c.accepted);
        EXPECT_EQ(buffer.text(), expected);
        EXPECT_EQ(edits - editsBefore, c.accepted ? 1 : 0);
        if (c.accepted) {
            EXPECT_EQ(buffer.caret(), c.range.location + c.replacement.size());
        } else if (GetParam() == Channel::Typing || GetParam() == Channel::Paste) {
            EXPECT_EQ(buffer.selectedRange(), c.range); // a refusal does not even move the caret
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Channels, EditGateTable,
    ::testing::Values(Channel::Typing, Channel::Paste, Channel::InputMethod, Channel::Undo),
    [](const auto& info) {
        switch (info.param) {
        case Channel::Typing: return std::string("Typing");
        case Channel::Paste: return std::string("Paste");
        case Channel::InputMethod: return std::string("InputMethodCommit");
        case Channel::Undo: return std::string("Undo");
        }
        return std::string();
    });

TEST(EditBuffer, SetTextIsSilentAndClearsHistory) {
    TextEditBuffer buffer;
    int asked = 0, edits = 0;
    buffer.setGate([&asked](TextRange, const QString&) { ++asked; return false; });
    buffer.setEditedHandler([&edits](TextEditBuffer::EditKind) { ++edits; });
    buffer.setText(filler(Limit + 5));
    EXPECT_EQ(buffer.length(), Limit + 5);
    EXPECT_EQ(buffer.caret(), Limit + 5);
    EXPECT_FALSE(buffer.canUndo());
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(edits, 0);
}

TEST(EditBuffer, UndoThatWouldPassTheLimitIsRefusedAndKept) {
    TextEditBuffer buffer;
    buffer.setText(filler(Limit + 5));
    buffer.setGate([&buffer](TextRange range, const QString& replacement) {
        return withinLimit(buffer, range, replacement);
    });
    buffer.setSelectedRange({0, 5});
    ASSERT_TRUE(buffer.deleteBackward());
    ASSERT_EQ(buffer.length(), Limit);
    EXPECT_FALSE(buffer.undo()); // it would bring back 10,005
    EXPECT_EQ(buffer.length(), Limit);
    EXPECT_TRUE(buffer.canUndo());
    buffer.setSelectedRange({Limit, 0});
    ASSERT_TRUE(buffer.deleteBackward()); // one more character off: a new step
    ASSERT_TRUE(buffer.undo());
    EXPECT_EQ(buffer.length(), Limit);
    EXPECT_TRUE(buffer.redo());
    EXPECT_EQ(buffer.length(), Limit - 1);
}

TEST(EditBuffer, TypingCoalescesAndUndoRedoRoundTrip) {
    TextEditBuffer buffer;
    buffer.setText(QStringLiteral("ab"));
    for (const QString& c : {QStringLiteral("c"), QStringLiteral("d"), QStringLiteral("e")})
        buffer.insertText(c);
    buffer.setSelectedRange({0, 1});
    buffer.paste(QStringLiteral("X"));
    EXPECT_EQ(buffer.text(), QStringLiteral("Xbcde"));
    ASSERT_TRUE(buffer.undo());
    EXPECT_EQ(buffer.text(), QStringLiteral("abcde"));
    ASSERT_TRUE(buffer.undo());
    EXPECT_EQ(buffer.text(), QStringLiteral("ab"));
    EXPECT_FALSE(buffer.canUndo());
    ASSERT_TRUE(buffer.redo());
    ASSERT_TRUE(buffer.redo());
    EXPECT_EQ(buffer.text(), QStringLiteral("Xbcde"));
    ASSERT_TRUE(buffer.undo());
    buffer.insertText(QStringLiteral("!")); // a new edit drops the redo
    EXPECT_FALSE(buffer.canRedo());
}

TEST(EditBuffer, DeletionGoesByGraphemeAndByWord) {
    TextEditBuffer buffer;
    // e + combining acute, a surrogate pair, then two words.
    buffer.setText(QStringLiteral("e\u0301\U0001F600 hello world"));
    buffer.deleteBackward(/*byWord*/ true);
    EXPECT_EQ(buffer.text(), QStringLiteral("e\u0301\U0001F600 hello "));
    buffer.deleteBackward(true);
    EXPECT_EQ(buffer.text(), QStringLiteral("e\u0301\U0001F600 "));
    buffer.deleteBackward();
    buffer.deleteBackward();
    EXPECT_EQ(buffer.text(), QStringLiteral("e\u0301"));
    buffer.setSelectedRange({0, 0});
    buffer.deleteForward();
    EXPECT_EQ(buffer.text(), QString());
    EXPECT_FALSE(buffer.deleteBackward()); // nothing to delete is not an edit
}

TEST(EditBuffer, SelectionNeverSplitsASurrogatePair) {
    TextEditBuffer buffer;
    buffer.setText(QStringLiteral("a\U0001F600b"));
    buffer.setSelectedRange({2, 0});
    EXPECT_EQ(buffer.selectedRange(), (TextRange{1, 0}));
    buffer.setSelectedRange({0, 2});
    EXPECT_EQ(buffer.selectedRange(), (TextRange{0, 3}));
    buffer.setSelectedRange({-4, 100});
    EXPECT_EQ(buffer.selectedRange(), (TextRange{0, 4}));
}

TEST(EditBuffer, PreeditStaysOutOfTheTextUntilCommitted) {
    TextEditBuffer buffer;
    bool allow = false;
    buffer.setGate([&allow](TextRange, const QString&) { return allow; });
    buffer.setText(QStringLiteral("ab"));
    buffer.setPreedit(QStringLiteral("ka"), 2);
    EXPECT_EQ(buffer.text(), QStringLiteral("ab"));
    buffer.commitPreedit(); // refused: the composition is dropped, the text stays
    EXPECT_EQ(buffer.text(), QStringLiteral("ab"));
    EXPECT_TRUE(buffer.preedit().isEmpty());
    allow = true;
    buffer.setPreedit(QStringLiteral("ka"), 2);
    buffer.commitPreedit();
    EXPECT_EQ(buffer.text(), QStringLiteral("abka"));
}

TEST(EditBuffer, CutReturnsTheTextOnlyWhenAccepted) {
    TextEditBuffer buffer;
    bool allow = false;
    buffer.setGate([&allow](TextRange, const QString&) { return allow; });
    buffer.setText(QStringLiteral("hello"));
    buffer.setSelectedRange({1, 3});
    EXPECT_TRUE(buffer.cut().isNull());
    EXPECT_EQ(buffer.text(), QStringLiteral("hello"));
    allow = true;
    EXPECT_EQ(buffer.cut(), QStringLiteral("ell"));
    EXPECT_EQ(buffer.text(), QStringLiteral("ho"));
}

} // namespace
