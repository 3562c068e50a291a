/*
 * Sets up the render schemes fixture once per process and offers small helpers on top of it.
 * BuildRender calls Loaded() first, because the variants are built from programs in the folder
 * registered there. VariantOf searches the texts that VariantNames makes, so both agree on the
 * spelling and on the index of a variant.
 */
#include "schemesfixture.h"

#include <gtest/gtest.h>

#include <memory>

#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxtexture/qxtexturemanager.h"

namespace SchemesTest
{
const Fixture& Loaded()
{
    // The order matters: the script writes the folder and prints the manifest, then the search and
    // texture paths are set, and only then is the scheme file opened, with the log captured around
    // that step alone.
    static Fixture* fixture = [] {
        auto* made = new Fixture();
        OrvTest::SharedGLContext();
        made->resources = OrvTest::MakeScratchDir("fixture");
        made->colormaps =
            QX::FileSystem::GetAbsolutePath("OrvaneColorMaps", QX::Location::UserPictures).string();
        const OrvTest::ProcessResult r = OrvTest::RunPython(
            OrvTest::ReadFile(std::string(ORV_TEST_SOURCE_DIR) + "/makefixture.py"),
            {made->resources, made->colormaps});
        EXPECT_EQ(r.exitCode, 0) << r.output;
        Json::CharReaderBuilder builder;
        std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
        std::string errors;
        EXPECT_TRUE(reader->parse(r.output.data(), r.output.data() + r.output.size(), &made->manifest, &errors))
            << errors;
        QX::FileSystem::AddResourcesSearchPath(made->resources);
        QX::TextureManager::GetInstance()->SetPath("Textures/");
        OrvTest::LogCapture log;
        RenderSchemes::OpenSchemeFile("shaders/Fixture.xml");
        made->log = log.Text();
        return made;
    }();
    OrvTest::SharedGLContext();
    return *fixture;
}

Render BuildRender(const std::string& xml, const std::vector<Option>& globals)
{
    Loaded();
    SchemeDocument document;
    EXPECT_TRUE(ReadSchemeDocument(xml, document));
    EXPECT_EQ(document.renders.size(), 1u);
    // EXPECT doesn't stop the function, so an empty document returns a default render here instead
    // of indexing an empty vector.
    if (document.renders.empty())
        return Render();
    Render render = document.renders[0];
    // The render's own options come first and the globals are appended to this copy.
    std::vector<Option> options = render.GetOptions();
    options.insert(options.end(), globals.begin(), globals.end());
    render.BuildVariants({}, options);
    return render;
}

std::vector<Option> Options(const std::vector<std::string>& names)
{
    std::vector<Option> options;
    for (const std::string& name : names)
    {
        Option option;
        option.name = name;
        option.defines = name;
        options.push_back(option);
    }
    return options;
}

std::vector<std::string> VariantNames(const Render& render)
{
    std::vector<std::string> names;
    for (const Render::Variant& variant : render.GetVariants())
    {
        std::string text;
        for (const auto& option : variant.options)
            text += (text.empty() ? "" : " ") + option.first;
        names.push_back(text);
    }
    return names;
}

// Compares whole texts, so "A B" finds the variant with both options, "B A" finds none and gives
// -1, and "" finds the variant without options.
int VariantOf(const Render& render, const std::string& names)
{
    const std::vector<std::string> all = VariantNames(render);
    for (size_t i = 0; i < all.size(); ++i)
        if (all[i] == names)
            return static_cast<int>(i);
    return -1;
}

std::string Python(const std::string& script, const std::vector<std::string>& args)
{
    return OrvTest::RunPython(script, args).output;
}
} // namespace SchemesTest
