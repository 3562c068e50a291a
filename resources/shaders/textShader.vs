#version 450 compatibility
// Glyph quads of the text engine: positions arrive in clip units measured
// from the target's top-left corner (y downward), colours as 0 to 255.
in vec2 a_pos;
in vec2 a_uv;
in vec4 a_color;
out vec2 v_uv;
out vec4 v_color;

void main()
{
    v_uv = a_uv;
    v_color = a_color / 255.0;
    gl_Position = vec4(a_pos + vec2(-1.0, 1.0), 0.0, 1.0);
}
