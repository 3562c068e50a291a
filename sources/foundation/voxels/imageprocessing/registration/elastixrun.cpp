/*
 * Runs the external elastix program on one pair of images and brings the result back into memory.
 * The images go out as MetaImage files, a text header beside a raw sample file, and three
 * parameter files describe the stages, which elastix works through in the order of its arguments.
 * The run is judged by start, time limit and exit status before the result header and samples are
 * read and checked. Failures return false with a reason in words, which the caller puts in its
 * log. Files are left in the work folder, whose owner removes them.
 */
#include "foundation/voxels/imageprocessing/registration/elastixrun.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "configsettings/configmanager.h"
#include "platform/process/process.h"
#include "qxframework/qxfilesystem/safepath.h"

namespace Registration
{
namespace
{
using Settings = std::vector<std::pair<std::string, std::vector<std::string>>>;

// How long elastix may write the parts of its report we keep.
constexpr size_t k_reportLength = 300;

// Settings shared by all three stages. Only the last stage asks for a result image, since the
// earlier ones serve just to hand their transform on. Float pixels without compression match what
// ReadMetaImage accepts.
Settings CommonSettings(bool writeResult)
{
    return {
        {"FixedInternalImagePixelType", {"float"}},
        {"MovingInternalImagePixelType", {"float"}},
        {"FixedImageDimension", {"3"}},
        {"MovingImageDimension", {"3"}},
        {"UseDirectionCosines", {"true"}},
        {"FixedImagePyramid", {"FixedSmoothingImagePyramid"}},
        {"MovingImagePyramid", {"MovingSmoothingImagePyramid"}},
        {"Interpolator", {"LinearInterpolator"}},
        {"ResampleInterpolator", {"FinalBSplineInterpolator"}},
        {"Resampler", {"DefaultResampler"}},
        {"Optimizer", {"AdaptiveStochasticGradientDescent"}},
        {"ImageSampler", {"RandomCoordinate"}},
        {"NumberOfResolutions", {"4"}},
        {"MaximumNumberOfIterations", {"256"}},
        {"NumberOfSpatialSamples", {"2048"}},
        {"NumberOfHistogramBins", {"32"}},
        {"NewSamplesEveryIteration", {"true"}},
        {"CheckNumberOfSamples", {"true"}},
        {"MaximumNumberOfSamplingAttempts", {"8"}},
        {"AutomaticParameterEstimation", {"true"}},
        {"HowToCombineTransforms", {"Compose"}},
        {"DefaultPixelValue", {"0"}},
        {"FinalBSplineInterpolationOrder", {"3"}},
        {"WriteIterationInfo", {"false"}},
        {"WriteResultImage", {writeResult ? "true" : "false"}},
        {"ResultImageFormat", {"mhd"}},
        {"ResultImagePixelType", {"float"}},
        {"CompressResultImage", {"false"}},
    };
}

// True only if strtod uses up the whole text: 256 and 1.0 are numbers, while true and 3D are not.
bool IsNumber(const std::string& text)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    std::strtod(text.c_str(), &end);
    return end && *end == '\0';
}

// Carriage returns count as blanks, so headers and reports with Windows line ends read the same.
// Text of blanks alone gives an empty string.
std::string Trimmed(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return std::string();
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// The path /tmp/a/moving.mhd gives /tmp/a, and a bare moving.mhd gives a dot, so that adding a
// slash and a name works in both cases.
std::string FolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// Must stay the inverse of PixelTypeOfElement: a pixel type added to one belongs in the other, or
// images could be written that cannot be read back.
const char* ElementType(PixelType type)
{
    switch (type)
    {
        case PixelType::Int8: return "MET_CHAR";
        case PixelType::UInt8: return "MET_UCHAR";
        case PixelType::Int16: return "MET_SHORT";
        case PixelType::UInt16: return "MET_USHORT";
        case PixelType::Int32: return "MET_INT";
        case PixelType::UInt32: return "MET_UINT";
        case PixelType::Float32: return "MET_FLOAT";
        case PixelType::Float64: return "MET_DOUBLE";
    }
    return "";
}

// Leaves type alone when the name is not in the table.
bool PixelTypeOfElement(const std::string& element, PixelType& type)
{
    static const std::map<std::string, PixelType> k_types = {
        {"MET_CHAR", PixelType::Int8},    {"MET_UCHAR", PixelType::UInt8},   {"MET_SHORT", PixelType::Int16},
        {"MET_USHORT", PixelType::UInt16}, {"MET_INT", PixelType::Int32},    {"MET_UINT", PixelType::UInt32},
        {"MET_FLOAT", PixelType::Float32}, {"MET_DOUBLE", PixelType::Float64},
    };
    const auto found = k_types.find(element);
    if (found == k_types.end())
        return false;
    type = found->second;
    return true;
}

// A field the header does not have counts as false, so headers that leave out the optional flags
// are accepted.
bool IsFalse(const std::map<std::string, std::string>& fields, const char* key)
{
    const auto found = fields.find(key);
    return found == fields.end() || found->second == "False" || found->second == "false" || found->second == "0";
}

// A line of elastix's report that says what went wrong: the first naming an
// error, else the last one.
std::string ReportLine(const std::string& output)
{
    // Output with nothing but blank lines gives an empty string, which RunElastix takes as nothing
    // to quote.
    std::istringstream lines(output);
    std::string line;
    std::string last;
    while (std::getline(lines, line))
    {
        line = Trimmed(line);
        if (line.empty())
            continue;
        if (line.find("ERROR") != std::string::npos || line.find("Error") != std::string::npos)
            return line.substr(0, k_reportLength);
        last = line;
    }
    return last.substr(0, k_reportLength);
}

bool WriteBytes(const std::string& path, const void* bytes, size_t length, std::string& reason)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(length));
    // Closing flushes the buffer, so a full disk may show only here; the check has to come after
    // it. A file that did not open has failed already and ends in the same check.
    file.close();
    if (!file)
    {
        reason = "the file " + path + " could not be written";
        return false;
    }
    return true;
}

