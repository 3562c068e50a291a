#pragma once

#include <string>

#include "cards/cardrecord.h"
#include "datalibraries/volumelibrary/volumelibrary.h"
#include "qxframework/qxexport.h"

class BaseProject;
class Core;
class CSharpCallback;

// The two halves of putting a card back: what a restore request does before
// anything is opened, and what the main thread does to the project the
// viewer state made current.
namespace CardRestore
{
// The text that stands for "no attached project" in the shared state.
const char* const k_noAttachedProject = "\n";

// What a restore request reads first.
struct Reading
{
    bool narrationPlaying = false;
    bool connected = false;
    // The shared OpenedProject and AttachedProject texts.
    std::string openedName;
    std::string attachedName;
};

struct Decision
{
    // Publish the card's names (and remember the card as the shared card).
    bool publish = false;
    // Queue the main-thread task that opens the projects.
    bool queue = false;
};

// A card whose names differ from the shared ones publishes them, unless the
// names came from the shared state or a narration is playing; inside a
// session only the initiator opens at once, the others wait for the shared
// names to come back.
ORV_API Decision Decide(const CardRecord& card, bool isInitiator, bool fromSharedState, const Reading& reading);

// How the open-project task treats what it opens.
struct Context
{
    bool isInitiator = false;
    bool fromSharedState = false;
    bool connected = false;
    // The shared names the task read when it started.
    std::string openedName;
    std::string attachedName;
};

// Opens the library entry in the core's current project, the card's attached
// project beside it when the library has it, and applies the card's frame,
// render settings and poses. refreshInfo may be null.
ORV_API void ApplyCard(Core& core, const VolumeLibrary::LibraryEntry& mainEntry, const CardRecord& card,
                       const Context& context, CSharpCallback* refreshInfo);

// The same for a restore by name: the main project shared, the named
// attached project opened at its default placement, nothing renamed.
ORV_API void ApplyCardByName(Core& core, const VolumeLibrary::LibraryEntry& mainEntry, const CardRecord& card,
                             const std::string& attachedProjectName);
} // namespace CardRestore
