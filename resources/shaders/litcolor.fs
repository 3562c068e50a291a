#version 450 compatibility
// A plain colour under the sun and the sky: the template's u_diffuseColor
// times the instance colour.
uniform vec4 u_diffuseColor;
uniform vec3 u_sunDirection;
uniform vec3 u_sunLuminance;
uniform vec3 u_skyLuminance;
uniform float u_fullyLit;
in vec3 v_worldPos;
in vec3 v_normal;
in vec4 v_color;
in vec2 v_uv;
out vec4 fragColor;

vec3 Light(vec3 normal)
{
    if (u_fullyLit > 0.5 || dot(normal, normal) < 1e-12)
        return vec3(1.0);
    vec3 n = normalize(normal);
    float sun = dot(u_sunDirection, u_sunDirection) > 0.0 ? max(dot(n, normalize(u_sunDirection)), 0.0) : 0.0;
    // The sky lights surfaces facing up (+z) fully, those facing down half.
    return u_skyLuminance * (0.75 + 0.25 * n.z) + u_sunLuminance * sun;
}

void main()
{
    vec4 base = u_diffuseColor * v_color;
    fragColor = vec4(base.rgb * Light(v_normal), base.a);
}