bool WriteText(const std::string& path, const std::string& text, std::string& reason)
{
    return WriteBytes(path, text.data(), text.size(), reason);
}
} // namespace

// The stages go from coarse to fine, each starting from the transform found before it: a shift
// that begins at the centres of gravity, then an affine transform, then a local B-spline
// deformation. Their order is the order of the command line and also decides the name of the
// result file, so the stage that writes the image has to stay last.
std::vector<ParameterMap> DefaultParameterMaps()
{
    ParameterMap translation{"translation", CommonSettings(false)};
    translation.settings.insert(translation.settings.end(),
                                {{"Registration", {"MultiResolutionRegistration"}},
                                 {"Transform", {"TranslationTransform"}},
                                 {"Metric", {"AdvancedMattesMutualInformation"}},
                                 {"AutomaticTransformInitialization", {"true"}},
                                 {"AutomaticTransformInitializationMethod", {"CenterOfGravity"}}});
    ParameterMap affine{"affine", CommonSettings(false)};
    affine.settings.insert(affine.settings.end(), {{"Registration", {"MultiResolutionRegistration"}},
                                                   {"Transform", {"AffineTransform"}},
                                                   {"Metric", {"AdvancedMattesMutualInformation"}},
                                                   {"AutomaticScalesEstimation", {"true"}}});
    ParameterMap bspline{"bspline", CommonSettings(true)};
    // Two metrics need the multi-metric registration and one weight each. The schedule has one
    // factor for each of the four resolutions in CommonSettings and must change with that number.
    // With a final spacing of 10 the grid goes through 80, 40, 20 and 10 units.
    bspline.settings.insert(bspline.settings.end(),
                            {{"Registration", {"MultiMetricMultiResolutionRegistration"}},
                             {"Transform", {"BSplineTransform"}},
                             {"Metric", {"AdvancedMattesMutualInformation", "TransformBendingEnergyPenalty"}},
                             {"Metric0Weight", {"1.0"}},
                             {"Metric1Weight", {"1.0"}},
                             {"FinalGridSpacingInPhysicalUnits", {"10.0"}},
                             {"GridSpacingSchedule", {"8.0", "4.0", "2.0", "1.0"}}});
    return {translation, affine, bspline};
}

// One line for each setting, numbers bare and other values in quotes: (NumberOfResolutions 4) and
// (Transform "AffineTransform"). Several values follow each other on the same line, parted by
// spaces.
std::string ParameterFileText(const ParameterMap& map)
{
    std::string text;
    for (const auto& setting : map.settings)
    {
        text += "(" + setting.first;
        for (const std::string& value : setting.second)
            text += IsNumber(value) ? " " + value : " \"" + value + "\"";
        text += ")\n";
    }
    return text;
}

