#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <glm/vec4.hpp>

#include "qxframework/qxexport.h"

class GUIActor;
class GUIElement;

namespace pugi
{
class xml_node;
}

// The text cut at each delimiter, as lines are read from a stream: no
// trailing empty part, an empty text gives no part, empty inner parts stay.
ORV_API std::vector<std::string> SplitString(const std::string& text, char delimiter);

// Builds GUI trees from the GUI XML files under the base directory, and
// keeps the process-wide GUI registries: the named colour variables of
// "_ColorVariables.xml" under the base directory, and the actor prototypes
// by name (registered while the library loads). Main thread only; made on
// first use, kept to the end of the process.
class ORV_API GUILoader
{
public:
    static GUILoader* GetInstance();

    // Every GUI file name is read under this folder ("Menus/" once the
    // application has set up its file system); loads the colour variables.
    void SetBaseDirectory(const std::string& directory);
    const std::string& GetBaseDirectory() const { return m_baseDirectory; }
    // Reads the colour-variable file afresh. Each entry's value is four
    // comma-separated numbers from 0 to 255 (fractions allowed); an entry
    // with a component that is not a number or fewer than four components is
    // logged and left out. A later entry of a name replaces an earlier one.
    void LoadColorVariables();
    // RGBA from 0 to 1; an unknown name is logged and gives (0, 0, 0, 0).
    glm::vec4 GetColorVariable(const std::string& name) const;
    // The value text as the file writes it, for colour references in GUI
    // files; false for an unknown name.
    bool GetColorVariableText(const std::string& name, std::string& text) const;

    // A new tree from the GUI file of that name under the base directory,
    // owned by the caller; null (with an error line) when the file is
    // missing or has no "body" under its root. A damaged file is logged with
    // its offset and what was read before the damage is used.
    GUIElement* LoadDOC(const std::string& fileName);
    // Drops the four edge pins LoadDOC puts on a document's root after the
    // file's own position, so the root keeps the file's position only. A
    // template placed by its own offset needs it: pinned, a list's rows
    // would each cover the whole list, their buttons all on one spot. Roots
    // without the pins are left as they are.
    static void KeepOwnPosition(GUIElement* root);
    // One element node ("body" or "element") with its children; null when
    // the node lies deeper than kMaxDepth elements.
    GUIElement* LoadElement(const pugi::xml_node& node);

    // Off: trees are built without GPU objects (quads not uploaded, no
    // programs or textures), for trees that are never drawn (headless tests,
    // the fuzz target). On by default; needs the context thread when on.
    void SetCreateGPUObjects(bool create) { m_createGPUObjects = create; }
    bool GetCreateGPUObjects() const { return m_createGPUObjects; }

    // Deeper element nodes are refused (with an error line): a file cannot
    // exhaust the stack.
    static constexpr int kMaxDepth = 256;
    // A colour, "uv0" or "uvt" part: the C library's whole-number reading
    // (leading white space, a sign, digits up to the first non-digit; 0 for
    // none), saturated to the 32-bit range, of which the low eight bits
    // count (0 to 255).
    static int32_t ReadByte(const std::string& text);
    // A "seconds" value as whole milliseconds (fraction cut off), clamped to
    // the 32-bit range; not a number gives 0.
    static int32_t SecondsToMilliseconds(float seconds);

    // Stores the prototype under the name (replacing one stored before) and
    // logs it.
    void RegisterActor(const std::string& name, std::unique_ptr<GUIActor> prototype);
    // A new actor made by the named prototype; null when none is registered.
    GUIActor* CreateActor(const std::string& name) const;
    const std::map<std::string, std::unique_ptr<GUIActor>>& GetActorPrototypes() const { return m_actors; }

private:
    GUILoader();
    ~GUILoader();
    GUILoader(const GUILoader&) = delete;
    GUILoader& operator=(const GUILoader&) = delete;

    std::map<std::string, std::unique_ptr<GUIActor>> m_actors;
    std::map<std::string, glm::vec4> m_colors;
    std::map<std::string, std::string> m_colorTexts;
    std::string m_baseDirectory;
    // The file LoadDOC is reading, for its log lines, and the nesting depth
    // of LoadElement.
    std::string m_currentFile;
    int m_depth = 0;
    bool m_depthReported = false;
    bool m_createGPUObjects = true;
};
