/*
 * Loads a project's molecules, draws them as spheres and tubes, and lets single atoms be pointed
 * at and labelled. InjectDB builds the molecules and their pick targets, whose handlers record the
 * highlighted atom in the molecule. UpdateSynchronous stores the project's placement in m_frame,
 * places the targets and draws the labels, while Update turns the stored frame and the highlights
 * into geometry on another thread. Where both locks are needed, m_updateMutex is taken before
 * m_stateMutex, and the scene is not called with m_stateMutex held, since the handlers take it.
 */
#include "foundation/molecules/pdbmanager.h"

#include <atomic>
#include <cstdint>
#include <exception>

#include <glm/geometric.hpp>
#include <glm/vec4.hpp>

#include "configsettings/configmanager.h"
#include "engine/core.h"
#include "foundation/meshset/meshset.h"
#include "geometryrenderer/geometryrenderer.h"
#include "interactiveobject/interactiveobject.h"
#include "interactiveobject/objectscene.h"
#include "logging/logging.h"
#include "projects/baseproject.h"
#include "projects/itransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxfilesystem/memoryfile.h"
#include "qxframework/qxfilesystem/safepath.h"
#include "qxframework/qxscene/vrworldtransform.h"
#include "qxframework/qxtextengine/labeltexturefactory.h"
#include "qxframework/qxtextengine/textengine.h"

namespace
{
const char* const kPDBManagerSourceName = "pdbmanager.cpp";
const char* const kGroupPrefix = "PDB#";
const glm::ivec3 kGrey(100, 100, 100);

// A residue atom's pick target: it knows its atom by place, so that its
// handlers stay small however many atoms there are.
class AtomPickTarget : public FixedInteractivePoint
{
public:
    // Not owning: the molecule's atoms own the target, and an owning pointer back would keep both
    // alive for good. The three numbers are places in its chains, residues and atoms, so those
    // lists must keep their order.
    Molecule* molecule = nullptr;
    uint32_t chain = 0;
    uint32_t residue = 0;
    uint32_t atom = 0;
};

size_t AtomCount(const Molecule& molecule)
{
    size_t count = 0;
    for (const Chain& chain : molecule.chains)
        count += chain.atoms.size();
    return count;
}

glm::vec3 Place(const glm::mat4& m, const glm::vec3& p)
{
    return glm::vec3(m * glm::vec4(p, 1.0f));
}

// Reads one molecule record from bytes; false (logged) when it does not read.
bool ReadRecord(const QX::FileHandle& handle, Molecule& molecule, const std::string& name, const char* where)
{
    try
    {
        ReadMolecule(handle, molecule);
        return true;
    }
    catch (const std::exception& error)
    {
        Print(PRINT_WARNING, "The molecule %s in %s does not read (%s); it is left out.", name.c_str(), where,
              error.what());
        PrintFunc("File:%s\nline:%d\n", kPDBManagerSourceName, __LINE__);
        molecule = Molecule();
        return false;
    }
}
// A group name no other manager of this process has: each project's
// molecules come and go with that project alone.
std::string NewPickGroup()
{
    static std::atomic<uint64_t> s_managers{0};
    return kGroupPrefix + std::to_string(++s_managers);
}
} // namespace

std::string MakeAtomInfoText(const Atom& atom)
{
    return "Atom: " + std::string(atom.name, 4) + "\nSerial: " + std::to_string(atom.serial) + "\nResidue: " +
           std::string(atom.residueName, 4) + "\nSequence: " + std::to_string(atom.residueSequence) +
           "\nChain: " + std::string(atom.chainId, 2);
}

std::vector<std::string> StoredMoleculeNames(const ProjectIO::DBAccessor& db, const std::string& experiment)
{
    std::vector<std::string> names;
    ProjectIO::DBAccessor::PrefixIterator it(db, experiment + "::pdb::");
    for (; it.Valid(); it.Next())
        if (!it.HasEmptyValue())
        {
            const std::string key = it.GetKey();
            // The name is what follows the last colon: "exp::pdb::m1" gives "m1".
            names.push_back(key.substr(key.rfind(':') + 1));
        }
    return names;
}

