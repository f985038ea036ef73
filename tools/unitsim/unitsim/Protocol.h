#pragma once

#include <cstddef>

// What the unit and the plug-in agree on, kept in one place.
namespace unitsim::protocol
{
static constexpr int discoveryPort = 4029;
static constexpr char discoveryProbe[] = "Ciao Mac ist hier";
static constexpr std::size_t discoveryProbeLength = sizeof (discoveryProbe) - 1;
static constexpr std::size_t discoveryReplyLimit = 511;

static constexpr int announcePort = 50001;
static constexpr int defaultStreamPort = 50001;
static constexpr int defaultHttpPort = 80;

static constexpr char unitTypeName[] = "DROVAN";
static constexpr std::size_t serialLength = 10;
static constexpr std::size_t shortestGoodPage = 200;

static constexpr int knobCount = 23;
static constexpr int knobValueMax = 255;

// A meter value v shows a level of v * 0.00125 dB.
static constexpr int meterFloor = -16000;
static constexpr int meterCeiling = 0;
} // namespace unitsim::protocol
