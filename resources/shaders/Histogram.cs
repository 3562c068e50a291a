#version 430
// Histogram of one drawn block (u_listItem), counted into the shared buffer.
// A voxel's sample v (0..1) of channel c is mapped by the render's values:
// 0 outside [u_threshold_low, u_threshold_high], otherwise
// clamp((v - u_window_low) / (u_window_high - u_window_low) x u_contrast x
// u_intensity, 0, 1). Its bin is round(mapped x u_valueScale), at most
// u_resolution - 1: under the neutral values (intensity, contrast and the
// window's high end 1, everything else 0; u_neutral says they are set) the
// bin of 8-bit data is its value. Counter (block x channels + channel) x
// u_resolution + bin grows by one. The extra counter u_offset + block
// counts the zero voxels (pores): 0 in every channel before mapping. With
// u_useMask only voxels whose mask id (unit 6) is u_maskID count.
//
// The voxels counted are those below u_extent and the texture's size. A
// work group takes a brick of 16^3 of them: invocation t the column
// x = t % 16 of the slices 4 (t / 16) to 4 (t / 16) + 3, so neighbouring
// invocations read neighbouring voxels. Global atomics from every voxel
// would make all threads fight over the same few counters; a group counts
// in its own shared copy and adds that to the buffer once. The label list's
// 65,536 bins are too many for that: they go straight to the buffer, except
// those of a window of values known to hold them (u_windowFirst, and
// u_windowCount > 0 of them), which a group counts in the same shared copy,
// two to a word (a group counts 4,096 voxels at most, so a half never
// overflows).
// Neighbours mostly share their bin, so an invocation counts a run of equal
// bins in a register and adds the run when the bin changes: a software
// rasteriser's atomics cost far more than its texel fetches.
// The common cases (one channel, no mask) have loops of their own: software
// rasterisers run a branch inside the loop on every voxel. A 16-bit block of
// one channel may also be bound as an image (u_imageVoxels): llvmpipe loads
// an image texel in far fewer steps than it fetches one through a sampler.
layout(local_size_x = 64) in;
layout(std430, binding = 4) buffer Counts { uint counts[]; };

const int kBrick = 16;
const int kSharedBins = 4 * 256;
const int kWindowValues = 9216;
const int kSharedWords = kWindowValues / 2;

uniform sampler3D u_voxels;
layout(r16, binding = 3) readonly uniform image3D u_voxelImage;
uniform int u_imageVoxels;
uniform sampler3D u_mask;
uniform int u_channelCount;
uniform uint u_offset;
uniform int u_resolution;
uniform float u_valueScale;
uniform int u_listItem;
uniform int u_useMask;
uniform int u_neutral;
uniform uint u_maskID;
uniform uint u_windowFirst;
uniform int u_windowCount;
uniform ivec3 u_extent;
uniform vec4 u_intensity;
uniform vec4 u_contrast;
uniform vec4 u_threshold_low;
uniform vec4 u_threshold_high;
uniform vec4 u_window_low;
uniform vec4 u_window_high;

// The shared copy: a word a bin (kLocal), or two bins of the window a word
// (kWindow).
shared uint s_counts[kSharedWords];
shared uint s_pores;

const int kGlobal = 0;
const int kLocal = 1;
const int kWindow = 2;

// Adds a run of n voxels to bin index (relative to base in the buffer).
void AddRun(int mode, uint base, int index, uint n)
{
    if (n == 0u)
        return;
    uint inWindow = uint(index) - u_windowFirst;
    if (mode == kLocal)
        atomicAdd(s_counts[index], n);
    else if (mode == kWindow && index >= 0 && inWindow < uint(min(u_windowCount, kWindowValues)))
        atomicAdd(s_counts[inWindow >> 1], n << ((inWindow & 1u) * 16u));
    else
        atomicAdd(counts[base + uint(index)], n);
}

