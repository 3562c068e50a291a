#pragma once

// A neuron skeleton as one plain record (numbered vertices, parent-to-child
// edges, roots and header lines) and the SWC text format: seven fields per
// row (id, type, x, y, z, radius, parent id; parent -1 for a root) and "#"
// comment lines.

#include <cstdint>
#include <istream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "qxframework/qxexport.h"

namespace SWCP
{
struct ORV_API Vertex
{
    Vertex() = default;
    Vertex(int64_t id_, int32_t type_, double x_, double y_, double z_, float radius_)
        : id(id_), x(x_), y(y_), z(z_), radius(radius_), type(type_)
    {
    }

    int64_t id = 0;
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    float radius = 0.0f;
    int32_t type = 0;
    bool visited = false;
};

struct ORV_API Edge
{
    Edge() = default;
    Edge(int64_t idParent_, int64_t idChild_) : idParent(idParent_), idChild(idChild_) {}

    int64_t idParent = 0;
    int64_t idChild = 0;
};

// Nothing here enforces unique ids, one parent per vertex or a tree.
struct ORV_API Graph
{
    std::vector<int64_t> rootIDs;
    std::vector<Vertex> vertices; // in file order
    std::vector<Edge> edges;      // in file order
    std::vector<std::string> meta; // comment lines without "#" and line end
};

// Reads SWC text. Errors go to an error text that only grows over the
// parser's life; a failed read keeps what was read before the failure.
class ORV_API Parser
{
public:
    bool ReadSWCFromFile(const char* fileName, Graph& graph);
    bool ReadSWC(std::istream& input, Graph& graph);
    // Text up to its first NUL.
    bool ReadSWC(const char* text, Graph& graph);
    std::string GetErrorMessage() const { return m_error.str(); }

private:
    enum class Item
    {
        Read,
        End,    // no item: nothing convertible at the read position
        Failed, // a bad field, already reported
    };
    Item ReadItem(Graph& graph);
    void SkipBlanks();
    // Moves the read position to end, counting the line ends passed.
    void Advance(const char* end);
    void FieldError(const char* message);

    const char* m_position = nullptr;
    int32_t m_line = 0;
    std::stringstream m_error;
};

// Writes a graph as SWC text, one parent per vertex chosen from the edges.
class ORV_API Generator
{
public:
    // True also when a loop was reported.
    bool Write(std::ostream& output, const Graph& graph);
    bool Write(std::string& output, const Graph& graph);
    bool WriteToFile(const char* fileName, const Graph& graph);
    std::string GetErrorMessage() const { return m_error.str(); }

private:
    std::stringstream m_error;
};
} // namespace SWCP
