#version 450 compatibility
out vec4 fragColor;
void main()
{
    float unset;
    fragColor = vec4(unset);
}
