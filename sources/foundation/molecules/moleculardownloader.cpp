/*
 * Turns an identifier or a local path into a molecule cache file. A download goes through Fetch,
 * which blocks on the request service and saves the body in Documents; from there it takes the
 * same route as a local file, where Load picks a reader by extension, parses and writes the cache.
 * Cancel reaches a running operation through the m_cancelled flag and the state, while m_mutex
 * guards the request and the reader. DownloadPDB and LoadPDB both clear the flag at their start,
 * so they must not overlap.
 */
#include "foundation/molecules/moleculardownloader.h"

#include <cctype>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <locale>

#include <boost/filesystem/path.hpp>

#include "configsettings/configmanager.h"
#include "foundation/molecules/mmcifreader.h"
#include "foundation/molecules/pdbreader.h"
#include "logging/logging.h"
#include "online/http/service.h"
#include "online/http/urlresponse.h"
#include "qxframework/qxassert.h"
#include "qxframework/qxfilesystem/atomicfile.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxfilesystem/safepath.h"

namespace
{
const char* const kMolecularDownloaderSourceName = "moleculardownloader.cpp";

// What the finished callback hands back; shared with the callback, which
// may still come after the waiting call has given up (an aborted request).
struct FetchWait
{
    std::mutex mutex;
    std::condition_variable condition;
    // Tells a reply that has come from one still awaited: a callback without a response sets this
    // too and leaves status at 0.
    bool finished = false;
    int status = 0;
    std::string body;
};

// name in the location's folder, which is made when missing.
bool PathIn(const std::string& name, QX::Location::Type location, boost::filesystem::path& path,
            std::string& reason)
{
    boost::filesystem::path root;
    if (!QX::FileSystem::EnsureLocationRoot(location, root))
    {
        reason = "its folder cannot be made";
        return false;
    }
    return QX::FileSystem::JoinUnderLocation(name, location, path, &reason);
}

bool IsAlnum(char c)
{
    // Plain ASCII ranges keep the answer independent of the locale, which std::isalnum would not.
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
} // namespace

MolecularDownloader::MolecularDownloader() = default;

MolecularDownloader::~MolecularDownloader()
{
    // Cancel signals and returns without waiting, so DownloadPDB or LoadPDB must have returned
    // before the object is destroyed.
    Cancel();
}

bool MolecularDownloader::IsValidIdentifier(const std::string& id)
{
    // Start of the part that must be letters and digits. "1abc" is checked from 0 after its digit
    // test; "pdb_00001abc" has 4 + 8 = 12 characters and is checked from 4, past the underscore.
    // Slashes and dots are thus refused before the identifier becomes part of a URL and a file
    // name.
    size_t first = 0;
    if (id.size() == 4)
    {
        if (id[0] < '0' || id[0] > '9')
            return false;
    }
    else if (id.size() == 12 && id.compare(0, 4, "pdb_") == 0)
        first = 4;
    else
        return false;
    for (size_t i = first; i < id.size(); ++i)
        if (!IsAlnum(id[i]))
            return false;
    return true;
}

std::string MolecularDownloader::GetBaseAddress()
{
    return ConfigManager::GetStringVariable("pdbDownloadUrl");
}

std::string MolecularDownloader::CacheFileName(const std::string& stem)
{
    std::string upper = stem;
    // A default-constructed locale is a copy of the global one, so letters beyond ASCII follow the
    // program's setting. "1abc" gives "1ABC.bin", and stems that differ in case alone share one
    // cache file.
    const std::locale locale;
    for (char& c : upper)
        c = std::toupper(c, locale);
    return upper + ".bin";
}

int MolecularDownloader::GetParsingPercentage() const
{
    // Load replaces the reader under this mutex, so the pointer cannot change between the test and
    // the call.
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_reader ? m_reader->GetParsingPercentage() : 0;
}

void MolecularDownloader::Cancel()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_cancelled.store(true);
    // The exchange yields the state that the cancel interrupted. A request needs cancelling only
    // in Downloading, which Fetch sets under this same mutex together with m_request.
    const uint32_t previous = m_state.exchange(Cancelled);
    if (previous == Downloading)
        WebUtils::Service::GetInstance()->Cancel(m_request);
    if (m_reader)
        m_reader->Cancel();
}

int MolecularDownloader::Fetch(const std::string& name, std::string& savedPath)
{
    std::string encoded;
    WebUtils::UrlEncode(name, encoded);
    auto wait = std::make_shared<FetchWait>();
    WebUtils::UrlRequest request;
    request.ClearData();
    request.SetMethod(WebUtils::UrlRequest::GET);
    request.SetUrl(GetBaseAddress() + encoded);
    request.SetFinishedCallback([wait](WebUtils::UrlResponsePtr response) {
        std::lock_guard<std::mutex> lock(wait->mutex);
        if (response)
        {
            wait->status = response->GetStatusCode();
            response->GetString(wait->body);
        }
        wait->finished = true;
        wait->condition.notify_all();
    });
    {
        // The check, the stored request and AddRequest form one step against Cancel: an earlier
        // cancel keeps the request from being queued, a later one finds Downloading and the
        // m_request to cancel.
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_cancelled.load())
            return 0;
        m_request = request;
        m_state.store(Downloading);
        WebUtils::Service::GetInstance()->AddRequest(request);
    }

    // A request cancelled while queued never calls back; one aborted does.
    // Either way the wait ends once the cancel is seen.
    std::unique_lock<std::mutex> lock(wait->mutex);
    // Cancel does not signal this condition, so the wait wakes every 100 ms to look at the flag; a
    // reply ends it at once through notify_all.
    while (!wait->finished && !m_cancelled.load())
        wait->condition.wait_for(lock, std::chrono::milliseconds(100));
    if (m_cancelled.load())
        return 0;
    const int status = wait->status;
    // A 200 without a body also returns here with savedPath untouched, which is why DownloadPDB
    // tests the path as well as the status.
    if (status != 200 || wait->body.empty())
        return status;

    // Only a good answer replaces a file of that name.
    boost::filesystem::path target;
    std::string reason;
    if (!PathIn(name, QX::Location::Documents, target, reason))
    {
        Print(PRINT_ERROR, "The downloaded molecule %s cannot be saved: %s", name.c_str(), reason.c_str());
        PrintFunc("File:%s\nline:%d\n", kMolecularDownloaderSourceName, __LINE__);
        return 0;
    }
    QX::AtomicFileWriter writer(target);
    if (!writer.Valid() || !writer.GetHandle().Write(wait->body.data(), wait->body.size()) || !writer.Commit())
    {
        Print(PRINT_ERROR, "The downloaded molecule %s cannot be saved: %s", name.c_str(), writer.GetError().c_str());
        PrintFunc("File:%s\nline:%d\n", kMolecularDownloaderSourceName, __LINE__);
        return 0;
    }
    savedPath = target.string();
    return status;
}

