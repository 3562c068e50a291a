#include "configsettings/configmanager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include <boost/filesystem.hpp>

#include "configsettings/variableconfigurations.h"
#include "logging/logging.h"
#include "platform/filelock/filelock.h"
#include "qxframework/qxfilesystem/atomicfile.h"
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
// Beside "config.xml": a file of that name that did not read.
constexpr const char* kCorruptSuffix = ".corrupt";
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
    // "config.xml" did not read and no copy of it could be kept: nothing
    // may be written over it.
    std::atomic<bool> saveBlocked{false};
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
    if (state.saveBlocked)
    {
        Print(PRINT_ERROR, "The settings are not saved: %s does not read and no copy of it could be kept",
              target.c_str());
        return false;
    }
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
        fd = open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
    {
        Print(PRINT_ERROR, "Cannot save the configuration: cannot create %s: %s", temporary.c_str(),
              ErrnoText().c_str());
        return false;
    }
    // Tokens and keys are among the settings: a new file is the user's alone,
    // and the replaced file keeps the permissions the user gave it.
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

bool ReadWhole(const fs::path& path, std::string& bytes)
{
    bytes.clear();
    if (!FileSystem::IsFile(path, Location::WorkingDir))
        return false;
    FileHandle file = FileSystem::OpenFile(path, IFile::FILE_READ, Location::WorkingDir);
    file.Seek(0);
    return file.ReadAll(bytes);
}

// A settings file put in place whole. It holds tokens and keys: a new one is
// the user's alone, one that exists keeps the mode its owner gave it.
bool WritePrivate(const fs::path& target, const std::string& bytes, bool replace, std::string& error)
{
    struct stat info;
    QX::AtomicFileWriter writer(target, stat(target.c_str(), &info) == 0 ? -1 : 0600);
    if (!writer.Valid() || (!bytes.empty() && !writer.GetHandle().Write(bytes.data(), bytes.size())))
    {
        error = writer.GetError().empty() ? "it cannot be written" : writer.GetError();
        return false;
    }
    if (replace ? writer.Commit() : writer.CommitNew())
        return true;
    error = writer.GetError();
    return false;
}

// The bytes of a file that did not read, as file + ".corrupt" (".corrupt.2",
// ... when an older copy holds other bytes); kept is the copy that holds them.
bool KeepCorrupt(const fs::path& file, const std::string& bytes, fs::path& kept, std::string& error)
{
    for (int n = 1; n <= 100; ++n)
    {
        kept = file.string() + kCorruptSuffix + (n == 1 ? std::string() : "." + std::to_string(n));
        boost::system::error_code ec;
        if (fs::exists(fs::symlink_status(kept, ec)))
        {
            std::string old;
            if (ReadWhole(kept, old) && old == bytes)
                return true;
            continue;
        }
        if (WritePrivate(kept, bytes, false, error))
            return true;
    }
    error = "every name for a copy is taken";
    return false;
}

// "config.xml" did not read: its bytes are kept beside it, and the settings
// start from the defaults (saved as usual). Without a copy nothing may be
// written over it in this run. The file lock is held.
void StartFromDefaultsOver(const std::string& problem)
{
    const fs::path path = ConfigFolder() / kConfigFile;
    std::string bytes;
    std::string error = "it cannot be read";
    fs::path kept;
    if (ReadWhole(path, bytes) && KeepCorrupt(path, bytes, kept, error))
    {
        Print(PRINT_WARNING, "The settings file %s does not read (%s); it is kept as %s and the settings start from "
              "their defaults", path.c_str(), problem.c_str(), kept.c_str());
        ResetConfigLocked();
        return;
    }
    Print(PRINT_ERROR, "The settings file %s does not read (%s) and no copy of it can be kept (%s); the settings "
          "start from their defaults and are not saved in this run", path.c_str(), problem.c_str(), error.c_str());
    GetState().saveBlocked = true;
    GetState().variables.LoadFromFile(
        FileSystem::OpenFile(kDefaultsFile, IFile::FILE_READ, Location::Resources));
}

// A setting as the defaults declare it, with what it takes.
ConfigManager::Setting Declared(const VariableConfigurations::Entry& entry)
{
    ConfigManager::Setting setting;
    setting.kind = entry.kind;
    setting.name = entry.name;
    setting.value = setting.defaultValue = entry.value;
    setting.hasDefault = true;
    setting.minimum = entry.minimum;
    setting.maximum = entry.maximum;
    setting.multipleOf = std::strtoll(entry.multipleOf.c_str(), nullptr, 10);
    std::istringstream choices(entry.choices);
    for (std::string choice; std::getline(choices, choice, ';');)
        if (!choice.empty())
            setting.choices.push_back(choice);
    setting.secret = entry.secret;
    return setting;
}

