/*
 * Turns class names into new tool components. While the library loads, the constructor of one
 * static object registers a creator for every supported class, and those creators stay in a map
 * private to this code. Afterwards Create looks a name up and lets the stored creator build the
 * component for the given tool. Insert is the single way into the map, so a class that was never
 * registered cannot be created by name. Registration has to be finished before the first lookup,
 * which static initialisation order within this code ensures.
 */
#include "toolchain/toolfactory/toolchainclassregistry.h"

#include <map>

#include "toolchain/components/autotracking/autotrackingtoollogic.h"
#include "toolchain/components/autotracking/autotrackingtoolmenuhandler.h"
#include "toolchain/components/autotracking/autotrackingtoolscene.h"
#include "toolchain/components/blockselector/blockselectortoollogic.h"
#include "toolchain/components/blockselector/blockselectortoolmenuhandler.h"
#include "toolchain/components/camera/cameratoollogic.h"
#include "toolchain/components/camera/cameratoolmenuhandler.h"
#include "toolchain/components/coordinatetool/coordinatereaderscene.h"
#include "toolchain/components/coordinatetool/coordinatetoolmenuhandler.h"
#include "toolchain/components/countingtool/countingtoollogic.h"
#include "toolchain/components/countingtool/countingtoolmenuhandler.h"
#include "toolchain/components/countingtool/countingtoolscene.h"
#include "toolchain/components/cutplane/cutplane.h"
#include "toolchain/components/cutplane/cutplanetoolmenuhandler.h"
#include "toolchain/components/cutplane/cutplanetoolscene.h"
#include "toolchain/components/decoratortool/decoratortoollogic.h"
#include "toolchain/components/decoratortool/decoratortoolmenuhandler.h"
#include "toolchain/components/decoratortool/decoratortoolscene.h"
#include "toolchain/components/default/controllerexercisecomponent.h"
#include "toolchain/components/default/controllerexerciserecordercomponent.h"
#include "toolchain/components/default/defaulttooldevices.h"
#include "toolchain/components/default/defaulttoolmenuaction.h"
#include "toolchain/components/default/defaulttoolobjectmover.h"
#include "toolchain/components/default/linepointercomponent.h"
#include "toolchain/components/defaulttoolscene.h"
#include "toolchain/components/drawingtool/drawingtoollogic.h"
#include "toolchain/components/drawingtool/drawingtoolmenuhandler.h"
#include "toolchain/components/dronedirector/dronedirectortoollogic.h"
#include "toolchain/components/dronedirector/dronedirectortoolmenuhandler.h"
#include "toolchain/components/dronedirector/dronedirectortoolscene.h"
#include "toolchain/components/dvidslice/dvidslicetoollogic.h"
#include "toolchain/components/dvidslice/dvidslicetoolmenuhandler.h"
#include "toolchain/components/dvidslice/dvidslicetoolscene.h"
#include "toolchain/components/exercisecreator/exercisecreatortoollogic.h"
#include "toolchain/components/exercisecreator/exercisecreatortoolmenuhandler.h"
#include "toolchain/components/keyframe/keyframetoollogic.h"
#include "toolchain/components/keyframe/keyframetoolmenuhandler.h"
#include "toolchain/components/keyframe/keyframetoolscene.h"
#include "toolchain/components/labeltool/labeltoollogic.h"
#include "toolchain/components/labeltool/labeltoolmenuhandler.h"
#include "toolchain/components/locomotion/movementcomponent.h"
#include "toolchain/components/locomotion/swipecontrolcomponent.h"
#include "toolchain/components/locomotion/teleportcomponent.h"
#include "toolchain/components/measuringtool/measuringtoollogic.h"
#include "toolchain/components/measuringtool/measuringtoolmenuhandler.h"
#include "toolchain/components/measuringtool/measuringtoolscene.h"
#include "toolchain/components/meshcorrector/meshcorrectortoollogic.h"
#include "toolchain/components/meshcorrector/meshcorrectortoolmenuhandler.h"
#include "toolchain/components/meshcorrector/meshcorrectortoolscene.h"
#include "toolchain/components/meshreview/meshreviewtoollogic.h"
#include "toolchain/components/meshreview/meshreviewtoolmenuhandler.h"
#include "toolchain/components/meshreview/meshreviewtoolscene.h"
#include "toolchain/components/meshselector/meshmover.h"
#include "toolchain/components/meshselector/meshselectortoollogic.h"
#include "toolchain/components/meshselector/meshselectortoolmenuhandler.h"
#include "toolchain/components/multiplayer/multiplayertoollogic.h"
#include "toolchain/components/multiplayer/multiplayertoolmenuhandler.h"
#include "toolchain/components/multivariatedata/multivariatedatatoollogic.h"
#include "toolchain/components/multivariatedata/multivariatedatatoolmenuhandler.h"
#include "toolchain/components/narrator/narratortoollogic.h"
#include "toolchain/components/narrator/narratortoolmenuhandler.h"
#include "toolchain/components/oniontrackertool/oniontrackertoollogic.h"
#include "toolchain/components/oniontrackertool/oniontrackertoolmenuhandler.h"
#include "toolchain/components/oniontrackertool/oniontrackertoolscene.h"
#include "toolchain/components/pointtracertool/pointtracerlogic.h"
#include "toolchain/components/pointtracertool/pointtracertoolmenuhandler.h"
#include "toolchain/components/pointtracertool/pointtracertoolscene.h"
#include "toolchain/components/proofreadtool/proofreadtoollogic.h"
#include "toolchain/components/proofreadtool/proofreadtoolscene.h"
#include "toolchain/components/radialmenu/hexaradialmenucomponent.h"
#include "toolchain/components/radialmenu/radialmenucomponent.h"
#include "toolchain/components/raycaster/raycastertoollogic.h"
#include "toolchain/components/raycaster/raycastertoolmenuhandler.h"
#include "toolchain/components/roitool/roitoollogic.h"
#include "toolchain/components/roitool/roitoolmenuhandler.h"
#include "toolchain/components/roitool/roitoolscene.h"
#include "toolchain/components/swctool/swctoollogic.h"
#include "toolchain/components/swctool/swctoolmenuhandler.h"
#include "toolchain/components/swctool/swctoolscene.h"
#include "toolchain/components/transformation/transformationtool.h"
#include "toolchain/components/transformation/transformationtoolmenuhandler.h"
#include "toolchain/components/transformation/transformationtoolscene.h"
#include "toolchain/components/voicecontrol/voicecontrolcomponent.h"
#include "toolchain/components/voicerecorder/voicerecordertoollogic.h"
#include "toolchain/components/voicerecorder/voicerecordertoolmenuhandler.h"

