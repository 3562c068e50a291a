/*
 * Answers a block read by fetching the block from the wrapped readers through ReadInput and
 * passing the result through one Raster operation. Metadata questions fall through FilterReader to
 * the first input, and a subclass overrides just those that its operation changes. Such an
 * override must stay in step with the subclass's ReadBlock, because callers interpret the samples
 * by the reported type and channel count. The factories at the end take readers out of providers
 * and put the finished filter into a new one.
 */
#include "foundation/voxels/readers/filters/filterreaders.h"

#include <utility>

#include "qxframework/qxassert.h"

// --- FilterReader -------------------------------------------------------------------

FilterReader::FilterReader(std::shared_ptr<IReader> input) : m_input(std::move(input))
{
}

FilterReader::~FilterReader() = default;

namespace
{
// A filter built over an invalid provider has no input; every question is
// answered as by an empty volume instead of a crash.
bool HasInput(const std::shared_ptr<IReader>& input)
{
    // The assertion reports the missing input; the returned false still gives callers their
    // fallback when execution goes on.
    OVASSERT(input != nullptr, "The filter has no input reader.");
    return input != nullptr;
}

ProjectIO::Channels SumOfChannels(int count)
{
    // Relies on the enumerator values being the channel counts themselves, as ChannelsOf does in
    // the other direction: inputs of 1 and 3 channels add up to 4, which is cast back.
    return static_cast<ProjectIO::Channels>(count);
}
} // namespace

Raster FilterReader::ReadInput(const std::shared_ptr<IReader>& input, const glm::ivec3& offset,
                               const glm::ivec3& size, int frame)
{
    // The empty raster is returned as a normal value, so the calling filter still runs its Raster
    // operation on it.
    if (!HasInput(input))
        return Raster();
    return input->ReadBlock(offset, size, frame);
}

int FilterReader::ChannelsOf(const std::shared_ptr<IReader>& input)
{
    // A missing input counts as 0 channels here, unlike in GetChannelsCount, so that it adds
    // nothing to a merged total: a missing input beside one of 3 channels gives 3, not 4.
    return HasInput(input) ? static_cast<int>(input->GetChannelsCount()) : 0;
}

glm::ivec3 FilterReader::GetSize() const
{
    // A zero size goes with the zero frame count below, so loops over voxels or frames have
    // nothing to visit when there is no input.
    return HasInput(m_input) ? m_input->GetSize() : glm::ivec3(0);
}

int FilterReader::GetFrameCount() const
{
    return HasInput(m_input) ? m_input->GetFrameCount() : 0;
}

ProjectIO::DataType FilterReader::GetDataType() const
{
    // UINT8 and the single channel below match the defaults of EmptyReader, which keeps the
    // answers valid enumerators without an input.
    return HasInput(m_input) ? m_input->GetDataType() : ProjectIO::UINT8;
}

ProjectIO::Channels FilterReader::GetChannelsCount() const
{
    return HasInput(m_input) ? m_input->GetChannelsCount() : ProjectIO::SingleChannel;
}

bool FilterReader::HasSupportOfArbitraryReads() const
{
    return HasInput(m_input) ? m_input->HasSupportOfArbitraryReads() : false;
}

glm::vec3 FilterReader::GetVoxelDimensions()
{
    // The qualified call to the base runs IReader's own version and bypasses virtual dispatch; an
    // unqualified call would enter this override again without end. The unit, affine and bias
    // fallbacks below depend on the same form.
    return HasInput(m_input) ? m_input->GetVoxelDimensions() : IReader::GetVoxelDimensions();
}

std::string FilterReader::GetVoxelUnit() const
{
    return HasInput(m_input) ? m_input->GetVoxelUnit() : IReader::GetVoxelUnit();
}

glm::mat4 FilterReader::GetNIfTIAffine()
{
    return HasInput(m_input) ? m_input->GetNIfTIAffine() : IReader::GetNIfTIAffine();
}

glm::vec4 FilterReader::GetDCMBiasAndScale()
{
    return HasInput(m_input) ? m_input->GetDCMBiasAndScale() : IReader::GetDCMBiasAndScale();
}

std::string FilterReader::GetWindowString() const
{
    return HasInput(m_input) ? m_input->GetWindowString() : std::string();
}

std::string FilterReader::GetContrastString() const
{
    return HasInput(m_input) ? m_input->GetContrastString() : std::string();
}

IReader::OpticalModel FilterReader::GetDefaultOpticalModel() const
{
    // The model is chosen by the input, so stacking filters does not alter it; DEFAULT stands in
    // when there is none.
    return HasInput(m_input) ? m_input->GetDefaultOpticalModel() : DEFAULT;
}

// --- Channel merge ------------------------------------------------------------------------

