#pragma once

#include "qxframework/qxexport.h"

namespace WebUtils
{
// One reference on libcurl's process-wide initialisation: the first
// reference initialises it, the last one cleans it up.
class ORV_API CurlInstance
{
public:
    CurlInstance();
    ~CurlInstance();
    CurlInstance(const CurlInstance&) = delete;
    CurlInstance& operator=(const CurlInstance&) = delete;

private:
    // Whether this instance counts in the global reference count.
    bool m_held;
};
} // namespace WebUtils
