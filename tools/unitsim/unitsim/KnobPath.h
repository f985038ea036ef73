#pragma once

#include <string>
#include <vector>

namespace unitsim
{
struct KnobSetting
{
    int knob = 0;
    int value = 0;
};

struct KnobRequest
{
    std::vector<KnobSetting> settings;
    std::vector<std::string> rejected; // pairs (or a lone element) that named no knob 0..22 or no value 0..255
};

// Reads "/knob?<k>/<v>/<k>/<v>..."; only plain decimal integers are taken.
KnobRequest parseKnobPath (const std::string& path);
} // namespace unitsim
