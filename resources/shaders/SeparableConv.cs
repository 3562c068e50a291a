#version 430
// One axis of a separable box smoothing, u_pass 0, 1, 2 along x, y, z, over
// the u_resultSize voxels of the box.
//
// out(p) = sum over i of w x in(u_min + p + i e), i from -r to r, where
// k = u_kernelSize[u_pass] (odd), r = (k - 1) / 2, w = 1 / k and e the
// pass's axis. in() reads u_voxels (unit 6) with texelFetch; voxels outside
// 0 .. u_inputSize - 1 read as 0. Pass 0 takes channel u_channel,
// normalised, and keeps it only where it is at least u_threshold (0
// elsewhere); passes 1 and 2 read the previous pass's 8-bit result as it is.
// The sum goes to image unit 1 (R8) as a normalised byte, round(255 x out).
layout(local_size_x = 4, local_size_y = 4, local_size_z = 4) in;
layout(r8, binding = 1) uniform writeonly image3D u_result;

uniform sampler3D u_voxels;
uniform ivec3 u_kernelSize;
uniform ivec3 u_resultSize;
uniform ivec3 u_inputSize;
uniform ivec3 u_min;
uniform int u_channel;
uniform int u_pass;
uniform float u_threshold;

float Sample(ivec3 q)
{
    if (any(lessThan(q, ivec3(0))) || any(greaterThanEqual(q, u_inputSize)))
        return 0.0;
    vec4 texel = texelFetch(u_voxels, q, 0);
    if (u_pass != 0)
        return texel.r;
    float v = texel[clamp(u_channel, 0, 3)];
    return v >= u_threshold ? v : 0.0;
}

void main()
{
    ivec3 p = ivec3(gl_GlobalInvocationID);
    if (any(greaterThanEqual(p, u_resultSize)))
        return;
    int axis = clamp(u_pass, 0, 2);
    int k = max(u_kernelSize[axis], 1);
    int r = (k - 1) / 2;
    ivec3 e = ivec3(0);
    e[axis] = 1;
    float sum = 0.0;
    for (int i = -r; i <= r; ++i)
        sum += Sample(u_min + p + i * e);
    imageStore(u_result, p, vec4(sum / float(k)));
}
