#version 450 compatibility
// The volume target's colour as the programs left it (premultiplied, or
// straight for the emission models); the blend mode of the pass does the
// rest.
in vec2 v_target;
out vec4 o_color;

uniform sampler2D u_texture;

void main()
{
    o_color = texture(u_texture, v_target);
}
