#version 450 compatibility
// Full-screen pass: the quad's corners with the whole source texture.
in vec2 a_pos;
in vec2 a_uv;
uniform vec4 u_textureTransform;
out vec2 v_uv;

void main()
{
    // The quad's texture coordinates run downwards; the frame's rows run
    // upwards.
    vec2 uv = u_textureTransform.xy + a_uv * u_textureTransform.zw;
    v_uv = vec2(uv.x, 1.0 - uv.y);
    gl_Position = vec4(a_pos, 0.0, 1.0);
}
