/*
 * Keeps a tool's components in the order in which events reach them and walks that order for each
 * event. SortComponents has to run after the slots change, because Dispatch reads the sorted copy
 * and not the slots. EnsureInitialized sets up the scene once per reset, and the info methods
 * carry the three menu texts in and out.
 */
#include "toolchain/tool.h"

#include <algorithm>

#include "engine/core.h"
#include "toolchain/components/defaulttoolscene.h"

Tool::Tool(Core* core, const std::string& name) : m_core(core), m_name(name)
{
}

Tool::~Tool() = default;

void Tool::SortComponents()
{
    m_orderedComponents.clear();
    for (const std::shared_ptr<ToolComponent>& component : m_components)
        if (component)
            m_orderedComponents.push_back(component);
    // "always" before everything else; among the rest, larger priorities first.
    const auto key = [](const std::shared_ptr<ToolComponent>& component) {
        const bool always = component->GetInputMode() == TOOL_INPUT_ALWAYS;
        // Pairs compare the group first, so a queued priority of 10 becomes (1, -10) and sorts
        // ahead of priority 3 at (1, -3). Widening before the negation keeps the smallest int from
        // overflowing.
        return std::make_pair(always ? 0 : 1, always ? 0LL : -static_cast<long long>(component->GetPriority()));
    };
    std::stable_sort(m_orderedComponents.begin(), m_orderedComponents.end(),
                     [&key](const std::shared_ptr<ToolComponent>& a, const std::shared_ptr<ToolComponent>& b) {
                         return key(a) < key(b);
                     });
}

bool Tool::Dispatch(const std::shared_ptr<Tool>& tool, const ComponentCallback& callback)
{
    if (!tool)
        return false;
    bool handled = false;
    for (const std::shared_ptr<ToolComponent>& component : tool->m_orderedComponents)
    {
        const int32_t mode = component->GetInputMode();
        if (mode == TOOL_INPUT_ALWAYS)
        {
            handled = callback(component) || handled;
        }
        else if (mode == TOOL_INPUT_QUEUE)
        {
            // Since the "always" components come first, a true answer from one of them already
            // keeps the queued ones from being called.
            if (handled)
                return true;
            handled = callback(component);
        }
    }
    return handled;
}

void Tool::EnsureInitialized()
{
    if (!m_needsInitialization)
        return;
    DefaultToolScene* scene = GetComponent<DefaultToolScene>();
    // Returning with the flag still set lets a later call try again once the scene is visible.
    if (!scene || scene->IsHidden())
        return;
    scene->SetMaterialFactory(m_core ? m_core->GetMaterialFactory() : nullptr);
    scene->Init(m_primary);
    m_needsInitialization = false;
}

void Tool::GetInfo(std::string& icon, std::string& displayName, std::string& description) const
{
    icon = m_icon;
    displayName = m_displayName;
    description = m_description;
}

std::vector<std::string> Tool::GetInfo() const
{
    return {m_icon, m_displayName, m_description};
}

void Tool::SetInfo(const std::string& icon, const std::string& displayName, const std::string& description)
{
    m_icon = icon;
    m_displayName = displayName;
    m_description = description;
}
