#version 430
// Up-sampling by nearest neighbour: every voxel of the image at unit 1 takes
// the voxel of the image at unit 0 under its centre, where the target image
// spans the sub-box [u_bbMin, u_bbMax] (0..1) of the source. A voxel centre t
// of the target lies at u_bbMin + (v + 0.5) / size x (u_bbMax - u_bbMin)
// and reads source voxel floor(t x source size), clamped to the image.
layout(local_size_x = 4, local_size_y = 4, local_size_z = 4) in;
layout(r16ui, binding = 0) uniform readonly uimage3D u_source;
layout(r16ui, binding = 1) uniform writeonly uimage3D u_target;

uniform vec3 u_bbMin;
uniform vec3 u_bbMax;

void main()
{
    ivec3 size = imageSize(u_target);
    ivec3 v = ivec3(gl_GlobalInvocationID);
    if (any(greaterThanEqual(v, size)))
        return;
    ivec3 sourceSize = imageSize(u_source);
    vec3 t = u_bbMin + (vec3(v) + 0.5) / vec3(size) * (u_bbMax - u_bbMin);
    ivec3 s = clamp(ivec3(floor(t * vec3(sourceSize))), ivec3(0), sourceSize - 1);
    imageStore(u_target, v, imageLoad(u_source, s));
}
