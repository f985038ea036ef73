#pragma once

#include "platform/Deadline.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstddef>

namespace KAW::Platform
{
// One outgoing IPv4 TCP connection on a non-blocking socket. Every wait is a `poll` bounded by a
// deadline; when abort flags are given, waits are cut into short slices and end once one is set,
// so a shutting-down owner never waits on a silent peer. Sends never raise SIGPIPE.
// Threads: one object is used by one thread at a time; only the abort flags are shared.
class TcpSocket
{
public:
    enum class Status
    {
        ok,
        invalidAddress, // not canonical dotted-quad IPv4 text: nothing was tried
        noSocket,       // the system gave no socket
        refused,
        timedOut,
        closed,         // the peer ended the connection in order
        failed,         // reset or another socket error
        aborted
    };

    struct ReadResult
    {
        Status status = Status::failed;
        int bytes = 0;
    };

    // Either flag ends the waits: typically the owner's shutdown and the caller's own give-up.
    explicit TcpSocket (const std::atomic<bool>* abortFlag = nullptr, const std::atomic<bool>* otherAbortFlag = nullptr) noexcept;
    ~TcpSocket();

    Status connect (const juce::String& ipv4, int port, const Deadline& deadline);
    Status sendAll (const void* data, std::size_t size, const Deadline& deadline);

    // Waits until data, the peer's end or an error arrives, then reads at most maxBytes.
    ReadResult receive (void* buffer, std::size_t maxBytes, const Deadline& deadline);

    bool isOpen() const noexcept { return fd >= 0; }
    void close() noexcept;

    static constexpr int abortCheckIntervalMs = 20;

private:
    enum class Wait { ready, timedOut, aborted, failed };
    Wait waitFor (short events, const Deadline& deadline) const;
    bool abortRequested() const noexcept;

    int fd = -1;
    const std::atomic<bool>* abort;
    const std::atomic<bool>* otherAbort;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TcpSocket)
};
} // namespace KAW::Platform