// Counts the invocation's voxels (mode: in the buffer from base, in the
// shared copy, or the window's values in the shared copy and the rest in
// the buffer) and returns its pores. Called with constant
// arguments, it is compiled once per case.
uint CountVoxels(int mode, bool masked, bool single, bool neutral, bool image, int channels, uint base)
{
    ivec3 textureExtent = image ? imageSize(u_voxelImage) : textureSize(u_voxels, 0);
    ivec3 size = min(textureExtent, u_extent);
    ivec3 brick = ivec3(gl_WorkGroupID) * kBrick;
    int x = brick.x + int(gl_LocalInvocationIndex) % kBrick;
    int slab = brick.z + int(gl_LocalInvocationIndex) / kBrick * 4;
    if (x >= size.x)
        return 0u;
    vec4 width = max(u_window_high - u_window_low, vec4(1.0e-6));
    // The channels a volume lacks count nothing.
    bvec4 present = lessThan(ivec4(0, 1, 2, 3), ivec4(channels));
    ivec4 firstBin = ivec4(0, 1, 2, 3) * u_resolution;
    uint pores = 0u;
    ivec4 run = ivec4(-1);
    uvec4 runLength = uvec4(0u);
    for (int z = slab; z < min(slab + 4, size.z); ++z)
    {
        for (int y = brick.y; y < min(brick.y + kBrick, size.y); ++y)
        {
            ivec3 p = ivec3(x, y, z);
            if (masked)
            {
                vec3 uvw = (vec3(p) + 0.5) / vec3(textureExtent);
                uint id = uint(texture(u_mask, uvw).r * 65535.0 + 0.5);
                if (id != u_maskID)
                    continue;
            }
            vec4 v = image ? imageLoad(u_voxelImage, p) : texelFetch(u_voxels, p, 0);
            ivec4 index;
            if (single)
            {
                // Under the neutral values the mapping leaves v as it is.
                float mapped = clamp(v.x, 0.0, 1.0);
                if (!neutral)
                {
                    mapped = clamp((v.x - u_window_low.x) / width.x * u_contrast.x * u_intensity.x, 0.0, 1.0);
                    mapped = v.x >= u_threshold_low.x && v.x <= u_threshold_high.x ? mapped : 0.0;
                }
                index.x = min(int(mapped * u_valueScale + 0.5), u_resolution - 1);
                if (v.x == 0.0)
                    ++pores;
            }
            else
            {
                bvec4 inside = bvec4(uvec4(greaterThanEqual(v, u_threshold_low)) &
                                     uvec4(lessThanEqual(v, u_threshold_high)));
                vec4 mapped = clamp((v - u_window_low) / width * u_contrast * u_intensity, 0.0, 1.0);
                mapped = mix(vec4(0.0), mapped, inside);
                index = firstBin + min(ivec4(mapped * u_valueScale + 0.5), ivec4(u_resolution - 1));
                if (all(equal(mix(vec4(0.0), v, present), vec4(0.0))))
                    ++pores;
            }
            for (int c = 0; c < (single ? 1 : channels); ++c)
            {
                if (index[c] != run[c])
                {
                    AddRun(mode, base, run[c], runLength[c]);
                    run[c] = index[c];
                    runLength[c] = 0u;
                }
                ++runLength[c];
            }
        }
    }
    for (int c = 0; c < (single ? 1 : channels); ++c)
        AddRun(mode, base, run[c], runLength[c]);
    return pores;
}

void main()
{
    int channels = clamp(u_channelCount, 1, 4);
    int bins = channels * u_resolution;
    bool local = bins <= kSharedBins;
    uint thread = gl_LocalInvocationIndex;
    bool single = u_useMask == 0 && channels == 1;
    bool neutral = u_neutral != 0;
    bool image = single && u_imageVoxels != 0;
    int windowCount = min(u_windowCount, kWindowValues);
    bool window = !local && single && neutral && windowCount > 0;
    int words = local ? bins : window ? (windowCount + 1) / 2 : 0;
    for (uint n = thread; n < uint(words); n += gl_WorkGroupSize.x)
        s_counts[n] = 0u;
    if (thread == 0u)
        s_pores = 0u;
    memoryBarrierShared();
    barrier();

    uint base = uint(u_listItem * channels * u_resolution);
    uint pores;
    if (local && single && neutral && image)
        pores = CountVoxels(kLocal, false, true, true, true, 1, base);
    else if (local && single && neutral)
        pores = CountVoxels(kLocal, false, true, true, false, 1, base);
    else if (local && single)
        pores = CountVoxels(kLocal, false, true, false, false, 1, base);
    else if (local)
        pores = CountVoxels(kLocal, u_useMask != 0, false, false, false, channels, base);
    else if (window && image)
        pores = CountVoxels(kWindow, false, true, true, true, 1, base);
    else if (window)
        pores = CountVoxels(kWindow, false, true, true, false, 1, base);
    else if (single && neutral && image)
        pores = CountVoxels(kGlobal, false, true, true, true, 1, base);
    else if (single && neutral)
        pores = CountVoxels(kGlobal, false, true, true, false, 1, base);
    else
        pores = CountVoxels(kGlobal, u_useMask != 0, false, false, false, channels, base);
    if (pores > 0u)
    {
        if (local || window)
            atomicAdd(s_pores, pores);
        else
            atomicAdd(counts[u_offset + uint(u_listItem)], pores);
    }

    memoryBarrierShared();
    barrier();
    if (local)
    {
        for (uint n = thread; n < uint(bins); n += gl_WorkGroupSize.x)
            if (s_counts[n] != 0u)
                atomicAdd(counts[base + n], s_counts[n]);
    }
    else if (window)
    {
        for (uint n = thread; n < uint(words); n += gl_WorkGroupSize.x)
        {
            uint pair = s_counts[n];
            uint value = u_windowFirst + 2u * n;
            if ((pair & 0xFFFFu) != 0u)
                atomicAdd(counts[base + value], pair & 0xFFFFu);
            if ((pair >> 16) != 0u && 2 * int(n) + 1 < windowCount)
                atomicAdd(counts[base + value + 1u], pair >> 16);
        }
    }
    if ((local || window) && thread == 0u && s_pores != 0u)
        atomicAdd(counts[u_offset + uint(u_listItem)], s_pores);
}