ChannelCombiner2::ChannelCombiner2(std::shared_ptr<IReader> a, std::shared_ptr<IReader> b)
    : FilterReader(std::move(a)), m_second(std::move(b))
{
}

ChannelCombiner2::~ChannelCombiner2() = default;

Raster ChannelCombiner2::ReadBlock(const glm::ivec3& offset, const glm::ivec3& size, int frame)
{
    // Channel order comes from the argument positions, not from the order of reading: C++ leaves
    // open which ReadInput call runs first, so the inputs must not depend on being read in
    // sequence. Both blocks are in memory together until the merge is done.
    return Raster::Combine(ReadInput(m_input, offset, size, frame), ReadInput(m_second, offset, size, frame));
}

ProjectIO::Channels ChannelCombiner2::GetChannelsCount() const
{
    // Only the channel count is overridden. Size, frame count and sample type stay those that
    // FilterReader takes from the first input; the second input is not asked for them.
    return SumOfChannels(ChannelsOf(m_input) + ChannelsOf(m_second));
}

ChannelCombiner3::ChannelCombiner3(std::shared_ptr<IReader> a, std::shared_ptr<IReader> b,
                                   std::shared_ptr<IReader> c)
    : FilterReader(std::move(a)), m_second(std::move(b)), m_third(std::move(c))
{
}

ChannelCombiner3::~ChannelCombiner3() = default;

Raster ChannelCombiner3::ReadBlock(const glm::ivec3& offset, const glm::ivec3& size, int frame)
{
    // Reads all three blocks before merging, so the peak memory is the three inputs' blocks plus
    // the result.
    return Raster::Combine(ReadInput(m_input, offset, size, frame), ReadInput(m_second, offset, size, frame),
                           ReadInput(m_third, offset, size, frame));
}

ProjectIO::Channels ChannelCombiner3::GetChannelsCount() const
{
    // Counts are added per input, so an input may itself have several channels: 2 + 1 + 1 gives 4.
    return SumOfChannels(ChannelsOf(m_input) + ChannelsOf(m_second) + ChannelsOf(m_third));
}

ChannelCombiner4::ChannelCombiner4(std::shared_ptr<IReader> a, std::shared_ptr<IReader> b,
                                   std::shared_ptr<IReader> c, std::shared_ptr<IReader> d)
    : FilterReader(std::move(a)), m_second(std::move(b)), m_third(std::move(c)), m_fourth(std::move(d))
{
}

ChannelCombiner4::~ChannelCombiner4() = default;

Raster ChannelCombiner4::ReadBlock(const glm::ivec3& offset, const glm::ivec3& size, int frame)
{
    // The argument order must match the constructor's a, b, c, d, since it decides which input
    // ends up in which channels of the result.
    return Raster::Combine(ReadInput(m_input, offset, size, frame), ReadInput(m_second, offset, size, frame),
                           ReadInput(m_third, offset, size, frame), ReadInput(m_fourth, offset, size, frame));
}

ProjectIO::Channels ChannelCombiner4::GetChannelsCount() const
{
    return SumOfChannels(ChannelsOf(m_input) + ChannelsOf(m_second) + ChannelsOf(m_third) + ChannelsOf(m_fourth));
}

// --- Single-input filters ----------------------------------------------------------------------

ChannelExtracter::ChannelExtracter(std::shared_ptr<IReader> input, int channel)
    : FilterReader(std::move(input)), m_channel(channel)
{
}

ChannelExtracter::~ChannelExtracter() = default;

Raster ChannelExtracter::ReadBlock(const glm::ivec3& offset, const glm::ivec3& size, int frame)
{
    // The input block is read with all its channels and reduced afterwards, so extracting one
    // channel costs a full read of the input. Extracting several channels through separate filters
    // repeats that read each time. The index is handed to the raster as it was given, with no
    // range check at this level.
    return ReadInput(m_input, offset, size, frame).ExtractChannel(m_channel);
}

ProjectIO::Channels ChannelExtracter::GetChannelsCount() const
{
    // Fixed at one whatever the input has; without this override the base would report the input's
    // count for a one-channel block.
    return ProjectIO::SingleChannel;
}

ColorInverse::ColorInverse(std::shared_ptr<IReader> input) : FilterReader(std::move(input))
{
}

ColorInverse::~ColorInverse() = default;

Raster ColorInverse::ReadBlock(const glm::ivec3& offset, const glm::ivec3& size, int frame)
{
    // Neither the sample type nor the channel count changes, so the base's answers from the input
    // still hold and no metadata is overridden.
    return ReadInput(m_input, offset, size, frame).Inverse();
}

ConverterTo16Bit::ConverterTo16Bit(std::shared_ptr<IReader> input) : FilterReader(std::move(input))
{
}

ConverterTo16Bit::~ConverterTo16Bit() = default;

