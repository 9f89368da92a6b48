// The edit buffer under the text views: history under a veto, graphemes and words, surrogate
// pairs, pre-edit and cut. The gate table itself runs through real events in EditingTest.
#include "KitFixture.h"

#include "platform/kit/TextEditBuffer.h"

#include <gtest/gtest.h>


using namespace orv::platform::kit;

namespace {

using orv::test::filler;

constexpr int Limit = 10'000;

// The composer's rule: the length after the edit stays within the limit.
bool withinLimit(const TextEditBuffer& buffer, TextRange range, const QString& replacement) {
    // The gate has to be asked before the text changes, since length() must still count the range
    // that is to go. From 10,005, removing 5 gives 10,000 and passes; removing 4 gives 10,001 and
    // is refused. Sizes are in UTF-16 units, so a surrogate pair counts as two.
    return buffer.length() - range.length + replacement.size() <= Limit;
}

TEST(EditBuffer, SetTextIsSilentAndClearsHistory) {
    TextEditBuffer buffer;
    int asked = 0, edits = 0;
    // This gate refuses whatever it is asked, so the text set below can only arrive by going round
    // it.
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
    // With a selection, deleteBackward removes the selected range and not the character before it.
    buffer.setSelectedRange({0, 5});
    ASSERT_TRUE(buffer.deleteBackward());
    ASSERT_EQ(buffer.length(), Limit);
    // The undo is itself a proposal to the gate: 5 characters into an empty range, 10,000 + 5. The
    // refused step stays on the history, as canUndo shows.
    EXPECT_FALSE(buffer.undo()); // it would bring back 10,005
    EXPECT_EQ(buffer.length(), Limit);
    EXPECT_TRUE(buffer.canUndo());
    buffer.setSelectedRange({Limit, 0});
    ASSERT_TRUE(buffer.deleteBackward()); // one more character off: a new step
    // This undoes the newer step, from 9,999 back to 10,000, which fits. The refused step still
    // lies below it.
    ASSERT_TRUE(buffer.undo());
    EXPECT_EQ(buffer.length(), Limit);
    EXPECT_TRUE(buffer.redo());
    EXPECT_EQ(buffer.length(), Limit - 1);
}

TEST(EditBuffer, TypingCoalescesAndUndoRedoRoundTrip) {
    TextEditBuffer buffer;
    buffer.setText(QStringLiteral("ab"));
    // setText left the caret at the end, so these append. Three single insertions in a row make
    // one undo step.
    for (const QString& c : {QStringLiteral("c"), QStringLiteral("d"), QStringLiteral("e")})
        buffer.insertText(c);
    // The paste over a new selection is a step of its own, so the first undo brings back "a" in
    // place of "X" and the second removes "cde" as a whole.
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
    // Deleting by word takes "world" and leaves the space before it. The next call, starting after
    // that space, takes the space together with "hello".
    buffer.deleteBackward(/*byWord*/ true);
    EXPECT_EQ(buffer.text(), QStringLiteral("e\u0301\U0001F600 hello "));
    buffer.deleteBackward(true);
    EXPECT_EQ(buffer.text(), QStringLiteral("e\u0301\U0001F600 "));
    // The first call removes the space and the second removes both halves of the surrogate pair,
    // two units in one deletion.
    buffer.deleteBackward();
    buffer.deleteBackward();
    EXPECT_EQ(buffer.text(), QStringLiteral("e\u0301"));
    buffer.setSelectedRange({0, 0});
    // Forward deletion also takes the letter and its combining accent together, which empties the
    // text.
    buffer.deleteForward();
    EXPECT_EQ(buffer.text(), QString());
    EXPECT_FALSE(buffer.deleteBackward()); // nothing to delete is not an edit
}

TEST(EditBuffer, SelectionNeverSplitsASurrogatePair) {
    TextEditBuffer buffer;
    buffer.setText(QStringLiteral("a\U0001F600b"));
    // The units are a, high half, low half, b. Position 2 lies inside the pair, so an empty
    // selection there moves back to 1.
    buffer.setSelectedRange({2, 0});
    EXPECT_EQ(buffer.selectedRange(), (TextRange{1, 0}));
    // A selection that ends inside the pair grows to take in all of it, from 2 units to 3.
    buffer.setSelectedRange({0, 2});
    EXPECT_EQ(buffer.selectedRange(), (TextRange{0, 3}));
    // A range beyond the text is cut to it, here the full 4 units.
    buffer.setSelectedRange({-4, 100});
    EXPECT_EQ(buffer.selectedRange(), (TextRange{0, 4}));
}

TEST(EditBuffer, PreeditStaysOutOfTheTextUntilCommitted) {
    TextEditBuffer buffer;
    bool allow = false;
    buffer.setGate([&allow](TextRange, const QString&) { return allow; });
    // The closed gate does not stop setText; it is asked about the commit below.
    buffer.setText(QStringLiteral("ab"));
    buffer.setPreedit(QStringLiteral("ka"), 2);
    EXPECT_EQ(buffer.text(), QStringLiteral("ab"));
    buffer.commitPreedit(); // refused: the composition is dropped, the text stays
    EXPECT_EQ(buffer.text(), QStringLiteral("ab"));
    EXPECT_TRUE(buffer.preedit().isEmpty());
    allow = true;
    // The refused commit dropped the composition, so it has to be entered again.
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
    // A refused cut returns a null string, which a caller can tell apart from text that was cut,
    // and the text stays whole.
    EXPECT_TRUE(buffer.cut().isNull());
    EXPECT_EQ(buffer.text(), QStringLiteral("hello"));
    allow = true;
    // The range is a start and a length: 3 units from position 1.
    EXPECT_EQ(buffer.cut(), QStringLiteral("ell"));
    EXPECT_EQ(buffer.text(), QStringLiteral("ho"));
}

} // namespace
