#version 450 compatibility
// The nearest point where the eye ray meets the closed cone and no clip
// plane hides it, lit by sun and sky, with its true depth; the colour runs
// from one end's to the other's.
in vec3 g_position;
flat in vec3 g_start;
flat in vec3 g_end;
flat in float g_startRadius;
flat in float g_endRadius;
flat in vec4 g_startColor;
flat in vec4 g_endColor;

#include "SWCCommon.glsl"

float g_bestT = 1e30;
vec3 g_bestNormal = vec3(0.0);

void Consider(float t, vec3 normal, vec3 ray)
{
    if (t > 0.0 && t < g_bestT && !Clipped(t * ray))
    {
        g_bestT = t;
        g_bestNormal = normal;
    }
}

void main()
{
    vec3 ray = normalize(g_position);
    float len = length(g_end - g_start);
    vec3 w = (g_end - g_start) / len;
    // The radius grows by k per unit along the axis.
    float k = (g_endRadius - g_startRadius) / len;
    // The ray from the eye, relative to the start: o + t ray.
    vec3 o = -g_start;
    float so = dot(o, w);
    float sd = dot(ray, w);
    vec3 qo = o - so * w;
    vec3 qd = ray - sd * w;
    float r0 = g_startRadius + k * so;
    float r1 = k * sd;
    // The side: |q(t)| = r(t), a quadratic in t.
    float qa = dot(qd, qd) - r1 * r1;
    float qb = dot(qo, qd) - r0 * r1;
    float qc = dot(qo, qo) - r0 * r0;
    if (abs(qa) > 1e-9)
    {
        float disc = qb * qb - qa * qc;
        if (disc >= 0.0)
        {
            float root = sqrt(disc);
            for (int i = 0; i < 2; ++i)
            {
                float t = (-qb + (i == 0 ? -root : root)) / qa;
                float s = so + t * sd;
                float radius = r0 + t * r1;
                if (s >= 0.0 && s <= len && radius >= 0.0)
                    Consider(t, normalize(qo + t * qd - radius * k * w), ray);
            }
        }
    }
    // The two ends.
    if (abs(sd) > 1e-9)
    {
        float t = -so / sd;
        vec3 q = qo + t * qd;
        if (dot(q, q) <= g_startRadius * g_startRadius)
            Consider(t, -w, ray);
        t = (len - so) / sd;
        q = qo + t * qd;
        if (dot(q, q) <= g_endRadius * g_endRadius)
            Consider(t, w, ray);
    }
    if (g_bestT >= 1e30)
        discard;
    vec3 hit = g_bestT * ray;
    vec3 normal = dot(g_bestNormal, ray) > 0.0 ? -g_bestNormal : g_bestNormal;
    vec4 base = mix(g_startColor, g_endColor, clamp(dot(hit - g_start, w) / len, 0.0, 1.0));
    fragColor = vec4(Shade(base.rgb, normal, ray), base.a * u_swcAlpha);
    vec4 clip = u_P * vec4(hit, 1.0);
    gl_FragDepth = 0.5 * gl_DepthRange.diff * (clip.z / clip.w) + 0.5 * (gl_DepthRange.near + gl_DepthRange.far);
}
