#pragma once

#include <cstdint>

#include "foundation/learningmodules/learningmodule.h"

// A fresh exercise of the type that plays; empty for an unknown type.
ORV_API IExercisePtr CreatePlayedExercise(int32_t type);
// From now on modules read exercises that play (CreateExercise makes
// these). Core does it when it starts.
ORV_API void UsePlayedExercises();
