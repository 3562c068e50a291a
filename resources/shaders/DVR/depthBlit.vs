#version 450 compatibility
// Copies the scene's depth into the depth target: each grid vertex lands
// where the volume pass puts its screen point (a_pos) and carries the
// screen point itself (a_uv, clip coordinates).
in vec2 a_pos;
in vec2 a_uv;
out vec2 v_screen;

void main()
{
    v_screen = a_uv;
    gl_Position = vec4(a_pos, 0.0, 1.0);
}
