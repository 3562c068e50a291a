#version 450 compatibility
// The sphere's surface where the eye ray meets it, lit by sun and sky, with
// its true depth. Where the clip planes cut the front away, the inside of the
// back shows.
in vec3 g_position;
flat in vec3 g_centre;
flat in float g_radius;
flat in vec4 g_color;

#include "SWCCommon.glsl"

void main()
{
    vec3 ray = normalize(g_position);
    float b = dot(ray, g_centre);
    float h = b * b - (dot(g_centre, g_centre) - g_radius * g_radius);
    if (h < 0.0)
        discard;
    h = sqrt(h);
    float t = b - h;
    if (Clipped(t * ray))
    {
        t = b + h;
        if (Clipped(t * ray))
            discard;
    }
    vec3 hit = t * ray;
    vec3 normal = (hit - g_centre) / g_radius;
    if (dot(normal, ray) > 0.0)
        normal = -normal;
    fragColor = vec4(Shade(g_color.rgb, normal, ray), g_color.a * u_swcAlpha);
    vec4 clip = u_P * vec4(hit, 1.0);
    gl_FragDepth = 0.5 * gl_DepthRange.diff * (clip.z / clip.w) + 0.5 * (gl_DepthRange.near + gl_DepthRange.far);
}
