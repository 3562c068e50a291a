#include "configsettings/configmanager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <map>
#include <set>
#include <thread>

#include <boost/filesystem.hpp>

#include "configsettings/variableconfigurations.h"
#include "logging/logging.h"
#include "platform/filelock/filelock.h"
#include "qxframework/qxfilesystem/diskfile.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxfilesystem/memoryfile.h"

namespace fs = boost::filesystem;
using QX::FileHandle;
using QX::FileSystem;
using QX::IFile;
using QX::Location;

namespace
{
constexpr const char* kConfigFile = "config.xml";
constexpr const char* kConfigTemporary = "config.tmp";
constexpr const char* kTempConfigFile = "temp_config.xml";
constexpr const char* kDefaultsFile = "DefaultVarConfig.xml";
constexpr const char* kConstantsFile = "ConstantsConfig.xml";
// Beside "config.xml"; its lock keeps other engine processes from writing
// the configuration at the same time.
constexpr const char* kLockFile = "config.lock";

struct State
{
    VariableConfigurations variables;
    VariableConfigurations constants;
    // The file lock of this process; the lock on kLockFile extends it to
    // other processes.
    std::mutex fileLock;
    std::mutex callbackLock;
    std::function<void()> callback;
    // Threads inside a callback, once for each call they are in: a new
    // callback waits until the others have left the old one.
    std::multiset<std::thread::id> inCallback;
    std::condition_variable callbackLeft;
    std::atomic<bool> loaded{false};
    // Values for this run only, kept apart from the variables so that no
    // save writes them.
    std::mutex overrideLock;
    std::map<std::string, int> intOverrides;
    std::atomic<bool> anyOverride{false};
    // Values set for this run only (under overrideLock): the saved variables
    // keep the user's, so a save meanwhile, or a process killed before it
    // puts them back, never stores them. A setter of the same name ends one.
    std::map<std::string, int> intRunOnly;
    std::map<std::string, bool> boolRunOnly;
    std::atomic<bool> anyRunOnly{false};
    // The text this process last saved and the file it became (inode, size
    // and change time), under the file lock: a save that would write the
    // same text over that same file is skipped.
    bool saved = false;
    std::string savedText;
    struct stat savedFile{};
};

bool SameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// Never destroyed: threads that outlive static destruction may still read.
State& GetState()
{
    static State* state = new State;
    return *state;
}

fs::path ConfigFolder()
{
    const fs::path root = FileSystem::GetLocationRoot(Location::LocalAppData);
    boost::system::error_code error;
    fs::create_directories(root, error);
    return root;
}

// Held while the configuration files are read or written.
class FileLockScope
{
public:
    FileLockScope() : m_guard(GetState().fileLock)
    {
        const fs::path path = ConfigFolder() / kLockFile;
        if (!m_file.Lock(path.string()))
            Print(PRINT_WARNING, "The configuration is not locked against other processes: %s",
                  m_file.GetError().c_str());
    }

private:
    std::lock_guard<std::mutex> m_guard;
    Platform::FileLock m_file;
};

std::string ErrnoText()
{
    return std::strerror(errno);
}

// Makes a rename in the folder survive a power cut.
void SyncFolder(const fs::path& folder)
{
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    fsync(fd);
    close(fd);
}

// Writes the variables to "config.tmp", syncs it and renames it over
// "config.xml", which stays as it was unless the new file is complete. The
// file lock is held. Nothing is written when the text is the one this
// process saved last and "config.xml" is still that file: every setter
// saves, and each save syncs the disk twice, which a busy disk makes cost up
// to a tenth of a second or more.
bool WriteConfigLocked()
{
    const fs::path folder = ConfigFolder();
    const fs::path target = folder / kConfigFile;
    const fs::path temporary = folder / kConfigTemporary;
    State& state = GetState();
    std::string text;
    {
        QX::FileHandle memory(new QX::MemoryFileAppenable(), "config.xml");
        if (!state.variables.SaveToFile(memory))
        {
            Print(PRINT_ERROR, "Cannot save the configuration: its text could not be made");
            return false;
        }
        text.assign(memory.GetPointerConst(), memory.GetSize());
    }
    struct stat current;
    if (state.saved && text == state.savedText && stat(target.c_str(), &current) == 0 &&
        SameFile(current, state.savedFile))
        return true;

    // A file left by a save that was cut short goes; whatever sits under the
    // name, even a link, is never written through.
    unlink(temporary.c_str());
    int fd;
    do
        fd = open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
    {
        Print(PRINT_ERROR, "Cannot save the configuration: cannot create %s: %s", temporary.c_str(),
              ErrnoText().c_str());
        return false;
    }
    // The replaced file keeps the permissions the user gave it.
    struct stat info;
    if (stat(target.c_str(), &info) == 0)
        fchmod(fd, info.st_mode & 07777);
    FILE* stream = fdopen(fd, "w+b");
    if (!stream)
    {
        Print(PRINT_ERROR, "Cannot save the configuration: %s", ErrnoText().c_str());
        close(fd);
        unlink(temporary.c_str());
        return false;
    }
    bool written;
    std::string failure;
    {
        FileHandle handle(new QX::DiskFile(stream), temporary);
        written = handle.Write(text.data(), text.size());
        handle.Flush();
        // A stream whose flush failed refuses even an empty write.
        written = written && handle.Write("", 0);
        if (!written)
            failure = "writing failed";
        else if (fsync(fd) != 0)
        {
            failure = "cannot sync it: " + ErrnoText();
            written = false;
        }
    }
    if (!written)
    {
        Print(PRINT_ERROR, "Cannot save the configuration to %s: %s", temporary.c_str(), failure.c_str());
        unlink(temporary.c_str());
        return false;
    }
    if (rename(temporary.c_str(), target.c_str()) != 0)
    {
        Print(PRINT_ERROR, "Cannot save the configuration: cannot rename %s to %s: %s", temporary.c_str(),
              target.c_str(), ErrnoText().c_str());
        unlink(temporary.c_str());
        return false;
    }
    SyncFolder(folder);
    state.saved = stat(target.c_str(), &state.savedFile) == 0;
    state.savedText = std::move(text);
    return true;
}

// A setter's value replaces a value for this run only.
void EndRunOnly(const char* name)
{
    State& state = GetState();
    if (!state.anyRunOnly)
        return;
    std::lock_guard<std::mutex> lock(state.overrideLock);
    state.intRunOnly.erase(name);
    state.boolRunOnly.erase(name);
}

// A setter's save: only over a file that was loaded, or what little a
// process that never loaded it holds would replace the user's settings.
void SaveIfLoaded()
{
    if (!GetState().loaded)
        return;
    FileLockScope lock;
    WriteConfigLocked();
}

// Overlays the defaults and saves. The file lock is held.
bool ResetConfigLocked()
{
    FileHandle defaults = FileSystem::OpenFile(kDefaultsFile, IFile::FILE_READ, Location::Resources);
    GetState().variables.LoadFromFile(defaults);
    return WriteConfigLocked();
}
} // namespace

