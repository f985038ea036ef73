#pragma once

#include "unitsim/UnitConfig.h"

#include <string>

// The complete HTTP replies (status line, headers and body) that a unit sends.
namespace unitsim::pages
{
struct PageFacts
{
    std::string address;
    std::string serial;
    int httpPort = protocol::defaultHttpPort;
    int streamPort = protocol::defaultStreamPort;
    KnobValues knobs {};
};

std::string reply (int status, const std::string& contentType, const std::string& body);

// At least 200 characters, with SNR: "<serial>" and the unit type name.
std::string dinfo (const PageFacts& facts);
// The same page with a body of exactly 1404 bytes.
std::string paddedDinfo (const PageFacts& facts);
// Serial and type name, but under 200 characters.
std::string shortDinfo (const PageFacts& facts);
// The first "port" in the reply is the member "port": <streamPort>.
std::string info (const PageFacts& facts);
std::string home (const PageFacts& facts);
std::string knobsAccepted();
std::string status (int code, const std::string& path);
} // namespace unitsim::pages
