/*
 * Wraps each queued call in a pool job that runs on the lane's single worker. When the call
 * returns a follow-up, the job posts it to the message thread behind a weak reference to the lane.
 */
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
    pool.stop();

    masterReference.clear();
}

void NetworkLane::queue (Call call)
{
    pool.add ([weak = juce::WeakReference<NetworkLane> (this), call = std::move (call)]
              {
                  auto followUp = call();

                  if (followUp == nullptr)
                      return;

                  juce::MessageManager::callAsync ([weak, followUp = std::move (followUp)]
                                                   {
                                                       // The destructor clears the master reference, so
                                                       // follow-ups still queued then find null and are
                                                       // skipped.
                                                       if (weak.get() != nullptr)
                                                           followUp();
                                                   });
              });
}
} // namespace KAW
