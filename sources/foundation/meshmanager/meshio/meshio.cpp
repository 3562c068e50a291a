/*
 * Imports mesh files into a project's storage and exports stored meshes as OBJ text with a
 * material file and, for textured meshes, a PNG. Start runs one job at a time on a worker thread;
 * the job publishes progress, item name and counts through atomics and a mutex-guarded string that
 * a host can poll. An export reads a mesh's record, decodes and checks its arrays, streams the
 * text through LineWriter and then commits the files. Cancelling is cooperative: loops test a
 * flag, and StopCancelled takes it back and ends the job with false.
 */
#include "foundation/meshmanager/meshio/meshio.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include <boost/filesystem/operations.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "capture/imagewriters/imagewriters.h"
#include "foundation/meshset/readers/importedmesh.h"
#include "foundation/meshset/readers/meshfilereader.h"
#include "logging/logging.h"
#include "qxframework/qxassert.h"
#include "qxframework/qxfilesystem/atomicfile.h"
#include "qxframework/qxfilesystem/zipreader.h"

namespace fs = boost::filesystem;

namespace
{
// Lines formatted into a fixed buffer and written in large pieces.
class LineWriter
{
public:
    // The buffer is below k_flushAt before each append and a formatted line adds at most 255
    // characters, so the 256 spare bytes let Line append without reallocating.
    explicit LineWriter(QX::AtomicFileWriter& file) : m_file(file) { m_buffer.reserve(k_flushAt + 256); }
    template <typename... Args>
    void Line(const char* format, Args... args)
    {
        char line[256];
        const int n = std::snprintf(line, sizeof(line), format, args...);
        // snprintf returns the length it wanted, which can exceed the array; clamping to 255 keeps
        // the append inside what was really written. A negative result, a format error, adds
        // nothing.
        if (n > 0)
            m_buffer.append(line, static_cast<size_t>(std::min(n, static_cast<int>(sizeof(line)) - 1)));
        if (m_buffer.size() >= k_flushAt)
            Flush();
    }
    void Text(const std::string& text)
    {
        m_buffer += text;
        if (m_buffer.size() >= k_flushAt)
            Flush();
    }
    // No destructor flushes, so the owner must call this at the end or lose the tail of the text.
    // A failed write is remembered in m_ok: Line and Text ignore it, and the last Flush still
    // reports a failure from any earlier piece. The buffer is emptied even then, which keeps
    // memory bounded.
    bool Flush()
    {
        if (!m_buffer.empty() && !m_file.GetHandle().Write(m_buffer.data(), m_buffer.size()))
            m_ok = false;
        m_buffer.clear();
        return m_ok;
    }

private:
    static constexpr size_t k_flushAt = 1 << 20;
    QX::AtomicFileWriter& m_file;
    std::string m_buffer;
    bool m_ok = true;
};

fs::path WithExtension(fs::path path, const char* extension)
{
    return path.replace_extension(extension);
}

// The image of a texture record, checked: the stated length is the
// raster's for its type and sizes and the payload decodes to exactly it.
// Empty, with why, otherwise.
Raster DecodeTexture(const MeshTextureRecord& record, std::string& why)
{
    if (record.layerCount < 1 || record.blob.size() < 8)
        return Raster();
    const Raster::DataType type = static_cast<Raster::DataType>(record.dataType);
    if (record.dataType < Raster::R8 || record.dataType > Raster::RGBA16 || record.dataType == Raster::R32 ||
        record.dataType == Raster::RG32 || record.dataType == Raster::RGB32 || record.sizeX < 1 || record.sizeY < 1)
    {
        why = "an image of a type or size that cannot be a PNG";
        return Raster();
    }
    // Rows are padded to a multiple of 4 bytes: a row of 15 bytes takes (15 + 3) / 4 * 4 = 16. The
    // arithmetic is 64-bit because large sides pass 32 bits, as 40000 x 40000 x 4 does.
    const uint64_t stride = (static_cast<uint64_t>(record.sizeX) * Raster::GetBytesPerVoxel(type) + 3) / 4 * 4;
    const uint64_t length = stride * static_cast<uint64_t>(record.sizeY) * static_cast<uint64_t>(record.layerCount);
    // The blob starts with two 32-bit words: the size of the encoded payload, or -1 when the
    // pixels follow raw, and then the decoded length. They are copied out with memcpy because the
    // blob's bytes need not be aligned for int32_t.
    int32_t words[2];
    std::memcpy(words, record.blob.data(), 8);
    const size_t payload = record.blob.size() - 8;
    // A negative length word becomes a huge unsigned value and so fails the comparison, and a
    // negative payload word other than -1 is refused outright. Both sizes must agree before memory
    // is allocated for the raster.
    if (length > (uint64_t(1) << 31) || static_cast<uint64_t>(words[1]) != length ||
        (words[0] == -1 ? payload != length : (words[0] < 0 || static_cast<size_t>(words[0]) != payload)))
    {
        why = "its image does not have the size of its raster";
        return Raster();
    }
    // Both ways of filling write length bytes straight into the raster, so the stride formula
    // above has to match the raster's own row layout.
    Raster raster = Raster::ConstructEmpty(type, glm::ivec3(record.sizeX, record.sizeY, record.layerCount));
    if (words[0] == -1)
        std::memcpy(raster.GetData(), record.blob.data() + 8, length);
    else if (!MeshRecords::DecodeBlock(record.blob.data() + 8, payload, raster.GetData(), length))
    {
        why = "its image does not decode to the size of its raster";
        return Raster();
    }
    return raster;
}

// Layers side by side, layer k at x offset k x width; 16-bit colour as 8-bit.
Raster ImageForPng(const Raster& layers)
{
    // Three layers of 512 x 256 become one image of 1536 x 256 with layer 2 at x = 1024.
    // ExportOBJsIn squeezes the u coordinates by the same rule, so the two must change together.
    const glm::ivec3 size = layers.GetSize();
    Raster image = layers;
    if (size.z > 1)
    {
        image = Raster::ConstructEmpty(layers.GetDataType(), glm::ivec3(size.x * size.z, size.y, 1));
        for (int k = 0; k < size.z; ++k)
            image.Place(layers.Crop(glm::ivec3(0, 0, k), glm::ivec3(size.x, size.y, 1)),
                        glm::ivec3(k * size.x, 0, 0));
    }
    if (image.GetDataType() == Raster::RGB16 || image.GetDataType() == Raster::RGBA16)
        image = image.ConvertTo8Bit();
    return image;
}
} // namespace