// A value text read as its kind: whole numbers in 32 bits, finite numbers,
// no leading or trailing space.
struct Parsed
{
    bool ok = false;
    bool flag = false;
    long long whole = 0;
    double number = 0.0;
    std::vector<float> numbers;
};

bool ParseNumber(const std::string& text, double& value)
{
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0])))
        return false;
    char* end = nullptr;
    errno = 0;
    const float parsed = std::strtof(text.c_str(), &end);
    if (errno != 0 || *end != '\0' || !std::isfinite(parsed))
        return false;
    value = parsed;
    return true;
}

Parsed Parse(const std::string& kind, const std::string& text)
{
    Parsed parsed;
    if (kind == "bool")
    {
        parsed.flag = text == "True" || text == "true" || text == "1";
        parsed.ok = parsed.flag || text == "False" || text == "false" || text == "0";
    }
    else if (kind == "int")
    {
        char* end = nullptr;
        errno = 0;
        parsed.whole = text.empty() ? 0 : std::strtoll(text.c_str(), &end, 10);
        parsed.ok = !text.empty() && !std::isspace(static_cast<unsigned char>(text[0])) && errno == 0 && *end == '\0' &&
                    parsed.whole >= -2147483648LL && parsed.whole <= 2147483647LL;
    }
    else if (kind == "float")
        parsed.ok = ParseNumber(text, parsed.number);
    else if (kind == "vec2" || kind == "vec3")
    {
        // Apart by spaces or commas.
        std::string words = text;
        for (char& c : words)
            if (c == ',')
                c = ' ';
        std::istringstream stream(words);
        parsed.ok = true;
        for (std::string word; stream >> word;)
        {
            double value = 0.0;
            parsed.ok = parsed.ok && ParseNumber(word, value);
            parsed.numbers.push_back(static_cast<float>(value));
        }
        parsed.ok = parsed.ok && parsed.numbers.size() == (kind == "vec2" ? 2u : 3u);
    }
    else
        parsed.ok = kind == "string";
    return parsed;
}

// The declared range holds the number.
bool InRange(const ConfigManager::Setting& setting, double value)
{
    if (!setting.minimum.empty() && value < std::strtod(setting.minimum.c_str(), nullptr))
        return false;
    if (!setting.maximum.empty() && value > std::strtod(setting.maximum.c_str(), nullptr))
        return false;
    return true;
}

bool HasRule(const ConfigManager::Setting& setting)
{
    return !setting.minimum.empty() || !setting.maximum.empty() || setting.multipleOf > 1 || !setting.choices.empty();
}

