// The shipped defaults declare every variable the engine reads or writes by
// name, each under its kind and with a value that reads back as that kind.
#include <gtest/gtest.h>

#include <string>

#include "common/testsupport.h"
#include "configtestsupport.h"

namespace
{
// Kind, then the names of that kind, separated by spaces.
const char* const kVariables[] = {
    "bool "
    "advanceFrameOnRelease autoCountUseLowRes autoCountVROff cameraToolAnaglyph "
    "cameraToolSkipConfirmation childWindow colorMeshesByLabel componentColoring cutMesh "
    "cutplaneMaskInteraction cutSWC cylinderPreviewSWC demoMode dilateCurrentMask distanceFade "
    "dvrStressTest enablePDBInteraction enableSubtitles eraseCurrentMask eraseEntireOnionSeries "
    "forceIsotropicity FXAA highResCameraCapture interpolateVoxels isPrimaryWristHand lockRadiusL "
    "lockRadiusR loopControl maskBlank mcConnectedComponents mcSegmentation mcSimpl mcSingleMask "
    "measureLineSegments measureWithinCutplanes meshTexLuminanceOn MSAA multiplayerServerOnNetwork overwriteExistingMaskOnly "
    "pdbChainColoring placeFramesWithControllerTransform positiveMask primaryFreeFly "
    "primaryRadialMenuTouchpadMode primarySwipeToRotate primaryTeleport rayCastOnLaunch "
    "renderMeshBackFaces renderScaleBar RenderToolsForScreenshot scaleBar scaleBarRightEdge "
    "secondaryFreeFly secondaryRadialMenuTouchpadMode secondarySwipeToRotate secondaryTeleport "
    "shinySurfaces showAllPlanes showAllProofPoints showBoundingBox showButtonLabels showCitation "
    "showLabels showLastCountResult showOnionSeriesNumbers showOnionTrails showPatchL showPatchR "
    "showPresentationsInMainMenu showProofRegionOvelap showSubBoundBoxs showThresholdedMasks "
    "SingleScript snapToAxis splitEyeDisplay swcCutL swcCutR toggleFixedLocation "
    "useAutoRoomBrightness useColorBlindMode useHighDataQuality useHighestMeshTagOpacity useMSAA "
    "useProjectGridView useSlabClippingL useSlabClippingR useSpatialAudio watertight ",
    "int "
    "assistedTracingCh.L assistedTracingCh.R autoCountChn avatarColorARGB avatarEmotion "
    "avatarGlbVersion bossdbMaxAttempts bossdbRetrySeconds cameraHorizontalRes captureFrameRate captureResolution deltaSearchBudgetKB dicomDimseTimeout dicomStorePort dilateDirLock "
    "elastixTimeLimitSeconds greenScreenColorARGB imagingPlaneFor2DSegmentation ipcOpenProjectSeconds localUDP maxLevel ROIBrushType s3MaxRetries serverUDP slotTCPBase clientTCPFirst clientTCPLast "
    "shollRadiusInterval skyboxID sliceDistL sliceDistR sliceSizeL sliceSizeR stereoResolution "
    "teleprompterFontSize videoCaptureResolution videoMemoryBudgetKB voxel_render_target_size ",
    "int whisperWaitSeconds ",
    "int deltaSearchSteps ",
    "float "
    "autoCountKernel AutoTrackerLambdaTTA blockStop cameraSmoothing captureBitRateMbps "
    "completeFrameTimeLimit controllerSmoothing cutplaneAngleOffset defaultZarrCacheLimit globalAudioGain "
    "headClippingRadius mcDepth mcSmoothness menuBrightness mirrorSize ovFindCellSize patchSizeL "
    "patchSizeR radiusMultiplier roomBrightness scrollSpeed skyboxBrightness slabWidthL slabWidthR "
    "slicePatchSizeL slicePatchSizeR surfaceCutOffset timelineZoomL timelineZoomR ",
    "string "
    "activeSupplementalDirectory aeTitle audioEncryptionKey avatarAffiliation avatarGlbURL avatarName bossdbAccessToken "
    "bossdbBaseUrl defaultAudioInput "
    "defaultAudioOutput dicomServerJsonStr discoveryAddress ec2Endpoint elastixPath exhibitModeKeywords foveatedRendering ipcAddress makerPublicKey "
    "nd2SdkLibrary olympusSdkLibrary pdbDownloadUrl s3DefaultRegion s3Endpoint slidebookSdkLibrary ssmEndpoint swcTypes "
    "tool_0_primary tool_0_secondary tool_1_primary tool_1_secondary tool_2_primary tool_2_secondary "
    "videoCaptureMode ",
    "string externalRunnerPython speechModelFolder ",
    "vec2 "
    "podiumOffset ",
    "vec3 "
    "lastDronePosition teleprompterPosition ",
};
} // namespace

TEST(ShippedDefaults, DeclareEveryVariableUnderItsKind)
{
    std::vector<std::string> args = {std::string(ORV_RESOURCES_SOURCE) + "/DefaultVarConfig.xml"};
    for (const char* group : kVariables)
        args.push_back(group);
    const std::string output = ConfigTest::CheckWithPython(R"(
import re
got = elements(sys.argv[1])
seen = {}
for k, n, v in got:
    assert k in KINDS, (k, n)
    assert (k, n) not in seen, ('declared twice', k, n)
    seen[(k, n)] = v
    if k == 'bool':
        assert v in ('True', 'False'), (n, v)
    elif k == 'int':
        assert re.fullmatch(r'-?\d+', v) and -2**31 <= int(v) < 2**31, (n, v)
    elif k != 'string':
        count = {'float': 1, 'vec2': 2, 'vec3': 3, 'vec4': 4, 'quat': 4, 'mat3': 9, 'mat4': 16}[k]
        parts = v.split()
        assert len(parts) == count, (n, v)
        [float(p) for p in parts]
listed = 0
for group in sys.argv[2:]:
    kind, *names = group.split()
    for name in names:
        assert (kind, name) in seen, ('missing', kind, name)
        listed += 1
print(listed)
)", args);
    EXPECT_EQ(output, "195\n");

    // Each default is a value its own declaration takes; the secrets are the
    // tokens, secrets and keys (a public key is none).
    ConfigTest::CheckWithPython(R"(
import xml.etree.ElementTree as ET
secrets = set()
for e in ET.parse(sys.argv[1]).getroot():
    v, low, high, step, choices = (e.get(a) for a in ('value', 'min', 'max', 'multipleOf', 'choices'))
    if low is not None or high is not None or step is not None:
        assert e.tag in ('int', 'float'), e.get('name')
        assert low is None or float(v) >= float(low), e.get('name')
        assert high is None or float(v) <= float(high), e.get('name')
        assert step is None or (e.tag == 'int' and int(v) % int(step) == 0), e.get('name')
    if choices is not None:
        assert e.tag == 'string' and v in choices.split(';'), e.get('name')
    if e.get('secret') == 'True':
        secrets.add(e.get('name'))
assert secrets == {'audioEncryptionKey', 'bossdbAccessToken', 'clientSecret', 'presentationCatalogueToken',
                   'viewCatalogueToken', 'voiceLogKey'}, secrets
)", {std::string(ORV_RESOURCES_SOURCE) + "/DefaultVarConfig.xml"});
    EXPECT_EQ(OrvTest::RunCommand(std::string("xmllint --noout ") + ORV_RESOURCES_SOURCE + "/DefaultVarConfig.xml " + ORV_RESOURCES_SOURCE + "/ConstantsConfig.xml")
                  .exitCode,
              0);
}
