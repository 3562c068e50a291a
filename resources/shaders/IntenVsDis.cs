#version 430
// Intensity against distance along the ray caster's rays, one drawn block
// (u_listItem) per dispatch. Each voxel of the block is taken at its centre
// in the volume's object frame (the block box u_bbMin..u_bbMax, normalised
// to the volume, times u_objectDimensions, origin at the volume's centre)
// and carried into the ray box by u_boxITransform. Inside the box's cube
// [-1, 1]^3 it belongs to ray r = row x u_planeRes.x + column, with column
// floor((x + 1) / 2 x u_planeRes.x) and row floor((z + 1) / 2 x
// u_planeRes.y), and to sample k = floor((1 - y) / 2 x u_disIntervalCount)
// (rays run from y = +1 to y = -1). For ray r and sample k it adds, to the
// three counters at (r x u_disIntervalCount + k) x 3, with w = u_voxelWeight
// (the full-resolution voxels the voxel stands for) and v the mean of the
// weighted channels (sum of u_weights[c] x value[c], as 0..255, rounded):
//   0: v x w (the sum),
//   1: w when v is 0 (the second component: pores),
//   2: w (the count).
// Every block adds into the same counters. With u_useMask only voxels whose
// mask id (unit 6) is u_maskID count.
layout(local_size_x = 4, local_size_y = 4, local_size_z = 4) in;
layout(std430, binding = 1) buffer Profiles { uint profiles[]; };

uniform sampler3D u_voxels;
uniform sampler3D u_mask;
uniform int u_listItem;
uniform int u_useMask;
uniform uint u_maskID;
uniform vec3 u_bbMin;
uniform vec3 u_bbMax;
uniform int u_disIntervalCount;
uniform mat4 u_boxITransform;
uniform vec3 u_objectDimensions;
uniform vec2 u_planeRes;
uniform vec4 u_weights;
uniform uint u_voxelWeight;

void main()
{
    ivec3 size = textureSize(u_voxels, 0);
    ivec3 p = ivec3(gl_GlobalInvocationID);
    if (any(greaterThanEqual(p, size)))
        return;
    vec3 uvw = (vec3(p) + 0.5) / vec3(size);
    if (u_useMask != 0)
    {
        uint id = uint(texture(u_mask, uvw).r * 65535.0 + 0.5);
        if (id != u_maskID)
            return;
    }
    vec3 normalised = u_bbMin + uvw * (u_bbMax - u_bbMin);
    vec3 object = (normalised - 0.5) * u_objectDimensions;
    vec4 local = u_boxITransform * vec4(object, 1.0);
    if (any(lessThan(local.xyz, vec3(-1.0))) || any(greaterThan(local.xyz, vec3(1.0))))
        return;
    ivec2 rays = max(ivec2(u_planeRes), ivec2(1));
    int column = min(int(floor((local.x + 1.0) * 0.5 * float(rays.x))), rays.x - 1);
    int row = min(int(floor((local.z + 1.0) * 0.5 * float(rays.y))), rays.y - 1);
    int samples = max(u_disIntervalCount, 1);
    int k = min(int(floor((1.0 - local.y) * 0.5 * float(samples))), samples - 1);
    uint value = uint(dot(texelFetch(u_voxels, p, 0), u_weights) * 255.0 + 0.5);
    uint index = uint((row * rays.x + column) * samples + k) * 3u;
    atomicAdd(profiles[index], value * u_voxelWeight);
    if (value == 0u)
        atomicAdd(profiles[index + 1u], u_voxelWeight);
    atomicAdd(profiles[index + 2u], u_voxelWeight);
}
