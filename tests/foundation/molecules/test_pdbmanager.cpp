// A project's molecules on an engine with its GL context: what a store holds
// is loaded (and what does not read is left out), drawn where numpy's camera
// puts the atoms in their element or chain colours, pointed at through the
// object scene with the atom's label above it, and the large-molecule switch
// that python reads back from the saved configuration.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "common/textreading.h"
#include "engine/core.h"
#include "foundation/meshset/meshset.h"
#include "foundation/molecules/pdbmanager.h"
#include "geometryrenderer/geometryrenderer.h"
#include "gldrawsupport.h"
#include "interactiveobject/objectscene.h"
#include "moleculetesting.h"
#include "projectfileio/project/projectsigning.h"
#include "projecttestsupport.h"
#include "qxframework/qxfilesystem/memoryfile.h"
#include "qxframework/qxgui/qxguiloader.h"
#include "qxframework/qxshader/qxshadermanager.h"
#include "qxframework/qxtextengine/textengine.h"
#include "taskmanager/taskmanager.h"

namespace
{
// Red, green, blue and radius, written out here so that the expected colours do not come from the
// reader's own table. The colour test repeats the same numbers as text.
const ElementStyle kOxygen{{'O', ' '}, 255, 13, 13, 0.76f};
const ElementStyle kNitrogen{{'N', ' '}, 135, 200, 255, 0.775f};
const ElementStyle kSulphur{{'S', ' '}, 255, 255, 48, 0.9f};

// Fills the field to its full width, with blanks once the text has ended and without a closing
// null. "A" in a field of two becomes "A ", and text longer than the field is cut.
void Put(char* field, const char* text, size_t width)
{
    for (size_t i = 0; i < width; ++i)
        field[i] = *text ? *text++ : ' ';
}

Atom MakeAtom(const char* name, const char* residue, int64_t serial, int64_t sequence, const glm::vec3& position,
              const char* chain, const ElementStyle& style)
{
    Atom atom;
    Put(atom.name, name, 4);
    Put(atom.residueName, residue, 4);
    Put(atom.chainId, chain, 2);
    atom.serial = serial;
    atom.residueSequence = sequence;
    atom.position = position;
    atom.element = style;
    return atom;
}

// Oxygen and nitrogen bonded in residue ALA 7 of chain A, sulphur alone in
// MET 9 of chain B.
Molecule ThreeAtoms(const std::vector<glm::vec3>& at)
{
    // The argument needs at least three positions, in the order oxygen, nitrogen, sulphur. Later
    // counts depend on this shape: three residue atoms make three pick targets, and three chain
    // atoms plus the two ends of the one bond make five spheres.
    Molecule molecule;
    const Atom o = MakeAtom(" O  ", "ALA", 41, 7, at[0], "A", kOxygen);
    const Atom n = MakeAtom(" N  ", "ALA", 42, 7, at[1], "A", kNitrogen);
    const Atom s = MakeAtom(" SD ", "MET", 43, 9, at[2], "B", kSulphur);
    Chain a;
    Put(a.id, "A", 2);
    a.atoms = {o, n};
    Residue ala;
    Put(ala.name, "ALA", 3);
    ala.sequenceNumber = 7;
    ala.atoms = {o, n};
    ala.bonds = {Bond{o, n}};
    a.residues = {ala};
    Chain b;
    Put(b.id, "B", 2);
    b.atoms = {s};
    Residue met;
    Put(met.name, "MET", 3);
    met.sequenceNumber = 9;
    met.atoms = {s};
    b.residues = {met};
    molecule.chains = {a, b};
    return molecule;
}

// Writes into memory instead of a file. The string is built with an explicit size because the
// record contains zero bytes, at which a plain C string would end.
std::string Record(const Molecule& molecule)
{
    QX::FileHandle bytes(new QX::MemoryFileAppenable(), "record");
    WriteMolecule(bytes, molecule);
    return std::string(bytes.GetPointerConst(), bytes.GetSize());
}

// An ASSERT cannot be used in a function that returns a value, so a missing root is reported and
// the path is still returned. The tests put the cache files here, each as the molecule's name plus
// ".bin".
std::string ProgramData(const std::string& name)
{
    boost::filesystem::path root;
    EXPECT_TRUE(QX::FileSystem::EnsureLocationRoot(QX::Location::ProgramData, root));
    return (root / name).string();
}

// A camera that sees a box of 60 model units fitted to one world unit
// (the placement's reset) from 0.6 units in front; the nitrogen low enough
// for its label to show above it.
const GeometryTest::View kView{glm::vec3(0.0f, -0.35f, 1.4f), glm::vec3(0.0f, 0.25f, 1.4f), 15.0f, 640, 480};
// Since this is not the identity, a draw or a pick target that leaves out the mesh set's transform
// ends up off the expected spot.
const glm::mat4 kMeshSet = glm::translate(glm::mat4(1.0f), glm::vec3(0.5f, 0.0f, -0.5f));
const std::vector<glm::vec3> kAtoms = {{-2.0f, 0.0f, 1.0f}, {0.5f, 1.0f, -3.5f}, {2.5f, -1.0f, 0.5f}};

// A volume project whose placement and mesh set the test sets.
class MoleculeProject : public ProjectTest::TestVoxelProject
{
public:
    explicit MoleculeProject(Core* core) : TestVoxelProject(core, false) {}
    // Puts a fresh mesh set in place of the one the project has, so it must run before the manager
    // updates from the project.
    void UseMeshSet(const glm::mat4& transform)
    {
        m_meshSet = std::make_shared<MeshSet>(core, false);
        m_meshSet->SetTransform(transform, false);
    }
};

// Keeps a core for each test and, once Placed has run, a project file, a volume project and a
// manager. The manager and the volume project are built on the core's raw pointer, so the core has
// to outlive both.
class MoleculeScene : public GeometryTest::DrawTest
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(OrvTest::SharedGLContext().Valid());
        GeometryTest::DrawTest::SetUpTestSuite();
        GUILoader::GetInstance()->SetBaseDirectory("Menus/");
        RenderSchemes::OpenSchemeFile("shaders/RenderSchemes.xml");
    }
    void SetUp() override
    {
        GeometryTest::DrawTest::SetUp();
        // The configuration is shared by the whole process and one test leaves this switch off, so
        // it is set again before each test. The chain colouring switch is not reset here; tests
        // that depend on it set it themselves.
        ConfigManager::SetBoolVariable("enablePDBInteraction", true);
        m_core.reset(new Core(glm::ivec2(96, 96), true));
        // As the application's start sets it, for the labels' text.
        TextEngine::GetInstance()->SetShader(
            QX::ShaderManager::GetInstance()->GetShader("textShader.fs", "textShader.vs", ""));
    }
    // Goes from the user to the used: the manager, then the project, then the core they point to.
    // The task manager is waited for and drained before the base class takes its part down.
    void TearDown() override
    {
        m_manager.reset();
        m_project.reset();
        m_core.reset();
        TaskManager::GetInstance()->Wait();
        TaskManager::GetInstance()->Drain();
        GeometryTest::DrawTest::TearDown();
    }
    // Counts the objects in this manager's own group, so a second manager on the same core does
    // not add to the number.
    size_t PickTargets(const PDBManager& manager)
    {
        return m_core->GetObjectScene()->GetGroup(manager.GetPickGroup()).size();
    }

    // The three atoms stored in a new project, a volume project placed to
    // show them and a manager that loaded them and took the placement.
    PDBManager& Placed(const std::string& name)
    {
        m_file = ProjectTest::WriteSmallProject(name, 1);
        ProjectIO::DBAccessor db = m_file.GetDBAccessor();
        // A molecule takes two entries under one name: its placement through SetPDB and its record
        // under the embeddedPDBs key. The names must agree for the manager to bring them together.
        EXPECT_TRUE(m_file.SetPDB(db.GetExperiment(), "THREE", glm::mat4(1.0f)));
        EXPECT_TRUE(db.PutRaw(db.GetExperiment() + "::embeddedPDBs::THREE", Record(ThreeAtoms(kAtoms))));
        m_project = std::make_unique<MoleculeProject>(m_core.get());
        m_placement = m_project->UsePlacement(glm::vec3(60.0f));
        m_project->UseMeshSet(kMeshSet);
        m_manager = std::make_unique<PDBManager>(m_core.get());
        m_manager->InjectDB(db);
        // No renderer is needed to take over the placement. This has to come after the injection
        // and after the project has its placement and mesh set, or the pick targets would not be
        // where Targets looks for them.
        m_manager->UpdateSynchronous(nullptr, m_project.get());
        return *m_manager;
    }
    // The pick targets found where the atoms are in the world.
    std::vector<InteractiveObjectPtr> Targets()
    {
        // The same chain as for drawing: the mesh set's transform first, then the corrected
        // placement. The result follows the order of kAtoms, and an entry is null where nothing
        // was found, so tests check before they call a handler.
        const glm::mat4 W = m_placement->GetCorrectedTransform() * kMeshSet;
        std::vector<InteractiveObjectPtr> targets;
        for (const glm::vec3& p : kAtoms)
            targets.push_back(m_core->GetObjectScene()->GetClosestObject(glm::vec3(W * glm::vec4(p, 1.0f)), 0.0f));
        return targets;
    }

    std::unique_ptr<Core> m_core;
    ProjectIO::Project m_file;
    std::unique_ptr<MoleculeProject> m_project;
    // Set by Placed and null before that, so Targets must not be called first. The fixture does
    // not delete it.
    ITransformation* m_placement = nullptr;
    std::unique_ptr<PDBManager> m_manager;
};


