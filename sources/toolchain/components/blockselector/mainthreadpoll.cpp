/*
 * Turns a repeated check into a chain of single callbacks, each queueing the next.
 */
#include "toolchain/components/blockselector/mainthreadpoll.h"

#include <GLFW/glfw3.h>

#include "taskmanager/taskmanager.h"

void PollOnMainThread(const std::weak_ptr<Toolchain>& alive, const std::function<bool()>& check)
{
    if (alive.expired() || !check)
        return;
    TaskManager::GetInstance()->AddCallback(new std::function<void()>([alive, check]() {
        // The tool chain may have gone since this callback was queued.
        if (alive.expired())
            return;
        if (!check())
            PollOnMainThread(alive, check);
    }));
}

double FrameClockSeconds()
{
    return glfwGetTime();
}
