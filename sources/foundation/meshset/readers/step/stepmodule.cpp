/*
 * Reads a STEP file, meshes its shapes and writes the faces' triangles as loose float positions,
 * behind one C function that reports by result code and message. Shapes are gathered into a
 * compound, which is then walked twice: once to count triangles, so that storage is asked for in
 * one call, and once to fill it. Both walks must skip the same faces, those without a
 * triangulation, or the count and the floats written would differ.
 */
#include "foundation/meshset/readers/step/stepmodule.h"

#include <cstring>
#include <limits>
#include <new>
#include <utility>

#include <BRepMesh_IncrementalMesh.hxx>
#include <BRep_Builder.hxx>
#include <BRep_Tool.hxx>
#include <IFSelect_ReturnStatus.hxx>
#include <Poly_Triangulation.hxx>
#include <STEPControl_Reader.hxx>
#include <Standard_Failure.hxx>
#include <TopAbs_Orientation.hxx>
#include <TopExp_Explorer.hxx>
#include <TopLoc_Location.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Compound.hxx>
#include <TopoDS_Face.hxx>

namespace
{
void Say(char* message, size_t messageSize, const char* text)
{
    if (message == nullptr || messageSize == 0)
        return;
    // strncpy leaves no terminator when it cuts the text, so the last byte is set by hand.
    std::strncpy(message, text != nullptr ? text : "", messageSize - 1);
    message[messageSize - 1] = '\0';
}
} // namespace

extern "C" __attribute__((visibility("default"))) int OrvStepTriangles(const char* path, OrvStepAllocate allocate,
                                                                         void* context, char* message,
                                                                         size_t messageSize)
{
    // Results such as ORV_STEP_NOT_READ set no text, and the caller's buffer may be uninitialised,
    // so it starts as an empty string.
    Say(message, messageSize, "");
    try
    {
        STEPControl_Reader reader;
        if (reader.ReadFile(path) != IFSelect_RetDone)
            return ORV_STEP_NOT_READ;
        BRep_Builder builder;
        TopoDS_Compound compound;
        builder.MakeCompound(compound);
        // Shapes of earlier roots stay in the reader's list; each is added once.
        int added = 0;
        for (int root = 1; root <= reader.NbRootsForTransfer(); ++root)
        {
            reader.TransferRoot(root);
            for (; added < reader.NbShapes(); ++added)
            {
                // OpenCASCADE counts roots, shapes, triangles and nodes from 1, hence the added +
                // 1.
                const TopoDS_Shape shape = reader.Shape(added + 1);
                // The constructor does the meshing and leaves the triangulation in the shape's
                // faces, where both walks below find it. The deflection is absolute, not relative
                // to the shape's size.
                BRepMesh_IncrementalMesh(shape, 1.0, Standard_False, 0.5, Standard_False);
                builder.Add(compound, shape);
            }
        }

        uint64_t triangles = 0;
        for (TopExp_Explorer faces(compound, TopAbs_FACE); faces.More(); faces.Next())
        {
            TopLoc_Location location;
            const Handle(Poly_Triangulation) triangulation =
                BRep_Tool::Triangulation(TopoDS::Face(faces.Current()), location);
            if (!triangulation.IsNull())
                triangles += static_cast<uint64_t>(triangulation->NbTriangles());
        }
        if (triangles == 0)
            return ORV_STEP_NO_TRIANGLES;
        // Three vertices a triangle: 715827882 triangles give 2147483646 vertices and pass, one
        // more does not.
        if (3 * triangles > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()))
            return ORV_STEP_TOO_MANY;
        float* out = allocate(context, 9 * triangles);
        if (out == nullptr)
        {
            Say(message, messageSize, "no memory for the triangles");
            return ORV_STEP_FAILED;
        }
        uint64_t written = 0;
        for (TopExp_Explorer faces(compound, TopAbs_FACE); faces.More(); faces.Next())
        {
            const TopoDS_Face& face = TopoDS::Face(faces.Current());
            TopLoc_Location location;
            const Handle(Poly_Triangulation) triangulation = BRep_Tool::Triangulation(face, location);
            if (triangulation.IsNull())
                continue;
            // Nodes are stored in the face's local frame; the location moves them to their place
            // in the model.
            const gp_Trsf transform = location.Transformation();
            const bool reversed = face.Orientation() == TopAbs_REVERSED;
            for (int t = 1; t <= triangulation->NbTriangles(); ++t)
            {
                int n[3];
                triangulation->Triangle(t).Get(n[0], n[1], n[2]);
                // A reversed face looks the other way from its surface, so the winding is turned:
                // 4, 7, 9 becomes 4, 9, 7.
                if (reversed)
                    std::swap(n[1], n[2]);
                for (int k = 0; k < 3; ++k)
                {
                    const gp_Pnt p = triangulation->Node(n[k]).Transformed(transform);
                    out[written++] = static_cast<float>(p.X());
                    out[written++] = static_cast<float>(p.Y());
                    out[written++] = static_cast<float>(p.Z());
                }
            }
        }
        return ORV_STEP_TRIANGLES;
    }
    catch (const Standard_Failure& failure)
    {
        Say(message, messageSize, failure.GetMessageString());
        return ORV_STEP_FAILED;
    }
    catch (const std::bad_alloc&)
    {
        Say(message, messageSize, "no memory for the shapes");
        return ORV_STEP_FAILED;
    }
}
