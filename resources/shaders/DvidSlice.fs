#version 450 compatibility
// The fetched grey image of a DVID plane, opaque.
in vec2 g_uv;
in vec4 g_color;

uniform sampler2D u_texture;

out vec4 fragColor;

void main()
{
    float grey = texture(u_texture, g_uv).r;
    fragColor = vec4(vec3(grey), 1.0);
}
