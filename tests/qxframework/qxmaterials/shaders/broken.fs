#version 450 compatibility
out vec4 fragColor;
void main()
{
    fragColor = undeclared;
}
