#version 430
// Histogram of one drawn block (u_listItem), counted into the shared buffer.
// A voxel's sample v (0..1) of channel c is mapped by the render's values:
// 0 outside [u_threshold_low, u_threshold_high], otherwise
// clamp((v - u_window_low) / (u_window_high - u_window_low) x u_contrast x
// u_intensity, 0, 1). Its bin is round(mapped x u_valueScale), at most
// u_resolution - 1: under the neutral values (intensity, contrast and the
// window's high end 1, everything else 0) the bin of 8-bit data is its
// value. Counter (block x channels + channel) x u_resolution + bin grows by
// one. The extra counter u_offset + block counts the zero voxels (pores):
// 0 in every channel before mapping. With u_useMask only voxels whose mask
// id (unit 6) is u_maskID count.
layout(local_size_x = 4, local_size_y = 4, local_size_z = 4) in;
layout(std430, binding = 4) buffer Counts { uint counts[]; };

uniform sampler3D u_voxels;
uniform sampler3D u_mask;
uniform int u_channelCount;
uniform uint u_offset;
uniform int u_resolution;
uniform float u_valueScale;
uniform int u_listItem;
uniform int u_useMask;
uniform uint u_maskID;
uniform vec4 u_intensity;
uniform vec4 u_contrast;
uniform vec4 u_threshold_low;
uniform vec4 u_threshold_high;
uniform vec4 u_window_low;
uniform vec4 u_window_high;

void main()
{
    ivec3 size = textureSize(u_voxels, 0);
    ivec3 p = ivec3(gl_GlobalInvocationID);
    if (any(greaterThanEqual(p, size)))
        return;
    if (u_useMask != 0)
    {
        vec3 uvw = (vec3(p) + 0.5) / vec3(size);
        uint id = uint(texture(u_mask, uvw).r * 65535.0 + 0.5);
        if (id != u_maskID)
            return;
    }
    vec4 v = texelFetch(u_voxels, p, 0);
    int channels = clamp(u_channelCount, 1, 4);
    bool pore = true;
    for (int c = 0; c < channels; ++c)
    {
        if (v[c] != 0.0)
            pore = false;
        float mapped = 0.0;
        if (v[c] >= u_threshold_low[c] && v[c] <= u_threshold_high[c])
        {
            float width = max(u_window_high[c] - u_window_low[c], 1.0e-6);
            mapped = clamp((v[c] - u_window_low[c]) / width * u_contrast[c] * u_intensity[c], 0.0, 1.0);
        }
        int bin = min(int(mapped * u_valueScale + 0.5), u_resolution - 1);
        uint index = uint((u_listItem * channels + c) * u_resolution + bin);
        atomicAdd(counts[index], 1u);
    }
    if (pore)
        atomicAdd(counts[u_offset + uint(u_listItem)], 1u);
}
