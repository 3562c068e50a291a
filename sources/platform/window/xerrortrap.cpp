#include "platform/window/xerrortrap.h"

namespace Platform
{
namespace
{
std::mutex s_errorMutex;
bool s_xError = false;

int RecordXError(Display*, XErrorEvent*)
{
    s_xError = true;
    return 0;
}
} // namespace

XErrorTrap::XErrorTrap(Display* display) : m_display(display), m_lock(s_errorMutex)
{
    XSync(m_display, False);
    s_xError = false;
    m_previous = XSetErrorHandler(RecordXError);
}

XErrorTrap::~XErrorTrap()
{
    XSync(m_display, False);
    XSetErrorHandler(m_previous);
}

bool XErrorTrap::Failed()
{
    XSync(m_display, False);
    return s_xError;
}
} // namespace Platform
