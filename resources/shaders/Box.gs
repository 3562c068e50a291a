#version 450 compatibility
// A box: the unit cube from -0.5 to 0.5 under its transform, each face lit
// by sun and sky with its normal in the world.
layout(points) in;
layout(triangle_strip, max_vertices = 24) out;

in BoxData
{
    mat4 transform;
    vec4 color;
} boxIn[];

uniform mat4 u_W;
uniform mat4 u_WV;
uniform mat4 u_P;
uniform vec3 u_sunDirection;
uniform vec3 u_sunLuminance;
uniform vec3 u_skyLuminance;

flat out vec4 g_color;

void main()
{
    mat4 transform = boxIn[0].transform;
    mat4 toWorld = u_W * transform;
    mat4 toClip = u_P * u_WV * transform;
    vec3 centre = (toWorld * vec4(0.0, 0.0, 0.0, 1.0)).xyz;
    for (int axis = 0; axis < 3; ++axis)
    {
        for (int s = -1; s <= 1; s += 2)
        {
            vec3 n = vec3(0.0);
            n[axis] = 0.5 * float(s);
            vec3 e1 = vec3(0.0);
            e1[(axis + 1) % 3] = 0.5;
            vec3 e2 = vec3(0.0);
            e2[(axis + 2) % 3] = 0.5;
            vec3 corners[4] = vec3[](n - e1 - e2, n + e1 - e2, n - e1 + e2, n + e1 + e2);
            vec3 w0 = (toWorld * vec4(corners[0], 1.0)).xyz;
            vec3 w1 = (toWorld * vec4(corners[1], 1.0)).xyz;
            vec3 w2 = (toWorld * vec4(corners[2], 1.0)).xyz;
            vec3 normal = cross(w1 - w0, w2 - w0);
            vec3 outward = (toWorld * vec4(n, 1.0)).xyz - centre;
            if (dot(normal, outward) < 0.0)
                normal = -normal;
            normal = length(normal) > 0.0 ? normalize(normal) : vec3(0.0);
            vec3 light = u_skyLuminance + u_sunLuminance * max(dot(normal, u_sunDirection), 0.0);
            for (int i = 0; i < 4; ++i)
            {
                g_color = vec4(boxIn[0].color.rgb * light, boxIn[0].color.a);
                gl_Position = toClip * vec4(corners[i], 1.0);
                EmitVertex();
            }
            EndPrimitive();
        }
    }
}
