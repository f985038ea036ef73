#pragma once

#include <cstdint>
#include <string>

namespace unitsim
{
// Owns one socket descriptor and closes it once.
class Socket
{
public:
    Socket() = default;
    explicit Socket (int descriptor) noexcept;
    ~Socket();

    Socket (Socket&& other) noexcept;
    Socket& operator= (Socket&& other) noexcept;
    Socket (const Socket&) = delete;
    Socket& operator= (const Socket&) = delete;

    int fd() const noexcept { return descriptor; }
    bool isValid() const noexcept { return descriptor >= 0; }

    void close() noexcept;
    // SO_LINGER 0 turns the close into a reset.
    void closeWithReset() noexcept;

    // Non-blocking UDP socket bound to address:port (port 0 = any), SO_REUSEADDR set.
    static Socket openUdp (std::uint32_t address, int port, bool allowBroadcast, std::string& error);
    // Non-blocking TCP listener on address:port, SO_REUSEADDR set.
    static Socket openListener (std::uint32_t address, int port, std::string& error);

private:
    int descriptor = -1;
};
} // namespace unitsim
