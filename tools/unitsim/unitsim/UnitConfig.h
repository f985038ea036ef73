#pragma once

#include "unitsim/Protocol.h"

#include <array>
#include <cstddef>
#include <map>
#include <optional>
#include <string>

namespace unitsim
{
using KnobValues = std::array<int, protocol::knobCount>;

// How the HTTP side delivers (or withholds) its replies.
enum class HttpDelivery
{
    normal,
    silence,  // accept, read the request, never answer, keep the connection open
    refuse,   // listener closed: connects are refused
    trickle,  // one byte every trickleIntervalMs
    endless,  // the reply, then filler until the peer closes or endlessCapBytes went out
    reset     // read the request, then close with RST
};

// What a unit does with a "/knob?" request that a knob fault catches; it acts on none of them
// but the slow ones.
enum class KnobRequestFault
{
    none,
    drop,   // read the request, never answer, keep the connection open
    status, // answer with knobFaultStatus (500 by default)
    reset,  // read the request, then close with RST
    slow    // take the values at once, but answer (200 OK) only after knobSlowAnswerMs
};

// Shape of the stream datagrams.
enum class StreamForm
{
    normal,
    oversized,    // over 65,000 bytes
    truncated,    // cut inside the "comp" member
    notJson,      // plain text without the division mark
    nulBytes,     // a NUL byte before the division mark
    wrongTypes,   // texts and objects where numbers belong
    shortEntries, // knob entries with three elements
    emptyEntries, // knob entries []
    noBlank       // "]]," directly followed by "comp"
};

// Fault switches of one unit; all off by default. Changed at run time with Unit::setFaults.
struct Faults
{
    HttpDelivery http = HttpDelivery::normal;
    int trickleIntervalMs = 50;
    std::size_t endlessCapBytes = std::size_t { 1 } << 20;

    // Status page per path (the part before '?'), e.g. {"/info", 500} or {"/dinfo", 404}.
    std::map<std::string, int> statusPages;
    bool shortDinfo = false;  // "/dinfo" under 200 characters
    bool paddedDinfo = false; // "/dinfo" body of 1404 bytes, so a header reads "Content-Length: 1404"
    std::optional<std::string> infoBody; // raw "/info" body instead of the normal one

    // Faults of "/knob?" requests only: the next knobFaultsLeft of them (-1: all) meet knobRequests.
    KnobRequestFault knobRequests = KnobRequestFault::none;
    int knobFaultStatus = 500;
    int knobSlowAnswerMs = 600;
    int knobFaultsLeft = -1;

    StreamForm stream = StreamForm::normal;
    std::string wrongSender; // when set, stream datagrams leave from this local address
    // A lagging unit: each datagram carries the knobs as they stood this many stream periods ago.
    int streamLagPeriods = 0;

    bool discoverySilent = false;
    bool oversizedDiscoveryReply = false;          // reply longer than 511 bytes
    std::optional<std::string> discoveryReplyText; // raw reply instead of the normal one
};

inline KnobValues defaultKnobValues()
{
    KnobValues values {};
    values[6] = 1; // meter image 1..21
    values[7] = 8; // display brightness
    return values;
}

struct UnitConfig
{
    std::string address;                // own IPv4 address, e.g. "127.0.0.2" or "10.77.0.2"
    std::string serial = "DV00000001"; // 10 characters
    int httpPort = protocol::defaultHttpPort;
    int streamPort = protocol::defaultStreamPort;
    int streamIntervalMs = 100;
    bool streaming = true;
    std::string streamTarget;   // empty: the peer of the latest HTTP request
    // As some units do: the stream starts only once "/info" was asked for, and stops when the
    // receiving host refuses a datagram (no socket on the port) until "/info" is asked again.
    bool streamsOnceAskedForPort = false;
    std::string announceTarget; // empty: no announcements
    int announceIntervalMs = 1000;
    bool flagsAsBooleans = false; // override flag as true/false instead of 1/0
    KnobValues knobs = defaultKnobValues();
    Faults faults;
};
} // namespace unitsim
