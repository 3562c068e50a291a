#pragma once

// Mesh files in and out of a project's storage, without graphics: the
// import of mesh files and the OBJ/MTL/PNG export, one job at a time on a
// worker thread of its own, with progress the host polls and a cancel flag
// it sets. The project back end binds one to its store for each job.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <boost/filesystem/path.hpp>

#include "foundation/meshmanager/storage/meshstorage.h"
#include "projectfileio/metadata/dbaccessor.h"
#include "qxframework/qxexport.h"

class ORV_API MeshIO
{
public:
    MeshIO() = default;
    // Waits for a running job.
    ~MeshIO();
    MeshIO(const MeshIO&) = delete;
    MeshIO& operator=(const MeshIO&) = delete;

    void InjectDB(const ProjectIO::DBAccessor& db, const boost::filesystem::path& meshFolder, bool signedProject);
    MeshStorage& GetStorage() { return m_storage; }

    // Imports the files (each stored under its file name in the experiment
    // current at this call, whichever is selected later) on the worker
    // thread, after an earlier job has ended.
    void ImportMeshFilesAsync(std::vector<std::string> paths);
    // The same on the calling thread. False when refused (a signed project,
    // with the user's notification) or cancelled; a file that cannot be read
    // is logged and the import goes on.
    bool ImportMeshFiles(std::vector<std::string> paths);
    bool ImportMeshFiles(std::vector<std::string> paths, const std::string& experiment);

    // Writes names[i] as the OBJ file paths[i] (its extension, if any,
    // becoming ".obj") with its ".mtl" and, for a textured mesh, ".png"
    // beside it, on the worker thread, from the experiment current at this
    // call (whichever is selected later). False, starting nothing, when
    // there are fewer names than paths.
    bool ExportOBJs(std::vector<std::string> names, std::vector<std::string> paths);
    // The same on the calling thread. False when refused, cancelled, or when
    // a destination could not be written or a stored mesh is damaged; each
    // file is written whole or not at all.
    bool ExportOBJsThread(std::vector<std::string> names, std::vector<std::string> paths);
    // The same from the meshes of that experiment.
    bool ExportOBJsIn(const std::string& experiment, std::vector<std::string> names,
                      std::vector<std::string> paths);

    // Progress of the running or last job.
    void Cancel() { m_cancelRequested = true; }
    bool IsCancelRequested() const { return m_cancelRequested; }
    float GetProgress() const { return m_progress; }
    std::string GetCurrentItemName() const;
    // (files started, files of the job)
    std::pair<int, int> GetProgressCounts() const { return {m_itemIndex.load(), m_itemCount.load()}; }
    bool IsRunning() const { return m_running; }
    // Waits for the worker thread; the result of the last job.
    bool Wait();

private:
    friend class MeshIOProbe;

    void Start(std::function<bool()> job);
    void SetCurrentItemName(const std::string& name);
    // One unit of export work done; false when the job is to stop.
    bool CountWork();
    bool StopCancelled();

    MeshStorage m_storage;
    std::atomic<float> m_progress{0.0f};
    mutable std::mutex m_nameMutex;
    std::string m_currentItemName;
    std::atomic<int32_t> m_itemCount{0};
    std::atomic<int32_t> m_itemIndex{0};
    std::atomic<int64_t> m_workTotal{0};
    std::atomic<int64_t> m_workDone{0};
    std::atomic<bool> m_cancelRequested{false};
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_result{true};
    // Runs on the worker before each job: lets a test order the caller's
    // next steps before the job.
    std::function<void()> m_beforeJob;
    std::thread m_workerThread;
};
