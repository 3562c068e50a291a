// The recording overloads of WildCmp and WildDigit have no use in a host:
// their positions point into a copy of the text.
%ignore WildCmp(const char*, const char*, int, const char*&, const char*&);
%ignore WildDigit(const char*, const char*, int, const char*&, const char*&);
#ifdef SWIGPYTHON
// str2ip consumes its text: Python gets the address and what is left.
%apply std::string& INOUT { std::string& text };
%include "bindings/bindinghelpers.h"
%clear std::string& text;
#else
%ignore str2ip(std::string&);
%include "bindings/bindinghelpers.h"
// str2ip consumes its text: C# gets the address and what is left.
%inline %{
struct IpText
{
    unsigned address;
    std::string rest;
};
IpText str2ip(const std::string& text)
{
    IpText parsed;
    parsed.rest = text;
    parsed.address = str2ip(parsed.rest);
    return parsed;
}
%}
#endif
