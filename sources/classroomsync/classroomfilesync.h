#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include <boost/filesystem/path.hpp>
#include <json/value.h>

#include "qxframework/qxexport.h"
#include "qxframework/qxfilesystem/filehandle.h"

class Core;

// The classroom machine's copy of the class material that teachers publish
// on the back end: presentations (".ovp"), projects (".orv") with their
// companions (".ovm", ".ovk", ".meshz") and the folders that order them.
// A sync asks for the published files with a checksum each, compares the
// local copies on the task pool, downloads what is missing or differs into
// the program data's "mandatory" folder and enters it into the presentation
// and volume libraries. Every operation returns at once; the host polls the
// progress.
class ORV_API ClassroomFileSync
{
public:
    // The configuration variables: the installation's teacher identifiers
    // (sent as one address segment), how often a run whose presigned
    // addresses expired may start again, and the most one downloaded file
    // may hold, in MiB.
    static constexpr const char* kTeacherIdsVariable = "classroomTeacherIds";
    static constexpr const char* kRestartsVariable = "classroomSyncRestarts";
    static constexpr const char* kMaxFileVariable = "classroomMaxFileMB";

    explicit ClassroomFileSync(Core* core);
    // Cancels a running sync and waits for its thread.
    ~ClassroomFileSync();
    ClassroomFileSync(const ClassroomFileSync&) = delete;
    ClassroomFileSync& operator=(const ClassroomFileSync&) = delete;

    // Starts a run on the sync's own thread; a call while one runs is
    // logged and changes nothing.
    void SyncEducationFiles();
    void CancelDownload();
    // 0 to 100; 100 only once a run has ended (finished, cancelled or given
    // up) and is done with the libraries: it stays below 100 while the last
    // download is put in place and imported.
    float GetDownloadPercentage() const;
    std::string GetDownloadName() const;
    // (current item, item count) of the current phase.
    std::pair<int32_t, int32_t> GetDownloadItemizedProgress() const;
    bool IsVerifying() const;

    // CRC-32 (zlib's) of the file from its current position, or of the whole
    // buffer of a file held in memory, as the base64 of its four big-endian
    // bytes.
    static std::string ComputeFileChecksum(QX::FileHandle file);

    // A file-list key: the teacher, a "/", the path below the teacher's
    // folder; a folder's key ends in "/".
    struct ListKey
    {
        std::string teacher;
        std::string relative; // without the trailing "/" of a folder
        bool folder = false;
        // mandatory / teacher / relative: two teachers' files of one name
        // never share a place.
        boost::filesystem::path local;
    };
    enum KeyCheck
    {
        kKeyOk = 0,
        kKeyNoPath = 1, // nothing after the teacher
        kKeyUnsafe = 2, // the teacher is no plain name, or the path could leave mandatory
    };
    static KeyCheck ReadListKey(const boost::filesystem::path& mandatory, const std::string& key, ListKey& out);

    enum DownloadResult
    {
        kDone = 0,
        kFailed = 1,
        kExpired = 2,
    };

    struct RunState;

private:
    // One run: file list, comparisons, downloads. False when the presigned
    // addresses expired and the run is to start again.
    bool RunSync();
    void CheckFile(RunState& run, const std::string& key);
    Json::Value GetAdminFiles(const std::string& base);
    Json::Value GetAdminFileDownloadURLs(const std::string& base, const Json::Value& downloads);
    DownloadResult DownloadFile(const std::string& url, QX::FileHandle file);
    void ImportProject(const std::string& destination, const std::string& relative);
    void SetDownloadName(const std::string& name);
    void ResetProgress();

    Core* m_core;
    std::atomic<float> m_downloadPercentage{0.0f};
    mutable std::mutex m_nameMutex;
    std::string m_downloadName;
    std::atomic<int32_t> m_currentItem{0};
    std::atomic<int32_t> m_itemCount{0};
    std::atomic<bool> m_isVerifying{false};
    std::atomic<bool> m_cancelDownload{false};

    std::mutex m_threadMutex;
    std::thread m_thread;
    std::atomic<bool> m_running{false};
    // Set by the destructor: a download under way is cancelled.
    std::atomic<bool> m_stopping{false};
};