namespace
{
// Constructed during static initialisation, right before the registrations
// below; read-only once the library has loaded.
std::map<std::string, std::unique_ptr<ToolchainClassCreator>> s_classes;

// Every class Toolchain.xml may name, in this fixed order.
struct Registrations
{
    // Each line pairs a type with the string that selects it. Nothing checks that the two agree: a
    // line with the wrong type compiles and then builds the wrong component under that name. The
    // type must also be complete for its creator to construct it, which is why every class's
    // header is included above. A new component therefore needs both an include and a line here.
    // Only creators are set up at this point, so no component exists until Create is called.
    Registrations()
    {
        // ToolComponent::GetScene and GetDevices find their parts by C++ type, not by these
        // strings. The name matters only when the component is created.
        ToolchainClassRegistry::Register<DefaultToolScene>("DefaultToolScene");
        ToolchainClassRegistry::Register<DefaultToolDevices>("DefaultToolDevices");
        ToolchainClassRegistry::Register<DefaultToolMenuAction>("DefaultToolMenuAction");
        ToolchainClassRegistry::Register<DefaultToolObjectMover>("DefaultToolObjectMover");
        ToolchainClassRegistry::Register<BlockSelectorToolLogic>("BlockSelectorToolLogic");
        ToolchainClassRegistry::Register<BlockSelectorToolMenuHandler>("BlockSelectorToolMenuHandler");
        // The three locomotion components, this one, SwipeControlComponent and MovementComponent,
        // are independent entries, so creating one does not bring in the others.
        ToolchainClassRegistry::Register<TeleportComponent>("TeleportComponent");
        ToolchainClassRegistry::Register<LinePointerComponent>("LinePointerComponent");
        // This class and CutPlane are registered without a "Logic" suffix, unlike most of the tool
        // logic below. Keys are class names, not tool names: "CutplaneTool" and "transformTool",
        // which the tool chain hands to the menus, would find nothing here.
        ToolchainClassRegistry::Register<TransformationTool>("TransformationTool");
        ToolchainClassRegistry::Register<CutPlane>("CutPlane");
        ToolchainClassRegistry::Register<CutPlaneToolScene>("CutPlaneToolScene");
        // The prefix is in capitals, and lookup compares case, so "SwcToolScene" would not find
        // this class.
        ToolchainClassRegistry::Register<SWCToolScene>("SWCToolScene");
        ToolchainClassRegistry::Register<SWCToolLogic>("SWCToolLogic");
        ToolchainClassRegistry::Register<CountingToolScene>("CountingToolScene");
        ToolchainClassRegistry::Register<CountingToolLogic>("CountingToolLogic");
        ToolchainClassRegistry::Register<MeasuringToolLogic>("MeasuringToolLogic");
        ToolchainClassRegistry::Register<MeasuringToolScene>("MeasuringToolScene");
        // Logic, scene and menu handler are separate entries even where they stand together.
        // Nothing here ties them into a set, so each has to be created by its own name.
        ToolchainClassRegistry::Register<RoiToolLogic>("RoiToolLogic");
        ToolchainClassRegistry::Register<RoiToolScene>("RoiToolScene");
        ToolchainClassRegistry::Register<RoiToolMenuHandler>("RoiToolMenuHandler");
        // The coordinate classes do not share a prefix: the scene is a "CoordinateReader" and its
        // menu handler further down a "CoordinateTool". One name cannot be derived from the other.
        ToolchainClassRegistry::Register<CoordinateReaderScene>("CoordinateReaderScene");
        ToolchainClassRegistry::Register<OnionTrackerToolLogic>("OnionTrackerToolLogic");
        ToolchainClassRegistry::Register<OnionTrackerToolScene>("OnionTrackerToolScene");
        ToolchainClassRegistry::Register<DecoratorToolScene>("DecoratorToolScene");
        ToolchainClassRegistry::Register<DecoratorToolLogic>("DecoratorToolLogic");
        ToolchainClassRegistry::Register<MeshSelectorToolLogic>("MeshSelectorToolLogic");
        ToolchainClassRegistry::Register<MeshCorrectorToolLogic>("MeshCorrectorToolLogic");
        ToolchainClassRegistry::Register<MeshCorrectorToolScene>("MeshCorrectorToolScene");
        // The logic class has no "Tool" in its name while the scene and the menu handler do.
        // Asking for "PointTracerToolLogic" gives null.
        ToolchainClassRegistry::Register<PointTracerLogic>("PointTracerLogic");
        ToolchainClassRegistry::Register<PointTracerToolScene>("PointTracerToolScene");
        ToolchainClassRegistry::Register<CameraToolLogic>("CameraToolLogic");
        ToolchainClassRegistry::Register<CameraToolMenuHandler>("CameraToolMenuHandler");
        ToolchainClassRegistry::Register<MultivariateDataToolLogic>("MultivariateDataToolLogic");
        ToolchainClassRegistry::Register<MultivariateDataToolMenuHandler>("MultivariateDataToolMenuHandler");
        ToolchainClassRegistry::Register<VoiceRecorderToolLogic>("VoiceRecorderToolLogic");
        ToolchainClassRegistry::Register<VoiceRecorderToolMenuHandler>("VoiceRecorderToolMenuHandler");
        // Lookup matches the whole string, so "RadialMenuComponent" being contained in this longer
        // name causes no clash between the two entries.
        ToolchainClassRegistry::Register<HexaRadialMenuComponent>("HexaRadialMenuComponent");
        ToolchainClassRegistry::Register<RadialMenuComponent>("RadialMenuComponent");
        ToolchainClassRegistry::Register<MultiplayerToolMenuHandler>("MultiplayerToolMenuHandler");
        ToolchainClassRegistry::Register<MultiplayerToolLogic>("MultiplayerToolLogic");
        ToolchainClassRegistry::Register<SwipeControlComponent>("SwipeControlComponent");
        ToolchainClassRegistry::Register<LabelToolLogic>("LabelToolLogic");
        ToolchainClassRegistry::Register<LabelToolMenuHandler>("LabelToolMenuHandler");
        // The key has a capital F, although the header's path is all lower case.
        // "KeyframeToolLogic" would not be found.
        ToolchainClassRegistry::Register<KeyFrameToolLogic>("KeyFrameToolLogic");
        ToolchainClassRegistry::Register<KeyFrameToolScene>("KeyFrameToolScene");
        ToolchainClassRegistry::Register<KeyFrameToolMenuHandler>("KeyFrameToolMenuHandler");
        ToolchainClassRegistry::Register<ProofreadToolLogic>("ProofreadToolLogic");
        ToolchainClassRegistry::Register<ProofreadToolScene>("ProofreadToolScene");
        ToolchainClassRegistry::Register<MeshReviewToolLogic>("MeshReviewToolLogic");
        ToolchainClassRegistry::Register<MeshReviewToolScene>("MeshReviewToolScene");
        ToolchainClassRegistry::Register<MeshReviewToolMenuHandler>("MeshReviewToolMenuHandler");
        // Renaming a class here without changing its string keeps existing configuration files
        // working, because only the string is compared with them. Changing the string makes every
        // element that uses the old name yield null.
        ToolchainClassRegistry::Register<DVIDSliceToolLogic>("DVIDSliceToolLogic");
        ToolchainClassRegistry::Register<DVIDSliceToolScene>("DVIDSliceToolScene");
        ToolchainClassRegistry::Register<DVIDSliceToolMenuHandler>("DVIDSliceToolMenuHandler");
        ToolchainClassRegistry::Register<DroneDirectorToolLogic>("DroneDirectorToolLogic");
        ToolchainClassRegistry::Register<DroneDirectorToolScene>("DroneDirectorToolScene");
        ToolchainClassRegistry::Register<DroneDirectorToolMenuHandler>("DroneDirectorToolMenuHandler");
        ToolchainClassRegistry::Register<RayCasterToolLogic>("RayCasterToolLogic");
        ToolchainClassRegistry::Register<RayCasterToolMenuHandler>("RayCasterToolMenuHandler");
        ToolchainClassRegistry::Register<NarratorToolLogic>("NarratorToolLogic");
        ToolchainClassRegistry::Register<NarratorToolMenuHandler>("NarratorToolMenuHandler");
        // From here on come menu handlers whose logic or scene classes were registered earlier.
        // The distance has no effect: the map sorts by key and all the names differ, so each entry
        // ends up the same wherever its line stands.
        ToolchainClassRegistry::Register<SWCToolMenuHandler>("SWCToolMenuHandler");
        ToolchainClassRegistry::Register<TransformationToolMenuHandler>("TransformationToolMenuHandler");
        ToolchainClassRegistry::Register<TransformationToolScene>("TransformationToolScene");
        ToolchainClassRegistry::Register<CutPlaneToolMenuHandler>("CutPlaneToolMenuHandler");
        ToolchainClassRegistry::Register<CountingToolMenuHandler>("CountingToolMenuHandler");
        ToolchainClassRegistry::Register<MeasuringToolMenuHandler>("MeasuringToolMenuHandler");
        ToolchainClassRegistry::Register<CoordinateToolMenuHandler>("CoordinateToolMenuHandler");
        ToolchainClassRegistry::Register<OnionTrackerToolMenuHandler>("OnionTrackerToolMenuHandler");
        ToolchainClassRegistry::Register<DecoratorToolMenuHandler>("DecoratorToolMenuHandler");
        ToolchainClassRegistry::Register<MeshSelectorToolMenuHandler>("MeshSelectorToolMenuHandler");
        ToolchainClassRegistry::Register<MeshCorrectorToolMenuHandler>("MeshCorrectorToolMenuHandler");
        ToolchainClassRegistry::Register<PointTracerToolMenuHandler>("PointTracerToolMenuHandler");
        ToolchainClassRegistry::Register<DrawingToolLogic>("DrawingToolLogic");
        ToolchainClassRegistry::Register<DrawingToolMenuHandler>("DrawingToolMenuHandler");
        ToolchainClassRegistry::Register<MovementComponent>("MovementComponent");
        // This component and ControllerExerciseRecorderComponent are two distinct keys, each with
        // its own creator.
        ToolchainClassRegistry::Register<ControllerExerciseComponent>("ControllerExerciseComponent");
        ToolchainClassRegistry::Register<MeshMover>("MeshMover");
        ToolchainClassRegistry::Register<VoiceControlComponent>("VoiceControlComponent");
        ToolchainClassRegistry::Register<ControllerExerciseRecorderComponent>("ControllerExerciseRecorderComponent");
        ToolchainClassRegistry::Register<ExerciseCreatorToolLogic>("ExerciseCreatorToolLogic");
        ToolchainClassRegistry::Register<ExerciseCreatorToolMenuHandler>("ExerciseCreatorToolMenuHandler");
        // The last three entries are treated like the first ones. A line repeating an earlier name
        // would replace that entry without any message, so a new name has to be unique in the
        // whole list.
        ToolchainClassRegistry::Register<AutoTrackingToolLogic>("AutoTrackingToolLogic");
        ToolchainClassRegistry::Register<AutoTrackingToolMenuHandler>("AutoTrackingToolMenuHandler");
        ToolchainClassRegistry::Register<AutoTrackingToolScene>("AutoTrackingToolScene");
    }
};

// The object holds no data; it exists for what its constructor does. It must stay below s_classes,
// since objects in one source file are initialised in the order of their definitions, and
// registering into a map not yet constructed is undefined behaviour. For the same reason, static
// initialisers in other source files must not rely on Create, as their order relative to this one
// is not fixed.
const Registrations s_registrations;
} // namespace

