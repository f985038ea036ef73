#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <mutex>
#include <vector>

// The one look-out of a process for values that audio threads hand over without waking anybody.
// While any client's host runs audio, its thread looks at every client every 5 ms (a few atomic
// loads each) and lets the clients wake whatever has something to do; with no audio running
// anywhere it sleeps until woken. So a playing host pays for one look-out, however many
// instances it runs.
// Threads: add, remove and wake on any thread but the audio thread (wake is a system call).
// The watch's own thread calls the clients, holding `clientsLock`, which add and remove take:
// once remove returns, the client is not called again.
class AudioHandOverWatch : private juce::Thread
{
public:
    class Client
    {
    public:
        virtual ~Client() = default;
        // The watch's thread: looks for handed-over values and wakes whoever must act on them.
        // True while the client wants to be looked at again on the next round.
        virtual bool lookForHandOver (double nowMs) = 0;
    };

    // The process's watch, made when the first holder asks for it and gone with the last.
    static std::shared_ptr<AudioHandOverWatch> getShared();

    ~AudioHandOverWatch() override;

    void add (Client& client);
    void remove (Client& client);

    // A client's audio may have started: look at once, and keep looking while it runs.
    void wake() { notify(); }

    static constexpr int intervalMs = 5;
    static constexpr const char* threadName = "Knob Watch";

private:
    AudioHandOverWatch();

    void run() override;
    bool lookAtClients();

    std::mutex clientsLock;
    std::vector<Client*> clients;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioHandOverWatch)
};