// Joins the points with semicolons, at which the Python check splits them again.
std::string Points(const std::vector<glm::vec3>& points)
{
    std::string text;
    for (const glm::vec3& p : points)
        text += (text.empty() ? "" : ";") + GeometryTest::Arg(p);
    return text;
}

// Where numpy's camera puts C x M x p, the colour seen at the centre of
// each atom must be the wanted one up to the lighting's brightness.
const char* const kAtomColours = R"(
picture = np.load(sys.argv[1]).astype(float)
cam = camera(sys.argv[2])
C = vec(sys.argv[3]).reshape(4, 4).T
M = vec(sys.argv[4]).reshape(4, 4).T
atoms = [vec(a) for a in sys.argv[5].split(';')]
wanted = [vec(a) for a in sys.argv[6].split(';')]
world = [(C @ M @ np.r_[p, 1.0])[:3] for p in atoms]
x, y, d = project(world, cam)
def linear(c):
    c = np.asarray(c) / 255
    return np.where(c <= 0.04045, c / 12.92, ((c + 0.055) / 1.055) ** 2.4)
problems = []
background = picture[0, 0, :3]
seen = []
for i in range(len(atoms)):
    cx, cy = int(x[i]), int(y[i])
    patch = picture[cy - 1:cy + 2, cx - 1:cx + 2, :3].reshape(-1, 3)
    got = np.median(patch, axis=0)
    seen.append(got.astype(int).tolist())
    if np.abs(got - background).max() < 20:
        problems.append('atom %d at (%d, %d) is not drawn' % (i, cx, cy))
        continue
    g, w = linear(got), linear(wanted[i])
    if np.abs(g / g.max() - w / w.max()).max() > 0.15:
        problems.append('atom %d at (%d, %d): %s, wanted the hue of %s' % (i, cx, cy, got, wanted[i]))
