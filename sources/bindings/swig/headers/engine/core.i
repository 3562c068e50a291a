// SetProject takes the project over: the host's object stops owning it, the
// core deletes it when another project takes its place or the core ends, and
// the old host object must not be used after that.
%apply SWIGTYPE* DISOWN { BaseProject* project };
%include "engine/core.h"
%clear BaseProject* project;
