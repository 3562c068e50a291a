#version 450
layout(local_size_x = 1) in;
layout(std430, binding = 0) buffer Result { float values[]; };
uniform float u_time;
void main()
{
    values[gl_GlobalInvocationID.x] = u_time + float(gl_GlobalInvocationID.x);
}