check(problems, 'atoms at %s' % seen)
)";
} // namespace

TEST(MoleculeInfo, TheFiveLinesNameTheAtom)
{
    // The texts are padded to their field widths, which is why the expected lines end in blanks
    // after the name, the residue and the chain. The element style has no part in the text.
    const Atom atom = MakeAtom(" CA ", "ALA", 42, 7, glm::vec3(0.0f), "A", kOxygen);
    EXPECT_EQ(MakeAtomInfoText(atom), "Atom:  CA \nSerial: 42\nResidue: ALA \nSequence: 7\nChain: A ");
    const struct
    {
        const char* chain;
        glm::ivec3 colour;
    } chains[] = {{"A ", {220, 2, 213}}, {"B ", {9, 183, 132}}, {"C ", {151, 108, 51}}};
    for (const auto& c : chains)
        EXPECT_EQ(PDBManager::ChainColor(c.chain), c.colour) << c.chain;
}

TEST_F(MoleculeScene, StoredMoleculesLoadWhileBrokenOnesAreLeftOut)
{
    ProjectIO::Project project = ProjectTest::WriteSmallProject("molecules", 1);
    ProjectIO::DBAccessor db = project.GetDBAccessor();
    const std::string experiment = db.GetExperiment();
    const std::string record = Record(ThreeAtoms(kAtoms));
    // The ASSERT leaves just the lambda, so a failed placement is reported but does not stop the
    // test.
    const auto place = [&](const std::string& name) { ASSERT_TRUE(project.SetPDB(experiment, name, glm::mat4(1.0f))); };
    place("THREE");
    ASSERT_TRUE(db.PutRaw(experiment + "::embeddedPDBs::THREE", record));
    // Only a cache file, written by python's struct.
    place("HAND");
    MolTest::Oracle({"record-encode", ProgramData("HAND.bin")});
    // Has a placement but neither an embedded record nor a cache file.
    place("GONE");
    place("CUT");
    // Seven bytes short, so the reader runs out of data near the end, after most of the molecule
    // has been read.
    ASSERT_TRUE(db.PutRaw(experiment + "::embeddedPDBs::CUT", record.substr(0, record.size() - 7)));
    place("BADBIN");
    // The length is given because the text contains zero bytes. After the leading 1 comes ff ff ff
    // 7f, little-endian for 2147483647, as the length of a name that the eight-byte file cannot
    // hold.
    OrvTest::WriteFile(ProgramData("BADBIN.bin"), std::string("\x01\0\0\0\xff\xff\xff\x7f", 8));
    ASSERT_TRUE(db.PutRaw(experiment + "::pdb::EMPTY", ""));
    ASSERT_TRUE(db.PutRaw(experiment + "::embeddedPDBs::EMPTY", record));

    PDBManager manager(m_core.get());
    EXPECT_FALSE(manager.HasPDBs());
    // Injecting again must replace what was loaded before. If it added to it, the second round
    // would find four molecules and ten pick targets.
    for (int injection = 0; injection < 2; ++injection)
    {
        SCOPED_TRACE(injection);
        manager.InjectDB(db);
        ASSERT_EQ(manager.GetMoleculeCount(), 2u);
        EXPECT_TRUE(manager.HasPDBs());
        // Key order: HAND, then THREE.
        EXPECT_EQ(MolTest::CanonicalText(*manager.GetMolecule(1), false),
                  MolTest::CanonicalText(ThreeAtoms(kAtoms), false));
        EXPECT_EQ(manager.GetMolecule(0)->chains.size(), 1u);
        // One pick target per residue atom: three here, two in the hand-made one.
        EXPECT_EQ(PickTargets(manager), 5u);
    }
    project.Close();
}

