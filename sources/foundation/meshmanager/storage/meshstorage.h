#pragma once

// Where a project's surface meshes are stored, without graphics: the record
// files of the meshes folder ("<meshes folder>/<experiment>/<name>.orvmesh"
// and its "<name>.mtl" material file, or the names projects stored before
// gave them), the mesh keys of the metadata store and, for a
// signed project, the ".meshz" archive beside the meshes folder. The mesh
// manager loads and saves through it; the project back end renames, deletes
// and archives stored meshes through it without a scene.
//
// Experiment and mesh names come from the project's store: each becomes a
// path component only when QX::SafePath accepts it; otherwise the operation
// leaves that mesh as it is stored and logs why.

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <boost/filesystem/path.hpp>
#include <glm/mat4x4.hpp>

#include "foundation/meshset/records/meshrecords.h"
#include "projectfileio/metadata/dbaccessor.h"
#include "qxframework/qxexport.h"

namespace QX
{
class ZipReader;
class ZipWriter;
} // namespace QX

class ORV_API MeshStorage
{
public:
    // Binds the store, the meshes folder and the signed flag; the archive
    // path follows from the folder.
    void InjectDB(const ProjectIO::DBAccessor& db, const boost::filesystem::path& meshFolder, bool signedProject);
    // "<parent>/<folder name without its last 7 characters>.meshz": the
    // project's whole stem, so "my.brain" and "my" keep archives of their own.
    static boost::filesystem::path ArchivePathFor(const boost::filesystem::path& meshFolder);
    // The name projects signed before used, the stem's extension replaced
    // ("my.brain_meshes" gave "my.meshz"); opened when the archive is not
    // under its name.
    static boost::filesystem::path OldArchivePathFor(const boost::filesystem::path& meshFolder);
    // The archive that holds the project's meshes: ArchivePathFor when it
    // exists, else OldArchivePathFor when that is a file and no project of
    // its own stem ("my.orv" beside "my.brain.orv") owns it; empty for none.
    // What packs and renames carry along.
    static boost::filesystem::path ExistingArchivePathFor(const boost::filesystem::path& meshFolder);
    // The mesh name of a store key: its last ':'-separated piece.
    static std::string NameFromKey(const std::string& key);

    ProjectIO::DBAccessor& GetDB() { return m_db; }
    const ProjectIO::DBAccessor& GetDB() const { return m_db; }
    const boost::filesystem::path& GetMeshFolder() const { return m_meshFolder; }
    const boost::filesystem::path& GetArchivePath() const { return m_archivePath; }
    bool IsSigned() const { return m_isSigned; }

    // The store's current experiment ("currentExp", "default" when unset).
    std::string GetExperimentName() const;
    // A mesh's record and material files in an experiment's folder; false,
    // with why, when the experiment or the name cannot be a single folder or
    // file name or the project has no meshes folder.
    bool MeshPaths(const std::string& experiment, const std::string& meshName, boost::filesystem::path& geometry,
                   boost::filesystem::path& texture, std::string* why) const;

    // Every stored mesh of the current experiment: its folder and its keys;
    // transforms, tags and tag opacities stay. Not in a signed project.
    void DeleteAllMeshes();
    // One stored mesh: its files and keys. Not in a signed project.
    void DeleteMeshByName(std::string name);
    // Moves a stored mesh to a free name (the record always ends up as a
    // file). Refused, writing nothing, in a signed project (with the user's
    // notification), for a name already stored, for a mesh found nowhere and
    // for names that cannot be files. The same name is left alone. True when
    // the mesh is under the new name.
    bool RenameMesh(const std::string& oldName, const std::string& newName);
    void SaveMeshTransform(const glm::mat4& transform, const std::string& name);
    void SaveMeshSetTransform(const glm::mat4& transform);
    // The set's place as every opening works it out from the volume: stored
    // for the loads of this session, but no change of the project by itself.
    void SaveOpeningMeshSetTransform(const glm::mat4& transform);
    // The source mesh's material as the material file of every target.
    void CopyMaterials(const std::string& source, const std::vector<std::string>& targets);
    // Every "meshes::" key of the current experiment holding a record, in key
    // order, without decoding the records.
    std::vector<std::string> GetOldStyleRecordKeys() const;

    // Reading one mesh for loading (any thread). The archive of a signed
    // project, or null when it is not signed or does not open as one.
    std::unique_ptr<QX::ZipReader> OpenArchive() const;
    enum class Found
    {
        NOWHERE, // no record in the archive, the folder or the store
        ARCHIVE,
        FILE,
        STORE,   // an old-style "meshes::" record (moved to a file when it could be)
        DAMAGED, // a record that cannot be read; why says so
    };
    // Looks in the archive, then the record file, then the old-style key; an
    // old-style record of an unsigned project is written to its file, synced,
    // and only then deleted from the store (migrated is raised).
    Found ReadGeometry(QX::ZipReader* archive, const std::string& experiment, const std::string& fileName,
                       MeshGeometryRecord& record, bool& migrated, std::string& why);
    // The material in the same order; empty when there is none. Moves an
    // old-style one into its file as ReadGeometry does.
    MeshTextureRecord ReadMaterial(QX::ZipReader* archive, const std::string& experiment,
                                   const std::string& fileName, bool& migrated);

    // Archives the meshes folder as the ".meshz" beside it: written to a
    // temporary file there, synced and renamed into place. False, leaving no
    // archive file of its own, when the folder is missing or any step fails.
    static bool ZipMeshes(const boost::filesystem::path& meshFolder);
    // Adds the experiments' folders of the project's "<name>_meshes" folder
    // to a zip (under that folder's name when addFolder is set). True when
    // there is no such folder.
    static bool AddMeshesToZip(QX::ZipWriter& writer, const boost::filesystem::path& projectPath, bool addFolder,
                               std::function<void(float)> progress, bool* cancel);

    // The same for a meshes folder given as such.
    static bool AddMeshFolderToZip(QX::ZipWriter& writer, const boost::filesystem::path& meshFolder,
                                   bool addFolder, std::function<void(float)> progress, bool* cancel);

private:
    // The current experiment's folder; false (logged for what) when the
    // experiment cannot name one.
    bool ExperimentFolder(boost::filesystem::path& folder, const char* what) const;
    // Writes a record file, then syncs it and its folder so that the store
    // may let go of its copy.
    template <typename Record>
    bool WriteDurably(const boost::filesystem::path& path, const Record& record, std::string& why) const;

    ProjectIO::DBAccessor m_db;
    boost::filesystem::path m_meshFolder;
    boost::filesystem::path m_archivePath;
    bool m_isSigned = false;
};
