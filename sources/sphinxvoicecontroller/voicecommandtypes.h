#pragma once

#include <map>
#include <string>
#include <vector>

#include "qxframework/qxexport.h"

namespace VoiceCmd
{
// The commands, in matching order: the first whose pattern occurs in an
// utterance wins. There is no 16.
enum CommandId
{
    CMD_FEATURE = 0,
    CMD_MASK_OPTION = 1,
    CMD_MASKS = 2,
    CMD_AUTO_ADJUST = 3,
    CMD_SET_RENDER_VALUE = 4,
    CMD_SET_THRESHOLD_WINDOW = 5,
    CMD_ADJUST_RENDER_VALUE = 6,
    CMD_ADJUST_THRESHOLD_WINDOW = 7,
    CMD_CHANNEL = 8,
    CMD_KEY_FRAMES = 9,
    CMD_COUNTING_POINTS = 10,
    CMD_TRACE_OPTION = 11,
    CMD_TRACES = 12,
    CMD_MESH_CUTS = 13,
    CMD_SURFACES = 14,
    CMD_TRACKS = 15,
    CMD_RESET_CUTS = 17,
    CMD_CLOSE_PROJECT = 18,
    CMD_RENDER_MODE = 19,
    CMD_RESET_ROOM = 20,
    CMD_ROOM = 21,
    CMD_VOXEL_INTERPOLATION = 22,
    CMD_SCALE_BAR = 23,
    CMD_SHOW_COMMANDS = 24,
    CMD_CONFETTI = 25,
    CMD_PODIUM = 26,
    CMD_COLOR_BLIND = 27,
    // Nothing matched; never published.
    CMD_NOT_UNDERSTOOD = 28,
};

// The arguments a command takes; each value is group 1 of its pattern.
enum KeywordId
{
    KW_TEXT = 0, // the whole utterance
    KW_SWITCH = 1,
    KW_SWITCH_STRICT = 2,
    KW_DIRECTION = 3,
    KW_CHANNEL_NUMBER = 4,
    KW_NUMBER = 5,
    KW_PERCENT = 6,
    KW_BOUND = 7,
    KW_SCOPE = 8,
    KW_RENDER_MODE = 9,
    KW_THRESHOLD_OR_WINDOW = 10,
    KW_RENDER_VALUE = 11,
    KW_MASK_OPTION = 12,
    KW_TRACE_OPTION = 13,
    KW_FEATURE = 14,
};

// One recognised utterance: argument 0 is the text as received, every
// keyword of the command has its value (possibly empty).
struct VoiceCommandEvent
{
    int commandId = CMD_NOT_UNDERSTOOD;
    std::map<int, std::string> arguments;
};

struct CommandPattern
{
    int id;
    const char* pattern; // Perl syntax, lower case, unanchored
    std::vector<int> keywords;
};

struct KeywordPattern
{
    int id;
    const char* pattern;
};

// The one table of every command (ascending id) and keyword pattern.
ORV_API const std::vector<CommandPattern>& CommandPatterns();
ORV_API const std::vector<KeywordPattern>& KeywordPatterns();
// The table's row of the command; null for an id without one.
ORV_API const CommandPattern* FindCommandPattern(int id);

// "show", "enable", "on" and "use" switch on; every other word, "toggle"
// and "" included, does not.
ORV_API bool IsSwitchOn(const std::string& word);
} // namespace VoiceCmd