TEST_F(MoleculeScene, AtomsDrawInElementOrChainColoursWherePlaced)
{
    PDBManager& manager = Placed("drawn");
    MoleculeProject& project = *m_project;
    const glm::mat4 C = m_placement->GetCorrectedTransform();
    // The order is fixed by the script: the picture comes first as argument 1, these follow as 2
    // to 5, and the colours are appended as 6.
    const std::vector<std::string> args = {kView.Arg(), ProjectTest::MatrixText(C), ProjectTest::MatrixText(kMeshSet),
                                           Points(kAtoms)};

    const struct
    {
        bool chains;
        const char* colours;
    } cases[] = {{false, "255,13,13;135,200,255;255,255,48"}, {true, "220,2,213;220,2,213;9,183,132"}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.chains ? "chain colours" : "element colours");
        // The manager has already loaded its molecule at this point, so the colouring must follow
        // the switch without another injection.
        ConfigManager::SetBoolVariable("pdbChainColoring", c.chains);
        // A new renderer for each case keeps the first case's spheres out of the second one's
        // count.
        GeometryRenderer renderer(0);
        renderer.LoadShaders();
        manager.UpdateSynchronous(nullptr, &project);
        manager.Update(&renderer, &project);
        // The chains' spheres, the residue's bond tube with its end spheres,
        // all kept for the next frames.
        EXPECT_EQ(renderer.GetSpheres().size(), 5u);
        EXPECT_EQ(renderer.GetPersistentSphereCount(), 5u);
        Target(kView.width, kView.height, glm::ivec3(40, 90, 160));
        renderer.Draw(kView.Camera(), C);
        std::vector<std::string> more = args;
        more.push_back(c.colours);
        // The script turns colours into linear light and divides by the brightest channel, so
        // shading cancels out: 255,13,13 becomes about 1, 0.004, 0.004 at any brightness. In the
        // chain case oxygen and nitrogen share a colour because both belong to chain A.
        Check(kAtomColours, Read(), more);
    }
}

