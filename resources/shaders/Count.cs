#version 430
// Voxels per mask id of one drawn block (u_listItem): counter 65,536 x
// block + id grows by one for each voxel of the volume block whose mask
// (unit 6, 16-bit ids) holds that id, 0 included.
layout(local_size_x = 4, local_size_y = 4, local_size_z = 4) in;
layout(std430, binding = 3) buffer Counts { uint counts[]; };

uniform sampler3D u_voxels;
uniform sampler3D u_mask;
uniform int u_listItem;

void main()
{
    ivec3 size = textureSize(u_voxels, 0);
    ivec3 p = ivec3(gl_GlobalInvocationID);
    if (any(greaterThanEqual(p, size)))
        return;
    vec3 uvw = (vec3(p) + 0.5) / vec3(size);
    uint id = uint(texture(u_mask, uvw).r * 65535.0 + 0.5);
    atomicAdd(counts[uint(u_listItem) * 65536u + min(id, 65535u)], 1u);
}
