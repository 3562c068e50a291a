#pragma once

// The molecules a project carries in its metadata store: loaded when the
// project opens, drawn as spheres and sticks beside the volume, and pointed
// at atom by atom (each residue atom is a pick target in the object scene,
// in a group of the manager's own), the atom under the pointer or the
// selected one named in a label above it.

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "foundation/molecules/molecule.h"
#include "projectfileio/metadata/dbaccessor.h"
#include "qxframework/qxexport.h"

class BaseProject;
class Core;
class GeometryRenderer;

// The five lines that name an atom: atom, serial, residue, sequence, chain.
ORV_API std::string MakeAtomInfoText(const Atom& atom);
// The names of the experiment's molecules: its "pdb::" entries that hold a
// placement, in key order.
ORV_API std::vector<std::string> StoredMoleculeNames(const ProjectIO::DBAccessor& db, const std::string& experiment);

// InjectDB, UpdateSynchronous and the pick targets' handlers run on the main
// thread; Update on the project's background drawing task.
class ORV_API PDBManager
{
public:
    // Above this many atoms in all, pointing is switched off and far bonds
    // are culled.
    static constexpr size_t k_largeMoleculeAtoms = 1000000;

    explicit PDBManager(Core* core);
    ~PDBManager();
    // Removes the pick targets and forgets the engine: the project calls it
    // at its teardown, as a queued geometry task may keep this manager alive
    // after the engine is gone.
    void Detach();
    PDBManager(const PDBManager&) = delete;
    PDBManager& operator=(const PDBManager&) = delete;

    // Loads the store's molecules of its experiment, replacing those loaded
    // before. A molecule whose record does not read is logged and skipped.
    void InjectDB(const ProjectIO::DBAccessor& db);
    // The placement of the molecules in the file's frame.
    void SetTransform(const glm::mat4& transform);
    bool HasPDBs() const;
    // The drawing colour: the element's, or the chain's with chain colouring.
    glm::ivec3 GetAtomColor(const Atom& atom) const;
    // The chain colour of a two-character chain identifier.
    static glm::ivec3 ChainColor(const char chainId[2]);

    // Rebuilds the molecule geometry into the renderer as its kept part.
    void Update(GeometryRenderer* renderer, BaseProject* project);
    // Takes this frame's placement, places the pick targets when it moved,
    // and adds the label of a pointed or selected atom.
    void UpdateSynchronous(GeometryRenderer* renderer, BaseProject* project);
    // One bond as a tube between its atoms (sizes in the renderer's units).
    void DrawBond(const Bond& bond, GeometryRenderer* renderer, const glm::mat4& meshSet, float bondSize,
                  float cullDistance, const glm::vec3& pointer) const;

    size_t GetMoleculeCount() const;
    // The object scene group of this manager's pick targets: "PDB#" and a
    // number no other manager of the process has.
    const std::string& GetPickGroup() const { return m_pickGroup; }
    bool IsLargeMoleculeMode() const { return m_largeMolecule.load(); }
    // What a molecule shows: its pointed or selected atom and the text.
    struct Highlight
    {
        bool hovered = false;
        bool selected = false;
        Atom atom;
        std::string infoText;
    };
    Highlight GetHighlight(size_t molecule) const;
    // The molecule as loaded (null past the end); main thread.
    const Molecule* GetMolecule(size_t index) const;

private:
    // What the main thread saw of the project this frame, for the drawing
    // task: the mesh set's transform, the scales and the pointer.
    struct Frame
    {
        glm::mat4 meshSet{1.0f};
        glm::mat4 model{1.0f};
        float a = 1.0f;
        float g = 1.0f;
        glm::vec3 pointer{0.0f};
    };
    Frame TakeFrame(BaseProject* project) const;
    void InstallHandlers(Molecule* molecule, std::vector<std::shared_ptr<InteractiveObject>>& objects);
    void PlacePickTargets(const Frame& frame);
    void RemovePickTargets();

    Core* m_core;
    const std::string m_pickGroup;
    // The molecules; replaced only by InjectDB, under m_updateMutex, which
    // Update holds while it reads them.
    std::vector<std::unique_ptr<Molecule>> m_molecules;
    mutable std::mutex m_updateMutex;
    // Guards the molecules' highlight fields (hovered, selected, the copies
    // and the text), m_transform and m_frame.
    mutable std::mutex m_stateMutex;
    glm::mat4 m_transform{1.0f};
    Frame m_frame;
    float m_atomSizeFactor = 0.3f;
    float m_bondRadiusFactor = 0.1f;
    std::atomic<bool> m_interaction;
    std::atomic<bool> m_chainColoring;
    std::atomic<bool> m_largeMolecule{false};
    // Main thread: the placement the pick targets were last given.
    bool m_placed = false;
    glm::mat4 m_placedMatrix{1.0f};
    float m_placedScale = 0.0f;
    std::atomic<bool> m_placementStale{true};
};
