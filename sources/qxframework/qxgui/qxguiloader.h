#pragma once

#include <map>
#include <memory>
#include <string>

#include <glm/vec4.hpp>

#include "qxframework/qxexport.h"

class GUIActor;

// The process-wide GUI registries: the named colour variables of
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
};
