// Names that two scopes of the library share: a host's module has one scope
// for functions, constants and (in Python) flattened nested classes, so these
// carry their scope's name.
%rename(MVD_FLOAT) MVD::FLOAT;
%rename(MVD_INT) MVD::INT;
%rename(MVD_TEXT) MVD::TEXT;
%rename(VR_k_pointerTilt) QX::VR::k_pointerTilt;
%rename(VR_k_pointerTilt3) QX::VR::k_pointerTilt3;
%rename(FileDialogResult) FileDialog::Result;
%rename(QXParameter) QX::Parameter;

#ifdef SWIGPYTHON
%rename(CountingPointManager_Links) CountingPointManager::Links;
%rename(LabelManager_Links) LabelManager::Links;
%rename(MeasuringToolManager_Links) MeasuringToolManager::Links;
%rename(OnionTrackingManager_Links) OnionTrackingManager::Links;
%rename(MeshSet_Links) MeshSet::Links;
%rename(MeasuringToolManager_NearestPoint) MeasuringToolManager::NearestPoint;
%rename(PointTraceManager_NearestPoint) PointTraceManager::NearestPoint;
%rename(MeshSimplifier_Vertex) MeshSimplifier::Vertex;
%rename(GeometryRenderer_Vertex) GeometryRenderer::Vertex;
%rename(DataSliceRenderer_Vertex) DataSliceRenderer::Vertex;
%rename(DecoratorToolManager_Box) DecoratorToolManager::Box;
%rename(OctreeDriver_Box) OctreeDriver::Box;
%rename(GeometryRenderer_Box) GeometryRenderer::Box;
%rename(OctreeDriver_Node) OctreeDriver::Node;
%rename(ProjectImplLevelSource_Node) ProjectIO::ProjectImplLevelSource::Node;
%rename(DICOMReader_Description) DICOMReader::Description;
%rename(JPEGReader_Description) JPEGReader::Description;
%rename(PNGReader_Description) PNGReader::Description;
%rename(SWCSnapImage_Result) SWCSnapImage::Result;
%rename(AvatarManager_Session) AvatarManager::Session;
%rename(PresentationLibrary_PresentationEntry) PresentationLibrary::PresentationEntry;
// A static overload beside a member one: Python's dispatch would offer the
// member form (a narration's name) to neither.
%rename(GetTrueRecordingDurationOfFile) NarrationPlayer::GetTrueRecordingDuration(QX::FileHandle);
#endif
