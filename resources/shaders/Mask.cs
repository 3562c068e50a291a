#version 430
// Two jobs over a 16-bit mask image bound at image unit 2 (u_rasterSize
// voxels of data at unit 0 lie on its grid from the origin; mask voxels
// beyond them hold no data).
//
// Cull (u_cullOnly 1): a voxel whose id is u_cullValue keeps it only where
// its data lies inside the native threshold range, [u_nativeThreshold.x,
// .y] for one channel (u_channelCount 1), otherwise [u_nativeThresholdLow,
// u_nativeThresholdHigh] of any channel; elsewhere it becomes 0. With
// u_positiveMask 0 the rule turns round: the voxels inside lose the id.
//
// Mesh field (u_cullOnly 0): image unit 3 (r16ui, same grid) gets the
// voxel's own id (u_overlapMask 0: the mask as painted) where the voxel is
// visible, 0 elsewhere. Visible: the data of channel 0 inside
// u_nativeThreshold and, with u_useColorMap, its mapped value
// clamp((v - window.x) / (window.y - window.x) x u_contrast x u_intensity)
// above 0 for v within u_threshold. Callers set u_cullPaint (1 for the
// drawing pass, 0 for mesh fields); the image bound says which mask it is,
// so nothing here reads it.
layout(local_size_x = 4, local_size_y = 4, local_size_z = 4) in;
layout(r16ui, binding = 2) uniform uimage3D u_maskImage;
layout(r16ui, binding = 3) uniform uimage3D u_meshField;

uniform sampler3D u_voxels;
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

bool InsideNativeRange(vec4 v)
{
    if (u_channelCount <= 1)
        return v.r >= u_nativeThreshold.x && v.r <= u_nativeThreshold.y;
    for (int c = 0; c < min(u_channelCount, 4); ++c)
        if (v[c] >= u_nativeThresholdLow[c] && v[c] <= u_nativeThresholdHigh[c])
            return true;
    return false;
}

void main()
{
    ivec3 p = ivec3(gl_GlobalInvocationID);
    if (any(greaterThanEqual(p, imageSize(u_maskImage))))
        return;
    bool hasData = all(lessThan(p, u_rasterSize));
    vec4 v = hasData ? texelFetch(u_voxels, p, 0) : vec4(0.0);
    uint id = imageLoad(u_maskImage, p).r;
    if (u_cullOnly != 0)
    {
        if (id != uint(u_cullValue))
            return;
        bool inside = hasData && InsideNativeRange(v);
        bool keep = u_positiveMask > 0.5 ? inside : !inside;
        if (!keep)
            imageStore(u_maskImage, p, uvec4(0u));
        return;
    }
    bool visible = hasData && v.r >= u_nativeThreshold.x && v.r <= u_nativeThreshold.y;
    if (visible && u_useColorMap != 0)
    {
        float width = max(u_window.y - u_window.x, 1.0e-6);
        float mapped = clamp((v.r - u_window.x) / width * u_contrast * u_intensity, 0.0, 1.0);
        visible = v.r >= u_threshold.x && v.r <= u_threshold.y && mapped > 0.0;
    }
    uint value = u_overlapMask == 0 ? id : (id != 0u ? 65535u : 0u);
    imageStore(u_meshField, p, uvec4(visible ? value : 0u));
}
