#include "foundation/voxels/readers/bmp/bmpreader.h"

#include <algorithm>
#include <exception>
#include <memory>

#include "foundation/voxels/readers/bmp/easybmp.h"
#include "foundation/voxels/readers/headertext.h"
#include "foundation/voxels/readers/openreaders.h"
#include "logging/logging.h"
#include "qxframework/qxassert.h"

namespace
{
// The message of an exception and of those nested in it.
std::string Reason(const std::exception& e)
{
    std::string text = e.what();
    try
    {
        std::rethrow_if_nested(e);
    }
    catch (const std::exception& nested)
    {
        text += ": " + Reason(nested);
    }
    catch (...)
    {
    }
    return text;
}

// What is wrong with a file, as the codec's innermost message says it,
// without the codec's function names: "file is corrupted".
std::string Why(const std::exception& e)
{
    std::string text = e.what();
    try
    {
        std::rethrow_if_nested(e);
    }
    catch (const std::exception& nested)
    {
        return Why(nested);
    }
    catch (...)
    {
    }
    const size_t named = text.rfind(": ", text.find(' '));
    if (text.rfind("EasyBMP::", 0) == 0 && named != std::string::npos)
        text.erase(0, named + 2);
    while (!text.empty() && text.back() == '.')
        text.pop_back();
    return text;
}
} // namespace

BMPReader::~BMPReader() = default;

void BMPReader::OpenFiles(const std::vector<std::string>& files)
{
    m_files = files;
    m_voxelSize = glm::vec3(1.0f);
    m_voxelUnit.clear();
    try
    {
        if (files.empty())
            throw std::runtime_error("no BMP files were given");
        EasyBMP picture;
        try
        {
            picture.ReadFromFile(files.front());
        }
        catch (const std::exception& e)
        {
            ReportUnreadable("BMP", files.front(), Why(e));
            throw;
        }
        m_channels = 1;
        m_width = picture.Width();
        m_height = picture.Height();
        m_depth = static_cast<int32_t>(files.size());

        const int horizontal = picture.HorizontalResolution();
        const int vertical = picture.VerticalResolution();
        if (horizontal != 0 && vertical != 0)
        {
            glm::vec3 size(static_cast<float>(1.0 / horizontal), static_cast<float>(1.0 / vertical), 1.0f);
            const float smallest = std::min(size.x, size.y);
            float scale = 1.0f;
            if (smallest < 1e-6f)
            {
                scale = 1e9f;
                m_voxelUnit = "nm";
            }
            else if (smallest < 0.001f)
            {
                scale = 1e6f;
                m_voxelUnit = "\xB5m";
            }
            else if (smallest < 1.0f)
            {
                scale = 1000.0f;
                m_voxelUnit = "mm";
            }
            size.x *= scale;
            size.y *= scale;
            m_voxelSize = size;
        }
    }
    catch (const std::exception& e)
    {
        if (files.empty())
            Print(PRINT_ERROR, "No BMP files were given.");
        PrintFunc("File:%s\nline:%d\n", "foundation/voxels/readers/bmp/bmpreader", __LINE__);
        Print(PRINT_INFO, "%s", Reason(e).c_str());
        m_channels = 0;
        m_width = m_height = m_depth = 0;
        m_voxelSize = glm::vec3(1.0f);
        m_voxelUnit.clear();
    }
}

Raster BMPReader::ReadBlock(const glm::ivec3& offset, const glm::ivec3& size, int)
{
    const bool wholePlane =
        offset.x == 0 && offset.y == 0 && size.z == 1 && size.x == m_width && size.y == m_height;
    OVASSERT(wholePlane, "");
    if (!wholePlane || m_files.empty() || m_width == 0 || offset.z < 0)
        return Raster();
    const std::string& path = m_files[static_cast<size_t>(offset.z) % m_files.size()];
    try
    {
        EasyBMP picture;
        picture.ReadFromFile(path);
        if (picture.Width() < m_width || picture.Height() < m_height)
        {
            Print(PRINT_ERROR, "BMP file %s is %d x %d, smaller than the first of its stack (%d x %d)", path.c_str(),
                  picture.Width(), picture.Height(), m_width, m_height);
            return Raster();
        }
        Raster plane = Raster::ConstructEmpty(Raster::R8, size);
        if (!plane.Valid())
            return Raster();
        for (int y = 0; y < m_height; ++y)
        {
            unsigned char* row = plane.GetScanLinePtr(y, 0);
            for (int x = 0; x < m_width; ++x)
            {
                const EasyBMP::Pixel& pixel = picture.GetPixel(x, y);
                row[x] = static_cast<unsigned char>((pixel.red + pixel.green + pixel.blue) / 3);
            }
        }
        return plane;
    }
    catch (const std::exception& e)
    {
        Print(PRINT_ERROR, "Cannot read BMP file %s: %s", path.c_str(), Reason(e).c_str());
        return Raster();
    }
}

DataProvider OpenBMPs(std::vector<std::string> files)
{
    auto reader = std::make_shared<BMPReader>();
    reader->OpenFiles(files);
    return DataProvider(reader);
}
