#include "qxframework/qxgui/inputmanager.h"

#include <algorithm>

#include "qxframework/qxgui/keys.h"

namespace
{
// One binding may have been added several times, under one code or several.
void DeleteEach(std::vector<InputBinding*>& bindings)
{
    std::sort(bindings.begin(), bindings.end());
    bindings.erase(std::unique(bindings.begin(), bindings.end()), bindings.end());
    for (InputBinding* binding : bindings)
        delete binding;
    bindings.clear();
}
} // namespace

InputManager::~InputManager()
{
    for (auto& code : m_bindings)
        m_removed.insert(m_removed.end(), code.second.begin(), code.second.end());
    m_bindings.clear();
    DeleteEach(m_removed);
}

void InputManager::AddBinding(int32_t code, int32_t actionMask, InputBinding* binding)
{
    (void)actionMask;
    if (binding)
        m_bindings[code].push_back(binding);
}

void InputManager::SetBindingsBlocked(const void* owner, bool blocked)
{
    for (auto& code : m_bindings)
        for (InputBinding* binding : code.second)
            if (binding->GetOwner() == owner)
                binding->m_isEnabled = blocked ? 0 : 1;
}

void InputManager::RemoveBindings(const void* owner)
{
    std::vector<InputBinding*> removed;
    for (auto code = m_bindings.begin(); code != m_bindings.end();)
    {
        std::vector<InputBinding*>& list = code->second;
        auto kept = std::stable_partition(list.begin(), list.end(),
                                          [owner](const InputBinding* binding) { return binding->GetOwner() != owner; });
        removed.insert(removed.end(), kept, list.end());
        list.erase(kept, list.end());
        code = list.empty() ? m_bindings.erase(code) : std::next(code);
    }
    if (m_firingDepth == 0)
    {
        DeleteEach(removed);
        return;
    }
    // A binding of the owner may be running right now: it stays alive until
    // the firing ends, and is not invoked again.
    for (size_t level = 0; level < m_firingDepth; ++level)
        for (InputBinding*& collected : m_toFire[level])
            if (std::find(removed.begin(), removed.end(), collected) != removed.end())
                collected = nullptr;
    m_removed.insert(m_removed.end(), removed.begin(), removed.end());
}

std::vector<InputBinding*> InputManager::GetBindings(int32_t code) const
{
    auto found = m_bindings.find(code);
    return found == m_bindings.end() ? std::vector<InputBinding*>() : found->second;
}

void InputManager::OnEvent(const QX::BasicEvents::OnKeyEvent& event)
{
    Fire(event.m_key, event.m_action);
}

void InputManager::OnEvent(const QX::BasicEvents::OnMouseButtonEvent& event)
{
    Fire(event.m_button, event.m_action);
}

void InputManager::OnEvent(const QX::BasicEvents::OnScrollEvent& event)
{
    // One event makes at most one step each way; the rest of a large offset
    // is dropped.
    m_wheelAccumulator += event.m_delta;
    if (m_wheelAccumulator >= 1.0f)
    {
        m_wheelAccumulator = 0.0f;
        Fire(QX::KEY_MOUSE_WHEEL, QX::KEY_ACTION_WHEEL_UP);
    }
    if (m_wheelAccumulator <= -1.0f)
    {
        m_wheelAccumulator = 0.0f;
        Fire(QX::KEY_MOUSE_WHEEL, QX::KEY_ACTION_WHEEL_DOWN);
    }
}

void InputManager::Fire(int32_t code, int32_t action)
{
    auto found = m_bindings.find(code);
    if (found == m_bindings.end())
        return;

    const size_t level = m_firingDepth;
    if (m_toFire.size() <= level)
        m_toFire.emplace_back();
    m_toFire[level].clear();
    // Press, release and repeat bits match any binding that has them; a
    // wheel step only a binding made for exactly that step.
    for (InputBinding* binding : found->second)
    {
        const int32_t mask = binding->m_actionMask;
        if ((mask & action & 7) != 0 || (mask == QX::KEY_ACTION_WHEEL_UP && action == QX::KEY_ACTION_WHEEL_UP) ||
            (mask == QX::KEY_ACTION_WHEEL_DOWN && action == QX::KEY_ACTION_WHEEL_DOWN))
            m_toFire[level].push_back(binding);
    }

    struct LevelGuard
    {
        InputManager& manager;
        size_t level;
        ~LevelGuard()
        {
            manager.m_toFire[level].clear();
            if (--manager.m_firingDepth == 0)
                DeleteEach(manager.m_removed);
        }
    };
    ++m_firingDepth;
    LevelGuard guard{*this, level};

    // Indexed afresh each time: a nested firing may grow the list of levels.
    for (size_t i = 0; i < m_toFire[level].size(); ++i)
        if (InputBinding* binding = m_toFire[level][i])
            binding->Invoke();
}
