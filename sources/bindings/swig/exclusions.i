// What the host modules leave out of the headers they wrap, or wrap in
// another form, each with why. Whole headers left out are in
// excludedheaders.txt.

// Ownership handed over in a std::unique_ptr: the host passes a pointer
// that it gives up (DISOWN), as it does for Core::SetProject.
%define ORV_HANDOVER(CLASS, METHOD, TYPE, WRITTEN)
%ignore CLASS::METHOD(std::unique_ptr<WRITTEN>);
%extend CLASS
{
    void METHOD(TYPE* DISOWN) { $self->METHOD(std::unique_ptr<TYPE>(DISOWN)); }
}
%enddef
ORV_HANDOVER(CountingPointManager, SetLinks, CountingPointManager::Links, Links)
ORV_HANDOVER(MeasuringToolManager, SetLinks, MeasuringToolManager::Links, Links)
ORV_HANDOVER(MeshSet, SetLinks, MeshSet::Links, Links)
ORV_HANDOVER(OnionTrackingManager, SetLinks, OnionTrackingManager::Links, Links)
ORV_HANDOVER(MeshManager, SetSession, MeshSession, MeshSession)
%ignore GUILoader::RegisterActor(const std::string&, std::unique_ptr<GUIActor>);
%extend GUILoader
{
    void RegisterActor(const std::string& name, GUIActor* DISOWN)
    {
        $self->RegisterActor(name, std::unique_ptr<GUIActor>(DISOWN));
    }
}
%ignore LabelManager::LabelManager(std::unique_ptr<Links>);
%extend LabelManager
{
    LabelManager(LabelManager::Links* DISOWN) { return new LabelManager(std::unique_ptr<LabelManager::Links>(DISOWN)); }
}

// A va_list cannot be made by a host: the printf-style forms beside them take
// one text (common.i). ProfilerLogPrint is a log sink of that form (what
// LoggingFunc points at), with no other: a host logs through Print.
%ignore PrintFunc(const char*, va_list);
%ignore PrintFuncConsole(const char*, va_list);
%ignore ProfilerLogPrint;

// Atomics that engine threads share: no plain copy of them exists to read or
// write; their classes' own calls report them.
%ignore WebUtils::TransferContext::cancel;
%ignore WebUtils::TransferContext::lastActivity;
%ignore WebUtils::TransferContext::percent;
%ignore WebUtils::TransferContext::received;
%ignore WaveWriter::m_state;
%ignore MeshCorrectorToolLogic::m_state;

// Owning pointers cannot be assigned: read-only.
%immutable QX::Mesh::m_collisionMesh;
// Raw buffers owned by their object: as with a raster's voxels, a host
// could keep a pointer past their life.
%ignore QX::Mesh::m_rawIntIndices;
%ignore QX::Mesh::m_rawShortIndices;
%ignore QX::Mesh::m_rawVertices;
%ignore PNGReader::Description::pixels;

// Names that a public header declares but libOrvane.so does not export are
// found by publicheaders.py and left out at the top of public.i.
