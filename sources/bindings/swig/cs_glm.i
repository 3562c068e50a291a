// glm vectors, quaternions and matrices cross to C# as structs of the same
// layout (System.Runtime.InteropServices' sequential layout), by value.
%{
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
%}

%define ORV_CS_GLM(TYPE, CSNAME)
%typemap(ctype) TYPE, const TYPE& "TYPE"
%typemap(imtype) TYPE, const TYPE& "CSNAME"
%typemap(cstype) TYPE, const TYPE& "CSNAME"
%typemap(in) TYPE %{ $1 = $input; %}
%typemap(in) const TYPE& %{ $1 = &$input; %}
%typemap(out, null="TYPE()") TYPE %{ $result = $1; %}
%typemap(out, null="TYPE()") const TYPE& %{ $result = *$1; %}
%typemap(csin) TYPE, const TYPE& "$csinput"
%typemap(csout, excode=SWIGEXCODE) TYPE, const TYPE&
{
    CSNAME result = $imcall;$excode
    return result;
}
%typemap(csvarin, excode=SWIGEXCODE2) TYPE, const TYPE&
%{
    set
    {
        $imcall;$excode
    }
%}
%typemap(csvarout, excode=SWIGEXCODE2) TYPE, const TYPE&
%{
    get
    {
        CSNAME result = $imcall;$excode
        return result;
    }
%}
%typemap(directorin) TYPE, const TYPE& %{ $input = $1; %}
%typemap(csdirectorin) TYPE, const TYPE& "$iminput"
%typemap(typecheck, precedence=SWIG_TYPECHECK_POINTER) TYPE, const TYPE& ""
%enddef

ORV_CS_GLM(glm::ivec2, IVec2)
ORV_CS_GLM(glm::ivec3, IVec3)
ORV_CS_GLM(glm::ivec4, IVec4)
ORV_CS_GLM(glm::uvec2, UVec2)
ORV_CS_GLM(glm::uvec3, UVec3)
ORV_CS_GLM(glm::vec2, Vec2)
ORV_CS_GLM(glm::vec3, Vec3)
ORV_CS_GLM(glm::vec4, Vec4)
ORV_CS_GLM(glm::dvec3, DVec3)
ORV_CS_GLM(glm::quat, Quat)
ORV_CS_GLM(glm::mat3, Mat3)
ORV_CS_GLM(glm::mat4, Mat4)

