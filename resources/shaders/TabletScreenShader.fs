#version 450 compatibility
// The screen's picture as drawn, opaque: the frame buffer holds its bottom
// row first, as the model's texture coordinates expect.
uniform sampler2D u_texture;
in vec2 v_uv;
out vec4 fragColor;

void main()
{
    fragColor = vec4(texture(u_texture, v_uv).rgb, 1.0);
}
