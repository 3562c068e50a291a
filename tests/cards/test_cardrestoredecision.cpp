// What a card restore does before anything opens: whether it publishes the
// card's project names (and remembers the card) and whether it queues the
// opening, for the session, narration and shared-name cases.
#include <gtest/gtest.h>

#include <string>

#include "cards/cardmanager.h"
#include "cards/cardrestore.h"
#include "common/testsupport.h"
#include "engine/core.h"
#include "taskmanager/taskmanager.h"

namespace
{
// Rows fill this by position, so field order matters: the six bools sit side by side, and swapping
// two would still compile. The two names build the card, the shared names and the first two bools
// fill the reading, the next two are passed as arguments, and the last two are the expected
// answers.
struct DecisionCase
{
    const char* what;
    std::string cardName;
    std::string cardName2;
    std::string openedShared;
    std::string attachedShared;
    bool connected;
    bool narrationPlaying;
    bool isInitiator;
    bool fromSharedState;
    bool publish;
    bool queue;
};

// Sets just the two names; the other fields keep the defaults of CardRecord.
CardRecord Card(const std::string& name, const std::string& name2)
{
    CardRecord card;
    card.m_projectName = name;
    card.m_projectName_2 = name2;
    return card;
}
} // namespace

// In these rows publish is true when a name differs from the shared ones and neither a playing
// narration nor fromSharedState holds it back. Queue is false just where a connected card
// publishes and isInitiator is false: Heart over Brain in a session gives publish true and queue
// false, and the same row with the initiator gives true for both.
TEST(CardRestoreDecision, PublishesAndQueuesAsTheSessionAndNarrationAllow)
{
    // A lone line feed and an empty string count as different attached names, so Heart with ""
    // against a shared Heart with "\n" still publishes.
    const std::string lf = "\n";
    const DecisionCase cases[] = {
        {"another project outside a session", "Heart", lf, "Brain", lf, false, false, false, false, true, true},
        {"nothing shared yet", "Heart", lf, "", "", false, false, false, false, true, true},
        {"the shared projects already", "Heart", lf, "Heart", lf, false, false, false, false, false, true},
        {"the shared projects in a session", "Heart", lf, "Heart", lf, true, false, false, false, false, true},
        {"another project in a session waits", "Heart", lf, "Brain", lf, true, false, false, false, true, false},
        {"an initiator in a session opens", "Heart", lf, "Brain", lf, true, false, true, false, true, true},
        {"a playing narration never publishes", "Heart", lf, "Brain", lf, false, true, false, false, false, true},
        {"a playing narration in a session", "Heart", lf, "Brain", lf, true, true, false, false, false, true},
        {"names from the shared state", "Heart", lf, "Brain", lf, true, false, false, true, false, true},
        {"an empty attached name is no line feed", "Heart", "", "Heart", lf, false, false, false, false, true,
         true},
        {"an empty attached name in a session", "Heart", "", "Heart", lf, true, false, false, false, true, false},
        {"another attached project", "Heart", "Lung", "Heart", lf, false, false, false, false, true, true},
        {"the same attached project", "Heart", "Lung", "Heart", "Lung", true, false, false, false, false, true},
    };
    for (const DecisionCase& c : cases)
    {
        // The reading is filled by hand, so Decide is tested without a live session or a playing
        // narration.
        CardRestore::Reading reading;
        reading.connected = c.connected;
        reading.narrationPlaying = c.narrationPlaying;
        reading.openedName = c.openedShared;
        reading.attachedName = c.attachedShared;
        const CardRestore::Decision decision =
            CardRestore::Decide(Card(c.cardName, c.cardName2), c.isInitiator, c.fromSharedState, reading);
        EXPECT_EQ(decision.publish, c.publish) << c.what;
        EXPECT_EQ(decision.queue, c.queue) << c.what;
    }
}

TEST(CardRestoreDecision, TheSharedCardIsSetAndClearedWithADefaultRecord)
{
    CardManager cards;
    EXPECT_FALSE(cards.GetIsRestoringSharedCard().first);
    CardRecord card = Card("Heart", "\n");
    // A frame other than the default lets the byte comparison below tell the whole record from one
    // rebuilt out of the names.
    card.m_currentFrame = 3;
    cards.SetIsRestoringSharedCard(true, card);
    std::pair<bool, CardRecord> shared = cards.GetIsRestoringSharedCard();
    EXPECT_TRUE(shared.first);
    EXPECT_EQ(CardRecords::ToBytes(shared.second), CardRecords::ToBytes(card));
    // Clearing passes no record; the stored one must fall back to a default CardRecord, so the
    // Heart card does not linger behind a false flag.
    cards.SetIsRestoringSharedCard(false);
    shared = cards.GetIsRestoringSharedCard();
    EXPECT_FALSE(shared.first);
    EXPECT_EQ(CardRecords::ToBytes(shared.second), CardRecords::ToBytes(CardRecord()));
}

TEST(CardRestoreDecision, WithoutAScenePutsNothingBack)
{
    // No Core, and a data-only Core: no task, no shared card.
    CardManager alone;
    // Both overloads are called, the one with two flags and the one with a name, and neither may
    // leave a shared card behind.
    alone.RestoreState(Card("Heart", "\n"), true, false);
    alone.RestoreState(Card("Heart", "\n"), "Lung");
    EXPECT_FALSE(alone.GetIsRestoringSharedCard().first);
    Core dataOnly;
    // The capture starts before the restore, so the message is caught whether it is logged at once
    // or during Update.
    OrvTest::LogCapture log;
    dataOnly.GetCardManager()->RestoreState(Card("Heart", "\n"), true, false);
    EXPECT_FALSE(dataOnly.GetCardManager()->GetIsRestoringSharedCard().first);
    // The task manager is a singleton that has to be updated by hand here; this gives anything the
    // restore queued its turn before the log is read.
    TaskManager::GetInstance()->Update();
    EXPECT_NE(log.Text().find("no scene"), std::string::npos) << log.Text();
}
