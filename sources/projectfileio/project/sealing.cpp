#include "projectfileio/project/sealing.h"

#include <mutex>

#include "projectfileio/project/projectsealing.h"

namespace ProjectIO
{
namespace
{
std::mutex& SupportMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<SealedFileSupport>& Support()
{
    static std::shared_ptr<SealedFileSupport> support = MakeStandardSealedFileSupport();
    return support;
}
} // namespace

SealedFileSupport::~SealedFileSupport() = default;

void SetSealedFileSupport(std::shared_ptr<SealedFileSupport> support)
{
    std::lock_guard<std::mutex> lock(SupportMutex());
    Support() = std::move(support);
}

std::shared_ptr<SealedFileSupport> GetSealedFileSupport()
{
    std::lock_guard<std::mutex> lock(SupportMutex());
    return Support();
}
} // namespace ProjectIO
