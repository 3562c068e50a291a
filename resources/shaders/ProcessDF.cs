#version 430
// The ends of the distance field, over u_resultSize voxels.
//
// u_preProcess 1 (seeds): a voxel of the smoothed box (image unit 1, R8)
// whose normalised value is below u_threshold is background and becomes its
// own seed: image unit 2 (RGBA8) holds bytes (x, y, z, 255) there and
// (0, 0, 0, 0), no seed, elsewhere.
//
// u_preProcess 0 (field): from the nearest seed (x, y, z) that flooding left
// at each voxel p (image unit 2), d = |((x, y, z) - p) x u_voxelSize| /
// min(u_voxelSize), the distance in the finest voxel edges; image unit 1
// gets the byte 0 where d is 0 (background), min(255, 127 + floor(d + 0.5))
// elsewhere, so every voxel inside a cell is 128 or more, and 255 where no
// seed was found.
layout(local_size_x = 4, local_size_y = 4, local_size_z = 4) in;
layout(r8, binding = 1) uniform image3D u_field;
layout(rgba8, binding = 2) uniform image3D u_seeds;

uniform ivec3 u_resultSize;
uniform float u_threshold;
uniform int u_preProcess;
uniform vec3 u_voxelSize;

void main()
{
    ivec3 p = ivec3(gl_GlobalInvocationID);
    if (any(greaterThanEqual(p, u_resultSize)))
        return;
    if (u_preProcess != 0)
    {
        bool background = imageLoad(u_field, p).r < u_threshold;
        imageStore(u_seeds, p, background ? vec4(vec3(p), 255.0) / 255.0 : vec4(0.0));
        return;
    }
    vec4 seed = imageLoad(u_seeds, p) * 255.0 + 0.5;
    float value = 255.0;
    if (seed.a >= 128.0)
    {
        vec3 size = max(u_voxelSize, vec3(1.0e-6));
        float d = length((floor(seed.xyz) - vec3(p)) * size) / min(size.x, min(size.y, size.z));
        value = d == 0.0 ? 0.0 : min(255.0, 127.0 + floor(d + 0.5));
    }
    imageStore(u_field, p, vec4(value / 255.0));
}
