#include "foundation/meshset/readers/stepreader.h"

#include <cstdint>
#include <limits>
#include <vector>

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

#include "foundation/meshset/readers/importedmesh.h"
#include "logging/logging.h"

namespace MeshReaders
{
void ReadSTEP(ImportedMesh& mesh, const std::string& path)
{
    mesh.vertexCount = 0;
    mesh.indexCount = 0;
    std::vector<float> positions;
    try
    {
        STEPControl_Reader reader;
        if (reader.ReadFile(path.c_str()) != IFSelect_RetDone)
        {
            Print(PRINT_INFO, "Failed loading the stp file.");
            return;
        }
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
                const TopoDS_Shape shape = reader.Shape(added + 1);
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
        {
            Print(PRINT_INFO, "No triangulation on the shape");
            return;
        }
        if (3 * triangles > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()))
        {
            ORV_MESH_READER_WARNING("Failed loading the stp file.");
            return;
        }
        positions.reserve(9 * triangles);
        for (TopExp_Explorer faces(compound, TopAbs_FACE); faces.More(); faces.Next())
        {
            const TopoDS_Face& face = TopoDS::Face(faces.Current());
            TopLoc_Location location;
            const Handle(Poly_Triangulation) triangulation = BRep_Tool::Triangulation(face, location);
            if (triangulation.IsNull())
                continue;
            const gp_Trsf transform = location.Transformation();
            const bool reversed = face.Orientation() == TopAbs_REVERSED;
            for (int t = 1; t <= triangulation->NbTriangles(); ++t)
            {
                int n[3];
                triangulation->Triangle(t).Get(n[0], n[1], n[2]);
                if (reversed)
                    std::swap(n[1], n[2]);
                for (int k = 0; k < 3; ++k)
                {
                    const gp_Pnt p = triangulation->Node(n[k]).Transformed(transform);
                    positions.push_back(static_cast<float>(p.X()));
                    positions.push_back(static_cast<float>(p.Y()));
                    positions.push_back(static_cast<float>(p.Z()));
                }
            }
        }
    }
    catch (const Standard_Failure& failure)
    {
        ORV_MESH_READER_WARNING("Failed loading the stp file. %s", failure.GetMessageString());
        return;
    }
    mesh.vertexCount = static_cast<int32_t>(positions.size() / 3);
    mesh.indexCount = mesh.vertexCount;
    mesh.hasTextureCoordinates = false;
    mesh.AllocateIndices();
    for (int32_t i = 0; i < mesh.indexCount; ++i)
        mesh.SetIndex(static_cast<size_t>(i), static_cast<uint32_t>(i));
    mesh.FinishImport(positions, {}, {}, {});
}
} // namespace MeshReaders
