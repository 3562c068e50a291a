#version 450 compatibility
// The screen grid of a volume pass, drawn once per block.
// a_pos: where the vertex lands in the volume target (the warped grid when
//        the pass is foveated, the plain grid otherwise);
// a_uv:  the screen point, in clip coordinates (-1 to 1), whose ray the
//        vertex carries.
// The fragment stages unproject v_screen through u_IWVP into the block's own
// frame, so perspective and orthographic cameras both work.
in vec2 a_pos;
in vec2 a_uv;
out vec2 v_screen;

void main()
{
    v_screen = a_uv;
    gl_Position = vec4(a_pos, 0.0, 1.0);
}
