#pragma once

#include "online/http/service.h"

namespace WebUtils
{
// Queues the request on the service and blocks until its finished callback
// has run (the service calls it for every outcome, time-outs included), or
// until the service lets go of it unrun (Cancel drops it from the queue, the
// service stops); returns the response, which then stays in state 1. The
// request's own finished callback is replaced: onFinished, when given, runs
// in its place on the worker, and the wait ends after it has returned.
ORV_API UrlResponsePtr RunAndWait(Service& service, UrlRequest request, QX::FileHandle file = QX::FileHandle(),
                                  UrlRequest::FinishedCallback onFinished = nullptr);
} // namespace WebUtils