TEST_F(MoleculeScene, ThePointedAtomIsNamedAboveItUntilASelectionHolds)
{
    // The colour test ends with this switch on, and SetUp does not turn it back.
    ConfigManager::SetBoolVariable("pdbChainColoring", false);
    PDBManager& manager = Placed("pointed");
    MoleculeProject& project = *m_project;
    const glm::mat4 W = m_placement->GetCorrectedTransform() * kMeshSet;
    const std::vector<InteractiveObjectPtr> targets = Targets();
    ASSERT_TRUE(targets[0] && targets[1] && targets[2]);
    // Atoms of one residue still have a target each.
    ASSERT_NE(targets[0], targets[1]);

    // The handler is called directly, in place of a pointer device. The highlight is held as a
    // copy, so it has to be fetched again after each further handler call.
    targets[1]->m_onHoverEnter(true);
    PDBManager::Highlight shown = manager.GetHighlight(0);
    EXPECT_TRUE(shown.hovered);
    EXPECT_EQ(shown.atom.serial, 42);
    EXPECT_EQ(shown.infoText, "Atom:  N  \nSerial: 42\nResidue: ALA \nSequence: 7\nChain: A ");

    // The label: a black box of five lines of white text above the atom,
    // reading as PIL writes them.
    GeometryRenderer renderer(0);
    renderer.LoadShaders();
    // The label comes from this call, while the spheres come from Update, which this renderer has
    // not been given. The picture therefore shows the label without the atoms.
    manager.UpdateSynchronous(&renderer, &project);
    ASSERT_EQ(renderer.GetBillboards().size(), 1u);
    // The script takes pixels with all channels below 30 as the label's box; with blue at 160 this
    // background cannot be mistaken for it.
    Target(kView.width, kView.height, glm::ivec3(40, 90, 160));
    renderer.Draw(kView.Camera(), m_placement->GetCorrectedTransform());
    // Picture rows count downwards, so the box lies above the atom when its bottom row is smaller
    // than the atom's. Lines of text are counted as runs of rows that contain white, and the box's
    // middle may be at most 3 pixels beside the atom.
    Check(std::string(OrvTest::kTextReading) + R"(
picture = np.load(sys.argv[1]).astype(int)
cam = camera(sys.argv[2])
W = vec(sys.argv[3]).reshape(4, 4).T
atom = (W @ np.r_[vec(sys.argv[4]), 1.0])[:3]
ax, ay, _ = project([atom], cam)
black = picture[:, :, :3].max(axis=2) < 30
rows, cols = np.nonzero(black)
problems = []
if len(rows) < 500:
    check(['no label box (%d black pixels)' % len(rows)], '')
top, bottom, left, right = rows.min(), rows.max(), cols.min(), cols.max()
box = picture[top:bottom + 1, left:right + 1, :3]
white = box.min(axis=2) > 120
lines, inside = 0, False
for row in white.any(axis=1):
    if row and not inside:
        lines += 1
    inside = row
if lines != 5:
    problems.append('%d lines of text in the label' % lines)
if not bottom < ay[0]:
    problems.append('label rows %d-%d not above the atom at %.1f' % (top, bottom, ay[0]))
if abs((left + right) / 2 - ax[0]) > 3:
    problems.append('label centred at %.1f, atom at %.1f' % ((left + right) / 2, ax[0]))
read = reading(box[:, :, 0], sys.argv[5], 20, sys.argv[6].split('|'), problems)
check(problems, 'label %d-%d x %d-%d, atom at (%.1f, %.1f), %s' % (left, right, top, bottom, ax[0], ay[0], read))
)",
          Read(),
          {kView.Arg(), ProjectTest::MatrixText(W), GeometryTest::Arg(kAtoms[1]),
           "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "Atom:  N  |Serial: 42|Residue: ALA |Sequence: 7|Chain: A "});

    // Hovered: the residue's bond, its atoms large, every atom small in grey.
    GeometryRenderer highlighted(0);
    manager.Update(&highlighted, &project);
    // Two ends of the bond, the two atoms of ALA and all three atoms make seven, against five for
    // the same molecule without a highlight.
    EXPECT_EQ(highlighted.GetSpheres().size(), 2u + 2u + 3u);

    // Selected, the molecule ignores hovering until deselected.
    targets[0]->m_onGrab();
    targets[2]->m_onHoverEnter(true);
    shown = manager.GetHighlight(0);
    EXPECT_TRUE(shown.selected);
    EXPECT_EQ(shown.atom.serial, 41);
    targets[2]->m_onHoverExit(true);
    targets[0]->m_onDeselect();
    targets[2]->m_onHoverEnter(true);
    shown = manager.GetHighlight(0);
    EXPECT_FALSE(shown.selected);
    EXPECT_EQ(shown.atom.serial, 43);
    EXPECT_EQ(shown.infoText, "Atom:  SD \nSerial: 43\nResidue: MET \nSequence: 9\nChain: B ");

    // Pointing switched off takes the targets away; on again, they return.
    ConfigManager::SetBoolVariable("enablePDBInteraction", false);
    GeometryRenderer off(0);
    // Setting the variable does nothing to the targets by itself; they go and return when Update
    // runs and finds the switch changed.
    manager.Update(&off, &project);
    EXPECT_EQ(PickTargets(manager), 0u);
    ConfigManager::SetBoolVariable("enablePDBInteraction", true);
    manager.Update(&off, &project);
    EXPECT_EQ(PickTargets(manager), 3u);
    // The sulphur was still hovered when its target was taken away. That state must not come back
    // with the new targets.
    EXPECT_FALSE(manager.GetHighlight(0).hovered);
}

// Two projects open with the same molecule in the same place: the first one
// closing takes only its own pick targets along.
TEST_F(MoleculeScene, ClosingOneProjectLeavesTheOthersAtomsPickable)
{
    const PDBManager& first = Placed("firstofpair");
    ASSERT_EQ(PickTargets(first), 3u);
    PDBManager second(m_core.get());
    second.InjectDB(m_file.GetDBAccessor());
    second.UpdateSynchronous(nullptr, m_project.get());
    // Both managers sit on one core and share its object scene, so separate groups are what lets
    // one remove its targets without the other's.
    EXPECT_NE(second.GetPickGroup(), first.GetPickGroup());
    EXPECT_EQ(PickTargets(second), 3u);
    EXPECT_EQ(PickTargets(first), 3u);

    // As the project's teardown does.
    m_manager->Detach();
    m_manager.reset();
    // Looked up after the first manager is gone. Before that, two targets lay at each of these
    // points and either could have been the one found.
    const std::vector<InteractiveObjectPtr> targets = Targets();
    for (size_t i = 0; i < targets.size(); ++i)
        ASSERT_NE(targets[i], nullptr) << "atom " << i;
    targets[1]->m_onHoverEnter(true);
    const PDBManager::Highlight shown = second.GetHighlight(0);
    EXPECT_TRUE(shown.hovered);
    EXPECT_EQ(shown.atom.serial, 42);
    // The handlers of the targets that remain must reach the second manager, for selecting as well
    // as for hovering.
    targets[2]->m_onGrab();
    EXPECT_TRUE(second.GetHighlight(0).selected);
    EXPECT_EQ(second.GetHighlight(0).atom.serial, 43);
}

// The limit applies to the sum over all molecules: 999999 + 1 is exactly a million and changes
// nothing, 999999 + 2 is one over and switches pointing off.
TEST_F(MoleculeScene, MoreThanAMillionAtomsSwitchPointingOffAndSaveIt)
{
    const char* const kSaved = R"(
import os, sys
import xml.etree.ElementTree as ET
root = ET.parse(os.path.join(os.environ['XDG_DATA_HOME'], 'Orvane', 'config.xml')).getroot()
print([e.get('value') for e in root.iter('bool') if e.get('name') == 'enablePDBInteraction'])
)";
    // Chain atoms alone count; no residue means no pick target to make.
    const auto cached = [](const std::string& name, size_t atoms) {
        Molecule molecule;
        Chain chain;
        Put(chain.id, "A", 2);
        // All atoms are alike, since their number is what counts here.
        chain.atoms.assign(atoms, MakeAtom(" C  ", "GLY", 1, 1, glm::vec3(0.0f), "A", kOxygen));
        molecule.chains = {chain};
        QX::FileHandle file = QX::FileSystem::OpenFile(ProgramData(name + ".bin"), QX::IFile::FILE_WRITE,
                                                       QX::Location::WorkingDir);
        WriteMolecule(file, molecule);
    };
    cached("MOST", 999999);
    cached("ONE", 1);
    cached("TWO", 2);
    ProjectIO::Project project = ProjectTest::WriteSmallProject("large", 1);
    ProjectIO::DBAccessor db = project.GetDBAccessor();
    const std::string experiment = db.GetExperiment();
    ASSERT_TRUE(project.SetPDB(experiment, "MOST", glm::mat4(1.0f)));
    ASSERT_TRUE(project.SetPDB(experiment, "ONE", glm::mat4(1.0f)));
    {
        PDBManager manager(m_core.get());
        manager.InjectDB(db);
        EXPECT_FALSE(manager.IsLargeMoleculeMode());
        EXPECT_TRUE(ConfigManager::GetBoolVariable("enablePDBInteraction"));
        // Python parses the file on disk, so this covers the saved value and not merely the one in
        // memory. A list with one element also shows that the variable is written once.
        EXPECT_EQ(OrvTest::RunPython(kSaved).output, "['True']\n");
    }
    // With ONE deleted, MOST and TWO add up to 1000001, the smallest total above a million.
    ASSERT_TRUE(project.DeletePDB(experiment, "ONE"));
    ASSERT_TRUE(project.SetPDB(experiment, "TWO", glm::mat4(1.0f)));
    PDBManager manager(m_core.get());
    manager.InjectDB(db);
    EXPECT_TRUE(manager.IsLargeMoleculeMode());
    // Loading has changed the shared configuration, and it stays off after this test until the
    // next SetUp.
    EXPECT_FALSE(ConfigManager::GetBoolVariable("enablePDBInteraction"));
    EXPECT_EQ(OrvTest::RunPython(kSaved).output, "['False']\n");
    project.Close();
}

