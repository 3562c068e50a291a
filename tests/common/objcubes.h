#pragma once

// Python that defines write_cubes(pairs): for each (path, x) an OBJ file of
// a cube of side 3 centred at (x, 0, 0), twelve triangles facing out.
namespace OrvTest
{
inline const char* ObjCubesPython()
{
    return R"(
def write_cubes(pairs):
    for path, cx in pairs:
        with open(path, "w") as f:
            for i in range(8):
                f.write("v %g %g %g\n" % (cx + (1.5 if i & 1 else -1.5), 1.5 if i & 2 else -1.5, 1.5 if i & 4 else -1.5))
            for q in ((1, 3, 4, 2), (5, 6, 8, 7), (1, 2, 6, 5), (3, 7, 8, 4), (1, 5, 7, 3), (2, 4, 8, 6)):
                f.write("f %d %d %d\nf %d %d %d\n" % (q[0], q[1], q[2], q[0], q[2], q[3]))
)";
}
} // namespace OrvTest
