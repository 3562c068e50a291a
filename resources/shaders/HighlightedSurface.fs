#version 450 compatibility
// The highlight colour, flat: u_highlightColor.
uniform vec4 u_highlightColor;
out vec4 fragColor;

void main()
{
    fragColor = u_highlightColor;
}