VariableConfigurations& ConfigManager::Variables()
{
    return GetState().variables;
}

VariableConfigurations& ConfigManager::Constants()
{
    return GetState().constants;
}

void ConfigManager::Init()
{
    SetVariableChangedCallback(std::function<void()>());
}

void ConfigManager::LoadConfig()
{
    FileLockScope lock;
    // The file read replaces what was set for the run, as it replaces the
    // saved values.
    {
        State& state = GetState();
        std::lock_guard<std::mutex> runOnly(state.overrideLock);
        state.intRunOnly.clear();
        state.boolRunOnly.clear();
    }
    if (FileSystem::IsFile(kConfigFile, Location::LocalAppData))
    {
        FileHandle file = FileSystem::OpenFile(kConfigFile, IFile::FILE_READ, Location::LocalAppData);
        Variables().LoadFromFile(file);
    }
    else
    {
        ResetConfigLocked();
    }
    FileHandle constants = FileSystem::OpenFile(kConstantsFile, IFile::FILE_READ, Location::Resources);
    Constants().LoadFromFile(constants);
    GetState().loaded = true;
}

bool ConfigManager::IsConfigLoaded()
{
    return GetState().loaded;
}

bool ConfigManager::SaveConfig()
{
    FileLockScope lock;
    return WriteConfigLocked();
}