bool MolecularDownloader::DownloadPDB(const std::string& id)
{
    m_cancelled.store(false);
    m_state.store(Idle);
    m_downloadPercentage.store(0);
    if (!IsValidIdentifier(id))
    {
        Print(PRINT_WARNING, "\"%s\" is not a Protein Data Bank identifier; nothing is downloaded.", id.c_str());
        m_state.store(Failed);
        return false;
    }

    // The application starts the request service; a host without one gets
    // it here (a running service keeps its workers).
    WebUtils::Service::GetInstance()->Init(
        3, WebUtils::ConnectionSettings(5, 20, true, true, 1, true, "Orvane", false));
    std::string saved;
    int status = Fetch(id + ".pdb", saved);
    // Only a 404 leads to the second name; a 500, or the 0 of a failed save, ends the attempt.
    if (status == 404 && !m_cancelled.load())
        status = Fetch(id + ".cif", saved);
    if (m_cancelled.load())
    {
        m_state.store(Failed);
        return false;
    }
    if (status != 200 || saved.empty())
    {
        m_state.store(Failed);
        NotificationMessage("Failed to download %s Response: %d", id.c_str(), status);
        return false;
    }
    if (Load(saved))
        return true;
    m_state.store(Failed);
    // The file that did not load is of no use; an earlier cache file of the
    // identifier stays, since nothing of this load replaced it.
    QX::FileSystem::Delete(saved, QX::Location::WorkingDir);
    return false;
}

bool MolecularDownloader::LoadPDB(const std::string& path)
{
    // A local file that does not load is left in place, whereas DownloadPDB deletes a download
    // that fails to load.
    m_cancelled.store(false);
    return Load(path);
}

bool MolecularDownloader::Load(const std::string& path)
{
    m_state.store(Parsing);
    const boost::filesystem::path file(path);
    const std::string stem = file.stem().string();
    const std::string extension = file.extension().string();
    {
        // The lock covers the change of reader, not the parse: Read runs without it, so Cancel and
        // GetParsingPercentage can reach the reader meanwhile.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_reader.reset();
        if (extension == ".pdb" || extension == ".ent" || extension == ".brk")
            m_reader = std::make_unique<PDBReader>();
        else if (extension == ".cif")
            m_reader = std::make_unique<MmcifReader>();
        else
        {
            m_state.store(Failed);
            return false;
        }
        // A cancel that came before the reader existed stops its parse.
        if (m_cancelled.load())
            m_reader->Cancel();
    }

    // The reader stays until the next load: only this thread replaces it.
    const Molecule* molecule = m_reader->Read(path);
    if (!molecule || m_cancelled.load())
    {
        m_state.store(Failed);
        return false;
    }

    const std::string cacheName = CacheFileName(stem);
    boost::filesystem::path target;
    std::string reason;
    if (!PathIn(cacheName, QX::Location::ProgramData, target, reason))
    {
        Print(PRINT_ERROR, "The molecule cache file %s cannot be written: %s", cacheName.c_str(), reason.c_str());
        PrintFunc("File:%s\nline:%d\n", kMolecularDownloaderSourceName, __LINE__);
        m_state.store(Failed);
        return false;
    }
    try
    {
        QX::AtomicFileWriter writer(target);
        // Valid and Commit report failure through their result; throwing brings both to the one
        // handler that logs and sets Failed.
        if (!writer.Valid())
            throw std::runtime_error(writer.GetError());
        WriteMolecule(writer.GetHandle(), *molecule);
        if (!writer.Commit())
            throw std::runtime_error(writer.GetError());
    }
    catch (const std::exception& error)
    {
        Print(PRINT_ERROR, "The molecule cache file %s cannot be written: %s", cacheName.c_str(), error.what());
        PrintFunc("File:%s\nline:%d\n", kMolecularDownloaderSourceName, __LINE__);
        m_state.store(Failed);
        return false;
    }
    // Done is set only if the state is still Parsing, tested and changed in one indivisible step.
    // A plain store would overwrite a Cancelled that arrived while the cache file was being
    // written.
    uint32_t parsing = Parsing;
    if (!m_state.compare_exchange_strong(parsing, Done))
    {
        // Cancelled at the last moment: the cache file is whole, the load
        // still ends as the cancel asked.
        m_state.store(Failed);
        return false;
    }
    return true;
}
