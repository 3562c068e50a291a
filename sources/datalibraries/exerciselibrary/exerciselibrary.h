#pragma once

#include <string>
#include <vector>

#include "foundation/learningmodules/exercise.h"

// The teachers' stock of exercises, a JSON file keyed by type name and
// title. Only what the engine calls so far.
class ExerciseLibrary
{
public:
    // The display names by type value: the library's keys.
    std::vector<std::string> GetExerciseTypeNames() const { return k_exerciseTypeNames; }
    bool HasEntry(const std::string&, const std::string&) const
    {
        // pending: exerciselibrary
        return false;
    }
    void AddEntry(const std::string&, const std::string&, const IExercisePtr&)
    {
        // pending: exerciselibrary
    }
};
