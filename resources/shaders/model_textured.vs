#version 450 compatibility
// Textured models drawn in instances: instance i's model matrix is texels 4i
// to 4i + 3 of u_model_matrix_tbo (its columns). Unit 0 holds the picture,
// so the tint is the uniform u_color rather than the colour buffer there.
in vec3 a_pos;
in vec3 a_normal;
in vec2 a_uv;
uniform mat4 u_VP;
uniform samplerBuffer u_model_matrix_tbo;
out vec3 v_worldPos;
out vec3 v_normal;
out vec2 v_uv;

void main()
{
    int base = gl_InstanceID * 4;
    mat4 model = mat4(texelFetch(u_model_matrix_tbo, base), texelFetch(u_model_matrix_tbo, base + 1),
                      texelFetch(u_model_matrix_tbo, base + 2), texelFetch(u_model_matrix_tbo, base + 3));
    vec4 world = model * vec4(a_pos, 1.0);
    v_worldPos = world.xyz;
    v_normal = transpose(inverse(mat3(model))) * a_normal;
    v_uv = a_uv;
    gl_Position = u_VP * world;
}
