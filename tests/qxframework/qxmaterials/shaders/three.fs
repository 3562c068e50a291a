#version 450 compatibility
uniform vec4 u_color;
uniform sampler2D u_texture;
out vec4 fragColor;
void main()
{
    fragColor = u_color * texture(u_texture, vec2(0.5));
}
