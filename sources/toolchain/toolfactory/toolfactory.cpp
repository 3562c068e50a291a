#include "toolchain/toolfactory/toolfactory.h"

#include <algorithm>
#include <cstring>

#include <pugixml.hpp>

#include "logging/logging.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "toolchain/tool.h"
#include "toolchain/toolfactory/toolchainclassregistry.h"

namespace
{
constexpr const char* kToolFactorySourceName = "sources/toolchain/toolfactory/toolfactory";
constexpr const char* kToolchainFile = "Toolchain.xml";
constexpr const char* kToolSelector = "ToolSelector";
} // namespace

ToolFactory::ToolFactory(Core* core) : m_core(core)
{
}

ToolFactory::~ToolFactory() = default;

void ToolFactory::Load(std::weak_ptr<Toolchain> toolchain)
{
    // One read of the file serves both sets.
    Print(PRINT_INFO, "Reading tools list: %s", kToolchainFile);
    std::string text;
    if (!ReadToolchainFile(text))
    {
        Print(PRINT_ERROR, "Missing file: %s", kToolchainFile);
        PrintFunc("File:%s\nline:%d\n", kToolFactorySourceName, __LINE__);
        return;
    }
    BuildTools(text, toolchain, true, m_displayPrimaryTools, m_displaySecondaryTools);
    BuildTools(text, toolchain, false, m_primaryTools, m_secondaryTools);
}

bool ToolFactory::ReadToolchainFile(std::string& text)
{
    QX::FileHandle file = QX::FileSystem::OpenLooseResourceFirst(kToolchainFile);
    if (!file.Valid())
        return false;
    text = file.ReadAll();
    return true;
}

void ToolFactory::LoadTools(std::weak_ptr<Toolchain> toolchain)
{
    Print(PRINT_INFO, "Reading tools list: %s", kToolchainFile);
    std::string text;
    if (!ReadToolchainFile(text))
    {
        Print(PRINT_ERROR, "Missing file: %s", kToolchainFile);
        PrintFunc("File:%s\nline:%d\n", kToolFactorySourceName, __LINE__);
        return;
    }
    BuildTools(text, toolchain, false, m_primaryTools, m_secondaryTools);
}

void ToolFactory::LoadDisplayTools(std::weak_ptr<Toolchain> toolchain)
{
    std::string text;
    if (!ReadToolchainFile(text))
        return;
    BuildTools(text, toolchain, true, m_displayPrimaryTools, m_displaySecondaryTools);
}

void ToolFactory::BuildTools(const std::string& text, const std::weak_ptr<Toolchain>& toolchain, bool display,
                             ToolMap& primaryTools, ToolMap& secondaryTools)
{
    // A document that does not parse has no "tools" element, and so no tools.
    pugi::xml_document document;
    document.load_buffer(text.data(), text.size());
    for (pugi::xml_node element : document.child("tools").children("tool"))
    {
        const std::string name = element.attribute("name").value();
        const std::string icon = element.attribute("icon").value();
        const std::string displayName = element.attribute("displayName").value();
        const std::string voiceCommand = element.attribute("voiceCmd").value();
        const std::string description = element.child("description").attribute("text").value();
        const int32_t order = element.attribute("order").as_int();

        std::shared_ptr<Tool> primary = std::make_shared<Tool>(m_core, name);
        std::shared_ptr<Tool> secondary = std::make_shared<Tool>(m_core, name);
        for (Tool* tool : {primary.get(), secondary.get()})
        {
            tool->SetOrder(order);
            tool->SetVoiceCommand(voiceCommand);
            tool->SetToolchain(toolchain);
        }
        for (pugi::xml_node component : element.children("component"))
        {
            const std::string className = component.attribute("class").value();
            ToolComponent* forPrimary = ToolchainClassRegistry::Create(primary.get(), className);
            ToolComponent* forSecondary = ToolchainClassRegistry::Create(secondary.get(), className);
            if (!forPrimary || !forSecondary)
                continue;
            const int32_t mode =
                std::strcmp(component.attribute("inputmode").value(), "queue") == 0 ? TOOL_INPUT_QUEUE : TOOL_INPUT_ALWAYS;
            const int32_t priority = component.attribute("priority").as_int();
            for (ToolComponent* created : {forPrimary, forSecondary})
            {
                created->ReadParameters(component);
                created->SetInputMode(mode);
                created->SetPriority(priority);
            }
        }
        primary->SortComponents();
        secondary->SortComponents();
        primary->SetPrimary(true);
        secondary->SetPrimary(false);
        if (display)
        {
            primary->EnsureInitialized();
            secondary->EnsureInitialized();
        }
        primary->SetInfo(icon, displayName, description);
        secondary->SetInfo(icon, displayName, description);
        primaryTools[name] = primary;
        secondaryTools[name] = secondary;
    }
}

std::shared_ptr<Tool> ToolFactory::Find(const ToolMap& tools, const std::string& name)
{
    auto found = tools.find(name);
    return found != tools.end() ? found->second : nullptr;
}

std::shared_ptr<Tool> ToolFactory::FindPrimaryTool(const std::string& name) const
{
    return Find(m_primaryTools, name);
}

std::shared_ptr<Tool> ToolFactory::FindSecondaryTool(const std::string& name) const
{
    return Find(m_secondaryTools, name);
}

std::shared_ptr<Tool> ToolFactory::GetPrimaryTool(const std::string& name) const
{
    std::shared_ptr<Tool> tool = Find(m_primaryTools, name);
    if (tool)
        tool->EnsureInitialized();
    return tool;
}

std::shared_ptr<Tool> ToolFactory::GetSecondaryTool(const std::string& name) const
{
    std::shared_ptr<Tool> tool = Find(m_secondaryTools, name);
    if (tool)
        tool->EnsureInitialized();
    return tool;
}

std::shared_ptr<Tool> ToolFactory::GetDisplayTool(const std::string& name, bool primary) const
{
    return Find(primary ? m_displayPrimaryTools : m_displaySecondaryTools, name);
}

std::vector<ToolListEntry> ToolFactory::GetToolList() const
{
    std::vector<ToolListEntry> list;
    for (const auto& entry : m_primaryTools)
    {
        if (entry.first == kToolSelector)
            continue;
        ToolListEntry item;
        item.name = entry.first;
        item.order = entry.second->GetOrder();
        list.push_back(item);
    }
    // The map gave name order; equal orders keep it.
    std::stable_sort(list.begin(), list.end(),
                     [](const ToolListEntry& a, const ToolListEntry& b) { return a.order < b.order; });
    return list;
}
