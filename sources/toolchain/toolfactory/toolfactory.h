#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "qxframework/qxexport.h"

class Core;
class Tool;
class Toolchain;

namespace pugi
{
class xml_node;
}

// A line of the tool list.
struct ORV_API ToolListEntry
{
    std::string name;
    int32_t order = 0;
};

// Builds every hand-held tool from the resource "Toolchain.xml" (loose
// resource folders first, then the archives): a local set that the user's
// hands use and a display set for drawing other users' tools, each with a
// primary-hand and a secondary-hand instance of every tool. Loaded once by
// the tool chain; lookups never change it. Names match exactly. Main thread
// only.
class ORV_API ToolFactory
{
public:
    explicit ToolFactory(Core* core);
    ~ToolFactory();
    ToolFactory(const ToolFactory&) = delete;
    ToolFactory& operator=(const ToolFactory&) = delete;

    // The display set, then the local set.
    void Load(std::weak_ptr<Toolchain> toolchain);
    // Logs the file it reads; a missing file is logged and leaves the set
    // empty.
    void LoadTools(std::weak_ptr<Toolchain> toolchain);
    // Silent; its tools are initialised at once.
    void LoadDisplayTools(std::weak_ptr<Toolchain> toolchain);

    // The local instance for that hand, not initialised; empty for an unknown
    // name.
    std::shared_ptr<Tool> FindPrimaryTool(const std::string& name) const;
    std::shared_ptr<Tool> FindSecondaryTool(const std::string& name) const;
    // The same, initialised first when it needs it.
    std::shared_ptr<Tool> GetPrimaryTool(const std::string& name) const;
    std::shared_ptr<Tool> GetSecondaryTool(const std::string& name) const;
    std::shared_ptr<Tool> GetDisplayTool(const std::string& name, bool primary) const;
    // Every local tool but "ToolSelector" by ascending order, ties by name.
    std::vector<ToolListEntry> GetToolList() const;

private:
    typedef std::map<std::string, std::shared_ptr<Tool>> ToolMap;

    // The file's text; false when it cannot be opened.
    static bool ReadToolchainFile(std::string& text);
    void BuildTools(const std::string& text, const std::weak_ptr<Toolchain>& toolchain, bool display,
                    ToolMap& primaryTools, ToolMap& secondaryTools);
    static std::shared_ptr<Tool> Find(const ToolMap& tools, const std::string& name);

    ToolMap m_primaryTools;
    ToolMap m_secondaryTools;
    ToolMap m_displayPrimaryTools;
    ToolMap m_displaySecondaryTools;
    Core* m_core;
};