bool ConfigManager::ResetConfig()
{
    FileLockScope lock;
    return ResetConfigLocked();
}

void ConfigManager::ResetVariable(const char* name)
{
    FileLockScope lock;
    FileHandle defaults = FileSystem::OpenFile(kDefaultsFile, IFile::FILE_READ, Location::Resources);
    // Nothing new to keep when the defaults do not know the name or already
    // hold: then the file stays as it is, however often an unknown name is read.
    // Never before LoadConfig: the few variables in memory would replace the
    // user's file.
    EndRunOnly(name);
    if (Variables().ResetVariableFromFile(defaults, name) && GetState().loaded)
        WriteConfigLocked();
}

std::vector<ConfigManager::Setting> ConfigManager::ReadSettings()
{
    FileLockScope lock;
    std::vector<Setting> settings;
    // (kind, name) to its place in settings.
    std::map<std::pair<std::string, std::string>, size_t> places;
    const FileHandle defaults = FileSystem::OpenFile(kDefaultsFile, IFile::FILE_READ, Location::Resources);
    for (const VariableConfigurations::Entry& entry : VariableConfigurations::ReadEntries(defaults))
    {
        // The first default of a name counts, as ResetVariable takes it.
        if (!places.emplace(std::make_pair(entry.kind, entry.name), settings.size()).second)
            continue;
        Setting setting;
        setting.kind = entry.kind;
        setting.name = entry.name;
        setting.value = setting.defaultValue = entry.value;
        setting.hasDefault = true;
        settings.push_back(setting);
    }
    if (!FileSystem::IsFile(kConfigFile, Location::LocalAppData))
        return settings;
    const FileHandle user = FileSystem::OpenFile(kConfigFile, IFile::FILE_READ, Location::LocalAppData);
    // A later child of the same kind and name wins, as loading takes it.
    for (const VariableConfigurations::Entry& entry : VariableConfigurations::ReadEntries(user))
    {
        const auto placed = places.emplace(std::make_pair(entry.kind, entry.name), settings.size());
        if (placed.second)
        {
            Setting setting;
            setting.kind = entry.kind;
            setting.name = entry.name;
            settings.push_back(setting);
        }
        Setting& setting = settings[placed.first->second];
        setting.value = entry.value;
        setting.stored = true;
    }
    return settings;
}

fs::path ConfigManager::CreateTempConfig()
{
    FileLockScope lock;
    FileSystem::Copy(kConfigFile, Location::LocalAppData, kTempConfigFile, Location::LocalAppData);
    return FileSystem::GetAbsolutePath(kTempConfigFile, Location::LocalAppData);
}

void ConfigManager::CopyTempToConfig()
{
    FileLockScope lock;
    if (!FileSystem::IsFile(kTempConfigFile, Location::LocalAppData))
    {
        Print(PRINT_WARNING, "There is no %s to copy over %s", kTempConfigFile, kConfigFile);
        return;
    }
    FileSystem::Copy(kTempConfigFile, Location::LocalAppData, kConfigFile, Location::LocalAppData);
}

void ConfigManager::SetVariableChangedCallback(const std::function<void()>& callback)
{
    State& state = GetState();
    std::unique_lock<std::mutex> lock(state.callbackLock);
    state.callback = callback;
    // Whoever set the old callback may free what it reaches once this
    // returns, so calls still running on other threads are waited for. Calls
    // on this thread (a callback replacing itself) cannot be.
    const std::thread::id self = std::this_thread::get_id();
    state.callbackLeft.wait(lock, [&] { return state.inCallback.size() == state.inCallback.count(self); });
}