%pragma(csharp) moduleimports=%{
using System.Runtime.InteropServices;

[StructLayout(LayoutKind.Sequential)]
public struct IVec2
{
    public int X, Y;
    public IVec2(int x, int y) { X = x; Y = y; }
    public override string ToString() { return "(" + X + ", " + Y + ")"; }
}

[StructLayout(LayoutKind.Sequential)]
public struct IVec3
{
    public int X, Y, Z;
    public IVec3(int x, int y, int z) { X = x; Y = y; Z = z; }
    public override string ToString() { return "(" + X + ", " + Y + ", " + Z + ")"; }
}

[StructLayout(LayoutKind.Sequential)]
public struct IVec4
{
    public int X, Y, Z, W;
    public IVec4(int x, int y, int z, int w) { X = x; Y = y; Z = z; W = w; }
    public override string ToString() { return "(" + X + ", " + Y + ", " + Z + ", " + W + ")"; }
}

[StructLayout(LayoutKind.Sequential)]
public struct UVec2
{
    public uint X, Y;
    public UVec2(uint x, uint y) { X = x; Y = y; }
    public override string ToString() { return "(" + X + ", " + Y + ")"; }
}

[StructLayout(LayoutKind.Sequential)]
public struct UVec3
{
    public uint X, Y, Z;
    public UVec3(uint x, uint y, uint z) { X = x; Y = y; Z = z; }
    public override string ToString() { return "(" + X + ", " + Y + ", " + Z + ")"; }
}

[StructLayout(LayoutKind.Sequential)]
public struct Vec2
{
    public float X, Y;
    public Vec2(float x, float y) { X = x; Y = y; }
    public override string ToString()
    {
        return "(" + X.ToString("R") + ", " + Y.ToString("R") + ")";
    }
}

[StructLayout(LayoutKind.Sequential)]
public struct Vec3
{
    public float X, Y, Z;
    public Vec3(float x, float y, float z) { X = x; Y = y; Z = z; }
    public override string ToString()
    {
        return "(" + X.ToString("R") + ", " + Y.ToString("R") + ", " + Z.ToString("R") + ")";
    }
}

[StructLayout(LayoutKind.Sequential)]
public struct Vec4
{
    public float X, Y, Z, W;
    public Vec4(float x, float y, float z, float w) { X = x; Y = y; Z = z; W = w; }
    public override string ToString()
    {
        return "(" + X.ToString("R") + ", " + Y.ToString("R") + ", " + Z.ToString("R") + ", " + W.ToString("R") + ")";
    }
}

[StructLayout(LayoutKind.Sequential)]
public struct DVec3
{
    public double X, Y, Z;
    public DVec3(double x, double y, double z) { X = x; Y = y; Z = z; }
    public override string ToString()
    {
        return "(" + X.ToString("R") + ", " + Y.ToString("R") + ", " + Z.ToString("R") + ")";
    }
}

// glm's order in memory: x, y, z, w.
[StructLayout(LayoutKind.Sequential)]
public struct Quat
{
    public float X, Y, Z, W;
    public Quat(float x, float y, float z, float w) { X = x; Y = y; Z = z; W = w; }
    public override string ToString()
    {
        return "(" + X.ToString("R") + ", " + Y.ToString("R") + ", " + Z.ToString("R") + ", " + W.ToString("R") + ")";
    }
}

// Column-major, as glm: CcRr is column c, row r.
[StructLayout(LayoutKind.Sequential)]
public struct Mat3
{
    public float C0R0, C0R1, C0R2;
    public float C1R0, C1R1, C1R2;
    public float C2R0, C2R1, C2R2;
    public float this[int column, int row]
    {
        get
        {
            switch (column * 3 + row)
            {
            case 0: return C0R0;
            case 1: return C0R1;
            case 2: return C0R2;
            case 3: return C1R0;
            case 4: return C1R1;
            case 5: return C1R2;
            case 6: return C2R0;
            case 7: return C2R1;
            case 8: return C2R2;
            default: throw new System.IndexOutOfRangeException();
            }
        }
        set
        {
            switch (column * 3 + row)
            {
            case 0: C0R0 = value; break;
            case 1: C0R1 = value; break;
            case 2: C0R2 = value; break;
            case 3: C1R0 = value; break;
            case 4: C1R1 = value; break;
            case 5: C1R2 = value; break;
            case 6: C2R0 = value; break;
            case 7: C2R1 = value; break;
            case 8: C2R2 = value; break;
            default: throw new System.IndexOutOfRangeException();
            }
        }
    }
    public static Mat3 Identity()
    {
        Mat3 r = new Mat3();
        for (int i = 0; i < 3; i++)
            r[i, i] = 1f;
        return r;
    }
}

// Column-major, as glm: CcRr is column c, row r.
[StructLayout(LayoutKind.Sequential)]
public struct Mat4
{
    public float C0R0, C0R1, C0R2, C0R3;
    public float C1R0, C1R1, C1R2, C1R3;
    public float C2R0, C2R1, C2R2, C2R3;
    public float C3R0, C3R1, C3R2, C3R3;
    public float this[int column, int row]
    {
        get
        {
            switch (column * 4 + row)
            {
            case 0: return C0R0;
            case 1: return C0R1;
            case 2: return C0R2;
            case 3: return C0R3;
            case 4: return C1R0;
            case 5: return C1R1;
            case 6: return C1R2;
            case 7: return C1R3;
            case 8: return C2R0;
            case 9: return C2R1;
            case 10: return C2R2;
            case 11: return C2R3;
            case 12: return C3R0;
            case 13: return C3R1;
            case 14: return C3R2;
            case 15: return C3R3;
            default: throw new System.IndexOutOfRangeException();
            }
        }
        set
        {
            switch (column * 4 + row)
            {
            case 0: C0R0 = value; break;
            case 1: C0R1 = value; break;
            case 2: C0R2 = value; break;
            case 3: C0R3 = value; break;
            case 4: C1R0 = value; break;
            case 5: C1R1 = value; break;
            case 6: C1R2 = value; break;
            case 7: C1R3 = value; break;
            case 8: C2R0 = value; break;
            case 9: C2R1 = value; break;
            case 10: C2R2 = value; break;
            case 11: C2R3 = value; break;
            case 12: C3R0 = value; break;
            case 13: C3R1 = value; break;
            case 14: C3R2 = value; break;
            case 15: C3R3 = value; break;
            default: throw new System.IndexOutOfRangeException();
            }
        }
    }
    public static Mat4 Identity()
    {
        Mat4 r = new Mat4();
        for (int i = 0; i < 4; i++)
            r[i, i] = 1f;
        return r;
    }
}
%}
