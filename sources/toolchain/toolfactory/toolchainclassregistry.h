#pragma once

#include <memory>
#include <string>

#include "logging/logging.h"
#include "qxframework/qxexport.h"
#include "toolchain/tool.h"

// Makes one component of one class for a tool.
class ORV_API ToolchainClassCreator
{
public:
    virtual ~ToolchainClassCreator();
    // The new component, owned by the tool through its slot.
    virtual ToolComponent* Create(Tool* tool) = 0;
};

// The creator of class T: grows the tool's slots to T's slot, constructs a T
// with the tool and puts it there, releasing the component it replaces (which
// goes at once unless someone else still holds it).
template <typename T>
class ToolchainClassCreatorOf : public ToolchainClassCreator
{
public:
    ToolComponent* Create(Tool* tool) override
    {
        const uint32_t index = ComponentSlotIndex<T>();
        std::vector<std::shared_ptr<ToolComponent>>& slots = tool->GetComponentSlots();
        if (index >= slots.size())
            slots.resize(static_cast<size_t>(index) + 1);
        // A T whose bookkeeping cannot be allocated is deleted before the
        // failure goes on.
        std::shared_ptr<ToolComponent> component(new T(tool));
        slots[index] = component;
        return component.get();
    }
};

// The component classes that Toolchain.xml may name, filled while the
// library loads (85 classes, one log line each) and only read after that.
// Names match exactly, letter case included.
class ORV_API ToolchainClassRegistry
{
public:
    template <typename T>
    static void Register(const char* name)
    {
        Print(PRINT_INFO, "Registered toolchain class: %s", name);
        Insert(name, std::unique_ptr<ToolchainClassCreator>(new ToolchainClassCreatorOf<T>()));
    }
    // A new component of that class in the tool's slot, or null (nothing
    // logged) for a name no class is registered under.
    static ToolComponent* Create(Tool* tool, const std::string& name);

private:
    // A name registered again keeps the later creator.
    static void Insert(const char* name, std::unique_ptr<ToolchainClassCreator> creator);
};
