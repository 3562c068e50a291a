#pragma once

#include <string>

// A saved view of one or two projects. Only the fields the engine sets so
// far.
struct CardRecord
{
    std::string m_projectName;
    // "\n" when the card has no second project.
    std::string m_projectName_2 = "\n";
    bool m_has_2 = false;
};

// Saved views and their restoring. Only what the engine calls so far.
class CardManager
{
public:
    bool GetIsRestoringSharedCard() const
    {
        // pending: cardmanager
        return false;
    }
    CardRecord GetCurrentCard() const
    {
        // pending: cardmanager
        return CardRecord();
    }
    void RestoreState(const CardRecord&, bool, bool)
    {
        // pending: cardmanager
    }
};