void ConfigManager::Changed()
{
    State& state = GetState();
    std::function<void()> callback;
    const std::thread::id self = std::this_thread::get_id();
    {
        std::lock_guard<std::mutex> lock(state.callbackLock);
        callback = state.callback;
        if (!callback)
            return;
        state.inCallback.insert(self);
    }
    struct Leave
    {
        State& state;
        std::thread::id self;
        ~Leave()
        {
            {
                std::lock_guard<std::mutex> lock(state.callbackLock);
                state.inCallback.erase(state.inCallback.find(self));
            }
            state.callbackLeft.notify_all();
        }
    } leave{state, self};
    callback();
}

bool ConfigManager::GetBoolVariable(const char* name)
{
    State& state = GetState();
    if (state.anyRunOnly)
    {
        std::lock_guard<std::mutex> lock(state.overrideLock);
        const auto found = state.boolRunOnly.find(name);
        if (found != state.boolRunOnly.end())
            return found->second;
    }
    return Variables().GetBoolVariable(name);
}

int ConfigManager::GetIntVariable(const char* name)
{
    State& state = GetState();
    if (state.anyOverride)
    {
        std::lock_guard<std::mutex> lock(state.overrideLock);
        const auto found = state.intOverrides.find(name);
        if (found != state.intOverrides.end())
            return found->second;
    }
    if (state.anyRunOnly)
    {
        std::lock_guard<std::mutex> lock(state.overrideLock);
        const auto found = state.intRunOnly.find(name);
        if (found != state.intRunOnly.end())
            return found->second;
    }
    return Variables().GetIntVariable(name);
}

void ConfigManager::OverrideIntVariable(const char* name, int value)
{
    State& state = GetState();
    {
        std::lock_guard<std::mutex> lock(state.overrideLock);
        state.intOverrides[name] = value;
        state.anyOverride = true;
    }
    Changed();
}

int ConfigManager::GetDefaultIntVariable(const char* name)
{
    VariableConfigurations defaults;
    {
        FileLockScope lock;
        defaults.LoadFromFile(FileSystem::OpenFile(kDefaultsFile, IFile::FILE_READ, Location::Resources));
    }
    return defaults.GetIntVariable(name);
}

float ConfigManager::GetFloatVariable(const char* name)
{
    return Variables().GetFloatVariable(name);
}

std::string ConfigManager::GetStringVariable(const char* name)
{
    return Variables().GetStringVariable(name);
}

glm::vec2 ConfigManager::GetVec2Variable(const char* name)
{
    return Variables().GetVec2Variable(name);
}

glm::vec3 ConfigManager::GetVec3Variable(const char* name)
{
    return Variables().GetVec3Variable(name);
}

void ConfigManager::SetBoolVariable(const char* name, bool value)
{
    EndRunOnly(name);
    Variables().SetBoolVariable(name, value);
    SaveIfLoaded();
    Changed();
}

void ConfigManager::SetIntVariable(const char* name, int value)
{
    EndRunOnly(name);
    Variables().SetIntVariable(name, value);
    SaveIfLoaded();
    Changed();
}

void ConfigManager::SetIntVariableInMemory(const char* name, int value)
{
    State& state = GetState();
    {
        std::lock_guard<std::mutex> lock(state.overrideLock);
        state.intRunOnly[name] = value;
        state.anyRunOnly = true;
    }
    Changed();
}

void ConfigManager::SetBoolVariableInMemory(const char* name, bool value)
{
    State& state = GetState();
    {
        std::lock_guard<std::mutex> lock(state.overrideLock);
        state.boolRunOnly[name] = value;
        state.anyRunOnly = true;
    }
    Changed();
}

void ConfigManager::SetFloatVariable(const char* name, float value)
{
    Variables().SetFloatVariable(name, value);
    SaveIfLoaded();
    Changed();
}

void ConfigManager::SetStringVariable(const char* name, const std::string& value)
{
    Variables().SetStringVariable(name, value);
    SaveIfLoaded();
    Changed();
}

void ConfigManager::SetVec2Variable(const char* name, const glm::vec2& value)
{
    Variables().SetVec2Variable(name, value);
    SaveIfLoaded();
    Changed();
}

void ConfigManager::SetVec3Variable(const char* name, const glm::vec3& value)
{
    Variables().SetVec3Variable(name, value);
    SaveIfLoaded();
    Changed();
}
