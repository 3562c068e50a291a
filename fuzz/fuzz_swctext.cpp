// SWC text: the input is read by the SWC parser. Whatever it reads must be
// write and read back to the same comments and vertices.
#include <string>

#include "foundation/swcparser/swcparser.h"
#include "fuzzsupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    OrvFuzz::Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    SWCP::Parser parser;
    SWCP::Graph graph;
    parser.ReadSWC(text.c_str(), graph);
    SWCP::Generator generator;
    std::string written;
    generator.Write(written, graph);
    SWCP::Graph back;
    SWCP::Parser again;
    OrvFuzz::Require(again.ReadSWC(written.c_str(), back));
    OrvFuzz::Require(back.meta == graph.meta && back.vertices.size() == graph.vertices.size());
    for (size_t i = 0; i < back.vertices.size(); ++i)
        OrvFuzz::Require(back.vertices[i].id == graph.vertices[i].id &&
                         back.vertices[i].type == graph.vertices[i].type);
    return 0;
}
