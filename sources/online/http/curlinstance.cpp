#include "online/http/curlinstance.h"

#include <mutex>

#include <curl/curl.h>

#include "logging/logging.h"

namespace WebUtils
{
namespace
{
constexpr const char* kCurlInstanceSourceName = "online/http/curlinstance";
std::mutex s_mutex;
int s_count = 0;
} // namespace

CurlInstance::CurlInstance() : m_held(false)
{
    std::lock_guard<std::mutex> lock(s_mutex);
    if (s_count == 0)
    {
        Print(PRINT_INFO, "Initialize Curl");
        if (curl_global_init(CURL_GLOBAL_ALL) != CURLE_OK)
        {
            Print(PRINT_ERROR, "Curl initialization failed");
            PrintFunc("File:%s\nline:%d\n", kCurlInstanceSourceName, __LINE__);
            curl_global_cleanup();
            return;
        }
    }
    ++s_count;
    m_held = true;
}

CurlInstance::~CurlInstance()
{
    std::lock_guard<std::mutex> lock(s_mutex);
    if (!m_held)
        return;
    if (--s_count == 0)
    {
        Print(PRINT_INFO, "Destroy Curl");
        curl_global_cleanup();
    }
}
} // namespace WebUtils
