#version 450 compatibility
// The highlight of a body, drawn twice with depth always passing.
// u_instanced 2, chairs drawn in instances: instance i's model matrix is
// texels 4i to 4i + 3 of u_model_matrix_tbo, otherwise as for 1.
// u_instanced 1, a controller's body: u_mode 1 is the silhouette, the body
// grown along its normals by a few millimetres; u_mode 0 the body itself,
// pulled a little towards the eye so that the body's ordinary drawing right
// after it stays behind.
// u_instanced 0, a surface mesh of any size: u_mode 1 is the silhouette
// grown by a few pixels on screen, at the near plane so that it shows
// through whatever is drawn later; u_mode 0 the body (the caller puts it at
// the far plane, so the mesh's own drawing fills it). Normals come as
// signed bytes; a negative fourth byte marks a vertex the brush removed.
in vec3 a_pos;
in vec4 a_normal;
uniform mat4 u_WVP;
uniform mat4 u_VP;
uniform samplerBuffer u_model_matrix_tbo;
uniform float u_mode;
uniform float u_instanced;
out float v_removed;

const float kGrowth = 0.0025;
const float kDepthPull = 0.0005;
// Silhouette growth of a surface mesh, in normalised device units.
const float kScreenGrowth = 0.02;

void main()
{
    vec3 normal = dot(a_normal.xyz, a_normal.xyz) > 0.0 ? normalize(a_normal.xyz) : vec3(0.0);
    if (u_instanced > 0.5)
    {
        v_removed = 0.0;
        vec3 position = u_mode > 0.5 ? a_pos + kGrowth * normal : a_pos;
        if (u_instanced > 1.5)
        {
            int base = gl_InstanceID * 4;
            mat4 model = mat4(texelFetch(u_model_matrix_tbo, base), texelFetch(u_model_matrix_tbo, base + 1),
                              texelFetch(u_model_matrix_tbo, base + 2), texelFetch(u_model_matrix_tbo, base + 3));
            gl_Position = u_VP * model * vec4(position, 1.0);
        }
        else
            gl_Position = u_WVP * vec4(position, 1.0);
        if (u_mode <= 0.5)
            gl_Position.z -= kDepthPull * gl_Position.w;
        return;
    }
    v_removed = a_normal.w < 0.0 ? 1.0 : 0.0;
    gl_Position = u_WVP * vec4(a_pos, 1.0);
    if (u_mode > 0.5)
    {
        vec2 outward = (u_WVP * vec4(normal, 0.0)).xy;
        if (dot(outward, outward) > 1e-12)
            gl_Position.xy += normalize(outward) * kScreenGrowth * gl_Position.w;
        gl_Position.z = -gl_Position.w;
    }
}