Raster ConverterTo16Bit::ReadBlock(const glm::ivec3& offset, const glm::ivec3& size, int frame)
{
    // Conversion happens per requested block, and a repeated request converts again.
    return ReadInput(m_input, offset, size, frame).ConvertTo16Bit();
}

ProjectIO::DataType ConverterTo16Bit::GetDataType() const
{
    // Must name the type that ReadBlock's conversion produces, whatever the input reports. It is
    // also the answer when the filter has no input, and no assertion is raised then.
    return ProjectIO::UINT16;
}

ConverterToFloat::ConverterToFloat(std::shared_ptr<IReader> input) : FilterReader(std::move(input))
{
}

ConverterToFloat::~ConverterToFloat() = default;

Raster ConverterToFloat::ReadBlock(const glm::ivec3& offset, const glm::ivec3& size, int frame)
{
    return ReadInput(m_input, offset, size, frame).ConvertToFloat();
}

ProjectIO::DataType ConverterToFloat::GetDataType() const
{
    // A filter stacked on this one sees FLOAT as its input type, which is how a later step such as
    // LinearTransform gets to work on float samples.
    return ProjectIO::FLOAT;
}

ConvertorTo8Bit::ConvertorTo8Bit(std::shared_ptr<IReader> input) : FilterReader(std::move(input))
{
}

ConvertorTo8Bit::~ConvertorTo8Bit() = default;

Raster ConvertorTo8Bit::ReadBlock(const glm::ivec3& offset, const glm::ivec3& size, int frame)
{
    return ReadInput(m_input, offset, size, frame).ConvertTo8Bit();
}

ProjectIO::DataType ConvertorTo8Bit::GetDataType() const
{
    // Same pairing as in the other converters: the constant and the raster call in ReadBlock have
    // to be changed together.
    return ProjectIO::UINT8;
}

LinearTransform::LinearTransform(std::shared_ptr<IReader> input, float scale, float offset)
    : FilterReader(std::move(input)), m_scale(scale), m_offset(offset)
{
}

LinearTransform::~LinearTransform() = default;

Raster LinearTransform::ReadBlock(const glm::ivec3& offset, const glm::ivec3& size, int frame)
{
    // The call on the raster is Raster's method, not this class, though both share the name. Scale
    // comes before offset, as in the constructor. The reported sample type stays the input's, so a
    // caller that needs fractions or values outside an integer range puts ConvertToFloat
    // underneath first.
    return ReadInput(m_input, offset, size, frame).LinearTransform(m_scale, m_offset);
}

// --- Factories ----------------------------------------------------------------------------------

DataProvider Combine2(DataProvider a, DataProvider b)
{
    // The filter shares ownership of the readers, so they stay alive after the provider handles
    // passed in are gone.
    return DataProvider(std::make_shared<ChannelCombiner2>(a.GetReader(), b.GetReader()));
}

DataProvider Combine3(DataProvider a, DataProvider b, DataProvider c)
{
    return DataProvider(std::make_shared<ChannelCombiner3>(a.GetReader(), b.GetReader(), c.GetReader()));
}

DataProvider Combine4(DataProvider a, DataProvider b, DataProvider c, DataProvider d)
{
    // Each input is its own reader slot; passing the same provider twice is allowed and reads its
    // block once per slot.
    return DataProvider(
        std::make_shared<ChannelCombiner4>(a.GetReader(), b.GetReader(), c.GetReader(), d.GetReader()));
}

DataProvider ExtractChannel(DataProvider provider, int channel)
{
    // An unusable index does not show up here, since building a filter reads no data; it reaches
    // the raster at the first ReadBlock.
    return DataProvider(std::make_shared<ChannelExtracter>(provider.GetReader(), channel));
}

DataProvider Invert(DataProvider provider)
{
    return DataProvider(std::make_shared<ColorInverse>(provider.GetReader()));
}

DataProvider ConvertTo8Bit(DataProvider provider)
{
    // Wrapping is unconditional: a volume that is already 8-bit still gets a filter layer.
    return DataProvider(std::make_shared<ConvertorTo8Bit>(provider.GetReader()));
}

DataProvider ConvertTo16Bit(DataProvider provider)
{
    return DataProvider(std::make_shared<ConverterTo16Bit>(provider.GetReader()));
}

DataProvider ConvertToFloat(DataProvider provider)
{
    // Order matters in a chain. ApplyTransform(ConvertToFloat(p), 2, 0) sends a read through
    // LinearTransform to ConverterToFloat to p's reader, and the block then comes back converted
    // first and scaled second.
    return DataProvider(std::make_shared<ConverterToFloat>(provider.GetReader()));
}

DataProvider ApplyTransform(DataProvider provider, float scale, float offset)
{
    // The source provider is left as it was, so the same volume can be used with and without the
    // transform.
    return DataProvider(std::make_shared<LinearTransform>(provider.GetReader(), scale, offset));
}
