#version 450 compatibility
// The texture tinted by the vertex colour; what is fully transparent leaves
// no depth behind.
in vec2 g_uv;
in vec4 g_color;

uniform sampler2D u_texture;

out vec4 fragColor;

void main()
{
    vec4 color = texture(u_texture, g_uv) * g_color;
    if (color.a < 1.0 / 255.0)
        discard;
    fragColor = color;
}