PDBManager::PDBManager(Core* core)
    : m_core(core), m_pickGroup(NewPickGroup()),
      m_interaction(ConfigManager::GetBoolVariable("enablePDBInteraction")),
      m_chainColoring(ConfigManager::GetBoolVariable("pdbChainColoring"))
{
}

// The targets go first, because their handlers hold this manager and its molecules by plain
// pointer. Taking the lock then waits for a running Update.
PDBManager::~PDBManager()
{
    RemovePickTargets();
    std::lock_guard<std::mutex> lock(m_updateMutex);
    m_molecules.clear();
}

// The targets are removed while m_core still leads to the scene. Later calls find it null and go
// on without scene, labels or pointer.
void PDBManager::Detach()
{
    RemovePickTargets();
    m_core = nullptr;
}

void PDBManager::SetTransform(const glm::mat4& transform)
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_transform = transform;
}

bool PDBManager::HasPDBs() const
{
    return !m_molecules.empty();
}

size_t PDBManager::GetMoleculeCount() const
{
    return m_molecules.size();
}

const Molecule* PDBManager::GetMolecule(size_t index) const
{
    return index < m_molecules.size() ? m_molecules[index].get() : nullptr;
}

// Copies under the lock, so that flags, atom and text belong together while handlers run. An index
// past the end gives a highlight with both flags off.
PDBManager::Highlight PDBManager::GetHighlight(size_t index) const
{
    Highlight highlight;
    if (index >= m_molecules.size())
        return highlight;
    std::lock_guard<std::mutex> lock(m_stateMutex);
    const Molecule& molecule = *m_molecules[index];
    highlight.hovered = molecule.hovered;
    highlight.selected = molecule.selected;
    highlight.atom = molecule.highlightAtom;
    highlight.infoText = molecule.infoText;
    return highlight;
}

// Mixes the two characters with wrapping 32-bit arithmetic into channels of 0 to 254; a blank
// second character counts as 49. For "A ", a is 65 and b is 49: red is 207025 % 255 = 220, green
// 78032 % 255 = 2 and blue 103488 % 255 = 213.
glm::ivec3 PDBManager::ChainColor(const char chainId[2])
{
    const uint32_t a = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(chainId[0])));
    const uint32_t b =
        chainId[1] == ' ' ? 49u : static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(chainId[1])));
    return glm::ivec3(static_cast<int>((a * a * b) % 255u), static_cast<int>(((b * b * a) >> 1) % 255u),
                      static_cast<int>((((a * a) >> 1) * b) % 255u));
}

glm::ivec3 PDBManager::GetAtomColor(const Atom& atom) const
{
    if (m_chainColoring.load())
        return ChainColor(atom.chainId);
    return glm::ivec3(static_cast<int>(atom.element.red), static_cast<int>(atom.element.green),
                      static_cast<int>(atom.element.blue));
}