// dataName is a bare file name, since the header refers to its samples relative to its own folder.
// The samples go out as they lie in memory under a header that declares the least significant byte
// first, which relies on a little-endian host.
bool WriteMetaImage(const Image& image, const std::string& header, const std::string& dataName, std::string& reason)
{
    std::ostringstream text;
    // Seventeen significant digits carry a double through text unchanged; the default of six would
    // turn a spacing of 0.3251234 into 0.325123.
    text.precision(17);
    text << "ObjectType = Image\nNDims = 3\nBinaryData = True\nBinaryDataByteOrderMSB = False\n"
         << "CompressedData = False\nTransformMatrix = 1 0 0 0 1 0 0 0 1\nOffset = 0 0 0\n"
         << "CenterOfRotation = 0 0 0\nElementSpacing = " << image.spacing.x << " " << image.spacing.y << " "
         << image.spacing.z << "\nDimSize = " << image.size.x << " " << image.size.y << " " << image.size.z
         << "\nElementType = " << ElementType(image.type) << "\nElementDataFile = " << dataName << "\n";
    // The samples are written first, and when that fails the header is not attempted, so reason
    // keeps the first failure.
    return WriteBytes(FolderOf(header) + "/" + dataName, image.samples.data(), image.samples.size(), reason) &&
           WriteText(header, text.str(), reason);
}

// Accepts only the plain form that the parameter files ask for: 3-D, one channel, uncompressed,
// little-endian, samples in a file of their own. The caller's image is assigned only after every
// check has passed.
bool ReadMetaImage(const std::string& header, Image& image, std::string& reason)
{
    std::ifstream file(header, std::ios::binary);
    if (!file)
    {
        reason = "there is no result image " + header;
        return false;
    }
    std::map<std::string, std::string> fields;
    std::string line;
    while (std::getline(file, line))
    {
        const size_t equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        const std::string key = Trimmed(line.substr(0, equals));
        fields[key] = Trimmed(line.substr(equals + 1));
        // This field ends a MetaImage header; what follows it in the file, if anything, is not
        // header text.
        if (key == "ElementDataFile")
            break;
    }
    Image read;
    // A missing field yields an empty string here, the extraction then fails, and the check on
    // dims below refuses the header.
    std::istringstream dims(fields["DimSize"]);
    dims >> read.size.x >> read.size.y >> read.size.z;
    // A header without a spacing gets 1 on each axis.
    std::istringstream spacing(fields.count("ElementSpacing") ? fields["ElementSpacing"] : "1 1 1");
    spacing >> read.spacing.x >> read.spacing.y >> read.spacing.z;
    const std::string dataName = fields["ElementDataFile"];
    if (fields["NDims"] != "3" || !dims || glm::any(glm::lessThanEqual(read.size, glm::ivec3(0))) ||
        !PixelTypeOfElement(fields["ElementType"], read.type) ||
        (fields.count("ElementNumberOfChannels") && fields["ElementNumberOfChannels"] != "1"))
    {
        reason = "the result image " + header + " is not a 3-D single-channel image";
        return false;
    }
    // count comes before the lookup because the square brackets would add an empty entry for a
    // missing key, and an empty HeaderSize would then be refused as not 0.
    if (!IsFalse(fields, "CompressedData") || !IsFalse(fields, "BinaryDataByteOrderMSB") ||
        !IsFalse(fields, "ElementByteOrderMSB") || (fields.count("HeaderSize") && fields["HeaderSize"] != "0"))
    {
        reason = "the result image " + header + " is stored in a way this reader does not take";
        return false;
    }
    // The name is joined to the header's folder below, so it has to be a plain file name. LOCAL
    // and LIST are MetaImage keywords, for samples inside the header file or spread over several
    // files.
    if (!QX::SafePath::IsSafeFileName(dataName) || dataName == "LOCAL" || dataName == "LIST")
    {
        reason = "the result image " + header + " names no sample file beside it";
        return false;
    }
    const std::string dataPath = FolderOf(header) + "/" + dataName;
    std::ifstream data(dataPath, std::ios::binary);
    // A float image of 100 x 80 x 20 takes 160000 * 4 = 640000 bytes.
    const uint64_t bytes = read.VoxelCount() * static_cast<uint64_t>(BytesPerSample(read.type));
    read.samples.resize(bytes);
    data.read(reinterpret_cast<char*>(read.samples.data()), static_cast<std::streamsize>(bytes));
    // One check covers both a file that did not open and one that ends early, since read marks the
    // stream as failed in either case.
    if (!data || static_cast<uint64_t>(data.gcount()) != bytes)
    {
        reason = "the samples of the result image " + dataPath + " are missing or cut short";
        return false;
    }
    image = std::move(read);
    return true;
}

