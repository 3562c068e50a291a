// GUI files as a menu author or a damaged archive may give them: the input
// as "_ColorVariables.xml" and as a GUI file, loaded without GPU objects.
// A tree that loads is laid out, driven by cursor, press and wheel events
// over its area and laid out again; every layout value must stay a number
// wherever the file's own numbers were.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "fuzzsupport.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxgui/basicevents.h"
#include "qxframework/qxgui/eventmanager.h"
#include "qxframework/qxgui/guielement.h"
#include "qxframework/qxgui/qxguiloader.h"

namespace
{
std::string s_menus;

void Write(const std::string& path, const uint8_t* data, size_t size)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    OrvFuzz::Require(file != nullptr);
    if (size > 0)
        OrvFuzz::Require(std::fwrite(data, 1, size, file) == size);
    std::fclose(file);
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    OrvFuzz::Init();
    s_menus = OrvFuzz::FreshFolder("FuzzMenus");
    QX::FileSystem::AddResourcesSearchPath(OrvFuzz::Scratch());
    GUILoader::GetInstance()->SetCreateGPUObjects(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Write(s_menus + "/_ColorVariables.xml", data, size);
    Write(s_menus + "/Input.xml", data, size);
    GUILoader* loader = GUILoader::GetInstance();
    loader->SetBaseDirectory("FuzzMenus/");
    loader->GetColorVariable("Accent");
    std::unique_ptr<GUIElement> root(loader->LoadDOC("Input.xml"));
    if (!root)
        return 0;

    QX::EventManager manager;
    root->RegisterEvents(&manager, 1);
    GUILayoutContext context;
    context.aspect = 4.0f / 3.0f;
    context.widthPixels = 320;
    context.heightPixels = 240;
    root->Layout(context, 0.016f, true);
    const float points[][2] = {{0.0f, 0.0f}, {-1.0f, 0.5f}, {1.2f, -0.8f}, {0.3f, 0.9f}};
    for (const auto& point : points)
        for (int32_t hand : {0, 1})
        {
            manager.Dispatch(QX::GUICursorMove{point[0], point[1], hand}, 1);
            QX::GUICursorPress press;
            press.m_hand = hand;
            press.m_isPressed = true;
            manager.Dispatch(press, 1);
            root->Layout(context, 0.05f, true);
            manager.Dispatch(QX::GUICursorMove{point[1], point[0], hand}, 1);
            press.m_isPressed = false;
            manager.Dispatch(press, 1);
            manager.Dispatch(QX::GUICursorScroll{-1.0f, false, hand}, 1);
            manager.Dispatch(QX::GUICursorScroll{0.0f, false, hand}, 1);
        }
    root->Layout(context, 1.0f, true);
    root->UnregisterEvents();
    return 0;
}
