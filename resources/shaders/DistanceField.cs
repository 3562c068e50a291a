#version 430
// One jump-flooding step over u_resultSize voxels: each voxel p keeps, of
// its own seed and the seeds of its 26 neighbours p + o x u_neighborStride
// (o in {-1, 0, 1}^3, neighbours inside the box only) in the seed texture at
// unit 6, the one nearest by |(seed - p) x u_voxelSize|, the first found on
// a tie (own seed first, then o with x fastest, then y, then z), and writes
// it to image unit 1 (RGBA8). Seeds are bytes (x, y, z, 255); alpha 0 is
// none.
layout(local_size_x = 4, local_size_y = 4, local_size_z = 4) in;
layout(rgba8, binding = 1) uniform writeonly image3D u_nearest;

uniform sampler3D u_voxels;
uniform ivec3 u_resultSize;
uniform ivec3 u_neighborStride;
uniform vec3 u_voxelSize;

void main()
{
    ivec3 p = ivec3(gl_GlobalInvocationID);
    if (any(greaterThanEqual(p, u_resultSize)))
        return;
    vec4 best = vec4(0.0);
    float bestDistance = 1.0e30;
    for (int i = 0; i < 27; ++i)
    {
        // i = 13 is the voxel itself; it goes first.
        int k = i == 0 ? 13 : (i <= 13 ? i - 1 : i);
        ivec3 o = ivec3(k % 3, (k / 3) % 3, k / 9) - 1;
        ivec3 q = p + o * u_neighborStride;
        if (any(lessThan(q, ivec3(0))) || any(greaterThanEqual(q, u_resultSize)))
            continue;
        vec4 seed = floor(texelFetch(u_voxels, q, 0) * 255.0 + 0.5);
        if (seed.a < 128.0)
            continue;
        float d = length((seed.xyz - vec3(p)) * u_voxelSize);
        if (d < bestDistance)
        {
            bestDistance = d;
            best = seed;
        }
    }
    imageStore(u_nearest, p, best / 255.0);
}