// Records are read before any lock is taken, so that drawing goes on meanwhile. A name's embedded
// record comes first; its cache file is tried when that record is missing, empty or holds no
// chains. A record that fails to read drops the molecule without trying the file.
void PDBManager::InjectDB(const ProjectIO::DBAccessor& db)
{
    const std::string experiment = db.GetExperiment();
    const std::vector<std::string> names = StoredMoleculeNames(db, experiment);

    std::vector<std::unique_ptr<Molecule>> loaded;
    size_t total = 0;
    for (const std::string& name : names)
    {
        auto molecule = std::make_unique<Molecule>();
        std::string bytes;
        if (db.GetRaw(experiment + "::embeddedPDBs::" + name, &bytes) && !bytes.empty())
        {
            // The memory file reads from bytes itself, which must therefore outlive the handle.
            const QX::FileHandle record(new QX::MemoryFileNoCopy(bytes.data(), bytes.size()), name);
            if (!ReadRecord(record, *molecule, name, "the project"))
                continue;
        }
        if (molecule->chains.empty())
        {
            boost::filesystem::path path;
            std::string reason;
            if (!QX::FileSystem::JoinUnderLocation(name + ".bin", QX::Location::ProgramData, path, &reason))
            {
                Print(PRINT_WARNING, "The molecule name %s cannot name a cache file: %s", name.c_str(),
                      reason.c_str());
                continue;
            }
            const QX::FileHandle file = QX::FileSystem::OpenFile(path, QX::IFile::FILE_READ, QX::Location::WorkingDir);
            if (file.Valid())
            {
                Print(PRINT_INFO, "Deserializing %s. File size is %d", name.c_str(),
                      static_cast<int>(file.GetSize()));
                if (!ReadRecord(file, *molecule, name, "its cache file"))
                    continue;
            }
        }
        if (molecule->chains.empty())
            continue;
        total += AtomCount(*molecule);
        loaded.push_back(std::move(molecule));
    }

    // Exactly 1000000 atoms still allow pointing. The setting and m_interaction change together,
    // so that this load adds no targets and Update, which compares the two, sees no switch.
    if (total > k_largeMoleculeAtoms)
    {
        m_largeMolecule.store(true);
        // Saves the configuration and tells the host.
        ConfigManager::SetBoolVariable("enablePDBInteraction", false);
        m_interaction.store(false);
    }

    ObjectScene* scene = m_core ? m_core->GetObjectScene() : nullptr;
    std::lock_guard<std::mutex> lock(m_updateMutex);
    {
        std::lock_guard<std::mutex> state(m_stateMutex);
        // Both locks are held: Update reads the list under one, and the handlers reach the
        // molecules under the other.
        m_molecules.clear();
    }
    // The targets of the molecules just dropped are owned by the scene alone.
    if (scene)
        scene->RemoveOrphans();
    const bool interaction = m_interaction.load();
    for (std::unique_ptr<Molecule>& molecule : loaded)
    {
        std::vector<std::shared_ptr<InteractiveObject>> objects;
        // Handlers are installed even with pointing off, so that Update can add the targets when
        // it is switched on. They keep the molecule's address, which stays the same when its
        // unique_ptr moves into the list.
        InstallHandlers(molecule.get(), objects);
        if (scene && interaction)
            scene->AddObjects(objects, m_pickGroup);
        {
            std::lock_guard<std::mutex> state(m_stateMutex);
            molecule->selected = false;
            molecule->hovered = false;
            m_molecules.push_back(std::move(molecule));
        }
    }
    // The new targets have no place yet, even if the project has not moved.
    m_placed = false;
}

// Gives each residue atom a target, owned jointly by the atom and the objects list. The handlers
// use this manager by plain pointer, so they must not run after it is gone.
void PDBManager::InstallHandlers(Molecule* molecule, std::vector<std::shared_ptr<InteractiveObject>>& objects)
{
    // Pointing copies the atom and its residue unless a selection holds.
    const auto point = [this](AtomPickTarget* target, bool select) {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        Molecule& m = *target->molecule;
        // While an atom is selected, pointing elsewhere changes nothing, not even hovered; a grab
        // replaces the selection.
        if (m.selected && !select)
            return;
        const Residue& residue = m.chains[target->chain].residues[target->residue];
        m.highlightResidue = residue;
        m.highlightAtom = residue.atoms[target->atom];
        m.infoText = MakeAtomInfoText(m.highlightAtom);
        (select ? m.selected : m.hovered) = true;
    };
    for (uint32_t c = 0; c < molecule->chains.size(); ++c)
    {
        Chain& chain = molecule->chains[c];
        for (uint32_t r = 0; r < chain.residues.size(); ++r)
        {
            Residue& residue = chain.residues[r];
            for (uint32_t a = 0; a < residue.atoms.size(); ++a)
            {
                auto target = std::make_shared<AtomPickTarget>();
                target->molecule = molecule;
                target->chain = c;
                target->residue = r;
                target->atom = a;
                // A handler holding the shared_ptr would make the target own itself, and it would
                // not be freed.
                AtomPickTarget* raw = target.get();
                target->SetOnHoverEnter([point, raw](bool) { point(raw, false); });
                target->SetOnHoverExit([this, raw](bool) {
                    std::lock_guard<std::mutex> lock(m_stateMutex);
                    raw->molecule->hovered = false;
                });
                target->SetOnGrab([point, raw]() { point(raw, true); });
                target->SetOnDeselect([this, raw]() {
                    std::lock_guard<std::mutex> lock(m_stateMutex);
                    raw->molecule->selected = false;
                });
                residue.atoms[a].interactiveObject = target;
                objects.push_back(target);
            }
        }
    }
}