MeshIO::~MeshIO()
{
    // Destroying a joinable std::thread terminates the process, and the job uses members of this
    // object. No cancel is requested here, so the wait lasts until the job ends by itself.
    if (m_workerThread.joinable())
        m_workerThread.join();
}

void MeshIO::InjectDB(const ProjectIO::DBAccessor& db, const fs::path& meshFolder, bool signedProject)
{
    m_storage.InjectDB(db, meshFolder, signedProject);
}

std::string MeshIO::GetCurrentItemName() const
{
    std::lock_guard<std::mutex> lock(m_nameMutex);
    return m_currentItemName;
}

void MeshIO::SetCurrentItemName(const std::string& name)
{
    std::lock_guard<std::mutex> lock(m_nameMutex);
    m_currentItemName = name;
}

// The join comes first so that m_result is the finished job's. Before a first job it returns the
// initial true.
bool MeshIO::Wait()
{
    if (m_workerThread.joinable())
        m_workerThread.join();
    return m_result;
}

void MeshIO::Start(std::function<bool()> job)
{
    // One job at a time: the caller waits for the one before.
    if (m_workerThread.joinable())
        m_workerThread.join();
    // A host that polls right after the start sees this job, not the last.
    SetCurrentItemName(std::string());
    m_progress = 0.0f;
    m_itemIndex = 0;
    m_itemCount = 0;
    // Set before the thread exists, so that a host polling straight after Start cannot take a job
    // not yet scheduled for one that has ended.
    m_running = true;
    // The job and the hook are moved or copied into the thread's own closure, so nothing refers to
    // the caller's arguments after Start returns.
    m_workerThread = std::thread([this, job = std::move(job), before = m_beforeJob]() {
        if (before)
            before();
        // Stays false when the job throws. An exception leaving the thread function would end the
        // process, so a std::exception is logged and becomes a failed result.
        bool result = false;
        try
        {
            result = job();
        }
        catch (const std::exception& error)
        {
            Print(PRINT_ERROR, "The mesh file job failed: %s", error.what());
        }
        // The result is stored before m_running drops: whoever sees the job ended can already read
        // its outcome.
        m_result = result;
        m_running = false;
    });
}

void MeshIO::ImportMeshFilesAsync(std::vector<std::string> paths)
{
    // The experiment of the request: the user may select another while the
    // worker still reads.
    Start([this, paths = std::move(paths), experiment = m_storage.GetExperimentName()]() {
        return ImportMeshFiles(paths, experiment);
    });
}

