#version 450 compatibility
// The sprite's picture times its colour; u_time shifts nothing yet (the
// cursor passes 0) and is kept for animated sprites.
in vec2 v_uv;
uniform sampler2D u_texture;
uniform vec4 u_color;
uniform float u_time;
out vec4 fragColor;

void main()
{
    fragColor = texture(u_texture, v_uv) * u_color + vec4(0.0 * u_time);
}
