// Objects whose ownership passes between the engine and a host. A pointer
// the engine takes over is given up by the host object (DISOWN); one the
// engine hands out is the host's to delete (%newobject). Core::SetProject
// is marked in headers/engine/core.i.
%apply SWIGTYPE* DISOWN { QX::IFile* file };
%apply SWIGTYPE* DISOWN { GUIElement* child };
%apply SWIGTYPE* DISOWN { GUIActor* actor };
%apply SWIGTYPE* DISOWN { InputBinding* binding };
%newobject GUIElement::DetachElementByName;
%newobject GUIElement::DetachElement;
%newobject *::Copy() const;
%newobject QX::ModelLoader::Load;
