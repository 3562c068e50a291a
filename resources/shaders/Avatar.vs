#version 450 compatibility
// An avatar's mesh. The head adds four morph targets, each weighted by its
// channel in u_t; every other mesh has u_t at zero.
in vec3 a_pos;
in vec3 a_normal;
in vec2 a_uv;
in vec3 a_target0;
in vec3 a_target1;
in vec3 a_target2;
in vec3 a_target3;
uniform mat4 u_VP;
uniform mat4 u_W;
uniform vec4 u_t;

out vec3 v_worldPosition;
out vec3 v_worldNormal;
out vec2 v_uv;

void main()
{
    vec3 position = a_pos + u_t.x * a_target0 + u_t.y * a_target1 + u_t.z * a_target2 + u_t.w * a_target3;
    vec4 world = u_W * vec4(position, 1.0);
    v_worldPosition = world.xyz;
    // A mesh without normals leaves a_normal at zero: it is drawn unlit.
    v_worldNormal = mat3(transpose(inverse(mat3(u_W)))) * a_normal;
    v_uv = a_uv;
    gl_Position = u_VP * world;
}
