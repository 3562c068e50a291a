#version 430
// Sample mode 0: one edit or probe pass over a 16-bit mask image (one octree
// node's mask or the paint mask). Positions: u_bbMin..u_bbMax is where the
// image lies in the reference box (0..1); the brush position and radius are
// in volume units from the reference box's minimum (u_scale = 1 / its
// extent). With u_paintVisible only voxels whose data (u_voxels) lies inside
// the native threshold range of some channel are painted.
//
// Sample mode 1: down-sampling. The image is a parent node's mask; child j
// (bit j of u_bitMask set) is the mask at unit j and covers octant j of the
// parent (bit 0 upper x, bit 1 upper y, bit 2 upper z; with u_treeK 4 the
// children split x and y only and span z). A parent voxel takes the most
// frequent non-zero id of the child voxels it covers (2 x 2 x 2, or 2 x 2 x 1
// for u_treeK 4), the lowest id on ties, 0 only when all are 0. Octants of
// children not in the mask keep their voxels.
layout(local_size_x = 4, local_size_y = 4, local_size_z = 4) in;
layout(r16ui, binding = 0) uniform uimage3D u_mask;
layout(std430, binding = 5) buffer Counts { uint counts[]; };

uniform int u_sampleMode;
uniform vec3 u_bbMin;
uniform vec3 u_bbMax;
uniform vec3 u_roibbMin;
uniform vec3 u_roibbMax;
uniform vec3 u_position;
uniform vec3 u_scale;
uniform float u_radius;
uniform bool u_erase;
uniform bool u_clear;
uniform int u_maskID;
uniform mat4 u_roiTransform;
uniform mat4 u_iCubeRotation;
uniform float u_flatStrokeScale;
uniform int u_planeSize;
uniform vec4 u_planeList[10];
uniform bool u_probe;
uniform ivec2 u_idPair;
uniform bool u_considerPlanes;
uniform bool u_editCurrent;
uniform bool u_editPainted;
uniform bool u_paintVisible;
uniform sampler3D u_voxels;
uniform vec4 u_nativeThresholdLow;
uniform vec4 u_nativeThresholdHigh;
uniform int u_channelCount;
uniform uint u_bitMask;
uniform int u_treeK;
// Mask textures hold normalised 16-bit ids.
uniform sampler3D u_mask0;
uniform sampler3D u_mask1;
uniform sampler3D u_mask2;
uniform sampler3D u_mask3;
uniform sampler3D u_mask4;
uniform sampler3D u_mask5;
uniform sampler3D u_mask6;
uniform sampler3D u_mask7;

bool InsideBrush(vec3 p)
{
    // Offset from the brush centre in volume units.
    vec3 d = p / u_scale - u_position;
    if (u_flatStrokeScale > 0.0 && abs(d.z) > 0.5 * u_flatStrokeScale)
        return false;
    if (u_flatStrokeScale > 0.0)
        d.z = 0.0;
    // [3][3] holds the brush type: 0 sphere, 1 cube.
    if (u_iCubeRotation[3][3] < 0.5)
        return dot(d, d) <= u_radius * u_radius;
    mat3 rotation = mat3(u_iCubeRotation);
    vec3 local = rotation * d;
    return all(lessThanEqual(abs(local), vec3(u_radius)));
}

bool OutsidePlanes(vec3 p)
{
    for (int i = 0; i < u_planeSize && i < 10; ++i)
        if (dot(u_planeList[i].xyz, p) + u_planeList[i].w < 0.0)
            return true;
    return false;
}

bool Visible(vec3 t)
{
    vec4 value = texture(u_voxels, t);
    int channels = clamp(u_channelCount, 1, 4);
    for (int c = 0; c < channels; ++c)
        if (value[c] >= u_nativeThresholdLow[c] && value[c] <= u_nativeThresholdHigh[c])
            return true;
    return false;
}

uint ChildID(int child, ivec3 p)
{
    vec4 texel;
    switch (child)
    {
    case 0: texel = texelFetch(u_mask0, p, 0); break;
    case 1: texel = texelFetch(u_mask1, p, 0); break;
    case 2: texel = texelFetch(u_mask2, p, 0); break;
    case 3: texel = texelFetch(u_mask3, p, 0); break;
    case 4: texel = texelFetch(u_mask4, p, 0); break;
    case 5: texel = texelFetch(u_mask5, p, 0); break;
    case 6: texel = texelFetch(u_mask6, p, 0); break;
    default: texel = texelFetch(u_mask7, p, 0); break;
    }
    return uint(texel.r * 65535.0 + 0.5);
}

void DownSample(ivec3 v, ivec3 size)
{
    ivec3 halfSize = size / 2;
    bool splitZ = u_treeK == 8;
    ivec3 upper = ivec3(greaterThanEqual(v, halfSize));
    if (!splitZ)
        upper.z = 0;
    int child = upper.x + 2 * upper.y + 4 * upper.z;
    if ((u_bitMask & (1u << uint(child))) == 0u)
        return;
    ivec3 base = (v - upper * halfSize) * 2;
    if (!splitZ)
        base.z = v.z;
    int depth = splitZ ? 2 : 1;
    uint ids[8];
    int n = 0;
    for (int z = 0; z < depth; ++z)
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 2; ++x)
                ids[n++] = ChildID(child, base + ivec3(x, y, z));
    uint best = 0u;
    int bestCount = 0;
    for (int i = 0; i < n; ++i)
    {
        if (ids[i] == 0u)
            continue;
        int count = 0;
        for (int k = 0; k < n; ++k)
            if (ids[k] == ids[i])
                ++count;
        if (count > bestCount || (count == bestCount && ids[i] < best))
        {
            best = ids[i];
            bestCount = count;
        }
    }
    imageStore(u_mask, v, uvec4(best));
}

void main()
{
    ivec3 size = imageSize(u_mask);
    ivec3 v = ivec3(gl_GlobalInvocationID);
    if (any(greaterThanEqual(v, size)))
        return;
    if (u_sampleMode == 1)
    {
        DownSample(v, size);
        return;
    }
    uint id = imageLoad(u_mask, v).r;
    uint current = uint(u_maskID);
    // A delete goes before a merge: the pair of an earlier merge is still set while a delete is applied.
    if (u_clear)
    {
        if (id == current)
            imageStore(u_mask, v, uvec4(0u));
        return;
    }
    if (!u_probe && u_idPair.x != 0)
    {
        // Merge: the second id takes the first.
        if (id == uint(u_idPair.y) && id != 0u)
            imageStore(u_mask, v, uvec4(uint(u_idPair.x)));
        return;
    }
    vec3 p = mix(u_bbMin, u_bbMax, (vec3(v) + 0.5) / vec3(size));
    if (!InsideBrush(p))
        return;
    if (u_probe)
    {
        atomicAdd(counts[id], 1u);
        return;
    }
    if (any(lessThan(p, u_roibbMin)) || any(greaterThan(p, u_roibbMax)))
        return;
    if (u_considerPlanes && OutsidePlanes(p))
        return;
    if (u_erase)
    {
        if (id != 0u && (!u_editCurrent || id == current))
            imageStore(u_mask, v, uvec4(0u));
        return;
    }
    if (u_editPainted && id == 0u)
        return;
    if (u_paintVisible && !Visible((vec3(v) + 0.5) / vec3(size)))
        return;
    if (u_editCurrent && id != 0u && id != current)
        return;
    imageStore(u_mask, v, uvec4(current));
}
