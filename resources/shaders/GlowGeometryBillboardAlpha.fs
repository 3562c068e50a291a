#version 450 compatibility
// A textured plane blended by its alpha; with u_ignoreDepth it shows in front
// of everything drawn before it.
in vec2 g_uv;
in vec4 g_color;

uniform sampler2D u_texture;
uniform int u_ignoreDepth;

out vec4 fragColor;

void main()
{
    vec4 color = texture(u_texture, g_uv) * g_color;
    if (color.a < 1.0 / 255.0)
        discard;
    fragColor = color;
    gl_FragDepth = u_ignoreDepth != 0 ? 0.0 : gl_FragCoord.z;
}
