#version 430
// Climbers on a tile's distance field (u_voxels, unit 6, an 8-bit field read
// through its red channel), one invocation per result voxel r of
// u_resultSize. The climber starts at p = r x u_climberSpacingStride (s) and
// repeats, at most 201 times: the neighbourhood is p - s .. p + s clipped to
// 0 .. inRasterSize - 1; F is its largest value; q is the mean position of
// its voxels that hold F, rounded to the nearest integer with halves away
// from zero; the climb ends when q equals p; p becomes q either way.
// The result (image unit 1, RGBA16) holds the final p in RGB, as integers
// (value / 65535), and in A 1 when the field at p is 128 or more, else 0.
// The field has one channel and the neighbourhood is the spacing, so
// u_channel and u_kernelSize do not change the climb.
layout(local_size_x = 1, local_size_y = 1, local_size_z = 1) in;
layout(rgba16, binding = 1) uniform writeonly image3D u_result;

uniform sampler3D u_voxels;
uniform ivec3 u_resultSize;
uniform ivec3 u_climberSpacingStride;
uniform ivec3 u_kernelSize;
uniform ivec3 inRasterSize;
uniform int u_channel;

int Value(ivec3 q)
{
    return int(round(texelFetch(u_voxels, q, 0).r * 255.0));
}

void main()
{
    ivec3 r = ivec3(gl_GlobalInvocationID);
    if (any(greaterThanEqual(r, u_resultSize)))
        return;
    ivec3 s = max(u_climberSpacingStride, ivec3(1));
    ivec3 p = r * s;
    for (int step = 0; step <= 200; ++step)
    {
        ivec3 lo = max(p - s, ivec3(0));
        ivec3 hi = min(p + s + 1, inRasterSize);
        int top = -1;
        ivec3 sum = ivec3(0);
        int count = 0;
        for (int z = lo.z; z < hi.z; ++z)
            for (int y = lo.y; y < hi.y; ++y)
                for (int x = lo.x; x < hi.x; ++x)
                {
                    int v = Value(ivec3(x, y, z));
                    if (v < top)
                        continue;
                    if (v > top)
                    {
                        top = v;
                        sum = ivec3(0);
                        count = 0;
                    }
                    sum += ivec3(x, y, z);
                    ++count;
                }
        // Rounded mean in integers: halves go up, as all indices are >= 0.
        ivec3 q = (2 * sum + count) / (2 * count);
        bool settled = all(equal(q, p));
        p = q;
        if (settled)
            break;
    }
    float ok = Value(p) >= 128 ? 1.0 : 0.0;
    imageStore(u_result, r, vec4(vec3(p) / 65535.0, ok / 65535.0));
}
