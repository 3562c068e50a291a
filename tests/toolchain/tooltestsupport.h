/*
 * Supplies constant tables for tests of the tools: one pairs component class names with a slot
 * family, the other lists tool names. There is no logic here; a test walks the tables and compares
 * them with what the engine reports. The position of a class row carries meaning, because it
 * stands for the registration order, so a new row belongs where its class is registered and not
 * simply at the end. The tables are inline constants, so several sources can include the header
 * and share one definition.
 */
#pragma once

#include <string>
#include <vector>

#include "common/testsupport.h"

// The component classes the registry must know, in registration order, with
// the slot family each belongs to, and the tools other parts of the engine
// look up by name.

namespace ToolTest
{
// Unscoped, so the rows can name a family without a prefix. The family is stated and not derived
// from the word Menu in a name: DefaultToolMenuAction is OWN, while BlockSelectorToolMenuHandler
// is MENU.
enum Kind
{
    SCENE,
    MENU,
    OWN,
};

// An aggregate filled by position, so the order of the fields must match the rows: {"CutPlane",
// OWN} sets name, then kind.
struct ClassRow
{
    // Points to a string literal, so nothing is freed, and a comparison has to look at the text
    // and not at the pointer.
    const char* name;
    Kind kind;
};

// The registered classes in registration order, with the slot family each
// belongs to.
inline const ClassRow kClasses[] = {
    {"DefaultToolScene", SCENE},
    {"DefaultToolDevices", OWN},
    {"DefaultToolMenuAction", OWN},
    {"DefaultToolObjectMover", OWN},
    {"BlockSelectorToolLogic", OWN},
    {"BlockSelectorToolMenuHandler", MENU},
    {"TeleportComponent", OWN},
    {"LinePointerComponent", OWN},
    {"TransformationTool", OWN},
    {"CutPlane", OWN},
    {"CutPlaneToolScene", SCENE},
    {"SWCToolScene", SCENE},
    {"SWCToolLogic", OWN},
    {"CountingToolScene", SCENE},
    {"CountingToolLogic", OWN},
    {"MeasuringToolLogic", OWN},
    {"MeasuringToolScene", SCENE},
    {"RoiToolLogic", OWN},
    {"RoiToolScene", SCENE},
    {"RoiToolMenuHandler", MENU},
    {"CoordinateReaderScene", SCENE},
    {"OnionTrackerToolLogic", OWN},
    {"OnionTrackerToolScene", SCENE},
    {"DecoratorToolScene", SCENE},
    {"DecoratorToolLogic", OWN},
    {"MeshSelectorToolLogic", OWN},
    {"MeshCorrectorToolLogic", OWN},
    {"MeshCorrectorToolScene", SCENE},
    {"PointTracerLogic", OWN},
    {"PointTracerToolScene", SCENE},
    {"CameraToolLogic", OWN},
    {"CameraToolMenuHandler", MENU},
    {"MultivariateDataToolLogic", OWN},
    {"MultivariateDataToolMenuHandler", MENU},
    {"VoiceRecorderToolLogic", OWN},
    {"VoiceRecorderToolMenuHandler", MENU},
    {"HexaRadialMenuComponent", OWN},
    {"RadialMenuComponent", OWN},
    {"MultiplayerToolMenuHandler", MENU},
    {"MultiplayerToolLogic", OWN},
    {"SwipeControlComponent", OWN},
    {"LabelToolLogic", OWN},
    {"LabelToolMenuHandler", MENU},
    {"KeyFrameToolLogic", OWN},
    {"KeyFrameToolScene", SCENE},
    {"KeyFrameToolMenuHandler", MENU},
    {"ProofreadToolLogic", OWN},
    {"ProofreadToolScene", SCENE},
    {"MeshReviewToolLogic", OWN},
    {"MeshReviewToolScene", SCENE},
    {"MeshReviewToolMenuHandler", MENU},
    {"DVIDSliceToolLogic", OWN},
    {"DVIDSliceToolScene", SCENE},
    {"DVIDSliceToolMenuHandler", MENU},
    {"DroneDirectorToolLogic", OWN},
    {"DroneDirectorToolScene", SCENE},
    {"DroneDirectorToolMenuHandler", MENU},
    {"RayCasterToolLogic", OWN},
    {"RayCasterToolMenuHandler", MENU},
    {"NarratorToolLogic", OWN},
    {"NarratorToolMenuHandler", MENU},
    {"SWCToolMenuHandler", MENU},
    {"TransformationToolMenuHandler", MENU},
    {"TransformationToolScene", SCENE},
    {"CutPlaneToolMenuHandler", MENU},
    {"CountingToolMenuHandler", MENU},
    {"MeasuringToolMenuHandler", MENU},
    {"CoordinateToolMenuHandler", MENU},
    {"OnionTrackerToolMenuHandler", MENU},
    {"DecoratorToolMenuHandler", MENU},
    {"MeshSelectorToolMenuHandler", MENU},
    {"MeshCorrectorToolMenuHandler", MENU},
    {"PointTracerToolMenuHandler", MENU},
    {"DrawingToolLogic", OWN},
    {"DrawingToolMenuHandler", MENU},
    {"MovementComponent", OWN},
    {"ControllerExerciseComponent", OWN},
    {"MeshMover", OWN},
    {"VoiceControlComponent", OWN},
    {"ControllerExerciseRecorderComponent", OWN},
    {"ExerciseCreatorToolLogic", OWN},
    {"ExerciseCreatorToolMenuHandler", MENU},
    {"AutoTrackingToolLogic", OWN},
    {"AutoTrackingToolMenuHandler", MENU},
    {"AutoTrackingToolScene", SCENE},
};


// Names are matched as spelled, case included: "transformTool" starts with a small letter and
// "CutplaneTool" has a small p, unlike the class CutPlane. They cannot be built from class names
// either. The array has no null at its end, so loops must go by its size.
inline const char* const kExpectedTools[] = {
    "ToolSelector", "transformTool", "CutplaneTool", "MeshSelectorTool", "SWCTool", "ProofreadTool",
    "RoiTool", "MeshCorrectorTool", "MeshReviewTool", "CountingTool", "MeasuringTool", "CoordinateTool",
    "OnionTrackerTool", "PointTracerTool", "DecoratorTool", "LabelTool", "DrawingTool", "BlockSelectorTool",
    "AutoTrackingTool", "RayCasterTool", "KeyFrameTool", "CameraTool", "DroneDirectorTool", "VoiceRecorderTool",
    "NarratorTool", "MultiplayerTool", "MultivariateDataTool", "DVIDSliceTool", "ExerciseCreatorTool",
};

using OrvTest::Words;
} // namespace ToolTest
