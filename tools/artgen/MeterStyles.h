#pragma once

#include "FontSet.h"

#include <vector>

// One printed design of a gain-reduction meter face. Every design carries the same scale
// (10, 7, 5, 3, 2, 1, 0) at the same angles; they differ in paper, ink, lamp and lettering.
struct MeterStyle
{
    enum class Arc { line, doubleLine, band, dotted, none };
    enum class Ticks { lines, wedges, dots, longLines };
    enum class Zone { none, heavy, light };  // accent on the high-reduction or the 0 end
    enum class Cover { none, plate, dome };   // what hides the needle pivot at the bottom

    juce::Colour paperTop, paperBottom;
    juce::Colour ink;
    juce::Colour accent;
    juce::Colour lamp;         // backlight colour; its alpha is the strength
    FontSet::Face numberFace;
    float numberSize;
    FontSet::Face legendFace;
    Arc arc;
    Ticks ticks;
    Zone zone;
    Cover cover;
    float age;                 // 0 new .. 1 yellowed, foxed and vignetted
    bool tangentNumbers;       // numbers turned along the arc
    bool border;               // a printed frame line around the face
    bool glass;                // a reflection across the cover glass
    const char* legend;
    const char* maker;
    bool extendedScale;        // a faint scale continues below 10 to the needle's rest
};

class MeterStyles
{
public:
    static constexpr int count = 21;
    static std::vector<MeterStyle> all();
};
