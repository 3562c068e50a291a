#pragma once

#include <algorithm>
#include <functional>
#include <future>
#include <thread>

#include "foundation/meshmanager/meshmanager.h"

namespace HandTest
{

// Holds every worker of the mesh pool at a gate until Open (or the end of
// the gate's scope), so a job queued meanwhile cannot end between two frames.
class MeshWorkerGate
{
public:
    explicit MeshWorkerGate(MeshManager* manager)
    {
        const std::shared_future<void> gate = m_open.get_future().share();
        for (unsigned i = 0; i < 2 * std::max(1u, std::thread::hardware_concurrency()); ++i)
            manager->QueueTask([gate](std::function<void()>&) { gate.wait(); });
    }
    ~MeshWorkerGate() { Open(); }
    MeshWorkerGate(const MeshWorkerGate&) = delete;
    MeshWorkerGate& operator=(const MeshWorkerGate&) = delete;
    void Open()
    {
        if (!m_opened)
            m_open.set_value();
        m_opened = true;
    }

private:
    std::promise<void> m_open;
    bool m_opened = false;
};

} // namespace HandTest
