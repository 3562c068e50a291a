#version 430
// Colocalisation counts of one drawn block (u_listItem): counter 3 x block
// counts the voxels above both channels' thresholds (sample v > the
// channel's u_threshold_low, channels u_chn1 and u_chn2), + 1 those above
// the first channel's, + 2 those above the second's. With u_useMask only
// voxels whose mask id (unit 6) is u_maskID count.
layout(local_size_x = 4, local_size_y = 4, local_size_z = 4) in;
layout(std430, binding = 2) buffer Counts { uint counts[]; };

uniform sampler3D u_voxels;
uniform sampler3D u_mask;
uniform int u_listItem;
uniform int u_chn1;
uniform int u_chn2;
uniform int u_useMask;
uniform uint u_maskID;
uniform vec4 u_threshold_low;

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
    int a = clamp(u_chn1, 0, 3);
    int b = clamp(u_chn2, 0, 3);
    bool first = v[a] > u_threshold_low[a];
    bool second = v[b] > u_threshold_low[b];
    uint base = uint(u_listItem) * 3u;
    if (first && second)
        atomicAdd(counts[base], 1u);
    if (first)
        atomicAdd(counts[base + 1u], 1u);
    if (second)
        atomicAdd(counts[base + 2u], 1u);
}
