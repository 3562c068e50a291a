#version 450 compatibility
// Brush strokes lit by a sun and the sky on both sides of their faces; the
// smoothing is the sheen's sharpness.
in vec3 g_position;
in vec3 g_normal;
in vec4 g_color;

uniform vec3 u_sunDirection;
uniform vec3 u_sunLuminance;
uniform vec3 u_skyLuminance;
uniform vec4 u_eyePosition;
uniform int u_smoothing;

out vec4 fragColor;

void main()
{
    vec3 n = normalize(g_normal);
    vec3 toEye = normalize(u_eyePosition.xyz - g_position);
    if (dot(n, toEye) < 0.0)
        n = -n;
    vec3 sun = normalize(u_sunDirection);
    float diffuse = max(dot(n, sun), 0.0);
    // The sky lights from above (world z up) and a little from below.
    float sky = 0.35 + 0.65 * (0.5 + 0.5 * n.z);
    float sheen = pow(max(dot(n, normalize(sun + toEye)), 0.0), max(float(u_smoothing), 1.0));
    vec3 rgb = g_color.rgb * (u_skyLuminance * sky + u_sunLuminance * diffuse) + u_sunLuminance * 0.25 * sheen;
    fragColor = vec4(rgb, g_color.a);
}
