#version 430
// Counting points into the paint mask. One invocation per point, the points
// laid out as a grid of at most 512 per axis (index x + 512 (y + 512 z)).
// Our choice of what is written: the current mask id (u_maskID) goes into
// the one voxel of the mask block that holds the point, floor(u_iTransform
// p); points that map outside the block write nothing.
layout(local_size_x = 4, local_size_y = 4, local_size_z = 4) in;
layout(r16, binding = 2) writeonly uniform image3D u_mask;
layout(std430, binding = 3) readonly buffer Points { float points[]; };

uniform uint u_pointCount;
uniform mat4 u_iTransform;
uniform uint u_maskID;

void main()
{
    uvec3 g = gl_GlobalInvocationID;
    if (g.x >= 512u || g.y >= 512u)
        return;
    uint index = g.x + 512u * (g.y + 512u * g.z);
    if (index >= u_pointCount)
        return;
    vec3 p = vec3(points[3u * index], points[3u * index + 1u], points[3u * index + 2u]);
    ivec3 voxel = ivec3(floor((u_iTransform * vec4(p, 1.0)).xyz));
    if (any(lessThan(voxel, ivec3(0))) || any(greaterThanEqual(voxel, imageSize(u_mask))))
        return;
    imageStore(u_mask, voxel, vec4(float(u_maskID) / 65535.0, 0.0, 0.0, 0.0));
}