TEST_F(MoleculeScene, SigningEmbedsEveryExperimentsMoleculesForElsewhere)
{
    const std::string orv = ProjectTest::WriteSmallProjectFile("signed", 1);
    MolTest::Oracle({"record-encode", ProgramData("HAND.bin")});
    // Forty bytes keep the start of a valid record but not the rest of it.
    OrvTest::WriteFile(ProgramData("CUT.bin"), OrvTest::ReadFile(ProgramData("HAND.bin")).substr(0, 40));
    {
        QX::FileHandle file =
            QX::FileSystem::OpenFile(ProgramData("THREE.bin"), QX::IFile::FILE_WRITE, QX::Location::WorkingDir);
        WriteMolecule(file, ThreeAtoms(kAtoms));
    }
    {
        ProjectIO::Project project = ProjectIO::OpenProject(orv);
        ProjectIO::DBAccessor db = project.GetDBAccessor();
        const std::string first = db.GetExperiment();
        ASSERT_TRUE(db.AddDirectory("second"));
        ASSERT_TRUE(project.SetPDB(first, "HAND", glm::mat4(1.0f)));
        // A cache file cut short is passed over; one that is missing too.
        ASSERT_TRUE(project.SetPDB(first, "CUT", glm::mat4(1.0f)));
        ASSERT_TRUE(project.SetPDB(first, "NONE", glm::mat4(1.0f)));
        ASSERT_TRUE(project.SetPDB("second", "THREE", glm::mat4(1.0f)));
        // Makes the first experiment the current one, so THREE belongs to one that is not current
        // when the file is signed and must be embedded all the same.
        project.SetExperiment(first);
        // The project is closed before Sign opens the same file by its path.
        project.Close();
    }
    ASSERT_TRUE(ProjectIO::Sign(orv));

    // The archive the signed file carries holds both records, as the cache
    // files were.
    const std::string folder = OrvTest::MakeScratchDir("embedded");
    // The script finds the archive from the end of the file: 256 bytes, before them an 8-byte
    // little-endian length, before that the zip itself. It unpacks the store, takes the current
    // experiment's name from currentExp without its first four bytes, and saves each record it
    // finds for the decoder.
    const OrvTest::ProcessResult found = OrvTest::RunPython(R"(
import io, os, struct, sys, zipfile
import plyvel
data = open(sys.argv[1], 'rb').read()
end = len(data) - 256
length = struct.unpack_from('<Q', data, end - 8)[0]
zipfile.ZipFile(io.BytesIO(data[end - 8 - length:end - 8])).extractall(sys.argv[2] + '/store')
db = plyvel.DB(sys.argv[2] + '/store')
for key, name in ((b'::embeddedPDBs::HAND', 'HAND'), (b'second::embeddedPDBs::THREE', 'THREE'),
                  (b'::embeddedPDBs::CUT', 'CUT'), (b'::embeddedPDBs::NONE', 'NONE')):
    if key.startswith(b'::'):
        key = db.get(b'currentExp')[4:] + key
    value = db.get(key)
    print(name, 'missing' if value is None else len(value))
    if value is not None:
        open(os.path.join(sys.argv[2], name + '.bin'), 'wb').write(value)
db.close()
)",
                                                            {orv, folder});
    ASSERT_EQ(found.exitCode, 0) << found.output;
    // The script asks for CUT and NONE last, so their lines follow each other and one search
    // covers both.
    EXPECT_NE(found.output.find("CUT missing\nNONE missing\n"), std::string::npos) << found.output;
    for (const std::string& name : {std::string("HAND"), std::string("THREE")})
    {
        SCOPED_TRACE(name);
        EXPECT_EQ(found.output.find(name + " missing"), std::string::npos) << found.output;
        // Compares the decoded texts of the embedded record and of the cache file, so both must
        // read alike.
        EXPECT_EQ(MolTest::Oracle({"record-decode", folder + "/" + name + ".bin"}),
                  MolTest::Oracle({"record-decode", ProgramData(name + ".bin")}));
    }

    // Elsewhere: no cache files, the molecules still come.
    OrvTest::RunCommand("rm -f " + OrvTest::ShellQuote(ProgramData("HAND.bin")) + " " +
                        OrvTest::ShellQuote(ProgramData("THREE.bin")));
    ProjectIO::Project signedProject = ProjectIO::OpenProject(orv);
    ASSERT_EQ(signedProject.GetStatus(), ProjectIO::PS_VALID);
    ProjectIO::DBAccessor db = signedProject.GetDBAccessor();
    PDBManager manager(m_core.get());
    manager.InjectDB(db);
    // HAND is the one that loads; CUT and NONE are still placed in this experiment but have no
    // readable record.
    ASSERT_EQ(manager.GetMoleculeCount(), 1u);
    EXPECT_EQ(manager.GetMolecule(0)->chains.size(), 1u);
    signedProject.SetExperiment("second");
    // The same accessor follows the change of experiment, and the new injection replaces HAND with
    // THREE, so the count stays at one.
    manager.InjectDB(db);
    ASSERT_EQ(manager.GetMoleculeCount(), 1u);
    EXPECT_EQ(MolTest::CanonicalText(*manager.GetMolecule(0), true), MolTest::CanonicalText(ThreeAtoms(kAtoms), true));
    signedProject.Close();
}

