#pragma once

#include <string>

#include "qxframework/qxexport.h"

// A callback object that a host implements: its bindings derive from it and
// override the operations they need. The engine keeps plain pointers to such
// objects without owning them; a null pointer means no callback.
class ORV_API CSharpCallback
{
public:
    virtual ~CSharpCallback();
    virtual void PerformVoidCallback();
    virtual void PerformVoidCallbackStringArg(std::string text);
    virtual void PerformVoidCallbackIntArg(int value);
    virtual void PerformVoidCallbackFloatArg(float value);
    virtual void CancelCallback();
};
