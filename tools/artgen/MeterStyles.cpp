/*
 * Holds the fixed catalogue of printed meter face designs. all() builds a new vector of MeterStyle
 * values by positional aggregate initialisation, so every brace list must follow the field order
 * declared in MeterStyle. A value moved by one slot either fails to compile or quietly lands in a
 * neighbouring field of the same type, such as one of the three adjacent bools. The
 * anonymous-namespace aliases and the colour helper only shorten those lists. The list holds 21
 * entries, the same number as MeterStyles::count, and nothing here checks that the two agree.
 */
#include "MeterStyles.h"

namespace
{
using F = FontSet::Face;
using A = MeterStyle::Arc;
using T = MeterStyle::Ticks;
using Z = MeterStyle::Zone;
using C = MeterStyle::Cover;

// Reads the literal as ARGB with the highest byte as alpha. Every paper, ink and accent colour
// starts with 0xff and is opaque. The lamp colours use a first byte between 0x20 and 0x90, and the
// lamp's alpha is its strength. So 0x20 is the faintest backlight in the list and 0x90 (144 of
// 255) the strongest.
juce::Colour c (juce::uint32 argb) { return juce::Colour (argb); }
} // namespace

// Each brace lists, in order: paperTop, paperBottom, ink, accent, lamp, numberFace, numberSize,
// legendFace, arc, ticks, zone, cover and age. Then come the flags tangentNumbers, border and
// glass, then legend, maker and extendedScale. Tracing entry 1: age 0.25 is a lightly aged face.
// The flags false, false, true give numbers not turned along the arc, no frame line and a glass
// reflection. The final false keeps the scale ending at 10. The comments count from 1, so design n
// sits at vector index n - 1. Number size is 15 everywhere except 14 for entries 9 and 13 and 18
// for entry 15.
std::vector<MeterStyle> MeterStyles::all()
{
    // clang-format off
    return {
        // 1: classic warm cream studio meter
        { c (0xfff6e7c1), c (0xffe9cf97), c (0xff1d1a16), c (0xffc0281e), c (0x60ffb24a),
          F::sans, 15.0f, F::sansBold, A::line, T::lines, Z::heavy, C::plate, 0.25f, false, false, true,
          "GR dB", "KESTROW", false },
        // 2: modern black with white print and cyan light
        { c (0xff17191c), c (0xff0b0c0e), c (0xfff2f4f7), c (0xff31c6e8), c (0x3038c8ff),
          F::brand, 15.0f, F::brandBold, A::line, T::lines, Z::light, C::dome, 0.0f, false, false, true,
          "GAIN REDUCTION  dB", "KESTROW AUDIO WORKS", false },
        // 3: aged parchment, serif lettering
        { c (0xfff0dfb4), c (0xffd9bd80), c (0xff2b2119), c (0xffa52a1c), c (0x70ffa038),
          F::serif, 15.0f, F::serifItalic, A::doubleLine, T::wedges, Z::heavy, C::plate, 0.85f, false, true, true,
          "Gain Reduction", "Kestrow", true },
        // 4: broadcast mint green
        { c (0xffd6ead8), c (0xffb7d6bb), c (0xff15261a), c (0xffc2341f), c (0x40fff2c0),
          F::sansCondensedBold, 15.0f, F::sansCondensed, A::band, T::lines, Z::light, C::plate, 0.35f, false, true, false,
          "GR  dB", "KESTROW", false },
        // 5: bright white minimal
        { c (0xfffbfbfa), c (0xffeeeeec), c (0xff26282b), c (0xffe5471f), c (0x20ffffff),
          F::sansLight, 15.0f, F::sans, A::line, T::longLines, Z::none, C::none, 0.0f, false, false, true,
          "dB GR", "KESTROW", false },
        // 6: amber backlit, dark print
        { c (0xfff8d27a), c (0xffe59d31), c (0xff2a1606), c (0xff8e1508), c (0x90ffb02a),
          F::gothicDemi, 15.0f, F::gothic, A::band, T::lines, Z::heavy, C::dome, 0.3f, false, false, true,
          "GAIN REDUCTION", "KESTROW", true },
        // 7: deep blue night face
        { c (0xff1a2a4a), c (0xff0c1428), c (0xffe8eefc), c (0xffff6a4d), c (0x403a7bff),
          F::gothic, 15.0f, F::gothicDemi, A::dotted, T::dots, Z::heavy, C::dome, 0.0f, true, false, true,
          "GR dB", "KESTROW", false },
        // 8: ivory with schoolbook numerals, vintage
        { c (0xfff7efd9), c (0xffe8d8b2), c (0xff231c15), c (0xffb0221a), c (0x50ffc060),
          F::schoolbookBold, 15.0f, F::schoolbook, A::line, T::wedges, Z::light, C::plate, 0.55f, false, true, true,
          "VU  GR", "Kestrow Audio Works", true },
        // 9: graphite with orange print
        { c (0xff3a3c40), c (0xff222326), c (0xffff9a3c), c (0xffffd7a6), c (0x30ff8a30),
          F::monoBold, 14.0f, F::mono, A::line, T::lines, Z::none, C::dome, 0.0f, false, false, true,
          "GR dB", "KESTROW", false },
        // 10: pale yellow, typewriter
        { c (0xfffaf1bf), c (0xffeedc8f), c (0xff2c2616), c (0xffc93a1a), c (0x60ffd070),
          F::mono, 15.0f, F::mono, A::doubleLine, T::lines, Z::heavy, C::plate, 0.45f, false, true, false,
          "G.R. dB", "KESTROW", false },
        // 11: cool grey laboratory instrument
        { c (0xffdfe3e6), c (0xffc5cbd0), c (0xff1a1f24), c (0xff2a6fd0), c (0x30e8f4ff),
          F::sansCondensed, 15.0f, F::sansCondensedBold, A::line, T::longLines, Z::light, C::plate, 0.1f, true, true, true,
          "GAIN REDUCTION dB", "KESTROW INSTRUMENTS", true },
        // 12: warm orange-lit cream, bold rounded
        { c (0xfffde3b0), c (0xfff0b870), c (0xff3a1d0a), c (0xffd62f1e), c (0x80ff9a3a),
          F::brandBold, 15.0f, F::brand, A::band, T::dots, Z::heavy, C::dome, 0.2f, false, false, true,
          "gain reduction", "kestrow", false },
        // 13: black with green phosphor print
        { c (0xff0f1611), c (0xff070a08), c (0xff7dff9a), c (0xffffe066), c (0x3036ff70),
          F::monoBold, 14.0f, F::mono, A::dotted, T::lines, Z::light, C::none, 0.0f, false, false, false,
          "GR dB", "KESTROW", false },
        // 14: sepia vintage with Bookman
        { c (0xffeedcbc), c (0xffcdb184), c (0xff3b2414), c (0xff8f2a16), c (0x70ff9a40),
          F::bookman, 15.0f, F::bookman, A::line, T::wedges, Z::heavy, C::plate, 1.0f, true, true, true,
          "Gain Reduction", "Kestrow & Co.", true },
        // 15: white with red dominant zone, narrow lettering
        { c (0xfff6f4ef), c (0xffe2ded4), c (0xff161616), c (0xffd61f1f), c (0x40fff0d0),
          F::narrowBold, 18.0f, F::narrowBold, A::band, T::longLines, Z::light, C::plate, 0.15f, false, false, true,
          "GR dB", "KESTROW", false },
        // 16: teal modern
        { c (0xff1f4a4a), c (0xff0e2a2b), c (0xffe8f6f2), c (0xffffb347), c (0x3040ffe0),
          F::brandLight, 15.0f, F::brand, A::doubleLine, T::lines, Z::heavy, C::dome, 0.0f, true, false, true,
          "GR  dB", "KESTROW AUDIO WORKS", false },
        // 17: pale blue backlight with dark print
        { c (0xffe3eefa), c (0xffbcd3ee), c (0xff0f1d33), c (0xffd03a2a), c (0x5090c8ff),
          F::sansBold, 15.0f, F::sans, A::line, T::wedges, Z::heavy, C::plate, 0.05f, false, true, true,
          "GAIN REDUCTION", "KESTROW", true },
        // 18: burgundy luxury with gold print
        { c (0xff4a1820), c (0xff2a0c12), c (0xffe9c77b), c (0xfffff1c8), c (0x30ffb070),
          F::schoolbook, 15.0f, F::serifItalic, A::doubleLine, T::dots, Z::none, C::dome, 0.0f, true, false, true,
          "Gain Reduction", "Kestrow", false },
        // 19: yellowed old broadcast meter, condensed serif
        { c (0xfff1e2b0), c (0xffdbc27c), c (0xff201a10), c (0xffb8321d), c (0x70ffb050),
          F::serifCondensed, 15.0f, F::serifBold, A::band, T::lines, Z::heavy, C::plate, 0.7f, false, true, false,
          "GR  dB", "KESTROW", true },
        // 20: silver brushed face, blue print
        { c (0xffd8dadd), c (0xffa9adb3), c (0xff102a5c), c (0xffd8351f), c (0x20ffffff),
          F::gothicDemi, 15.0f, F::gothic, A::line, T::longLines, Z::light, C::dome, 0.0f, false, true, true,
          "GR dB", "KESTROW", true },
        // 21: dark brown with cream print, warm glow
        { c (0xff3a2a1e), c (0xff1e140d), c (0xfff3e2c0), c (0xffff7b3a), c (0x50ff9a30),
          F::serifBold, 15.0f, F::serif, A::line, T::wedges, Z::heavy, C::plate, 0.3f, false, false, true,
          "GAIN REDUCTION", "KESTROW", false },
    };
    // clang-format on
}
