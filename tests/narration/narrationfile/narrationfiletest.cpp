#include "narrationfiletest.h"

#include <fstream>
#include <stdexcept>

#include "common/testsupport.h"
#include "qxframework/qxfilesystem/memoryfile.h"

namespace NarrationFileTest
{
namespace
{
std::string Hex(const std::string& bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes)
    {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

Json::Value DumpRaster(const Raster& raster)
{
    Json::Value value;
    value["type"] = static_cast<int>(raster.GetDataType());
    for (int axis = 0; axis < 3; ++axis)
        value["size"].append(raster.GetSize()[axis]);
    value["data"] = raster.GetData() ? Hex(std::string(reinterpret_cast<const char*>(raster.GetData()),
                                                      raster.GetDataSize()))
                                     : std::string();
    return value;
}

Json::Value DumpIndex(const std::map<double, NarrationFile::NarrationIndexEntry>& index)
{
    Json::Value list(Json::arrayValue);
    for (const auto& item : index)
    {
        Json::Value entry;
        entry["time"] = item.first;
        const int32_t version = item.second.state.GetGlobalRecord()->Version;
        entry["version"] = version;
        std::string slot0;
        item.second.state.GetSlot(0, slot0);
        entry["slot0"] = slot0;
        entry["image"] = Json::Value(Json::arrayValue);
        if (version > 30)
            entry["image"].append(item.second.state.GetSupplementalImageName());
        entry["fileOffset"] = static_cast<Json::UInt64>(item.second.fileOffset);
        entry["drawings"] = Json::Value(Json::arrayValue);
        for (const auto& nodes : item.second.drawingNodes)
        {
            Json::Value stroke(Json::arrayValue);
            for (const DrawingManager::DrawingNode& n : nodes)
            {
                Json::Value node(Json::arrayValue);
                for (float f : {n.position.x, n.position.y, n.position.z, n.normal.x, n.normal.y, n.normal.z,
                                n.color.x, n.color.y, n.color.z, n.size})
                    node.append(f);
                node.append(n.strokeId);
                node.append(n.action);
                node.append(n.brushMode);
                stroke.append(node);
            }
            entry["drawings"].append(stroke);
        }
        list.append(entry);
    }
    return list;
}

Json::Value DumpThumbnails(const std::map<double, Raster>& thumbnails)
{
    Json::Value list(Json::arrayValue);
    for (const auto& item : thumbnails)
    {
        Json::Value entry;
        entry["time"] = item.first;
        entry["raster"] = DumpRaster(item.second);
        list.append(entry);
    }
    return list;
}

Json::Value Strings(const std::vector<std::string>& strings)
{
    Json::Value list(Json::arrayValue);
    for (const std::string& s : strings)
        list.append(s);
    return list;
}
} // namespace

std::string Contents(const QX::FileHandle& file)
{
    if (!file.Valid())
        return std::string();
    file.Seek(0);
    std::string bytes(file.GetSize(), '\0');
    if (!bytes.empty())
        file.Read(&bytes[0], bytes.size());
    file.Seek(0);
    return bytes;
}

QX::FileHandle OverBytes(const std::string& bytes)
{
    return QX::FileHandle(new QX::MemoryFile(bytes.data(), bytes.size()), "bytes");
}

std::string RunOracle(const std::string& mode, const std::string& folder)
{
    // The build may name this source by a relative path, so the folder comes from CMake.
    const std::string here = ORV_NARRATION_ORACLE_DIR;
    const std::string script = OrvTest::ReadFile(here + "/narrationfiles.py");
    if (script.empty())
        throw std::runtime_error("the oracle narrationfiles.py is not in " + here);
    return OrvTest::RunPython(script,
                              {mode, folder, here + "/../../statesync"})
        .output;
}

Json::Value Dump(const NarrationFile& n)
{
    Json::Value value;
    value["formatVersion"] = n.header.formatVersion;
    value["minBuildNumber"] = n.header.minBuildNumber;
    value["projectNames"] = Strings(n.projectNames);
    value["supplementaryFilePaths"] = Strings(n.supplementaryFilePaths);
    value["duration"] = n.narration.narrationDurationSeconds;
    value["recording"] = Hex(Contents(n.narration.recording));
    value["preview"] = Hex(Contents(n.preview));
    value["audio"] = Hex(Contents(n.audioTrack));
    value["index"] = DumpIndex(n.narrationIndex);
    value["thumbnails"] = DumpThumbnails(n.seekThumbnails);
    return value;
}

Json::Value Dump(const PresentationFile& p)
{
    Json::Value value;
    value["formatVersion"] = p.header.formatVersion;
    value["minBuildNumber"] = p.header.minBuildNumber;
    value["title"] = p.header.title;
    value["author"] = p.header.author;
    value["date"] = p.header.creationDateString;
    value["description"] = p.header.description;
    value["tags"] = Strings(p.tags);
    value["preview"] = Hex(Contents(p.preview));
    value["projects"] = Json::Value(Json::arrayValue);
    for (const auto& project : p.projects)
        value["projects"].append(Strings({project.name, project.hash, project.url}));
    value["files"] = Json::Value(Json::arrayValue);
    for (const auto& file : p.files)
    {
        Json::Value entry(Json::arrayValue);
        entry.append(file.name);
        entry.append(static_cast<int>(file.format));
        entry.append(Hex(Contents(file.file)));
        value["files"].append(entry);
    }
    value["narrations"] = Json::Value(Json::arrayValue);
    for (const auto& n : p.narrations)
    {
        Json::Value entry;
        entry["name"] = n.narrationName;
        entry["duration"] = n.narrationDurationSeconds;
        entry["recording"] = Hex(Contents(n.narrationRecording));
        entry["thumbnail"] = Hex(Contents(n.narrationThumbnail));
        entry["audio"] = Hex(Contents(n.narrationAudioTrack));
        entry["index"] = DumpIndex(n.narrationIndex);
        entry["narrationFormatVersion"] = n.narrationFormatVersion;
        entry["thumbnails"] = DumpThumbnails(n.seekThumbnails);
        value["narrations"].append(entry);
    }
    value["modules"] = Json::Value(Json::arrayValue);
    for (const auto& module : p.learningModules)
    {
        Json::Value entry(Json::arrayValue);
        entry.append(module.GetVersion());
        entry.append(module.GetName());
        entry.append(static_cast<int>(module.GetExercises().size()));
        value["modules"].append(entry);
    }
    value["order"] = Json::Value(Json::arrayValue);
    for (auto type : p.presentationOrder)
        value["order"].append(static_cast<int>(type));
    return value;
}

void WriteJson(const std::string& path, const Json::Value& value)
{
    Json::StreamWriterBuilder builder;
    std::ofstream(path) << Json::writeString(builder, value);
}

std::string ErrorOf(const std::function<void()>& f)
{
    try
    {
        f();
    }
    catch (const std::runtime_error& e)
    {
        return e.what();
    }
    return "no error";
}
} // namespace NarrationFileTest
