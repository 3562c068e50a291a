#version 450 compatibility
// Composites the volume target onto the frame: each grid vertex lands on its
// screen point (a_uv) and reads the target where the volume pass put that
// point (a_pos: the warped grid when the pass was foveated). Drawn as one
// rectangle of the screen, the fragment finds its target point itself from
// v_screen.
in vec2 a_pos;
in vec2 a_uv;
out vec2 v_target;
out vec2 v_screen;

void main()
{
    v_target = a_pos * 0.5 + 0.5;
    v_screen = a_uv;
    gl_Position = vec4(a_uv, 0.0, 1.0);
}