std::string Joined(const std::vector<std::string>& words, const char* between)
{
    std::string text;
    for (const std::string& word : words)
        text += (text.empty() ? "" : between) + word;
    return text;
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
    GetState().saveBlocked = false;
    if (FileSystem::IsFile(kConfigFile, Location::LocalAppData))
    {
        FileHandle file = FileSystem::OpenFile(kConfigFile, IFile::FILE_READ, Location::LocalAppData);
        std::string problem;
        if (!Variables().LoadFromFile(file, &problem))
            StartFromDefaultsOver(problem);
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

bool ConfigManager::CheckConfigFile(std::string& problem)
{
    FileLockScope lock;
    problem.clear();
    if (!FileSystem::IsFile(kConfigFile, Location::LocalAppData))
        return true;
    VariableConfigurations probe;
    return probe.LoadFromFile(FileSystem::OpenFile(kConfigFile, IFile::FILE_READ, Location::LocalAppData), &problem);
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
        settings.push_back(Declared(entry));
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

std::string ConfigManager::Takes(const Setting& setting)
{
    const std::string& kind = setting.kind;
    if (kind == "bool")
        return "True or False";
    if (kind == "vec2")
        return "two numbers, such as 0.5,-0.3";
    if (kind == "vec3")
        return "three numbers, such as 0,1.5,-2";
    if (kind == "string")
        return setting.choices.empty() ? "any text" : "one of " + Joined(setting.choices, ", ");
    if (kind != "int" && kind != "float")
        return "nothing from the command line (a " + kind + ")";
    std::string words = kind == "float"             ? "a number"
                        : setting.multipleOf == 2   ? "an even whole number"
                        : "a whole number";
    if (kind == "int" && setting.multipleOf > 2)
        words += " that is a multiple of " + std::to_string(setting.multipleOf);
    if (!setting.minimum.empty() && !setting.maximum.empty())
        words += " from " + setting.minimum + " to " + setting.maximum;
    else if (!setting.minimum.empty())
        words += " of at least " + setting.minimum;
    else if (!setting.maximum.empty())
        words += " of at most " + setting.maximum;
    return words;
}

bool ConfigManager::Accepts(const Setting& setting, const std::string& text)
{
    const Parsed parsed = Parse(setting.kind, text);
    if (!parsed.ok)
        return false;
    if (setting.kind == "int")
        return InRange(setting, static_cast<double>(parsed.whole)) &&
               (setting.multipleOf <= 1 || parsed.whole % setting.multipleOf == 0);
    if (setting.kind == "float")
        return InRange(setting, parsed.number);
    if (setting.kind == "string" && !setting.choices.empty())
        return std::find(setting.choices.begin(), setting.choices.end(), text) != setting.choices.end();
    return true;
}

bool ConfigManager::SetFromText(const Setting& setting, const std::string& text)
{
    if (!Accepts(setting, text))
        return false;
    const Parsed parsed = Parse(setting.kind, text);
    const char* name = setting.name.c_str();
    if (setting.kind == "bool")
        SetBoolVariable(name, parsed.flag);
    else if (setting.kind == "int")
        SetIntVariable(name, static_cast<int>(parsed.whole));
    else if (setting.kind == "float")
        SetFloatVariable(name, static_cast<float>(parsed.number));
    else if (setting.kind == "vec2")
        SetVec2Variable(name, glm::vec2(parsed.numbers[0], parsed.numbers[1]));
    else if (setting.kind == "vec3")
        SetVec3Variable(name, glm::vec3(parsed.numbers[0], parsed.numbers[1], parsed.numbers[2]));
    else
        SetStringVariable(name, text);
    return true;
}

std::string ConfigManager::CheckVariable(const char* name)
{
    std::vector<VariableConfigurations::Entry> entries;
    {
        FileLockScope lock;
        entries = VariableConfigurations::ReadEntries(
            FileSystem::OpenFile(kDefaultsFile, IFile::FILE_READ, Location::Resources));
    }
    for (const VariableConfigurations::Entry& entry : entries)
    {
        if (entry.name != name)
            continue;
        // The first declaration of a name counts, as a reset takes it.
        const Setting setting = Declared(entry);
        if (!HasRule(setting))
            return std::string();
        std::string value;
        if (setting.kind == "int")
            value = std::to_string(GetIntVariable(name));
        else if (setting.kind == "float")
        {
            char text[64];
            std::snprintf(text, sizeof(text), "%.9g", static_cast<double>(GetFloatVariable(name)));
            value = text;
        }
        else if (setting.kind == "string")
            value = GetStringVariable(name);
        else
            return std::string();
        if (Accepts(setting, value))
            return std::string();
        const std::string shown = setting.kind == "string" ? "\"" + value + "\"" : value;
        return setting.name + " is " + shown + "; it takes " + Takes(setting);
    }
    return std::string();
}

fs::path ConfigManager::CreateTempConfig()
{
    FileLockScope lock;
    const fs::path folder = ConfigFolder();
    std::string bytes;
    std::string error;
    if (!ReadWhole(folder / kConfigFile, bytes))
        Print(PRINT_WARNING, "There is no readable %s to copy to %s", kConfigFile, kTempConfigFile);
    else if (!WritePrivate(folder / kTempConfigFile, bytes, true, error))
        Print(PRINT_ERROR, "Cannot write %s: %s", (folder / kTempConfigFile).c_str(), error.c_str());
    return FileSystem::GetAbsolutePath(kTempConfigFile, Location::LocalAppData);
}

void ConfigManager::CopyTempToConfig()
{
    FileLockScope lock;
    const fs::path folder = ConfigFolder();
    std::string bytes;
    std::string error;
    if (!ReadWhole(folder / kTempConfigFile, bytes))
    {
        Print(PRINT_WARNING, "There is no %s to copy over %s", kTempConfigFile, kConfigFile);
        return;
    }
    if (GetState().saveBlocked)
        Print(PRINT_ERROR, "%s is not copied over %s: that does not read and no copy of it could be kept",
              kTempConfigFile, kConfigFile);
    else if (!WritePrivate(folder / kConfigFile, bytes, true, error))
        Print(PRINT_ERROR, "Cannot write %s: %s", (folder / kConfigFile).c_str(), error.c_str());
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