// Taking the flag back lets the next job run uncancelled. Progress goes to 100 although work was
// left undone, so the false result, not the progress, tells a cancelled job from a complete one.
bool MeshIO::StopCancelled()
{
    m_cancelRequested = false;
    m_progress = 100.0f;
    return false;
}

bool MeshIO::ImportMeshFiles(std::vector<std::string> paths)
{
    return ImportMeshFiles(std::move(paths), m_storage.GetExperimentName());
}

bool MeshIO::ImportMeshFiles(std::vector<std::string> paths, const std::string& experiment)
{
    if (m_storage.IsSigned())
    {
        m_progress = 100.0f;
        NotificationMessage("Cannot import surfaces into a signed project");
        return false;
    }
    SetCurrentItemName(std::string());
    m_progress = 0.0f;
    m_itemCount = static_cast<int32_t>(paths.size());
    m_itemIndex = 0;
    for (size_t i = 0; i < paths.size(); ++i)
    {
        // Cancelling takes effect between files: one being read is finished and stored first, and
        // those stored before it stay in the project.
        if (m_cancelRequested)
            return StopCancelled();
        const std::string name = fs::path(paths[i]).filename().string();
        SetCurrentItemName(name);
        ++m_itemIndex;
        Print(PRINT_INFO, "%s", paths[i].c_str());
        ImportedMesh mesh(name);
        // An unreadable file still counts towards progress and does not change the result; after
        // the first of four files progress is 25 either way.
        if (MeshReaders::ReadMeshFile(mesh, paths[i]))
            mesh.Store(m_storage.GetDB(), experiment, m_storage.GetMeshFolder());
        m_progress = static_cast<float>(i + 1) / static_cast<float>(paths.size()) * 100.0f;
    }
    return true;
}

bool MeshIO::ExportOBJs(std::vector<std::string> names, std::vector<std::string> paths)
{
    // Tested here as well as in ExportOBJsIn, so that the caller learns of the refusal at once
    // instead of from the worker's result.
    if (names.size() < paths.size())
    {
        Print(PRINT_ERROR, "Mesh export refused: %zu mesh names for %zu files.", names.size(), paths.size());
        return false;
    }
    // The experiment of the request: the user may select another while the
    // worker still writes.
    Start([this, names = std::move(names), paths = std::move(paths), experiment = m_storage.GetExperimentName()]() {
        return ExportOBJsIn(experiment, names, paths);
    });
    return true;
}

// A unit is one vertex or one triangle, so 250 units done of 1000 give 25. The division is done in
// double because float cannot hold every count above 2^24. Without stored counts the total is 0
// and progress stays at 0.
bool MeshIO::CountWork()
{
    const int64_t done = ++m_workDone;
    const int64_t total = m_workTotal;
    m_progress = total > 0 ? static_cast<float>(static_cast<double>(done) / static_cast<double>(total) * 100.0) : 0.0f;
    return !m_cancelRequested;
}

bool MeshIO::ExportOBJsThread(std::vector<std::string> names, std::vector<std::string> paths)
{
    return ExportOBJsIn(m_storage.GetExperimentName(), std::move(names), std::move(paths));
}

