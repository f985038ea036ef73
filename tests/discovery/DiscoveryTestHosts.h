#pragma once

#include "platform/AdapterSource.h"
#include "support/MessageLoop.h"

#include <juce_events/juce_events.h>

#include <future>
#include <memory>
#include <vector>

namespace testsupport
{
// The subnet every discovery test uses: the plug-in's side on .1, simulated units on .2 to .9.
static constexpr const char* pluginHostIp = "10.77.0.1";
static constexpr const char* unitIps[] = { "10.77.0.2", "10.77.0.3", "10.77.0.4", "10.77.0.5" };

// Makes the veth pair once per test process; the fallback address points into it as well.
void ensureDiscoveryTestHosts();

// An adapter list with just the plug-in's side of the test subnet, so one probe covers it.
class FixedAdapterSource : public KAW::Platform::AdapterSource
{
public:
    explicit FixedAdapterSource (std::vector<KAW::Platform::AdapterAddress> adaptersToList) : adapters (std::move (adaptersToList)) {}
    std::vector<KAW::Platform::AdapterAddress> listAdapters() const override { return adapters; }

    static std::unique_ptr<KAW::Platform::AdapterSource> testSubnet();
    static std::unique_ptr<KAW::Platform::AdapterSource> none() { return std::make_unique<FixedAdapterSource> (std::vector<KAW::Platform::AdapterAddress> {}); }

private:
    std::vector<KAW::Platform::AdapterAddress> adapters;
};

// Runs a blocking call on another thread while the message loop keeps running here, then lets
// the writes it posted land.
template <typename Function>
auto runWhilePumping (Function&& function, int timeoutMs = 20000)
{
    auto future = std::async (std::launch::async, std::forward<Function> (function));
    pumpUntil ([&] { return future.wait_for (std::chrono::seconds (0)) == std::future_status::ready; }, timeoutMs);
    auto result = future.get();
    pumpFor (20);
    return result;
}
} // namespace testsupport
