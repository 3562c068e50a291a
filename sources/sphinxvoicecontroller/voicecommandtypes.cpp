#include "sphinxvoicecontroller/voicecommandtypes.h"

namespace VoiceCmd
{
const std::vector<CommandPattern>& CommandPatterns()
{
    static const std::vector<CommandPattern> table = {
        {CMD_FEATURE,
         "(subtitles?|labels?|bounding box|citations?|shiny surfaces?|water ?tight roi|render(?:ing)? inside "
         "(?:of )(?:surfaces?|mesh(?:es)?)|segmentation outside of cuts?|connected component molecule "
         "colors?|molecule interaction|shading on textured surfaces?|distance fade|distant data|(tools?|menus?).*in "
         "captures?|demo mode)",
         {KW_SWITCH, KW_FEATURE}},
        {CMD_MASK_OPTION, "masked voxels|unmasked voxels|mask colors|threshold masks|thresholded masks",
         {KW_SWITCH, KW_MASK_OPTION}},
        {CMD_MASKS, "masks?|mask data|mask layer", {KW_SWITCH}},
        {CMD_AUTO_ADJUST, "auto(?:matic)?(?:-| )?(window|threshold)", {KW_THRESHOLD_OR_WINDOW}},
        {CMD_SET_RENDER_VALUE, "set.*(brightness|contrast|quality|opacity)", {KW_SCOPE, KW_RENDER_VALUE, KW_NUMBER}},
        {CMD_SET_THRESHOLD_WINDOW, "set.*(threshold|window)",
         {KW_SCOPE, KW_BOUND, KW_THRESHOLD_OR_WINDOW, KW_NUMBER}},
        {CMD_ADJUST_RENDER_VALUE, "brightness|contrast|quality|opacity",
         {KW_DIRECTION, KW_RENDER_VALUE, KW_SCOPE, KW_PERCENT}},
        {CMD_ADJUST_THRESHOLD_WINDOW, "threshold|window",
         {KW_DIRECTION, KW_SCOPE, KW_BOUND, KW_THRESHOLD_OR_WINDOW, KW_PERCENT}},
        {CMD_CHANNEL, "channel", {KW_SWITCH, KW_CHANNEL_NUMBER}},
        {CMD_KEY_FRAMES, "key ?frames?", {KW_SWITCH}},
        {CMD_COUNTING_POINTS, "counting points?", {KW_SWITCH}},
        {CMD_TRACE_OPTION, "connected component trac(?:ing|es?) colors?|(trace|swc) (cuts?|cutting)",
         {KW_SWITCH, KW_TRACE_OPTION}},
        {CMD_TRACES, "traces?|swcs?", {KW_SWITCH}},
        {CMD_MESH_CUTS, "(mesh|surface) (cuts?|cutting)", {KW_SWITCH}},
        {CMD_SURFACES, "mesh|meshes|surfaces", {KW_SWITCH}},
        {CMD_TRACKS, "tracks?|tracking points?", {KW_SWITCH}},
        {CMD_RESET_CUTS, "(reset|remove|delete) (?:the )?(cuts?|cut ?planes?)", {}},
        {CMD_CLOSE_PROJECT, "(?:exit|close) (?:the )?project", {}},
        {CMD_RENDER_MODE, "absorption|max(?:imum)? projection|surface|average|(?:gradient|value|depth) map",
         {KW_SWITCH_STRICT, KW_RENDER_MODE}},
        {CMD_RESET_ROOM, "(reset) (?:the )?(room)", {}},
        {CMD_ROOM, "room", {KW_SWITCH}},
        {CMD_VOXEL_INTERPOLATION, "interpolate voxels?|voxel interpolation", {KW_SWITCH}},
        {CMD_SCALE_BAR, "3d scale ?bar", {KW_SWITCH}},
        {CMD_SHOW_COMMANDS, "show .*commands?|show all|what can i say", {}},
        {CMD_CONFETTI, "confetti|celebrate", {}},
        {CMD_PODIUM, "podium", {KW_SWITCH}},
        {CMD_COLOR_BLIND, "color blind", {KW_SWITCH}},
    };
    return table;
}

const std::vector<KeywordPattern>& KeywordPatterns()
{
    static const std::vector<KeywordPattern> table = {
        {KW_SWITCH, R"((?: |^)(toggle|off|on|show|hide|enable|disable|use)(?: |$|\.))"},
        {KW_SWITCH_STRICT, R"((?: |^)(toggle|off|on|enable|disable|use)(?: |$))"},
        {KW_DIRECTION, R"((?: |^)(up|down|increase|decrease)(?: |$|\.))"},
        {KW_CHANNEL_NUMBER, R"(channel ([1-4]|one)(?: |$|\.))"},
        {KW_NUMBER, R"((?<!channel) ([0-9]+\.?[0-9]*)(?: |$|\.))"},
        {KW_PERCENT, R"((?<!channel) ([0-9]+\.?[0-9]*)(?:%| percent)(?: |$|\.))"},
        {KW_BOUND, R"((?: |^)(lower|upper|(?:min|max)(?:imum)?)(?: |$|\.))"},
        {KW_SCOPE, R"((?: |^)(global|channel [1-4])(?: |$|\.))"},
        {KW_RENDER_MODE,
         R"((?: |^)(absorption|max(?:imum)? projection|surface|average|(?:gradient|value|depth) map)(?: |$|\.))"},
        {KW_THRESHOLD_OR_WINDOW, R"((?: |^)(threshold|window)(?: |$|\.))"},
        {KW_RENDER_VALUE, R"((?: |^)(brightness|contrast|quality|opacity)(?: |$|\.))"},
        {KW_MASK_OPTION,
         R"((?: |^)(masked voxels|unmasked voxels|mask colors|threshold masks|thresholded masks)(?: |$|\.))"},
        {KW_TRACE_OPTION, R"((?: |^)(connected component trac(?:ing|es?) colors?|((trace|swc) (cuts?|cutting)))(?: |$|\.))"},
        {KW_FEATURE,
         R"((?: |^)(subtitles?|labels?|bounding box|citations?|shiny surfaces?|water ?tight roi|render(?:ing)? inside (?:of )(?:surfaces?|mesh(?:es)?)|segmentation outside of cuts?|connected component molecule colors?|molecule interaction|shading on textured surfaces?|distance fade|distant data|(?:tools?|menus?).*in captures?|demo mode)(?: |$|\.))"},
    };
    return table;
}

const CommandPattern* FindCommandPattern(int id)
{
    for (const CommandPattern& row : CommandPatterns())
        if (row.id == id)
            return &row;
    return nullptr;
}

bool IsSwitchOn(const std::string& word)
{
    return word == "show" || word == "enable" || word == "on" || word == "use";
}
} // namespace VoiceCmd
