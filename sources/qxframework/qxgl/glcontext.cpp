/*
 * Numbers GLX contexts on demand from a rising counter and runs registered hooks when the current
 * one is about to end. One mutex-guarded table, shared by all threads, holds numbers and hooks.
 */
#include "qxframework/qxgl/glcontext.h"

#include <map>
#include <mutex>
#include <vector>

#include <epoxy/glx.h>

namespace QX
{
namespace
{
struct Contexts
{
    std::mutex mutex;
    std::map<GLXContext, uint64_t> numbers;
    uint64_t next = 1;
    std::vector<std::function<void(uint64_t)>> hooks;
};

Contexts& GetContexts()
{
    // Never destroyed: objects released during the process's exit may still
    // ask for their context.
    static Contexts* contexts = new Contexts();
    return *contexts;
}
} // namespace

uint64_t CurrentGLContextId()
{
    const GLXContext current = glXGetCurrentContext();
    if (!current)
        return 0;
    Contexts& contexts = GetContexts();
    std::lock_guard<std::mutex> lock(contexts.mutex);
    // A handle seen for the first time is inserted with 0, which next, starting at 1, does not
    // hand out.
    uint64_t& number = contexts.numbers[current];
    if (number == 0)
        number = contexts.next++;
    return number;
}

void EndCurrentGLContext()
{
    const uint64_t ending = CurrentGLContextId();
    if (ending == 0)
        return;
    Contexts& contexts = GetContexts();
    std::vector<std::function<void(uint64_t)>> hooks;
    {
        std::lock_guard<std::mutex> lock(contexts.mutex);
        // The hooks run from a copy with the mutex free, because one that calls CurrentGLContextId
        // would otherwise lock it twice.
        hooks = contexts.hooks;
    }
    for (const auto& hook : hooks)
        hook(ending);
    std::lock_guard<std::mutex> lock(contexts.mutex);
    // Erased after the hooks, so they still read the ending number.
    contexts.numbers.erase(glXGetCurrentContext());
}

void AddGLContextEndHook(std::function<void(uint64_t context)> hook)
{
    Contexts& contexts = GetContexts();
    std::lock_guard<std::mutex> lock(contexts.mutex);
    contexts.hooks.push_back(std::move(hook));
}
} // namespace QX
