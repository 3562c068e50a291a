#version 430
// Two jobs, told apart by u_cullPaint.
//
// Cull (u_cullPaint 1), over a 16-bit mask image bound at image unit 2
// (u_rasterSize voxels of data at unit 7 lie on its grid from the origin;
// mask voxels beyond them hold no data): a voxel whose id is u_cullValue
// keeps it only where its data lies inside the native threshold range,
// [u_nativeThreshold.x, .y] for one channel (u_channelCount 1), otherwise
// [u_nativeThresholdLow, u_nativeThresholdHigh] of any channel; elsewhere it
// becomes 0. With u_positiveMask 0 the rule turns round: the voxels inside
// lose the id.
//
// Mesh mask pass (u_cullPaint 0), over a block grown by one voxel plane
// (u_rasterSize voxels; data at unit 7, its mask ids at unit 6 on the same
// grid). A voxel counts only inside the region (u_roiITransform maps the
// voxel's centre in the box u_bbMin .. u_bbMax to the region's unit cube)
// and within the non-negative limits of u_rangeMin .. u_rangeMax. Then:
// - u_splitByID 1 writes a 16-bit label to image unit 2, R16 whatever the
//   voxels' type: with u_cullOnly 1 (segmentation) the voxel's own value of
//   u_channel as a 16-bit number (u_bpChn 1: its byte shifted left by 8;
//   else its normalised value x 65535, rounded and clamped to 0 .. 65535),
//   else its mask id (65535 for any id with u_overlapMask 1);
// - u_splitByID 0 writes one byte at the voxel's channel offset (x times
//   u_channelCount times u_bpChn plus u_channel times u_bpChn) of image unit
//   1: 255 inside. Inside: with u_positiveMask 1, any mask id; with 0, the
//   voxel is visible, its value of u_channel inside u_nativeThreshold and,
//   with u_useColorMap, its mapped value clamp((v - window.x) /
//   (window.y - window.x) x u_contrast x u_intensity) above 0 for v within
//   u_threshold.
// Mask ids are 16-bit words of the mask at unit 6 on the raster's grid, read
// alike from the mask octree (u_maskType 1) and the paint mask (0); beyond
// the mask's size the id is 0.
// The pass may run over a slab of the block's planes, so that a block is
// spread over frames: the dispatch covers the planes from u_zOffset on (0
// for a whole block), the voxels and the output image hold those planes
// alone, and the mask holds the whole grown block.
layout(local_size_x = 4, local_size_y = 4, local_size_z = 4) in;
layout(r16ui, binding = 2) uniform uimage3D u_maskImage;
layout(r8ui, binding = 1) uniform writeonly uimage3D u_insideImage;

uniform sampler3D u_voxels;
uniform sampler3D u_mask;
uniform ivec3 u_rasterSize;
uniform int u_channelCount;
uniform int u_cullOnly;
uniform int u_cullValue;
uniform float u_positiveMask;
uniform vec2 u_nativeThreshold;
uniform vec4 u_nativeThresholdLow;
uniform vec4 u_nativeThresholdHigh;
uniform int u_cullPaint;
uniform int u_overlapMask;
uniform int u_useColorMap;
uniform float u_contrast;
uniform float u_intensity;
uniform vec2 u_threshold;
uniform vec2 u_window;
uniform mat4 u_roiITransform;
uniform vec3 u_bbMin;
uniform vec3 u_bbMax;
uniform ivec3 u_rangeMin;
uniform ivec3 u_rangeMax;
uniform int u_channel;
uniform int u_bpChn;
uniform int u_splitByID;
uniform float u_maskType;
uniform int u_zOffset;

bool InsideNativeRange(vec4 v)
{
    if (u_channelCount <= 1)
        return v.r >= u_nativeThreshold.x && v.r <= u_nativeThreshold.y;
    for (int c = 0; c < min(u_channelCount, 4); ++c)
        if (v[c] >= u_nativeThresholdLow[c] && v[c] <= u_nativeThresholdHigh[c])
            return true;
    return false;
}

void Cull(ivec3 p)
{
    if (any(greaterThanEqual(p, imageSize(u_maskImage))))
        return;
    bool hasData = all(lessThan(p, u_rasterSize));
    vec4 v = hasData ? texelFetch(u_voxels, p, 0) : vec4(0.0);
    uint id = imageLoad(u_maskImage, p).r;
    if (id != uint(u_cullValue))
        return;
    bool inside = hasData && InsideNativeRange(v);
    bool keep = u_positiveMask > 0.5 ? inside : !inside;
    if (!keep)
        imageStore(u_maskImage, p, uvec4(0u));
}

bool InRegion(ivec3 p)
{
    for (int a = 0; a < 3; ++a)
    {
        if (u_rangeMin[a] >= 0 && p[a] < u_rangeMin[a])
            return false;
        if (u_rangeMax[a] >= 0 && p[a] > u_rangeMax[a])
            return false;
    }
    vec3 centre = u_bbMin + (vec3(p) + 0.5) / vec3(u_rasterSize) * (u_bbMax - u_bbMin);
    vec3 q = (u_roiITransform * vec4(centre, 1.0)).xyz;
    return all(greaterThanEqual(q, vec3(0.0))) && all(lessThanEqual(q, vec3(1.0)));
}

uint MaskID(ivec3 p)
{
    if (any(greaterThanEqual(p, textureSize(u_mask, 0))))
        return 0u;
    return uint(texelFetch(u_mask, p, 0).r * 65535.0 + 0.5);
}

bool Visible(float v)
{
    bool visible = v >= u_nativeThreshold.x && v <= u_nativeThreshold.y;
    if (visible && u_useColorMap != 0)
    {
        float width = max(u_window.y - u_window.x, 1.0e-6);
        float mapped = clamp((v - u_window.x) / width * u_contrast * u_intensity, 0.0, 1.0);
        visible = v >= u_threshold.x && v <= u_threshold.y && mapped > 0.0;
    }
    return visible;
}

// A voxel's value as the 16-bit number segmentation labels are made of.
uint OwnValue(float v)
{
    if (u_bpChn == 1)
        return uint(clamp(v, 0.0, 1.0) * 255.0 + 0.5) << 8;
    return uint(clamp(v, 0.0, 1.0) * 65535.0 + 0.5);
}

void MaskPass(ivec3 local)
{
    ivec3 p = local + ivec3(0, 0, u_zOffset);
    if (any(greaterThanEqual(p, u_rasterSize)))
        return;
    bool counted = InRegion(p);
    int c = clamp(u_channel, 0, 3);
    if (u_splitByID != 0)
    {
        uint label = 0u;
        if (counted)
        {
            uint id = MaskID(p);
            // u_overlapMask 1 takes every mask as one (65535).
            uint mask = u_overlapMask == 0 ? id : (id != 0u ? 65535u : 0u);
            label = u_cullOnly != 0 ? OwnValue(texelFetch(u_voxels, local, 0)[c]) : mask;
        }
        imageStore(u_maskImage, local, uvec4(label));
        return;
    }
    bool inside = false;
    if (counted)
        inside = u_positiveMask > 0.5 ? MaskID(p) != 0u : Visible(texelFetch(u_voxels, local, 0)[c]);
    int stride = max(u_channelCount, 1) * max(u_bpChn, 1);
    ivec3 at = ivec3(local.x * stride + u_channel * u_bpChn, local.y, local.z);
    imageStore(u_insideImage, at, uvec4(inside ? 255u : 0u));
}

void main()
{
    ivec3 p = ivec3(gl_GlobalInvocationID);
    if (u_cullPaint != 0)
        Cull(p);
    else
        MaskPass(p);
}
