#version 450 compatibility
layout(location = 3) uniform vec3 u_sunDirection;
layout(location = 4) uniform vec4 u_a;
out vec4 fragColor;
void main()
{
    fragColor = vec4(u_sunDirection, 1.0) * u_a;
}
