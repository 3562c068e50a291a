#include "foundation/countingpointmanager/annotationfiles.h"

#include <cctype>
#include <charconv>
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
    // std::stof reads the process's decimal separator; files use '.'.
    const char* first = field.c_str();
    const char* last = first + field.size();
    while (first < last && std::isspace(static_cast<unsigned char>(*first)))
        ++first;
    if (first + 1 < last && *first == '+' && first[1] != '-')
        ++first;
    float value = 0.0f;
    const std::from_chars_result read = std::from_chars(first, last, value);
    if (read.ec == std::errc::invalid_argument)
        throw std::invalid_argument("invalid stof argument");
    if (read.ec == std::errc::result_out_of_range)
        throw std::out_of_range("stof argument out of range");
    return value;
}

std::string Fixed(float value)
{
    char text[512];
    const std::to_chars_result written =
        std::to_chars(text, text + sizeof text, static_cast<double>(value), std::chars_format::fixed, 6);
    return std::string(text, written.ptr);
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
