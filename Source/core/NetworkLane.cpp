#include "core/NetworkLane.h"

namespace KAW
{
NetworkLane::NetworkLane()
{
    // The lane's thread hands out weak references; the first one must be made here.
    const juce::WeakReference<NetworkLane> warmUp (this);
}

NetworkLane::~NetworkLane()
{
    while (! pool.removeAllJobs (true, stopTimeoutMs))
    {
    }

    masterReference.clear();
}

void NetworkLane::queue (Call call)
{
    pool.addJob ([weak = juce::WeakReference<NetworkLane> (this), call = std::move (call)]
                 {
                     auto followUp = call();

                     if (followUp == nullptr)
                         return;

                     juce::MessageManager::callAsync ([weak, followUp = std::move (followUp)]
                                                      {
                                                          if (weak.get() != nullptr)
                                                              followUp();
                                                      });
                 });
}
} // namespace KAW
