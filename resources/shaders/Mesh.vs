#version 450 compatibility
// A surface mesh. Normals arrive as three signed bytes and a fourth byte
// whose top bit marks a vertex the brush removed and whose low four bits
// are the material layer. A triangle with a removed corner is dropped in the
// fragment stage (v_removed is above 0 everywhere inside it). Positions are
// also taken into the cut planes' frame for the fragment stage's clipping.
in vec3 a_pos;
in vec4 a_normal;
in vec3 a_color;
in vec2 a_uv;
uniform mat4 u_WVP;
uniform mat4 u_W;
// Mesh coordinates to the cut planes' frame.
uniform mat4 u_cutFrame;

out vec3 v_worldPosition;
out vec3 v_worldNormal;
out vec3 v_cutPosition;
out vec3 v_color;
out vec2 v_uv;
flat out float v_layer;
out float v_removed;

void main()
{
    vec3 normal = dot(a_normal.xyz, a_normal.xyz) > 0.0 ? normalize(a_normal.xyz) : vec3(0.0, 0.0, 1.0);
    int flags = int(a_normal.w);
    v_removed = flags < 0 ? 1.0 : 0.0;
    v_layer = float(flags & 15);
    v_worldPosition = vec3(u_W * vec4(a_pos, 1.0));
    v_worldNormal = mat3(transpose(inverse(mat3(u_W)))) * normal;
    v_cutPosition = vec3(u_cutFrame * vec4(a_pos, 1.0));
    v_color = a_color / 255.0;
    v_uv = a_uv;
    gl_Position = u_WVP * vec4(a_pos, 1.0);
}