// The drawing task reads the highlight the pointer's handlers write, as the
// engine runs them: Update on another thread, handlers and the label here.
TEST_F(MoleculeScene, PointingWhileTheDrawingTaskRuns)
{
    PDBManager& manager = Placed("concurrent");
    MoleculeProject& project = *m_project;
    const std::vector<InteractiveObjectPtr> targets = Targets();
    ASSERT_TRUE(targets[0] && targets[1] && targets[2]);

    std::atomic<bool> stop{false};
    std::atomic<int> drawn{0};
    // The task has a renderer of its own, so the manager is what the two threads share. Until the
    // join below, nothing may leave the test early: destroying a thread that is still joinable
    // ends the whole process.
    std::thread task([&] {
        GeometryRenderer back(0);
        while (!stop.load())
        {
            back.Clear(false);
            manager.Update(&back, &project);
            ++drawn;
        }
    });
    GeometryRenderer front(0);
    // Runs at least 300 rounds and goes on until the task has finished 20 updates, so a slow start
    // of the thread cannot leave the two sides without overlap.
    for (int i = 0; i < 300 || drawn.load() < 20; ++i)
    {
        const InteractiveObjectPtr& target = targets[static_cast<size_t>(i) % 3];
        target->m_onHoverEnter(true);
        // Grabs in rounds 0, 7, 14 and so on, and lets go three rounds later, which is the same
        // target again because the targets repeat every three rounds. In between, the others are
        // hovered while the selection holds, and in time each target is grabbed.
        if (i % 7 == 0)
            target->m_onGrab();
        front.Clear(false);
        manager.UpdateSynchronous(&front, &project);
        if (i % 7 == 3)
            target->m_onDeselect();
        target->m_onHoverExit(true);
    }
    // The flag has to be set before the join, as the task's loop ends on nothing else.
    stop.store(true);
    task.join();
    EXPECT_GE(drawn.load(), 20);
}
