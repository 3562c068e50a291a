#pragma once

// NEURON's HOC programs of 3-D sections: HOCWriter cuts a skeleton into
// unbranched sections of one structure type and writes them as create,
// connect and pt3dadd statements; HOCReader reads such programs, and the
// usual hand-written ones, back into a skeleton graph. Type names come from
// "swcTypes", written as their letters.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>

#include "foundation/swcparser/swcparser.h"
#include "qxframework/qxexport.h"

struct ORV_API HOCSection
{
    int32_t index = 0; // the writer's position; read: i of sections[i], else the place in its file
    int32_t type = 0;
    std::vector<SWCP::Vertex> points;
    std::shared_ptr<HOCSection> parent;
};

class ORV_API HOCWriter
{
public:
    // Copies the graph and cuts it into sections.
    explicit HOCWriter(const SWCP::Graph& graph);
    // Writes the program whole or not at all; rows give each point's SWC
    // row for its comment. False when the file cannot be written.
    bool Write(const boost::filesystem::path& path, const std::string& projectName,
               const std::map<int64_t, int64_t>& rows) const;
    // The program's text.
    std::string Text(const std::string& projectName, const std::map<int64_t, int64_t>& rows) const;
    const std::vector<std::shared_ptr<HOCSection>>& GetSections() const { return m_sections; }

private:
    void Section();
    std::string TypeName(int32_t type) const;

    SWCP::Graph m_graph;
    std::vector<std::shared_ptr<HOCSection>> m_sections;
    std::map<int32_t, std::string> m_typeNames;
    std::map<int64_t, std::set<int64_t>> m_adjacency;
    std::map<int64_t, size_t> m_vertexById; // index into m_graph.vertices
    std::vector<int64_t> m_endpoints;
};

class ORV_API HOCReader
{
public:
    // Fills graph on a successful Read.
    explicit HOCReader(SWCP::Graph& graph);
    // Reads every file, then replaces the graph's vertices and edges (its
    // roots and comment lines stay). False, with file and line logged and
    // the graph unchanged, when a file cannot be opened, a number in it
    // cannot be read or it holds no point.
    bool Read(const std::vector<boost::filesystem::path>& paths);
    // The section index of every point read.
    std::map<int64_t, int32_t> GetSectionMapping() const;

private:
    // A section and the edges that join its points, to one another and to
    // its parent.
    struct ReadSection
    {
        std::shared_ptr<HOCSection> section;
        std::vector<SWCP::Edge> edges;
    };

    bool ReadFile(const boost::filesystem::path& path);
    int32_t TypeId(const std::string& name);
    static size_t AttachmentPoint(const std::vector<SWCP::Vertex>& points, float x);

    SWCP::Graph& m_graph;
    std::map<std::string, int32_t> m_typeIds;
    std::map<std::string, int32_t> m_nameTypes; // lower-case section names that give a type
    std::vector<ReadSection> m_sections;
    int64_t m_vertexCounter = 0;
};
