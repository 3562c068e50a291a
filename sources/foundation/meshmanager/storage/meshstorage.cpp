/*
 * Keeps a project's mesh records, materials and per-mesh settings, spread over record files in the
 * meshes folder, keys of the metadata store and, for a signed project, a zip archive. InjectDB
 * comes first: it binds the store handle, the folder, the archive path and the signed flag that
 * the other members work from. A read tries the archive, then the record file, then the store, and
 * moves a store record of an unsigned project's current experiment into a file on the way.
 * Deleting, renaming and copying materials change nothing in a signed project. The zip functions
 * work from the paths they are given and lay out entries the way the archive reads look them up.
 */
#include "foundation/meshmanager/storage/meshstorage.h"

#include <fcntl.h>
#include <unistd.h>

#include <exception>

#include <boost/filesystem/operations.hpp>

#include "logging/logging.h"
#include "projectfileio/metadata/dbtypedhelpers.h"
#include "qxframework/qxassert.h"
#include "qxframework/qxfilesystem/atomicfile.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxfilesystem/safepath.h"
#include "qxframework/qxfilesystem/zipreader.h"
#include "qxframework/qxfilesystem/zipwriter.h"
#include "qxframework/qxserialisation/qxserialisation.h"

namespace
{
namespace fs = boost::filesystem;

// Keys of one mesh, in the order a deletion removes them after its record.
const char* const k_meshKeys[] = {"meshBoundingBoxes::", "meshMeta::", "meshColors::", "meshSpecificTags::",
                                  "meshMaterials::"};

bool IsIdentity(const glm::mat4& m)
{
    // An exact comparison without tolerance: a matrix that is off by rounding alone still counts
    // as a transform worth storing.
    return m == glm::mat4(1.0f);
}

// A regular file, not a link to one.
bool IsRegularFile(const fs::path& path)
{
    // symlink_status looks at the link itself, where status would follow it. With the error code a
    // missing path gives false instead of an exception.
    boost::system::error_code error;
    return fs::is_regular_file(fs::symlink_status(path, error));
}

// Flushes one file or folder to disk. A new file needs both: its own sync covers the contents, the
// folder's sync covers the directory entry that names it.
bool SyncPath(const fs::path& path, bool folder)
{
    const int fd = ::open(path.c_str(), folder ? O_RDONLY | O_DIRECTORY : O_RDONLY);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

// Turns an invalid handle and a throwing read alike into false with the reason in why. The read
// goes straight into the caller's record, so after false its contents must not be used.
template <typename Record>
bool ReadRecordFile(const QX::FileHandle& file, Record& record, std::string& why)
{
    if (!file.Valid())
    {
        why = "it cannot be opened";
        return false;
    }
    try
    {
        QXSerialisation::Read(file, record);
        return true;
    }
    catch (const std::exception& error)
    {
        why = error.what();
        return false;
    }
}

template <typename Record>
bool ReadRecordFile(const fs::path& path, Record& record, std::string& why)
{
    return ReadRecordFile(QX::FileSystem::OpenFile(path, QX::IFile::FILE_READ, QX::Location::WorkingDir), record,
                          why);
}

// The store value under key, decoded; false when absent. A damaged value
// throws.
template <typename Record>
bool ReadStoreRecordAt(const ProjectIO::DBAccessor& db, const std::string& key, Record& record)
{
    std::string bytes;
    // An empty key, a missing key and an empty value all count as absent, so callers need no check
    // of their own for a key that could not be scoped.
    if (key.empty() || !db.GetRaw(key, &bytes) || bytes.empty())
        return false;
    ProjectIO::ValueReader reader(bytes);
    ProjectIO::ReadValue(reader, record);
    return true;
}

// The same under item of the current experiment.
template <typename Record>
bool ReadStoreRecord(const ProjectIO::DBAccessor& db, const std::string& item, Record& record)
{
    return ReadStoreRecordAt(db, db.ScopedKey(item), record);
}

// The same in the experiment given: a job started for one reads it after
// the user selected another.
template <typename Record>
bool ReadStoreRecordIn(const ProjectIO::DBAccessor& db, const std::string& experiment, const std::string& item,
                       Record& record)
{
    // Experiment "exp1" and item "meshes::bone" give the key "exp1::meshes::bone". Without an
    // experiment the key stays empty, which reads as absent.
    return ReadStoreRecordAt(db, experiment.empty() ? std::string() : experiment + "::" + item, record);
}

fs::path WithExtension(fs::path path, const char* extension)
{
    path.replace_extension(extension);
    return path;
}

// The project's name from its meshes folder "<name>_meshes".
std::string ProjectStem(const fs::path& meshFolder)
{
    // Cuts the seven characters of "_meshes": "scan_meshes" has 11, so the first 4 remain, "scan".
    // The length alone is tested, so callers must pass a folder named that way; a shorter name
    // comes back unchanged.
    std::string name = meshFolder.filename().string();
    if (name.size() >= 7)
        name.resize(name.size() - 7);
    return name;
}

MeshRecords::StoredMeshNames NamesInArchive(QX::ZipReader& archive, const std::string& experiment,
                                            const std::string& meshName)
{
    const std::string folder = experiment + "/";
    return MeshRecords::FindStoredMeshNames(
        meshName, [&archive, &folder](const std::string& file) { return archive.FileExists(folder + file); });
}
} // namespace

void MeshStorage::InjectDB(const ProjectIO::DBAccessor& db, const fs::path& meshFolder, bool signedProject)
{
    m_db = db;
    m_meshFolder = meshFolder;
    m_archivePath = ArchivePathFor(meshFolder);
    m_isSigned = signedProject;
}

// The extension is appended, not replaced, so dots in the project's name survive: "scan.v2_meshes"
// gives "scan.v2.meshz" beside the folder.
fs::path MeshStorage::ArchivePathFor(const fs::path& meshFolder)
{
    if (meshFolder.empty())
        return fs::path();
    return meshFolder.parent_path() / (ProjectStem(meshFolder) + ".meshz");
}

// Here the extension is replaced, which cuts the stem at its last dot: "scan.v2_meshes" gives
// "scan.meshz". For a stem without a dot the result equals that of ArchivePathFor.
fs::path MeshStorage::OldArchivePathFor(const fs::path& meshFolder)
{
    if (meshFolder.empty())
        return fs::path();
    return WithExtension(meshFolder.parent_path() / ProjectStem(meshFolder), ".meshz");
}

// The current name wins when it exists. The older one is taken only if it differs, is a regular
// file and has no project of its own beside it; an empty path means there is no archive to open.
fs::path MeshStorage::ExistingArchivePathFor(const fs::path& meshFolder)
{
    boost::system::error_code error;
    const fs::path current = ArchivePathFor(meshFolder);
    if (current.empty() || fs::exists(current, error))
        return current;
    const fs::path old = OldArchivePathFor(meshFolder);
    if (old == current || !fs::is_regular_file(old, error))
        return fs::path();
    // "my.meshz" beside "my.orv" is that project's own archive.
    for (const char* extension : {".orv", ".ims"})
        if (fs::exists(WithExtension(old, extension), error))
            return fs::path();
    return old;
}

std::string MeshStorage::NameFromKey(const std::string& key)
{
    // The part after the last colon: "exp1::meshes::bone" gives "bone". A key without a colon is
    // returned whole.
    const size_t colon = key.find_last_of(':');
    return colon == std::string::npos ? key : key.substr(colon + 1);
}

std::string MeshStorage::GetExperimentName() const
{
    return m_db.GetCurrentExperiment();
}

bool MeshStorage::MeshPaths(const std::string& experiment, const std::string& meshName, fs::path& geometry,
                            fs::path& texture, std::string* why) const
{
    return MeshRecords::MeshFilePaths(experiment, m_meshFolder, meshName, geometry, texture, why);
}

// Finds the current experiment's folder through the same path rules as a mesh file. On failure it
// prints a warning that starts with what, and folder keeps its old value.
bool MeshStorage::ExperimentFolder(fs::path& folder, const char* what) const
{
    const std::string experiment = GetExperimentName();
    fs::path geometry;
    fs::path texture;
    std::string why;
    // Any file name stands in for the mesh: only the folder is wanted.
    if (!MeshPaths(experiment, "x", geometry, texture, &why))
    {
        Print(PRINT_WARNING, "%s: %s.", what, why.c_str());
        return false;
    }
    folder = geometry.parent_path();
    return true;
}

// Creates the folders, writes the record and syncs the file before its folder. Callers remove the
// old copy of a record only after true, so a crash cannot take both copies.
template <typename Record>
bool MeshStorage::WriteDurably(const fs::path& path, const Record& record, std::string& why) const
{
    if (!MeshRecords::MakeMeshFolders(path.parent_path(), &why) || !MeshRecords::WriteRecordFile(path, record, &why))
        return false;
    if (SyncPath(path, false) && SyncPath(path.parent_path(), true))
        return true;
    why = "it could not be synced to disk";
    return false;
}

void MeshStorage::DeleteAllMeshes()
{
    if (m_isSigned)
        return;
    fs::path folder;
    if (ExperimentFolder(folder, "The meshes folder of the experiment is left alone"))
    {
        boost::system::error_code error;
        // The status of the link itself decides the branch; following it here would let remove_all
        // empty a folder outside the project.
        const fs::file_status status = fs::symlink_status(folder, error);
        if (fs::is_symlink(status))
        {
            // Only the link goes; what it points at is not the project's.
            fs::remove(folder, error);
        }
        else if (fs::is_directory(status))
        {
            // remove_all takes links inside the folder away as links.
            fs::remove_all(folder, error);
        }
        if (error)
            Print(PRINT_ERROR, "The meshes folder %s could not be deleted: %s", folder.c_str(),
                  error.message().c_str());
    }
    // The store's keys go even when the folder was left alone or could not be deleted. Each prefix
    // takes the entries of all meshes at once.
    for (const char* prefix :
         {"meshMeta::", "meshSpecificTags::", "meshColors::", "meshBoundingBoxes::", "meshes::", "meshMaterials::"})
        m_db.DeleteWithPrefix(prefix);
}

// Removes one mesh of the current experiment: its store record, geometry file, remaining keys,
// texture file and finally its transform. If no path can be formed for the name, nothing is
// removed, neither files nor keys.
void MeshStorage::DeleteMeshByName(std::string name)
{
    if (name.empty() || m_isSigned)
        return;
    fs::path geometry;
    fs::path texture;
    std::string why;
    if (!MeshPaths(GetExperimentName(), name, geometry, texture, &why))
    {
        Print(PRINT_WARNING, "The mesh \"%s\" stays stored: %s.", name.c_str(), why.c_str());
        return;
    }
    const fs::path folder = geometry.parent_path();
    // Looked up before anything is removed, because the answer depends on which files are there.
    const MeshRecords::StoredMeshNames stored = MeshRecords::FindStoredMeshNames(folder, name);
    // Asked before this mesh's record goes, while both old meshes are there.
    const bool sharedMaterial = stored.old && MeshRecords::OldMaterialReadByAnother(folder, name);
    // A read falls back to this record once it finds no file, so one left behind would bring the
    // deleted mesh back.
    m_db.Delete("meshes::" + name);
    boost::system::error_code error;
    if (IsRegularFile(geometry))
        fs::remove(geometry, error);
    if (stored.old)
        fs::remove(folder / stored.geometry, error);
    for (const char* prefix : k_meshKeys)
        m_db.Delete(prefix + name);
    if (IsRegularFile(texture))
        fs::remove(texture, error);
    // A mesh stored before owns the material it is read with, unless another
    // mesh stored before reads it too.
    if (stored.old && !sharedMaterial && IsRegularFile(folder / stored.material))
        fs::remove(folder / stored.material, error);
    m_db.Delete("meshTransform::" + name);
}

// Copies first, deletes last: everything is read under the old name, written under the new one,
// and only then is the old mesh removed. A refusal at any step before that leaves the old mesh as
// it was. Equal names succeed without touching anything, which also keeps the last step from
// deleting the mesh just written.
bool MeshStorage::RenameMesh(const std::string& oldName, const std::string& newName)
{
    if (m_isSigned)
    {
        NotificationMessage("Cannot rename surfaces in a signed project");
        return false;
    }
    if (oldName == newName)
        return true;
    const auto refuse = [&](const std::string& why) {
        Print(PRINT_WARNING, "The mesh \"%s\" is not renamed to \"%s\": %s.", oldName.c_str(), newName.c_str(),
              why.c_str());
        return false;
    };
    const std::string experiment = GetExperimentName();
    fs::path oldGeometry;
    fs::path oldTexture;
    fs::path newGeometry;
    fs::path newTexture;
    std::string why;
    if (!MeshPaths(experiment, oldName, oldGeometry, oldTexture, &why) ||
        !MeshPaths(experiment, newName, newGeometry, newTexture, &why))
        return refuse(why);
    const fs::path folder = oldGeometry.parent_path();
    const MeshRecords::StoredMeshNames stored = MeshRecords::FindStoredMeshNames(folder, oldName);
    boost::system::error_code error;
    // The new name must be free in every form: current files, files under the older names, and
    // store keys. Checking the link status makes a dangling link count as taken too. GetRaw serves
    // here just to ask whether a key is present.
    if (fs::exists(fs::symlink_status(newGeometry, error)) || fs::exists(fs::symlink_status(newTexture, error)) ||
        MeshRecords::FindStoredMeshNames(folder, newName).old ||
        m_db.GetRaw(m_db.ScopedKey("meshMeta::" + newName), nullptr) ||
        m_db.GetRaw(m_db.ScopedKey("meshes::" + newName), nullptr))
        return refuse("a mesh of that name is stored");

    MeshGeometryRecord record;
    MeshTextureRecord material;
    try
    {
        // The file comes before the store, the same order ReadGeometry uses, so the copy is made
        // from the record a load would show. The catch below is for damaged store values, since
        // ReadRecordFile reports its own failures by returning false.
        if (IsRegularFile(folder / stored.geometry))
        {
            if (!ReadRecordFile(folder / stored.geometry, record, why))
                return refuse("its record file cannot be read (" + why + ")");
        }
        else if (!ReadStoreRecord(m_db, "meshes::" + oldName, record))
            return refuse("it is not stored");
        if (IsRegularFile(folder / stored.material))
        {
            if (!ReadRecordFile(folder / stored.material, material, why))
                return refuse("its material file cannot be read (" + why + ")");
        }
        else
            ReadStoreRecord(m_db, "meshMaterials::" + oldName, material);
    }
    catch (const std::exception& damaged)
    {
        return refuse(std::string("its stored record is damaged (") + damaged.what() + ")");
    }
    const glm::ivec2 meta = m_db.GetInExperiment("meshMeta::" + oldName, glm::ivec2(0));
    const std::vector<std::string> tags = m_db.GetInExperiment("meshSpecificTags::" + oldName,
                                                               std::vector<std::string>());
    // The identity stands for a missing transform, as zero does for a missing colour below; both
    // defaults are recognised again when the new keys are written.
    const glm::mat4 transform = ProjectIO::DBGetItemMat4(m_db, "meshTransform::" + oldName, glm::mat4(1.0f));
    const glm::vec3 color = m_db.GetInExperiment("meshColors::" + oldName, glm::vec3(0.0f));
    const ProjectIO::Vec3Pair box =
        m_db.GetInExperiment("meshBoundingBoxes::" + oldName, ProjectIO::Vec3Pair(glm::vec3(0.0f), glm::vec3(0.0f)));

    // The new files are on disk before anything of the old name goes.
    if (!WriteDurably(newGeometry, record, why))
        return refuse("the record file cannot be written (" + why + ")");
    // An empty blob means the mesh has no material, so no file is written for it. If writing
    // fails, the new geometry is removed again; otherwise the new name would look taken on the
    // next attempt.
    if (!material.blob.empty() && !WriteDurably(newTexture, material, why))
    {
        fs::remove(newGeometry, error);
        return refuse("the material file cannot be written (" + why + ")");
    }
    m_db.PutInExperiment("meshMeta::" + newName, meta);
    m_db.PutInExperiment("meshSpecificTags::" + newName, tags);
    m_db.PutInExperiment("meshBoundingBoxes::" + newName, box);
    // An identity is also what a missing key reads as, so leaving the key out loses nothing.
    if (!IsIdentity(transform))
        ProjectIO::DBPutItemMat4(m_db, "meshTransform::" + newName, transform);
    if (color != glm::vec3(0.0f))
        m_db.PutInExperiment("meshColors::" + newName, color);
    DeleteMeshByName(oldName);
    return true;
}

void MeshStorage::SaveMeshTransform(const glm::mat4& transform, const std::string& name)
{
    ProjectIO::DBPutItemMat4(m_db, "meshTransform::" + name, transform);
}

void MeshStorage::SaveMeshSetTransform(const glm::mat4& transform)
{
    // The key without a mesh name belongs to the whole set; "meshTransform::bone" would be the
    // transform of the mesh "bone".
    ProjectIO::DBPutItemMat4(m_db, "meshTransform", transform);
}

void MeshStorage::SaveOpeningMeshSetTransform(const glm::mat4& transform)
{
    // PutDerived is given the full key, so the experiment's scope is added here. With no scope the
    // key is empty and nothing is saved.
    const std::string key = m_db.ScopedKey("meshTransform");
    if (!key.empty())
        m_db.PutDerived(key, transform);
}

// Reads the source's material once and writes it for each target. Trouble with the source ends the
// call; trouble with one target is logged and the others still get their copy.
void MeshStorage::CopyMaterials(const std::string& source, const std::vector<std::string>& targets)
{
    if (m_isSigned)
        return;
    const std::string experiment = GetExperimentName();
    fs::path geometry;
    fs::path texture;
    std::string why;
    if (!MeshPaths(experiment, source, geometry, texture, &why))
    {
        Print(PRINT_WARNING, "The material of \"%s\" is not copied: %s.", source.c_str(), why.c_str());
        return;
    }
    const fs::path folder = geometry.parent_path();
    const fs::path stored = folder / MeshRecords::FindStoredMeshNames(folder, source).material;
    MeshTextureRecord material;
    try
    {
        // A material file is tried first and the store second. From the store, an empty blob
        // counts as no material and nothing is copied.
        if (IsRegularFile(stored))
        {
            if (!ReadRecordFile(stored, material, why))
            {
                Print(PRINT_WARNING, "The material of \"%s\" cannot be read: %s", source.c_str(), why.c_str());
                return;
            }
        }
        else if (!ReadStoreRecord(m_db, "meshMaterials::" + source, material) || material.blob.empty())
            return;
    }
    catch (const std::exception& damaged)
    {
        Print(PRINT_WARNING, "The material of \"%s\" is damaged: %s", source.c_str(), damaged.what());
        return;
    }
    for (const std::string& target : targets)
    {
        // geometry and texture are reused for each target from here on; the source's folder and
        // file were derived from them before the loop.
        if (!MeshPaths(experiment, target, geometry, texture, &why))
        {
            Print(PRINT_WARNING, "No material is copied to \"%s\": %s.", target.c_str(), why.c_str());
            continue;
        }
        // Written without the syncs of WriteDurably: the source keeps its material, so no copy is
        // removed on the strength of this write.
        if (!MeshRecords::MakeMeshFolders(texture.parent_path(), &why) ||
            !MeshRecords::WriteRecordFile(texture, material, &why))
            Print(PRINT_WARNING, "No material is copied to \"%s\": %s", target.c_str(), why.c_str());
    }
}

// Returns full store keys, scope included, of records still held in the metadata; NameFromKey gets
// the mesh name from one. Empty values are skipped because a read treats them as absent.
std::vector<std::string> MeshStorage::GetOldStyleRecordKeys() const
{
    std::vector<std::string> keys;
    const std::string prefix = m_db.ScopedKey("meshes::");
    if (prefix.empty() || !m_db.IsOpen())
        return keys;
    for (ProjectIO::DBAccessor::PrefixIterator it(m_db, prefix); it.Valid(); it.Next())
        if (!it.HasEmptyValue())
            keys.push_back(it.GetKey());
    return keys;
}

// Null for an unsigned project and for an archive that is missing or unreadable. The read
// functions accept null and then go straight to the folder and the store.
std::unique_ptr<QX::ZipReader> MeshStorage::OpenArchive() const
{
    if (!m_isSigned || m_archivePath.empty())
        return nullptr;
    // Projects signed before named the archive after the stem less its extension.
    const fs::path path = ExistingArchivePathFor(m_meshFolder);
    if (path.empty())
        return nullptr;
    QX::FileHandle file = QX::FileSystem::OpenFile(path, QX::IFile::FILE_READ, QX::Location::WorkingDir);
    if (!file.Valid())
        return nullptr;
    std::unique_ptr<QX::ZipReader> reader(new QX::ZipReader(file, ""));
    if (!reader->IsValid())
        return nullptr;
    return reader;
}

// Returns where the record was found. A damaged copy ends the search with DAMAGED instead of
// falling through to the next place. STORE is returned even when the record was moved to a file
// during this call; migrated tells that apart. migrated is only ever set to true, so the caller
// must start it at false and can pass the same flag to several reads.
MeshStorage::Found MeshStorage::ReadGeometry(QX::ZipReader* archive, const std::string& experiment,
                                             const std::string& fileName, MeshGeometryRecord& record,
                                             bool& migrated, std::string& why)
{
    if (archive)
    {
        const std::string entry = experiment + "/" + NamesInArchive(*archive, experiment, fileName).geometry;
        if (archive->FileExists(entry))
            return ReadRecordFile(archive->OpenFile(entry), record, why) ? Found::ARCHIVE : Found::DAMAGED;
    }

    fs::path geometry;
    fs::path texture;
    std::string unsafe;
    // Having no usable path is not yet a failure: the store can still hold the record. The reason
    // is kept for the warning given if the record then cannot be moved.
    const bool hasPath = MeshPaths(experiment, fileName, geometry, texture, &unsafe);
    if (hasPath)
    {
        const fs::path stored =
            geometry.parent_path() / MeshRecords::FindStoredMeshNames(geometry.parent_path(), fileName).geometry;
        if (IsRegularFile(stored))
            return ReadRecordFile(stored, record, why) ? Found::FILE : Found::DAMAGED;
    }

    try
    {
        if (!ReadStoreRecordIn(m_db, experiment, "meshes::" + fileName, record))
        {
            // Another load of the same mesh may have moved the record just
            // now: its file is in place before the key goes.
            if (hasPath && IsRegularFile(geometry))
                return ReadRecordFile(geometry, record, why) ? Found::FILE : Found::DAMAGED;
            return Found::NOWHERE;
        }
    }
    catch (const std::exception& damaged)
    {
        why = damaged.what();
        return Found::DAMAGED;
    }
    // A negative index count is treated as no mesh at all, while a record with zero indices is
    // returned but stays in the store.
    if (record.indexSize < 0)
        return Found::NOWHERE;
    // The key goes only from the experiment Delete reaches.
    if (m_isSigned || record.indexSize == 0 || experiment != m_db.GetCurrentExperiment())
        return Found::STORE;
    if (!hasPath)
    {
        Print(PRINT_WARNING, "The mesh record \"%s\" stays in the metadata: %s.", fileName.c_str(), unsafe.c_str());
        return Found::STORE;
    }
    std::string problem;
    // The file is safely on disk before the key goes. A crash between the two steps leaves both,
    // and the next read takes the file first.
    if (WriteDurably(geometry, record, problem))
    {
        m_db.Delete("meshes::" + fileName);
        migrated = true;
    }
    else
        Print(PRINT_WARNING, "The mesh record \"%s\" stays in the metadata: %s", fileName.c_str(), problem.c_str());
    return Found::STORE;
}

// Follows the search order of ReadGeometry, but problems are only logged, since a mesh can load
// without its material. No material anywhere gives an empty record.
MeshTextureRecord MeshStorage::ReadMaterial(QX::ZipReader* archive, const std::string& experiment,
                                            const std::string& fileName, bool& migrated)
{
    MeshTextureRecord material;
    std::string why;
    fs::path geometry;
    fs::path texture;
    std::string unsafe;
    const bool hasPath = MeshPaths(experiment, fileName, geometry, texture, &unsafe);
    const std::string entry =
        archive ? experiment + "/" + NamesInArchive(*archive, experiment, fileName).material : std::string();
    if (archive && archive->FileExists(entry))
    {
        if (!ReadRecordFile(archive->OpenFile(entry), material, why))
            Print(PRINT_WARNING, "The material of \"%s\" cannot be read: %s", fileName.c_str(), why.c_str());
        return material;
    }
    const fs::path stored =
        hasPath ? geometry.parent_path() / MeshRecords::FindStoredMeshNames(geometry.parent_path(), fileName).material
                : fs::path();
    if (hasPath && IsRegularFile(stored))
    {
        if (!ReadRecordFile(stored, material, why))
            Print(PRINT_WARNING, "The material of \"%s\" cannot be read: %s", fileName.c_str(), why.c_str());
        return material;
    }
    try
    {
        if (!ReadStoreRecordIn(m_db, experiment, "meshMaterials::" + fileName, material))
            return material;
    }
    catch (const std::exception& damaged)
    {
        Print(PRINT_WARNING, "The material of \"%s\" is damaged: %s", fileName.c_str(), damaged.what());
        // A fresh record, because the read that threw may have filled part of the other one.
        return MeshTextureRecord();
    }
    // The material stays in the store if the project is signed, there is nothing to write, no path
    // can be formed, or another experiment is selected by now: Delete would look for the key in
    // the selected one.
    if (m_isSigned || material.blob.empty() || !hasPath || experiment != m_db.GetCurrentExperiment())
        return material;
    if (WriteDurably(texture, material, why))
    {
        m_db.Delete("meshMaterials::" + fileName);
        migrated = true;
    }
    else
        Print(PRINT_WARNING, "The material of \"%s\" stays in the metadata: %s", fileName.c_str(), why.c_str());
    return material;
}

// Packs the meshes folder into the archive beside it. Unlike AddMeshFolderToZip, a missing folder
// is a failure here, since there would be nothing to archive.
bool MeshStorage::ZipMeshes(const fs::path& meshFolder)
{
    boost::system::error_code error;
    if (meshFolder.empty() || !fs::is_directory(meshFolder, error))
        return false;
    const fs::path archive = ArchivePathFor(meshFolder);
    QX::AtomicFileWriter file(archive);
    if (!file.Valid())
    {
        Print(PRINT_ERROR, "The mesh archive %s cannot be written: %s", archive.c_str(), file.GetError().c_str());
        return false;
    }
    bool written = false;
    {
        // The block ends the writer's life before the commit, as it writes through the file's
        // handle. Close is part of the result: an archive that was not finished must not be
        // committed.
        QX::ZipWriter writer(file.GetHandle(), "");
        written = AddMeshFolderToZip(writer, meshFolder, false, {}, nullptr) && writer.Close();
    }
    if (!written || !file.Commit())
    {
        Print(PRINT_ERROR, "The mesh archive %s could not be written%s%s", archive.c_str(),
              file.GetError().empty() ? "." : ": ", file.GetError().c_str());
        file.Discard();
        return false;
    }
    // The archive is already committed, so a failed sync of the folder only warrants a warning and
    // the result stays true.
    if (!SyncPath(archive.parent_path(), true))
        Print(PRINT_WARNING, "The folder of the mesh archive %s could not be synced.", archive.c_str());
    return true;
}

bool MeshStorage::AddMeshesToZip(QX::ZipWriter& writer, const fs::path& projectPath, bool addFolder,
                                 std::function<void(float)> progress, bool* cancel)
{
    // Replaces the project file's last extension: "scan.v2.orv" leads to the folder
    // "scan.v2_meshes".
    return AddMeshFolderToZip(writer, WithExtension(projectPath, "").string() + "_meshes", addFolder,
                              std::move(progress), cancel);
}

bool MeshStorage::AddMeshFolderToZip(QX::ZipWriter& writer, const fs::path& meshes, bool addFolder,
                                     std::function<void(float)> progress, bool* cancel)
{
    // A project without a meshes folder has nothing to add, which counts as success.
    if (!QX::FileSystem::IsDirectory(meshes, QX::Location::WorkingDir))
        return true;
    Print(PRINT_INFO, "Zipping Meshes");
    const std::string meshesName = meshes.filename().string();
    if (addFolder && !writer.AddDirectory((meshesName + "/").c_str(), false))
        return false;

    // Only two levels are packed: the folders directly inside the meshes folder, and the files
    // directly inside each of those. Loose files at the top and deeper folders are passed over.
    std::vector<std::string> listed;
    QX::FileSystem::GetFileList((meshes / "*").string(), listed, false);
    std::vector<std::string> experiments;
    for (const std::string& name : listed)
        if (QX::FileSystem::IsDirectory(meshes / name, QX::Location::WorkingDir))
            experiments.push_back(name);
    const size_t n = experiments.size();
    for (size_t i = 0; i < n; ++i)
    {
        const std::string& experiment = experiments[i];
        Print(PRINT_INFO, "Zipping Meshes from experiment: %s", experiment.c_str());
        // For experiment "exp1" of "scan_meshes" this is "scan_meshes/exp1" with addFolder and
        // "exp1" without.
        const std::string folder = addFolder ? meshesName + "/" + experiment : experiment;
        if (!writer.AddDirectory((folder + "/").c_str(), false))
            return false;
        std::vector<std::string> names;
        QX::FileSystem::GetFileList((meshes / experiment / "*").string(), names, false);
        std::vector<std::string> files;
        for (const std::string& name : names)
            if (QX::FileSystem::IsFile(meshes / experiment / name, QX::Location::WorkingDir))
                files.push_back(name);
        const size_t m = files.size();
        for (size_t j = 0; j < m; ++j)
        {
            QX::FileHandle file =
                QX::FileSystem::OpenFile(meshes / experiment / files[j], QX::IFile::FILE_READ, QX::Location::WorkingDir);
            if (!file.Valid())
            {
                Print(PRINT_ERROR, "The mesh file %s cannot be read for the archive.",
                      (meshes / experiment / files[j]).c_str());
                return false;
            }
            if (!writer.AddFile(folder + "/" + files[j], file, 0, false))
                return false;
            // Tested after each file, so a cancellation waits for the file being added. It returns
            // the same false as a failed write; the caller tells them apart by its own flag.
            if (cancel && *cancel)
                return false;
            // Each experiment has an equal share whatever its number of files. With n = 2, i = 1,
            // m = 4 and j = 3 the value is (0.75 + 1) / 2 = 0.875, the last one reported, so 1 is
            // never reached. An experiment without files skips the loop, and m = 0 is never
            // divided by.
            if (progress)
                progress((static_cast<float>(j) / static_cast<float>(m) + static_cast<float>(i)) /
                         static_cast<float>(n));
        }
    }
    return true;
}
