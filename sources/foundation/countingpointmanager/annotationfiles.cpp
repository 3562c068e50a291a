#include "foundation/countingpointmanager/annotationfiles.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "logging/logging.h"
#include "projectfileio/metadata/dbaccessor.h"
#include "qxframework/qxfilesystem/atomicfile.h"

namespace AnnotationFiles
{
bool ReadWhole(const boost::filesystem::path& path, std::string& text)
{
    std::ifstream in(path.string(), std::ios::binary);
    if (!in)
        return false;
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

bool WriteWhole(const boost::filesystem::path& path, const std::string& text, const char* what)
{
    QX::AtomicFileWriter writer(path);
    if (writer.Valid() && (text.empty() || writer.GetHandle().Write(text.data(), text.size())) && writer.Commit())
        return true;
    Print(PRINT_ERROR, "The %s %s could not be written: %s", what, path.string().c_str(),
          writer.GetError().empty() ? "a write failed" : writer.GetError().c_str());
    return false;
}

int ToInt(const std::string& field)
{
    try
    {
        return std::stoi(field);
    }
    catch (const std::invalid_argument&)
    {
        throw std::invalid_argument("invalid stoi argument");
    }
    catch (const std::out_of_range&)
    {
        throw std::out_of_range("stoi argument out of range");
    }
}

float ToFloat(const std::string& field)
{
    try
    {
        return std::stof(field);
    }
    catch (const std::invalid_argument&)
    {
        throw std::invalid_argument("invalid stof argument");
    }
    catch (const std::out_of_range&)
    {
        throw std::out_of_range("stof argument out of range");
    }
}

std::string Fixed(float value)
{
    char text[512];
    std::snprintf(text, sizeof text, "%f", static_cast<double>(value));
    return text;
}

glm::vec3 VoxelSize(const ProjectIO::DBAccessor& db)
{
    return db.Get("voxelSize", glm::vec3(1.0f));
}

std::string KeyTail(const std::string& key)
{
    const size_t colon = key.find_last_of(':');
    return colon == std::string::npos ? key : key.substr(colon + 1);
}
} // namespace AnnotationFiles
