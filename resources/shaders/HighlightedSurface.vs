#version 450 compatibility
// The highlight of a controller's body, drawn twice with depth always
// passing. u_mode 1: the silhouette, the body grown along its normals by a
// few millimetres; u_mode 0: the body itself, pulled a little towards the
// eye so that the body's ordinary drawing right after it stays behind.
in vec3 a_pos;
in vec3 a_normal;
uniform mat4 u_WVP;
uniform float u_mode;

const float kGrowth = 0.0025;
const float kDepthPull = 0.0005;

void main()
{
    // Normals arrive as signed bytes.
    vec3 normal = dot(a_normal, a_normal) > 0.0 ? normalize(a_normal) : vec3(0.0);
    vec3 position = u_mode > 0.5 ? a_pos + kGrowth * normal : a_pos;
    gl_Position = u_WVP * vec4(position, 1.0);
    if (u_mode <= 0.5)
        gl_Position.z -= kDepthPull * gl_Position.w;
}
