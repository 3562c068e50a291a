// Paths cross to C# as text.
%{
#include <boost/filesystem/path.hpp>
%}
%typemap(ctype) boost::filesystem::path, const boost::filesystem::path& "char *"
%typemap(imtype) boost::filesystem::path, const boost::filesystem::path& "string"
%typemap(cstype) boost::filesystem::path, const boost::filesystem::path& "string"
%typemap(csin) boost::filesystem::path, const boost::filesystem::path& "$csinput"
%typemap(in, canthrow=1) boost::filesystem::path
%{
    if (!$input)
    {
        SWIG_CSharpSetPendingExceptionArgument(SWIG_CSharpArgumentNullException, "null path", 0);
        return $null;
    }
    $1 = boost::filesystem::path($input);
%}
%typemap(in, canthrow=1) const boost::filesystem::path& (boost::filesystem::path temp)
%{
    if (!$input)
    {
        SWIG_CSharpSetPendingExceptionArgument(SWIG_CSharpArgumentNullException, "null path", 0);
        return $null;
    }
    temp = boost::filesystem::path($input);
    $1 = &temp;
%}
%typemap(out) boost::filesystem::path %{ $result = SWIG_csharp_string_callback($1.string().c_str()); %}
%typemap(out) const boost::filesystem::path& %{ $result = SWIG_csharp_string_callback($1->string().c_str()); %}
%typemap(csout, excode=SWIGEXCODE) boost::filesystem::path, const boost::filesystem::path&
{
    string result = $imcall;$excode
    return result;
}
%typemap(typecheck, precedence=SWIG_TYPECHECK_STRING) boost::filesystem::path, const boost::filesystem::path& ""

// Wide texts (wchar_t is 32 bits here) cross as UTF-8.
%{
#include <codecvt>
#include <locale>
%}
%typemap(ctype) std::wstring, const std::wstring& "char *"
%typemap(imtype) std::wstring, const std::wstring& "string"
%typemap(cstype) std::wstring, const std::wstring& "string"
%typemap(csin) std::wstring, const std::wstring& "$csinput"
%typemap(in) std::wstring
%{
    $1 = std::wstring_convert<std::codecvt_utf8<wchar_t>>().from_bytes($input ? $input : "");
%}
%typemap(in) const std::wstring& (std::wstring temp)
%{
    temp = std::wstring_convert<std::codecvt_utf8<wchar_t>>().from_bytes($input ? $input : "");
    $1 = &temp;
%}
%typemap(typecheck, precedence=SWIG_TYPECHECK_STRING) std::wstring, const std::wstring& ""
%typemap(out) std::wstring
%{
    $result = SWIG_csharp_string_callback(std::wstring_convert<std::codecvt_utf8<wchar_t>>().to_bytes($1).c_str());
%}
%typemap(out) const std::wstring&
%{
    $result = SWIG_csharp_string_callback(std::wstring_convert<std::codecvt_utf8<wchar_t>>().to_bytes(*$1).c_str());
%}
%typemap(csout, excode=SWIGEXCODE) std::wstring, const std::wstring&
{
    string result = $imcall;$excode
    return result;
}

// The printf-style functions take one text, which is printed as it stands:
// a host's text is never read as a format.
%typemap(ctype) (const char* format, ...) "char *"
%typemap(imtype) (const char* format, ...) "string"
%typemap(cstype) (const char* format, ...) "string"
%typemap(csin) (const char* format, ...) "$csinput"
%typemap(in) (const char* format, ...)
%{
    $1 = const_cast<char*>("%s");
    $2 = (void*)($input ? $input : "");
%}

// A member of a class type is read in place, as a view into the object that
// holds it: the view keeps that object alive, or a member read from a
// temporary (player.ReadNarrationFile(name).narration.recording) would be
// freed under it.
%pragma(csharp) modulecode=%{
  private static readonly global::System.Runtime.CompilerServices.ConditionalWeakTable<object, object> swigOwners =
      new global::System.Runtime.CompilerServices.ConditionalWeakTable<object, object>();
  internal static void swigKeepOwner(object member, object owner) {
    if (member != null)
      swigOwners.Add(member, owner);
  }
%}
%typemap(csvarout, excode=SWIGEXCODE2) SWIGTYPE * %{
    get {
      global::System.IntPtr cPtr = $imcall;
      $csclassname ret = (cPtr == global::System.IntPtr.Zero) ? null : new $csclassname(cPtr, $owner);$excode
      $module.swigKeepOwner(ret, this);
      return ret;
    } %}
// Static members and globals lie in no object: they keep the default. A new
// one of a class type fails the C# build with CS0026 ("this" in a static
// property) until its name is added here.
%typemap(csvarout, excode=SWIGEXCODE2)
    SWIGTYPE *DumpLog, SWIGTYPE *LoggingFunc, SWIGTYPE *PythonLoggingFunc, SWIGTYPE *k_exerciseTypeNames,
    SWIGTYPE *k_red, SWIGTYPE *k_green, SWIGTYPE *k_blue, SWIGTYPE *DefaultMaskPalette, SWIGTYPE *k_hexcolors,
    SWIGTYPE *s_setterPromptState, SWIGTYPE *s_emotionNames, SWIGTYPE *keyPosOrder, SWIGTYPE *s_pointPairs %{
    get {
      global::System.IntPtr cPtr = $imcall;
      $csclassname ret = (cPtr == global::System.IntPtr.Zero) ? null : new $csclassname(cPtr, $owner);$excode
      return ret;
    } %}