// The atoms keep their targets, so that Update can add them again later. Without a scene nothing
// happens.
void PDBManager::RemovePickTargets()
{
    if (ObjectScene* scene = m_core ? m_core->GetObjectScene() : nullptr)
        scene->ClearGroup(m_pickGroup);
}

// Collects on the main thread what the drawing task needs from the project. Missing parts keep
// their defaults: identity matrices, scales of 1 and a pointer at the origin.
PDBManager::Frame PDBManager::TakeFrame(BaseProject* project) const
{
    Frame frame;
    glm::mat4 transform;
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        transform = m_transform;
    }
    if (VoxelProject* voxels = dynamic_cast<VoxelProject*>(project))
        if (const std::shared_ptr<MeshSet> meshes = voxels->GetMeshSetPtr())
            frame.meshSet = meshes->GetTransform();
    // The vector has length 1 and its w of 0 leaves translation out, so the resulting length is
    // the scale: matrices that enlarge evenly by 2 and by 3 give a = 6.
    frame.a = glm::length(glm::vec3(frame.meshSet * transform * glm::vec4(0.57735f, 0.57735f, 0.57735f, 0.0f)));
    const ITransformation* placement = project ? project->GetTransformation() : nullptr;
    if (placement)
    {
        frame.g = placement->GetScale();
        frame.model = placement->GetCorrectedTransform();
        if (const QX::VRWorldTransform* world = m_core ? m_core->GetVRWorldTransform() : nullptr)
            frame.pointer = placement->WorldToModel(world->GetAnchorInWorld());
    }
    return frame;
}

// The distance test applies to large molecules only and looks at the first atom alone, so a bond
// that crosses the limit is kept or dropped whole. Each end gets its own atom's colour.
void PDBManager::DrawBond(const Bond& bond, GeometryRenderer* renderer, const glm::mat4& meshSet, float bondSize,
                          float cullDistance, const glm::vec3& pointer) const
{
    const glm::vec3 p1 = Place(meshSet, bond.first.position);
    const glm::vec3 p2 = Place(meshSet, bond.second.position);
    if (m_largeMolecule.load() && glm::distance(p1, pointer) >= cullDistance)
        return;
    renderer->AddOpaqueVertex(p2, bondSize, GetAtomColor(bond.second));
    renderer->AddOpaqueVertex(p1, bondSize, GetAtomColor(bond.first));
    renderer->EndTubeStrip();
}

