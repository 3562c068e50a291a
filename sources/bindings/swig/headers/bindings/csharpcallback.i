// Hosts subclass the callback object; the engine calls their overrides.
%feature("director") CSharpCallback;
%include "bindings/csharpcallback.h"
