#version 450
// One brush pass over a mesh's live vertex buffer. The fourth word of each
// vertex holds the normal bytes and a flag byte: bit 31 hides the vertex
// (its triangles are not drawn), bits 28 to 30 are its partition. A stroke
// with u_hide 1 hides what lies inside the sphere u_stroke (centre xyz,
// radius |w|); with u_hide 0 it writes u_partition there; u_reset clears
// both everywhere. The counter holds the number of marked vertices (hidden
// or of a partition other than 0).
layout(local_size_x = 4, local_size_y = 4, local_size_z = 4) in;
layout(std430, binding = 3) buffer Vertices
{
    uint words[];
};
layout(binding = 2, offset = 0) uniform atomic_uint u_marked;

uniform uint u_vertexCount;
uniform uint u_stride;
uniform uint u_hide;
uniform uint u_reset;
uniform uint u_partition;
uniform vec4 u_stroke;

const uint kHidden = 0x80000000u;
const uint kPartition = 0x70000000u;
const uint kMarks = kHidden | kPartition;

void main()
{
    uvec3 groups = gl_NumWorkGroups;
    uint group = gl_WorkGroupID.x + groups.x * (gl_WorkGroupID.y + groups.y * gl_WorkGroupID.z);
    uint vertex = group * 64u + gl_LocalInvocationIndex;
    if (vertex >= u_vertexCount)
        return;
    uint base = vertex * u_stride;
    uint word = words[base + 3u];
    uint updated = word;
    if (u_reset == 1u)
    {
        updated = word & ~kMarks;
    }
    else
    {
        vec3 p = vec3(uintBitsToFloat(words[base]), uintBitsToFloat(words[base + 1u]),
                      uintBitsToFloat(words[base + 2u]));
        vec3 d = p - u_stroke.xyz;
        if (dot(d, d) > u_stroke.w * u_stroke.w)
            return;
        if (u_hide == 1u)
            updated = word | kHidden;
        else
            updated = (word & ~kPartition) | ((u_partition & 7u) << 28);
    }
    if (updated == word)
        return;
    words[base + 3u] = updated;
    bool wasMarked = (word & kMarks) != 0u;
    bool isMarked = (updated & kMarks) != 0u;
    if (isMarked && !wasMarked)
        atomicCounterIncrement(u_marked);
    else if (wasMarked && !isMarked)
        atomicCounterDecrement(u_marked);
}
