#pragma once

#include "browser/BrowserReading.h"
#include "platform/Scheduler.h"

namespace balcora {

// Stands in for the browser reader until the browser transports exist: every read answers on
// the main thread that the browser cannot be read. To be replaced by BrowserReader.
class UnsupportedBrowserReader final : public BrowserReading {
public:
    explicit UnsupportedBrowserReader(Scheduler& scheduler) : m_scheduler(scheduler) {}

    void read(const std::string& bundleID, Completion completion) override;

private:
    Scheduler& m_scheduler;
};

} // namespace balcora
