#version 430
// One edit or probe pass over a 16-bit mask image (one octree node's mask or
// the paint mask). Positions: u_bbMin..u_bbMax is where the image lies in
// the reference box (0..1); the brush position and radius are in volume
// units from the reference box's minimum (u_scale = 1 / its extent).
layout(local_size_x = 4, local_size_y = 4, local_size_z = 4) in;
layout(r16ui, binding = 0) uniform uimage3D u_mask;
layout(std430, binding = 5) buffer Counts { uint counts[]; };

uniform int u_sampleMode;
uniform vec3 u_bbMin;
uniform vec3 u_bbMax;
uniform vec3 u_roibbMin;
uniform vec3 u_roibbMax;
uniform vec3 u_position;
uniform vec3 u_scale;
uniform float u_radius;
uniform bool u_erase;
uniform bool u_clear;
uniform int u_maskID;
uniform mat4 u_roiTransform;
uniform mat4 u_iCubeRotation;
uniform float u_flatStrokeScale;
uniform int u_planeSize;
uniform vec4 u_planeList[10];
uniform bool u_probe;
uniform ivec2 u_idPair;
uniform bool u_considerPlanes;
uniform bool u_editCurrent;
uniform bool u_editPainted;

bool InsideBrush(vec3 p)
{
    // Offset from the brush centre in volume units.
    vec3 d = p / u_scale - u_position;
    if (u_flatStrokeScale > 0.0 && abs(d.z) > 0.5 * u_flatStrokeScale)
        return false;
    if (u_flatStrokeScale > 0.0)
        d.z = 0.0;
    if (u_iCubeRotation[3][3] > 0.5)
        return dot(d, d) <= u_radius * u_radius;
    mat3 rotation = mat3(u_iCubeRotation);
    vec3 local = rotation * d;
    return all(lessThanEqual(abs(local), vec3(u_radius)));
}

bool OutsidePlanes(vec3 p)
{
    for (int i = 0; i < u_planeSize && i < 10; ++i)
        if (dot(u_planeList[i].xyz, p) + u_planeList[i].w < 0.0)
            return true;
    return false;
}

void main()
{
    ivec3 size = imageSize(u_mask);
    ivec3 v = ivec3(gl_GlobalInvocationID);
    if (any(greaterThanEqual(v, size)))
        return;
    uint id = imageLoad(u_mask, v).r;
    uint current = uint(u_maskID);
    if (!u_probe && u_idPair.x != 0)
    {
        // Merge: the second id takes the first.
        if (id == uint(u_idPair.y) && id != 0u)
            imageStore(u_mask, v, uvec4(uint(u_idPair.x)));
        return;
    }
    if (u_clear)
    {
        if (id == current)
            imageStore(u_mask, v, uvec4(0u));
        return;
    }
    vec3 p = mix(u_bbMin, u_bbMax, (vec3(v) + 0.5) / vec3(size));
    if (!InsideBrush(p))
        return;
    if (u_probe)
    {
        atomicAdd(counts[id], 1u);
        return;
    }
    if (any(lessThan(p, u_roibbMin)) || any(greaterThan(p, u_roibbMax)))
        return;
    if (u_considerPlanes && OutsidePlanes(p))
        return;
    if (u_erase)
    {
        if (id != 0u && (!u_editCurrent || id == current))
            imageStore(u_mask, v, uvec4(0u));
        return;
    }
    if (u_editPainted && id == 0u)
        return;
    if (u_editCurrent && id != 0u && id != current)
        return;
    imageStore(u_mask, v, uvec4(current));
}
