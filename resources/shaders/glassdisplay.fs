#version 450 compatibility
// Glass: the tint of u_diffuseColor, more opaque and brighter where the
// surface is seen edge-on.
uniform vec4 u_diffuseColor;
uniform vec3 u_eyePosition;
uniform float u_rimlight;
in vec3 v_worldPos;
in vec3 v_normal;
in vec4 v_color;
in vec2 v_uv;
out vec4 fragColor;

void main()
{
    vec4 tint = u_diffuseColor * v_color;
    vec3 toEye = u_eyePosition - v_worldPos;
    float facing = 1.0;
    if (dot(v_normal, v_normal) > 1e-12 && dot(toEye, toEye) > 1e-12)
        facing = abs(dot(normalize(v_normal), normalize(toEye)));
    float rim = pow(1.0 - facing, 3.0) * (1.0 + u_rimlight);
    fragColor = vec4(tint.rgb + vec3(rim * 0.5), clamp(tint.a + rim, 0.0, 1.0));
}