// Holds m_updateMutex throughout, so InjectDB cannot replace the molecules meanwhile. The project
// argument is unused; the placement comes from m_frame, as the last UpdateSynchronous left it.
void PDBManager::Update(GeometryRenderer* renderer, BaseProject*)
{
    if (!renderer)
        return;
    std::lock_guard<std::mutex> lock(m_updateMutex);
    Frame frame;
    {
        std::lock_guard<std::mutex> state(m_stateMutex);
        frame = m_frame;
    }
    const glm::mat4& M = frame.meshSet;
    // Sizes are world sizes e = a g; the renderer scales what it is given by
    // the project's placement, so it receives them divided by g.
    const float e = frame.a;
    const float bondSize = e * m_bondRadiusFactor;
    const float cull = frame.a * 180.0f;
    m_chainColoring.store(ConfigManager::GetBoolVariable("pdbChainColoring"));
    const bool interaction = ConfigManager::GetBoolVariable("enablePDBInteraction");
    // The value of the previous rebuild. Comparing it with the setting finds the moment of a
    // switch, so that targets are added or removed once and not at every rebuild.
    const bool was = m_interaction.load();
    if (!interaction && was)
        RemovePickTargets();
    ObjectScene* scene = m_core ? m_core->GetObjectScene() : nullptr;

    for (const std::unique_ptr<Molecule>& owned : m_molecules)
    {
        const Molecule& molecule = *owned;
        if (interaction && !was)
        {
            std::vector<std::shared_ptr<InteractiveObject>> objects;
            for (const Chain& chain : molecule.chains)
                for (const Residue& residue : chain.residues)
                    for (const Atom& atom : residue.atoms)
                        if (atom.interactiveObject)
                            objects.push_back(atom.interactiveObject);
            if (scene)
                scene->AddObjects(objects, m_pickGroup);
            std::lock_guard<std::mutex> state(m_stateMutex);
            owned->selected = false;
            owned->hovered = false;
            // m_placed belongs to the main thread, so the request for a new placement goes through
            // this atomic flag.
            m_placementStale.store(true);
        }

        bool highlighted = false;
        Residue residue;
        if (interaction)
        {
            // The residue is copied under the lock and drawn without it, so handlers wait only for
            // the copy.
            std::lock_guard<std::mutex> state(m_stateMutex);
            highlighted = molecule.hovered || molecule.selected;
            if (highlighted)
                residue = molecule.highlightResidue;
        }
        // The highlighted residue is drawn at 1.5 times its size in colour, and every chain atom
        // small and grey; a grey sphere at the same centre lies inside the larger one. For a
        // radius of 0.85 and e = 1 the sizes are 0.3825 and 0.06375.
        if (highlighted)
        {
            for (const Bond& bond : residue.bonds)
                DrawBond(bond, renderer, M, bondSize, cull, frame.pointer);
            for (const Atom& atom : residue.atoms)
                renderer->AddOpaqueVertex(Place(M, atom.position), e * atom.element.radius * m_atomSizeFactor * 1.5f,
                                          GetAtomColor(atom));
            for (const Chain& chain : molecule.chains)
                for (const Atom& atom : chain.atoms)
                    renderer->AddOpaqueVertex(Place(M, atom.position),
                                              e * atom.element.radius * m_atomSizeFactor * 0.25f, kGrey);
            renderer->EndSpheres();
            renderer->KeepPersistentTubes();
            // Other residues' bonds and the connections are left out while something is
            // highlighted.
            continue;
        }
        for (const Chain& chain : molecule.chains)
        {
            for (const Residue& r : chain.residues)
                for (const Bond& bond : r.bonds)
                    DrawBond(bond, renderer, M, bondSize, cull, frame.pointer);
            for (const Atom& atom : chain.atoms)
                renderer->AddOpaqueVertex(Place(M, atom.position), e * atom.element.radius * m_atomSizeFactor,
                                          GetAtomColor(atom));
            renderer->EndSpheres();
        }
        for (const Bond& bond : molecule.connections)
            DrawBond(bond, renderer, M, bondSize, cull, frame.pointer);
        renderer->KeepPersistentTubes();
    }
    // Stored last, so that after a switch to on UpdateSynchronous starts placing only once the
    // targets have been added.
    m_interaction.store(interaction);
}

