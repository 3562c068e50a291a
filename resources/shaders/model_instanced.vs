#version 450 compatibility
// Models drawn in instances: instance i's model matrix is texels 4i to 4i + 3
// of u_model_matrix_tbo (its columns), its linear colour texel i of
// u_color_tbo (the last colour for instances beyond the list).
in vec3 a_pos;
in vec3 a_normal;
in vec2 a_uv;
uniform mat4 u_VP;
uniform samplerBuffer u_model_matrix_tbo;
uniform samplerBuffer u_color_tbo;
out vec3 v_worldPos;
out vec3 v_normal;
out vec4 v_color;
out vec2 v_uv;

void main()
{
    int base = gl_InstanceID * 4;
    mat4 model = mat4(texelFetch(u_model_matrix_tbo, base), texelFetch(u_model_matrix_tbo, base + 1),
                      texelFetch(u_model_matrix_tbo, base + 2), texelFetch(u_model_matrix_tbo, base + 3));
    int colors = textureSize(u_color_tbo);
    v_color = colors > 0 ? texelFetch(u_color_tbo, min(gl_InstanceID, colors - 1)) : vec4(1.0);
    vec4 world = model * vec4(a_pos, 1.0);
    v_worldPos = world.xyz;
    // Normals arrive as signed bytes; the fragment stage normalises.
    v_normal = transpose(inverse(mat3(model))) * a_normal;
    v_uv = a_uv;
    gl_Position = u_VP * world;
}
