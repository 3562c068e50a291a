#pragma once

// GUI files for the tests: a scratch folder of GUI files made a resource
// folder with a base directory of its own, loaded without GPU objects.

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "common/testsupport.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxgui/guielement.h"
#include "qxframework/qxgui/qxguiloader.h"

namespace GuiTest
{
// Writes the files into "<name>Menus/" of a new scratch folder (a name of
// its own, so no other test's file shadows them), makes the folder a
// resource folder and sets the base directory, which loads the colour
// variables when the files hold "_ColorVariables.xml". Trees are built
// without GPU objects. The Menus folder's path.
inline std::string UseGuiFiles(const std::string& name, const std::map<std::string, std::string>& files)
{
    const std::string folder = OrvTest::MakeScratchDir(name);
    const std::string menus = folder + "/" + name + "Menus";
    std::filesystem::create_directories(menus);
    for (const auto& file : files)
        OrvTest::WriteFile(menus + "/" + file.first, file.second);
    QX::FileSystem::AddResourcesSearchPath(folder);
    GUILoader::GetInstance()->SetCreateGPUObjects(false);
    GUILoader::GetInstance()->SetBaseDirectory(name + "Menus/");
    return menus;
}

inline std::unique_ptr<GUIElement> Load(const std::string& file)
{
    return std::unique_ptr<GUIElement>(GUILoader::GetInstance()->LoadDOC(file));
}
} // namespace GuiTest