// A damaged mesh is skipped and makes the result false while the other meshes go on. An OBJ file
// that cannot be opened or committed ends the whole job, and files finished before it stay.
bool MeshIO::ExportOBJsIn(const std::string& experiment, std::vector<std::string> names,
                          std::vector<std::string> paths)
{
    SetCurrentItemName(std::string());
    m_progress = 0.0f;
    m_itemCount = static_cast<int32_t>(paths.size());
    m_itemIndex = 0;
    m_workTotal = 0;
    m_workDone = 0;
    if (names.size() < paths.size())
    {
        Print(PRINT_ERROR, "Mesh export refused: %zu mesh names for %zu files.", names.size(), paths.size());
        return false;
    }

    ProjectIO::DBAccessor& db = m_storage.GetDB();
    // The job's own copy of the stored colours.
    std::unordered_map<std::string, glm::vec3> colors;
    // Keys are built from the experiment passed in, not from the storage's current one, which may
    // change while the worker runs.
    const std::string scope = experiment + "::";
    {
        std::vector<std::pair<std::string, glm::vec3>> entries;
        if (!experiment.empty())
            db.GetAll(scope + "meshColors::", entries);
        for (const auto& entry : entries)
            colors[MeshStorage::NameFromKey(entry.first)] = entry.second;
    }
    int64_t total = 0;
    for (const std::string& name : names)
    {
        // The pair holds vertex and triangle counts, the same units CountWork adds up. A mesh
        // without the entry adds nothing to the total.
        const glm::ivec2 meta = db.Get(scope + "meshMeta::" + name, glm::ivec2(0));
        total += static_cast<int64_t>(meta.x) + meta.y;
    }
    m_workTotal = total;
    std::unique_ptr<QX::ZipReader> archive = m_storage.OpenArchive();
    if (names.empty())
        return true;

    bool result = true;
    for (size_t i = 0; i < paths.size(); ++i)
    {
        ++m_itemIndex;
        const fs::path destination(paths[i]);
        SetCurrentItemName(destination.filename().string());
        // "out/a.ply" becomes out/a.obj, while "out/a" is written under that very name; the
        // companions are out/a.mtl and out/a.png in both cases.
        const fs::path objPath = destination.has_extension() ? WithExtension(destination, ".obj") : destination;
        const fs::path mtlPath = WithExtension(objPath, ".mtl");
        const fs::path pngPath = WithExtension(objPath, ".png");
        const std::string& name = names[i];

        MeshGeometryRecord record;
        bool migrated = false;
        std::string why;
        const MeshStorage::Found found = m_storage.ReadGeometry(archive.get(), experiment, name, record, migrated, why);
        std::vector<float> vertices;
        std::vector<uint32_t> indices;
        // Stays in force for a mesh found nowhere: its arrays are empty, and the OBJ is written
        // with its material lines but no geometry.
        int32_t floatsPerVertex = 4;
        // CheckGeometryRecord returns an empty text for a sound record. It runs before the
        // record's sizes are used to allocate or decode.
        if (found == MeshStorage::Found::DAMAGED ||
            (found != MeshStorage::Found::NOWHERE && !(why = MeshRecords::CheckGeometryRecord(record)).empty()))
        {
            Print(PRINT_ERROR, "The mesh \"%s\" is damaged and was not exported: %s", name.c_str(), why.c_str());
            result = false;
            continue;
        }
        if (found != MeshStorage::Found::NOWHERE)
        {
            floatsPerVertex = record.floatsPerVertex;
            vertices.resize(static_cast<size_t>(record.vertexDataSize) / 4);
            const int32_t count = MeshRecords::IndexCount(record);
            indices.resize(static_cast<size_t>(count));
            bool decoded = MeshRecords::DecodeBlock(record.vertexData, vertices.data(),
                                                    static_cast<size_t>(record.vertexDataSize));
            // 16-bit indices are decoded into their own array and widened, so the face loop
            // handles one type. Either width is checked against the vertex count before the
            // indices are accepted.
            if (decoded && record.indexSize == 2)
            {
                std::vector<uint16_t> narrow(indices.size());
                decoded = MeshRecords::DecodeBlock(record.indexData, narrow.data(),
                                                   static_cast<size_t>(record.indexDataSize)) &&
                          MeshRecords::CheckIndices(narrow.data(), narrow.size(), MeshRecords::VertexCount(record))
                              .empty();
                indices.assign(narrow.begin(), narrow.end());
            }
            else if (decoded)
                decoded = MeshRecords::DecodeBlock(record.indexData, indices.data(),
                                                   static_cast<size_t>(record.indexDataSize)) &&
                          MeshRecords::CheckIndices(indices.data(), indices.size(), MeshRecords::VertexCount(record))
                              .empty();
            if (!decoded)
            {
                Print(PRINT_ERROR, "The mesh \"%s\" is damaged and was not exported: its arrays do not decode.",
                      name.c_str());
                result = false;
                continue;
            }
        }
        record = MeshGeometryRecord();

        // The material image, when the vertices carry texture coordinates.
        Raster image;
        // Vertices of up to five floats have no room for texture coordinates, so no image is
        // looked up for them.
        if (floatsPerVertex > 5)
        {
            const MeshTextureRecord material = m_storage.ReadMaterial(archive.get(), experiment, name, migrated);
            if (material.layerCount >= 1 && !material.blob.empty())
            {
                std::string problem;
                image = DecodeTexture(material, problem);
                if (!image.Valid())
                    Print(PRINT_WARNING, "The material image of \"%s\" is written as a colour: %s", name.c_str(),
                          problem.c_str());
            }
        }
        // An image that does not decode leads to a plain colour with a warning; the export still
        // counts as successful.
        const bool textured = image.Valid();

        QX::AtomicFileWriter objFile(objPath);
        if (!objFile.Valid())
        {
            Print(PRINT_ERROR, "The mesh \"%s\" could not be exported: %s cannot be written.", name.c_str(),
                  objPath.c_str());
            return false;
        }
        QX::AtomicFileWriter mtlFile(mtlPath);
        LineWriter obj(objFile);
        // The bare file name is written, not the path, so the files still find one another after
        // their folder is moved.
        obj.Line("mtllib %s\n", mtlPath.filename().c_str());
        if (mtlFile.Valid())
        {
            LineWriter mtl(mtlFile);
            mtl.Text("newmtl mtl0\n");
            if (textured)
                mtl.Line("map_Kd %s\n", pngPath.filename().c_str());
            else
            {
                const auto color = colors.find(name);
                // Stored colours run from 0 to 255 and the material file wants 0 to 1: 220 becomes
                // 0.863. A mesh without a stored colour is white.
                const glm::vec3 kd = color == colors.end() ? glm::vec3(1.0f) : color->second / 255.0f;
                mtl.Line("Kd %.3f %.3f %.3f\n", kd.r, kd.g, kd.b);
            }
            if (!mtl.Flush())
            {
                mtlFile.Discard();
                Print(PRINT_WARNING, "The material file %s could not be written.", mtlPath.c_str());
            }
        }

        const size_t fpv = static_cast<size_t>(floatsPerVertex);
        const size_t vertexCount = vertices.size() / fpv;
        for (size_t v = 0; v < vertexCount; ++v)
        {
            const float* p = &vertices[v * fpv];
            obj.Line("v %f %f %f\n", p[0], p[1], p[2]);
            // A textured vertex is counted in the second loop, where its coordinates are written,
            // so each vertex is one unit either way: 8 vertices and 12 triangles make 20. The flag
            // is tested separately for textured meshes, which do not call CountWork here.
            if ((!textured && !CountWork()) || m_cancelRequested)
                return StopCancelled();
        }
        if (textured)
        {
            const int layerCount = image.GetSize().z;
            // Six floats per vertex put the coordinates at 4 and 5; larger layouts have them at 5
            // and 6.
            const size_t uvAt = fpv == 6 ? 4 : 5;
            for (size_t v = 0; v < vertexCount; ++v)
            {
                const float* p = &vertices[v * fpv];
                float u = p[uvAt];
                const float t = p[uvAt + 1];
                // The fourth float's last byte is the vertex's layer. With three layers, layer 2
                // and u = 0.5 give (2 + 0.5) / 3 = 0.833, the middle of the third tile that
                // ImageForPng lays out.
                if (layerCount > 1)
                {
                    uint8_t word[4];
                    std::memcpy(word, p + 3, 4);
                    u = (static_cast<float>(word[3]) + u) / static_cast<float>(layerCount);
                }
                // OBJ measures v upwards from the bottom of the image, hence the flip.
                obj.Line("vt %f %f\n", u, 1.0f - t);
                if (!CountWork())
                    return StopCancelled();
            }
        }
        obj.Text("usemtl mtl0\n");
        // OBJ indices start at 1, so 0, 1, 2 is written as 1 2 3. Adding 2 to t, rather than
        // taking 2 from the size, avoids unsigned wrap-around on an empty list, and one or two
        // leftover indices are dropped.
        for (size_t t = 0; t + 2 < indices.size(); t += 3)
        {
            const uint32_t a = indices[t] + 1, b = indices[t + 1] + 1, c = indices[t + 2] + 1;
            // One vt line was written per vertex in the same order, so a corner uses the same
            // number for both.
            if (textured)
                obj.Line("f %u/%u %u/%u %u/%u\n", a, a, b, b, c, c);
            else
                obj.Line("f %u %u %u\n", a, b, c);
            if (!CountWork())
                return StopCancelled();
        }
        vertices = {};
        indices = {};
        // The image is tied to a valid material file, the one place that names it. Image, material
        // and OBJ are finished in that order, so the OBJ appears after the files it leads to have
        // been attempted.
        if (textured && mtlFile.Valid() && !WritePngFile(ImageForPng(image), pngPath.string(), QX::Location::WorkingDir, false))
        {
            Print(PRINT_ERROR, "The texture %s could not be written.", pngPath.c_str());
            result = false;
        }
        if (mtlFile.Valid() && !mtlFile.Commit())
        {
            Print(PRINT_ERROR, "The material file %s could not be written: %s", mtlPath.c_str(),
                  mtlFile.GetError().c_str());
            result = false;
        }
        // The last piece has to be flushed before the commit, and a failed write keeps the commit
        // from being tried.
        if (!obj.Flush() || !objFile.Commit())
        {
            Print(PRINT_ERROR, "The mesh \"%s\" could not be exported: %s", name.c_str(), objFile.GetError().c_str());
            return false;
        }
    }
    return result;
}
