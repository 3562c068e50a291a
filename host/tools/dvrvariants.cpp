// orvdvr: writes the fragment shader file of every variant of the render
// schemes file, the files the engine compiles at start-up.
//
//   orvdvr SCHEMES.xml TEMPLATES OUTPUT [--stamp FILE]
//
// For each render, TEMPLATES/<fshader>.fs is the template of all its
// variants. Every option set the render's rules admit (the engine's own
// enumeration) becomes OUTPUT/<fshader><suffix>.fs: the template with one
// "#define <defines>" per chosen option after its version line. A template
// line '#include "NAME"' is replaced by TEMPLATES/NAME. Files whose text is
// unchanged are not touched; .fs files in OUTPUT that no variant makes any
// more are removed. --stamp FILE is touched when anything in OUTPUT changed
// (or FILE is missing), for the build to repack. Files are written beside
// their final name and renamed into place.
//
//   orvdvr --expand TEMPLATES OUTPUT --stamp FILE NAME...
//
// writes each TEMPLATES/NAME with its include lines replaced to OUTPUT/NAME,
// for the shader families that have no variants; the rest is as above, but
// nothing else in OUTPUT is removed.
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>

#include "foundation/voxels/renderschemes/schemefile.h"
#include "qxframework/qxshader/qxshader.h"

namespace fs = boost::filesystem;

namespace
{
bool Fail(const std::string& message)
{
    std::fprintf(stderr, "orvdvr: %s\n", message.c_str());
    return false;
}

bool ReadText(const fs::path& path, std::string& text)
{
    std::ifstream in(path.string(), std::ios::binary);
    if (!in)
        return false;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    text = bytes.str();
    return true;
}

// The template with its include lines replaced, recursively.
bool Expand(const fs::path& folder, const std::string& name, std::set<std::string>& open, std::string& text)
{
    if (!open.insert(name).second)
        return Fail(name + " includes itself");
    std::string source;
    if (!ReadText(folder / name, source))
        return Fail("cannot read " + (folder / name).string());
    std::istringstream lines(source);
    std::string line;
    while (std::getline(lines, line))
    {
        const size_t start = line.find_first_not_of(" \t");
        if (start != std::string::npos && line.compare(start, 8, "#include") == 0)
        {
            const size_t first = line.find('"', start);
            const size_t last = line.rfind('"');
            if (first == std::string::npos || last <= first)
                return Fail(name + ": an include line needs a quoted name");
            std::string included;
            if (!Expand(folder, line.substr(first + 1, last - first - 1), open, included))
                return false;
            text += included;
            continue;
        }
        text += line + "\n";
    }
    open.erase(name);
    return true;
}

// Writes the file when its text differs; true when it was written.
bool WriteIfChanged(const fs::path& path, const std::string& text, bool& changed)
{
    std::string old;
    if (ReadText(path, old) && old == text)
        return true;
    const fs::path partial = path.string() + ".part";
    {
        std::ofstream out(partial.string(), std::ios::binary | std::ios::trunc);
        out << text;
        if (!out.flush())
            return Fail("cannot write " + partial.string());
    }
    boost::system::error_code error;
    fs::rename(partial, path, error);
    if (error)
        return Fail("cannot write " + path.string() + ": " + error.message());
    changed = true;
    return true;
}

// Touches stamp when something changed or it is missing.
bool Stamp(const fs::path& stamp, bool changed)
{
    boost::system::error_code error;
    if (!stamp.empty() && (changed || !fs::exists(stamp, error)))
    {
        std::ofstream touch(stamp.string(), std::ios::trunc);
        if (!touch)
            return Fail("cannot write " + stamp.string());
    }
    return true;
}

bool WriteExpanded(const fs::path& templates, const fs::path& output, const fs::path& stamp,
                   const std::vector<std::string>& names)
{
    boost::system::error_code error;
    fs::create_directories(output, error);
    if (error)
        return Fail("cannot make " + output.string() + ": " + error.message());
    bool changed = false;
    for (const std::string& name : names)
    {
        std::string text;
        std::set<std::string> open;
        if (!Expand(templates, name, open, text) || !WriteIfChanged(output / name, text, changed))
            return false;
    }
    if (!Stamp(stamp, changed))
        return false;
    std::printf("orvdvr: %zu expanded files in %s\n", names.size(), output.string().c_str());
    return true;
}

bool WriteVariants(const fs::path& schemes, const fs::path& templates, const fs::path& output, const fs::path& stamp)
{
    std::string text;
    if (!ReadText(schemes, text))
        return Fail("cannot read " + schemes.string());
    SchemeDocument document;
    if (!ReadSchemeDocument(text, document))
        return Fail(schemes.string() + " holds no document");
    boost::system::error_code error;
    fs::create_directories(output, error);
    if (error)
        return Fail("cannot make " + output.string() + ": " + error.message());

    std::map<std::string, std::string> files;
    for (const RenderSchemes::Render& render : document.renders)
    {
        std::string source;
        std::set<std::string> open;
        if (!Expand(templates, render.GetFragmentShader() + ".fs", open, source))
            return false;
        std::vector<RenderSchemes::Render::Option> options = render.GetOptions();
        options.insert(options.end(), document.globalOptions.begin(), document.globalOptions.end());
        for (const auto& subset : render.AdmittedSubsets({}, options))
        {
            std::string defines;
            for (const RenderSchemes::Render::Option& option : subset)
                defines += (defines.empty() ? "" : ";") + option.defines;
            int entries = 0;
            const std::string variant = QX::Detail::PrepareShaderSource(defines.c_str(), source.c_str(), entries);
            const std::string name = render.GetFragmentShader() + render.VariantSuffix(subset) + ".fs";
            const auto made = files.emplace(name, variant);
            if (!made.second && made.first->second != variant)
                return Fail("two variants would be written as " + name);
        }
    }

    bool changed = false;
    for (const auto& file : files)
        if (!WriteIfChanged(output / file.first, file.second, changed))
            return false;
    for (fs::directory_iterator entry(output, error), end; !error && entry != end; entry.increment(error))
    {
        const fs::path path = entry->path();
        if (path.extension() == ".fs" && files.count(path.filename().string()) == 0)
        {
            fs::remove(path, error);
            changed = true;
        }
    }
    if (!Stamp(stamp, changed))
        return false;
    std::printf("orvdvr: %zu variant files in %s\n", files.size(), output.string().c_str());
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() >= 6 && args[0] == "--expand" && args[3] == "--stamp")
        return WriteExpanded(args[1], args[2], args[4], std::vector<std::string>(args.begin() + 5, args.end())) ? 0
                                                                                                              : 1;
    if (args.size() != 3 && !(args.size() == 5 && args[3] == "--stamp"))
    {
        std::fprintf(stderr, "usage: orvdvr SCHEMES.xml TEMPLATES OUTPUT [--stamp FILE]\n"
                             "       orvdvr --expand TEMPLATES OUTPUT --stamp FILE NAME...\n");
        return 2;
    }
    return WriteVariants(args[0], args[1], args[2], args.size() == 5 ? fs::path(args[4]) : fs::path()) ? 0 : 1;
}