// An empty program path or a limit below one second leaves the default of ElastixSettings in
// place.
ElastixSettings ElastixSettingsFromConfiguration()
{
    ElastixSettings settings;
    const std::string program = ConfigManager::GetStringVariable("elastixPath");
    if (!program.empty())
        settings.program = program;
    const int seconds = ConfigManager::GetIntVariable("elastixTimeLimitSeconds");
    if (seconds >= 1)
        settings.timeLimitSeconds = seconds;
    return settings;
}

// Needs the fixed image already written at fixedHeader; fixed itself serves only for the size
// check at the end. The result counts only when true is returned, because it is filled before its
// size is compared.
bool RunElastix(const ElastixSettings& settings, const std::string& workFolder, const std::string& fixedHeader,
                const Image& fixed, const Image& moving, int index, Image& result, std::string& reason)
{
    const std::string folder = workFolder + "/moving" + std::to_string(index);
    const std::string out = folder + "/out";
    // mkdir fails on a folder that exists, so each index can be used once in a work folder and no
    // old result can be mistaken for a new one. The mode gives access to the owner alone.
    if (mkdir(folder.c_str(), 0700) != 0 || mkdir(out.c_str(), 0700) != 0)
    {
        reason = "its working folder " + folder + " could not be made: " + std::strerror(errno);
        return false;
    }
    const std::string movingHeader = folder + "/moving.mhd";
    if (!WriteMetaImage(moving, movingHeader, "moving.raw", reason))
        return false;
    std::vector<std::string> arguments = {settings.program, "-f", fixedHeader, "-m", movingHeader};
    const std::vector<ParameterMap> maps = DefaultParameterMaps();
    for (const ParameterMap& map : maps)
    {
        const std::string path = folder + "/" + map.name + ".txt";
        if (!WriteText(path, ParameterFileText(map), reason))
            return false;
        // Each file adds its own -p, in the order of the maps; that order is the order of the
        // stages.
        arguments.insert(arguments.end(), {"-p", path});
    }
    arguments.insert(arguments.end(), {"-out", out});

    const Platform::ProgramResult run = Platform::RunProgram(arguments, {}, settings.timeLimitSeconds * 1000);
    if (!run.started)
    {
        reason = "the elastix program \"" + settings.program + "\" could not be started: " +
                 (run.startError == ENOENT ? std::string("it was not found") : std::strerror(run.startError));
        return false;
    }
    // Tested before the exit status, so that a run stopped at the time limit is reported as such,
    // whatever status came with it.
    if (run.timedOut)
    {
        reason = "elastix did not finish within " + std::to_string(settings.timeLimitSeconds) +
                 " s and was stopped";
        return false;
    }
    if (run.exitStatus != 0)
    {
        reason = (run.exitStatus < 0 ? std::string("elastix was ended by a signal")
                                     : "elastix ended with status " + std::to_string(run.exitStatus));
        // The exit status says little by itself, so a line of the program's own report is added in
        // brackets when there is one.
        const std::string said = ReportLine(run.output);
        if (!said.empty())
            reason += " (" + said + ")";
        return false;
    }
    // elastix names the result after the index of the last parameter file.
    const std::string resultHeader = out + "/result." + std::to_string(maps.size() - 1) + ".mhd";
    if (!ReadMetaImage(resultHeader, result, reason))
        return false;
    // The moving image is resampled onto the fixed image's grid, so a different size means that
    // this is not the expected result.
    if (result.size != fixed.size)
    {
        reason = "the result image of elastix does not have the fixed image's size";
        return false;
    }
    return true;
}
} // namespace Registration
