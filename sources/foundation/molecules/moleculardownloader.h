#pragma once

// Fetches a structure from the Protein Data Bank by its identifier, or takes
// a local molecule file, parses it and leaves the molecule as a cache file
// ("<STEM>.bin" in the ProgramData location) from which a project embeds it.
// Downloaded files go to the Documents location.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "foundation/molecules/moleculereader.h"
#include "online/http/urlrequest.h"
#include "qxframework/qxexport.h"

enum DownloaderState : uint32_t
{
    Idle = 0,
    Downloading = 1,
    Parsing = 2,
    Done = 3,
    Failed = 4,
    Cancelled = 5,
};

// DownloadPDB and LoadPDB block their caller and run one at a time; Cancel
// and the getters may come from any thread.
class ORV_API MolecularDownloader
{
public:
    MolecularDownloader();
    ~MolecularDownloader();
    MolecularDownloader(const MolecularDownloader&) = delete;
    MolecularDownloader& operator=(const MolecularDownloader&) = delete;

    // Downloads "<id>.pdb", or "<id>.cif" when that answers 404, and loads
    // it. True when the molecule was loaded and cached.
    bool DownloadPDB(const std::string& id);
    // Parses a ".pdb", ".ent", ".brk" or ".cif" file (extensions compared
    // with case) and writes its cache file. True on success.
    bool LoadPDB(const std::string& path);
    // Ends what runs as Failed: a queued request is dropped, a running one
    // aborted, a parse stopped (also one about to start).
    void Cancel();

    uint32_t GetState() const { return m_state.load(); }
    int GetDownloadPercentage() const { return m_downloadPercentage.load(); }
    // The current reader's percentage; 0 before any load.
    int GetParsingPercentage() const;

    // A digit and three letters or digits, or "pdb_" and eight of them.
    static bool IsValidIdentifier(const std::string& id);
    // The download service's address, ending in "/download/": the setting
    // "pdbDownloadUrl".
    static std::string GetBaseAddress();
    // The cache file name of a source file's stem: upper-cased, ".bin".
    static std::string CacheFileName(const std::string& stem);

private:
    // The HTTP status of one GET of base address + name (0 when cancelled or
    // no reply came). A 200 with a body is saved as name in Documents,
    // replacing an earlier file only then; savedPath receives its path.
    int Fetch(const std::string& name, std::string& savedPath);
    bool Load(const std::string& path);

    mutable std::mutex m_mutex;
    // Under m_mutex: the request being waited for and the reader.
    WebUtils::UrlRequest m_request;
    std::unique_ptr<MoleculeReader> m_reader;
    std::atomic<uint32_t> m_state{Idle};
    std::atomic<int> m_downloadPercentage{0};
    // Set by Cancel, cleared when an operation starts.
    std::atomic<bool> m_cancelled{false};
};
