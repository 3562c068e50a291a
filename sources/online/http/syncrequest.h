#pragma once

#include "online/http/service.h"

namespace WebUtils
{
// Queues the request on the service and blocks until its finished callback
// has run (the service calls it for every outcome, time-outs included);
// returns the response. The request's own finished callback is replaced.
ORV_API UrlResponsePtr RunAndWait(Service& service, UrlRequest request, QX::FileHandle file = QX::FileHandle());
} // namespace WebUtils
