#version 450 compatibility
// A scroll window: transparent but for its scroll bar, a thumb in u_color
// along the right edge (u_scrollBarDirection 1, vertical) or the bottom edge
// (0, horizontal), with a faint track behind it while a cursor is on the bar
// (u_showBackground 1). u_offset and u_scrollingLength (GUI units) place
// the thumb: it spans the visible share of the content. Content no longer
// than the window shows no bar.
in vec2 v_uv;
in vec2 v_local;
uniform vec4 u_color;
uniform float u_offset;
uniform float u_scrollingLength;
uniform int u_scrollBarDirection;
uniform int u_showBackground;
uniform vec2 u_dimensionsInPixels;
uniform mat3 u_local2dTransform;
out vec4 fragColor;

void main()
{
    bool vertical = u_scrollBarDirection == 1;
    // The window's length along the axis in GUI units, and where this
    // fragment lies along it from the start edge (0 to 1).
    float windowLength = 2.0 * (vertical ? u_local2dTransform[1][1] : u_local2dTransform[0][0]);
    float along = vertical ? 0.5 - 0.5 * v_local.y : 0.5 + 0.5 * v_local.x;
    // Distance in pixels from the bar's edge.
    float across = vertical ? (1.0 - v_local.x) * u_dimensionsInPixels.x : (1.0 + v_local.y) * u_dimensionsInPixels.y;
    float barPixels = 10.0;
    if (across > barPixels || u_scrollingLength <= windowLength)
        discard;
    float share = clamp(windowLength / u_scrollingLength, 0.0, 1.0);
    float start = clamp(u_offset / u_scrollingLength, 0.0, 1.0 - share);
    bool onThumb = along >= start && along <= start + share;
    if (onThumb)
        fragColor = u_color;
    else if (u_showBackground == 1)
        fragColor = vec4(u_color.rgb, u_color.a * 0.25);
    else
        discard;
}
