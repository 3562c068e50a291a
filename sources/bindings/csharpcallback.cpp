#include "bindings/csharpcallback.h"

// A host overrides what it listens to; the rest are ignored.
CSharpCallback::~CSharpCallback() = default;

void CSharpCallback::PerformVoidCallback()
{
}

void CSharpCallback::PerformVoidCallbackStringArg(std::string)
{
}

void CSharpCallback::PerformVoidCallbackIntArg(int)
{
}

void CSharpCallback::PerformVoidCallbackFloatArg(float)
{
}

void CSharpCallback::CancelCallback()
{
}
