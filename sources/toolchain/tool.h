#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "qxframework/qxexport.h"
#include "toolchain/componenttypeindex.h"
#include "toolchain/toolcomponent.h"

class Core;
class DefaultToolScene;
class Toolchain;
class ToolMenuHandler;

// The slot of component class T in every tool: all scenes share the slot of
// DefaultToolScene and all menu handlers that of ToolMenuHandler, so a tool
// has at most one of each; every other class has a slot of its own.
template <typename T>
uint32_t ComponentSlotIndex()
{
    if constexpr (std::is_base_of<DefaultToolScene, T>::value)
        return ComponentTypeIndex<DefaultToolScene>();
    else if constexpr (std::is_base_of<ToolMenuHandler, T>::value)
        return ComponentTypeIndex<ToolMenuHandler>();
    else
        return ComponentTypeIndex<T>();
}

// One hand's instance of a hand-held tool: the components Toolchain.xml
// names for it, kept by slot and in the order controller events reach them,
// the controller of the hand that holds it and the texts menus show. Made by
// the tool factory, held through shared pointers, never copied. Main thread
// only.
class ORV_API Tool
{
public:
    typedef std::function<bool(const std::shared_ptr<ToolComponent>&)> ComponentCallback;

    // Every text empty, no components, label state 0, initialisation pending.
    Tool(Core* core, const std::string& name);
    ~Tool();
    Tool(const Tool&) = delete;
    Tool& operator=(const Tool&) = delete;

    // The component in T's slot, or null when the tool has none there. A
    // scene or menu handler class other than the family's base answers only
    // when the slot holds one of its kind.
    template <typename T>
    T* GetComponent() const
    {
        const uint32_t index = ComponentSlotIndex<T>();
        if (index >= m_components.size())
            return nullptr;
        ToolComponent* component = m_components[index].get();
        if (!component)
            return nullptr;
        constexpr bool familyMember = (std::is_base_of<DefaultToolScene, T>::value &&
                                       !std::is_same<DefaultToolScene, T>::value) ||
                                      (std::is_base_of<ToolMenuHandler, T>::value &&
                                       !std::is_same<ToolMenuHandler, T>::value);
        if constexpr (familyMember)
            return dynamic_cast<T*>(component);
        else
            return static_cast<T*>(component);
    }

    // Rebuilds the dispatch order: every "always" component first, then the
    // queued ones by descending priority (ties keep slot order).
    void SortComponents();
    // Offers an event to the tool's components in dispatch order: "always"
    // components are all called and their answers ORed; a queued component is
    // reached only while the answer is still false, and its answer becomes
    // the result. An empty handle answers false.
    static bool Dispatch(const std::shared_ptr<Tool>& tool, const ComponentCallback& callback);
    // Initialises the scene (with the engine's material factory) the first
    // time after a reset; without a scene, or with a hidden one, it stays
    // pending.
    void EnsureInitialized();

    void SetController(const VRHandControllerPtr& controller) { m_controller = controller; }
    const VRHandControllerPtr& GetController() const { return m_controller; }

    void GetInfo(std::string& icon, std::string& displayName, std::string& description) const;
    // Icon, display name and description, in that order.
    std::vector<std::string> GetInfo() const;
    void SetInfo(const std::string& icon, const std::string& displayName, const std::string& description);

    const std::string& GetName() const { return m_name; }
    int32_t GetOrder() const { return m_order; }
    void SetOrder(int32_t order) { m_order = order; }
    const std::string& GetVoiceCommand() const { return m_voiceCommand; }
    void SetVoiceCommand(const std::string& command) { m_voiceCommand = command; }
    std::weak_ptr<Toolchain> GetToolchain() const { return m_toolchain; }
    void SetToolchain(const std::weak_ptr<Toolchain>& toolchain) { m_toolchain = toolchain; }
    Core* GetCore() const { return m_core; }
    bool IsPrimary() const { return m_primary; }
    void SetPrimary(bool primary) { m_primary = primary; }
    bool NeedsInitialization() const { return m_needsInitialization; }
    void SetNeedsInitialization(bool needed) { m_needsInitialization = needed; }
    // Picks a variant of the logic's button labels.
    int32_t GetLabelState() const { return m_labelState; }
    void SetLabelState(int32_t state) { m_labelState = state; }

    // By slot; empty entries for classes the tool does not have. The
    // registry's creators grow it and fill it.
    std::vector<std::shared_ptr<ToolComponent>>& GetComponentSlots() { return m_components; }
    const std::vector<std::shared_ptr<ToolComponent>>& GetComponents() const { return m_components; }
    // The non-empty slots in dispatch order, as SortComponents left them.
    const std::vector<std::shared_ptr<ToolComponent>>& GetOrderedComponents() const { return m_orderedComponents; }

private:
    std::vector<std::shared_ptr<ToolComponent>> m_components;
    std::vector<std::shared_ptr<ToolComponent>> m_orderedComponents;
    VRHandControllerPtr m_controller;
    std::weak_ptr<Toolchain> m_toolchain;
    Core* m_core;
    std::string m_name;
    std::string m_icon;
    std::string m_displayName;
    std::string m_description;
    std::string m_voiceCommand;
    int32_t m_order = 0;
    bool m_primary = false;
    bool m_needsInitialization = true;
    int32_t m_labelState = 0;
};