// The map owns its creators through pointers to this base class, so this destructor runs when an
// entry is replaced and when the map is destroyed at unload.
ToolchainClassCreator::~ToolchainClassCreator() = default;

// Returns a raw pointer that the map does not keep, so the caller has to take charge of the
// component. The tool is passed on unchecked. An unknown name gives null rather than an exception,
// and callers must test for it: "CutPlane" yields a component, "Cutplane" yields null.
ToolComponent* ToolchainClassRegistry::Create(Tool* tool, const std::string& name)
{
    // Using operator[] here would add an empty creator for each unknown name, and the call below
    // would then go through a null pointer. Searching with find also leaves the map unchanged
    // after loading.
    auto found = s_classes.find(name);
    return found != s_classes.end() ? found->second->Create(tool) : nullptr;
}

// Takes over the creator, which then lives as long as its map entry. The name is copied into the
// map's key, so the caller's string need not outlive the call, but it must not be null. The
// creator must not be null either, because Create tests only whether the name exists, not what is
// stored under it.
void ToolchainClassRegistry::Insert(const char* name, std::unique_ptr<ToolchainClassCreator> creator)
{
    // Assignment makes the last registration win: a second creator under the same name destroys
    // the first. With emplace the first would stay.
    s_classes[name] = std::move(creator);
}