// Sizes here include the project's scale g, unlike those given to the renderer. The factor 4 makes
// a target four times as wide as the normal sphere: with a radius of 0.85 and e = 1, 1.02 against
// 0.255.
void PDBManager::PlacePickTargets(const Frame& frame)
{
    const glm::mat4 W = frame.model * frame.meshSet;
    const float e = frame.a * frame.g;
    for (const std::unique_ptr<Molecule>& molecule : m_molecules)
        for (const Chain& chain : molecule->chains)
            for (const Residue& residue : chain.residues)
                for (const Atom& atom : residue.atoms)
                {
                    InteractivePoint* target = static_cast<InteractivePoint*>(atom.interactiveObject.get());
                    if (!target)
                        continue;
                    target->SetRadius(atom.element.radius * 4.0f * e * m_atomSizeFactor);
                    glm::mat4 matrix = W;
                    // Keeps the rotation and scale of W and replaces its translation by the atom's
                    // place.
                    matrix[3] = W * glm::vec4(atom.position, 1.0f);
                    target->SetModelMatrix(matrix);
                }
    m_placed = true;
    m_placedMatrix = W;
    m_placedScale = e;
}

// The order matters: the frame is published first, even with pointing off, because Update needs
// it; targets are placed next, even without a renderer; labels come last.
void PDBManager::UpdateSynchronous(GeometryRenderer* renderer, BaseProject* project)
{
    const Frame frame = TakeFrame(project);
    {
        std::lock_guard<std::mutex> state(m_stateMutex);
        m_frame = frame;
    }
    if (!m_interaction.load())
    {
        // Forces a placement when pointing comes back.
        m_placed = false;
        return;
    }
    // The tools read the targets on this thread: they are placed here, and
    // only when the placement changed.
    const glm::mat4 W = frame.model * frame.meshSet;
    // The scale is compared on its own because a also depends on m_transform, which is not part of
    // W. Exact comparison is enough, as unchanged input gives the same values.
    if (!m_placed || m_placementStale.exchange(false) || W != m_placedMatrix || frame.a * frame.g != m_placedScale)
        PlacePickTargets(frame);
    if (!renderer)
        return;

    TextEngine* text = TextEngine::GetInstance();
    LabelTextureFactory* labels = m_core ? m_core->GetLabelTextureFactory() : nullptr;
    // The list is read without its lock because InjectDB, which changes it, runs on this thread
    // too.
    for (size_t i = 0; i < m_molecules.size(); ++i)
    {
        const Highlight highlight = GetHighlight(i);
        if (!(highlight.hovered || highlight.selected) || highlight.infoText.empty())
            continue;
        // The label's markup breaks lines at "<n>".
        std::string shown;
        for (char c : highlight.infoText)
            shown += c == '\n' ? std::string("<n>") : std::string(1, c);
        const int style = text ? text->GetFontStyleIndex("ScaleBar") : 0;
        const glm::ivec2 size = text ? text->GetTextSize(shown, glm::ivec4(255), style) : glm::ivec2(0);
        std::shared_ptr<QX::Texture> texture;
        if (labels)
            texture = labels->GetLabelTexture(shown, glm::vec4(255.0f), glm::vec4(0.0f, 0.0f, 0.0f, 255.0f), style,
                                              size, true);
        glm::vec3 position = Place(frame.meshSet, highlight.atom.position);
        position.z += static_cast<float>(size.y) * 0.05f;
        // A label pixel is 0.5 mm in the room, whatever the project's scale.
        const float pixel = frame.g > 0.0f ? 0.0005f / frame.g : 0.0005f;
        // Dividing by g cancels the project's scale: g = 2 gives a pixel of 0.00025, shown at
        // 0.0005. A scale of 0 or less is not divided by.
        renderer->AddVertex(position, pixel, glm::ivec4(255));
        renderer->SetQuadTexture(texture, size, size / 2);
        renderer->EndBillboards();
    }
}
