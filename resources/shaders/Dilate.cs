#version 430
// One step of mask dilation over a 16-bit mask image (image unit 0, read)
// into a second one (image unit 1, written): a voxel without an id takes
// u_maskID when one of its six face neighbours holds u_maskID and its data
// of channel u_channel (unit 0 sampler, same grid) lies inside
// u_thresholdRange; every other voxel keeps its id.
layout(local_size_x = 4, local_size_y = 4, local_size_z = 4) in;
layout(r16ui, binding = 0) uniform readonly uimage3D u_source;
layout(r16ui, binding = 1) uniform writeonly uimage3D u_target;

uniform sampler3D u_voxels;
uniform uint u_maskID;
uniform int u_channel;
uniform vec2 u_thresholdRange;

void main()
{
    ivec3 size = imageSize(u_source);
    ivec3 p = ivec3(gl_GlobalInvocationID);
    if (any(greaterThanEqual(p, size)))
        return;
    uint id = imageLoad(u_source, p).r;
    if (id == 0u)
    {
        ivec3 dataSize = textureSize(u_voxels, 0);
        float v = all(lessThan(p, dataSize)) ? texelFetch(u_voxels, p, 0)[clamp(u_channel, 0, 3)] : -1.0;
        bool inRange = v >= u_thresholdRange.x && v <= u_thresholdRange.y;
        const ivec3 steps[6] = ivec3[6](ivec3(1, 0, 0), ivec3(-1, 0, 0), ivec3(0, 1, 0), ivec3(0, -1, 0),
                                        ivec3(0, 0, 1), ivec3(0, 0, -1));
        for (int i = 0; i < 6 && inRange; ++i)
        {
            ivec3 q = p + steps[i];
            if (all(greaterThanEqual(q, ivec3(0))) && all(lessThan(q, size)) && imageLoad(u_source, q).r == u_maskID)
            {
                id = u_maskID;
                break;
            }
        }
    }
    imageStore(u_target, p, uvec4(id));
}
