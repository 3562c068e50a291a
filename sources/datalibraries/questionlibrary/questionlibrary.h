#pragma once

// The quiz questions users write: a title, a text, a kind, the answers
// offered and the answers that count, in "questionLibrary.json" of the
// program data folder. Titles are the keys. Every change is saved at once.
// Used by one thread at a time.

#include <cstdint>
#include <string>
#include <vector>

#include "datalibraries/libraryfolders/libraryfiles.h"
#include "qxframework/qxexport.h"

class ORV_API QuestionLibrary
{
public:
    static constexpr const char* k_fileName = "questionLibrary.json";
    static constexpr const char* k_version = "1.0";

    struct QuestionEntry
    {
        // Stored as given; the library gives it no meaning.
        int32_t questionType = 0;
        std::string title;
        std::string question;
        std::vector<std::string> possibleAnswers;
        std::vector<std::string> correctAnswers;
    };

    // Rebuilds the list from the file and writes it back at once. A missing
    // file leaves the list empty and writes nothing; a damaged file or one
    // of another version loads nothing and is left as it is. Values of the
    // wrong JSON type read as empty; the file is then kept as a copy first.
    void ReloadLibrary();
    void SaveLibrary();
    const std::vector<QuestionEntry>& GetEntries() const { return m_entries; }
    // Replaces the first entry of that title in place, else appends; saves.
    void AddEntry(const QuestionEntry& entry);
    void AddEntry(const std::string& title, const std::string& question, int32_t questionType,
                  const std::vector<std::string>& possibleAnswers, const std::vector<std::string>& correctAnswers);
    // Every entry of that title; saves even when none matched.
    void RemoveEntry(const std::string& title);
    // Deletes the file and empties the list; nothing is written.
    void DeleteLibrary();

private:
    std::vector<QuestionEntry> m_entries;
    // A file this build could not take whole, kept before it is replaced.
    LibraryFiles::PendingCopy m_unread;
};
