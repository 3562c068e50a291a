// The engine for C# hosts (Mono): every public header of the library (the
// list is written by publicheaders.py), in the namespace Orvane.Quillet.
// glm vectors and matrices are C# structs; the host's callback object is a
// director, whose C# subclasses the engine calls.
%module(directors="1") Quillet

%include <stdint.i>
%include <std_string.i>
%include <std_vector.i>
%include <std_map.i>
%include "cs_glm.i"
%include "cs_common.i"

#define ORV_API
#define ORV_PRINTF(a, b)

%include "renames.i"
// A C# class has one base: what a second base declares is a plain method.
%csmethodmodifiers MRCReader::GetSampleOffset "public";
%csmethodmodifiers NIFTIReader::GetSampleOffset "public";
// In C# a method named as the type it takes hides that type in its class.
%rename(OnChar) ovApplication::OnCharEvent;
%rename(OnScroll) ovApplication::OnScrollEvent;
// A pointer the engine takes over: the C# object gives it up (and can no
// longer be used).
%typemap(csin) SWIGTYPE* DISOWN "$csclassname.swigRelease($csinput)"
%include "exclusions.i"
%include "handovers.i"

%template(StringVector) std::vector<std::string>;
%template(IntVector) std::vector<int>;
%template(ByteVector) std::vector<unsigned char>;
%template(CharVector) std::vector<char>;

%include "public.i"
%include "containers.i"

%include "csharpextras.i"
