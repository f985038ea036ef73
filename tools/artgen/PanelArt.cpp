/*
 * Paints the brushed-metal front panel behind the editor's controls. render brushes a supersampled
 * metal image and scales a Graphics so that every helper draws in panel units. It then layers
 * edges, grooves, screws, the address recess, the meter window, knob scales, the switch mounts and
 * the brand block in that order, each painted over the last. Finally it box-averages the result
 * back to panel size. Positions come from PanelLayout, moved up by panelTop, and knob scale angles
 * come from KnobArt::pointerAngle. The helpers share only the two file-level colours.
 */
#include "PanelArt.h"

#include "FontSet.h"
#include "KnobArt.h"
#include "PanelLayout.h"
#include "Raster.h"

#include <cmath>

namespace
{
// A fixed seed makes brushedMetal produce identical grain on every run, so both channel panels and
// repeated runs get the same metal.
constexpr juce::int64 metalSeed = 20240611;
const juce::Colour legendColour (0xffcfd0d2);
const juce::Colour scaleColour (0xffb9babd);

// Angle 0 points straight up and positive angles turn clockwise on screen, because y grows
// downward.
juce::Point<float> polar (juce::Point<float> c, float r, float angle)
{
    return { c.x + r * std::sin (angle), c.y - r * std::cos (angle) };
}

// Screen-printed text with a faint shadow so it reads as ink on metal.
void drawLegend (juce::Graphics& g, const juce::String& text, juce::Font font,
                 juce::Rectangle<float> area, juce::Colour colour,
                 juce::Justification just = juce::Justification::centred)
{
    // The shadow goes first, 0.7 units lower, so the ink covers it and only a thin dark edge shows
    // below. The false argument stops over-long text from being shortened with an ellipsis.
    g.setFont (font);
    g.setColour (juce::Colours::black.withAlpha (0.55f));
    g.drawText (text, area.translated (0.0f, 0.7f), just, false);
    g.setColour (colour);
    g.drawText (text, area, just, false);
}

void paintEdges (juce::Graphics& g)
{
    // Light bands on the top and left edges and dark bands on the bottom and right make a bevel.
    // The 1-unit top line is brightest and the last 1.5 units of the bottom edge are darkest.
    const float w = (float) PanelLayout::panelWidth;
    const float h = (float) PanelLayout::panelHeight;

    g.setColour (juce::Colours::white.withAlpha (0.22f));
    g.fillRect (0.0f, 0.0f, w, 1.0f);
    g.setColour (juce::Colours::white.withAlpha (0.08f));
    g.fillRect (0.0f, 1.0f, w, 1.5f);
    g.fillRect (0.0f, 0.0f, 1.5f, h);

    g.setColour (juce::Colours::black.withAlpha (0.45f));
    g.fillRect (0.0f, h - 3.0f, w, 1.5f);
    g.setColour (juce::Colours::black.withAlpha (0.85f));
    g.fillRect (0.0f, h - 1.5f, w, 1.5f);
    g.fillRect (w - 1.5f, 0.0f, 1.5f, h);
}

void paintScrew (juce::Graphics& g, juce::Point<float> c, float angle)
{
    // The shadow is a radial gradient 3 units wider than the head and shifted 1 unit down. It
    // fades to transparent at its rim. The head gradient runs from light at the upper left to dark
    // at the lower right, with a mid grey at 0.45.
    const float r = 7.5f;
    juce::ColourGradient shadow (juce::Colours::black.withAlpha (0.7f), c.x, c.y + 1.0f,
                                 juce::Colours::transparentBlack, c.x + r + 3.0f, c.y + 1.0f, true);
    g.setGradientFill (shadow);
    g.fillEllipse (juce::Rectangle<float> ((r + 3.0f) * 2.0f, (r + 3.0f) * 2.0f).withCentre (c.translated (0.0f, 1.0f)));

    juce::ColourGradient head (juce::Colour (0xffd0d2d6), c.x - r * 0.5f, c.y - r * 0.7f,
                               juce::Colour (0xff2e3034), c.x + r * 0.6f, c.y + r * 0.8f, false);
    head.addColour (0.45, juce::Colour (0xff85888e));
    g.setGradientFill (head);
    g.fillEllipse (juce::Rectangle<float> (r * 2.0f, r * 2.0f).withCentre (c));

    // Cross recess.
    for (int i = 0; i < 2; ++i)
    {
        // There are two slots, at angle and at angle plus a quarter turn. Each spans the full
        // diameter of 1.24 times r through the centre.
        const float a = angle + (float) i * juce::MathConstants<float>::halfPi;
        const juce::Line<float> slot (polar (c, r * 0.62f, a), polar (c, r * 0.62f, a + juce::MathConstants<float>::pi));
        g.setColour (juce::Colours::white.withAlpha (0.25f));
        // A faint white copy, shifted 0.4 right and 0.5 down, peeks out from under the dark slot
        // as the lit lower edge of the recess.
        g.drawLine (slot.getStart().x + 0.4f, slot.getStart().y + 0.5f, slot.getEnd().x + 0.4f,
                    slot.getEnd().y + 0.5f, 1.6f);
        g.setColour (juce::Colour (0xff141517));
        g.drawLine (slot, 1.6f);
    }
}

void paintGroove (juce::Graphics& g, float x)
{
    // The groove is a 1-unit dark line with a 1-unit light line to its right. It stops 18 units
    // short of the top and bottom edges, which is why the height is panelHeight minus 36.
    g.setColour (juce::Colours::black.withAlpha (0.6f));
    g.fillRect (x, 18.0f, 1.0f, (float) PanelLayout::panelHeight - 36.0f);
    g.setColour (juce::Colours::white.withAlpha (0.09f));
    g.fillRect (x + 1.0f, 18.0f, 1.0f, (float) PanelLayout::panelHeight - 36.0f);
}

void paintRecess (juce::Graphics& g, juce::Rectangle<float> area, float corner, float depth)
{
    // A shallow pocket milled into the panel: shadow on top, light catch at the bottom.
    juce::ColourGradient wall (juce::Colours::black.withAlpha (0.75f), area.getCentreX(), area.getY(),
                               juce::Colours::white.withAlpha (0.16f), area.getCentreX(), area.getBottom(),
                               false);
    // The gradient fills the whole pocket. The inset drawn next leaves only a ring depth units
    // wide visible as the wall.
    g.setGradientFill (wall);
    g.fillRoundedRectangle (area, corner);
    g.setColour (juce::Colour (0xff141517));
    // The corner is reduced by depth so the inner curve stays parallel to the outer one. It is
    // clamped at 0 so that a depth larger than the corner gives square corners instead of a
    // negative radius.
    g.fillRoundedRectangle (area.reduced (depth), juce::jmax (0.0f, corner - depth));
}

void paintMountRing (juce::Graphics& g, juce::Point<float> c, float r)
{
    // Same lighting as the recess, dark above and light below. The dark disc's radius is r minus
    // 1.5, so the visible wall is a 1.5-unit ring.
    juce::ColourGradient wall (juce::Colours::black.withAlpha (0.7f), c.x, c.y - r,
                               juce::Colours::white.withAlpha (0.2f), c.x, c.y + r, false);
    g.setGradientFill (wall);
    g.fillEllipse (juce::Rectangle<float> (r * 2.0f, r * 2.0f).withCentre (c));
    g.setColour (juce::Colour (0xff17181a));
    g.fillEllipse (juce::Rectangle<float> (r * 2.0f - 3.0f, r * 2.0f - 3.0f).withCentre (c));
}

void paintKnobScale (juce::Graphics& g, const FontSet& fonts, const PanelLayout::Control& knob,
                     juce::Point<float> c)
{
    // The arc and the ticks both start at KnobArt::startDegrees and cover the sweep to endDegrees,
    // converted to radians.
    const float start = juce::degreesToRadians (KnobArt::startDegrees);
    const float span = juce::degreesToRadians (KnobArt::endDegrees - KnobArt::startDegrees);
    constexpr int majors = 10;
    constexpr int minorsPerMajor = 5;

    // The editor picks frame (fraction x (frames - 1)) truncated, so a scale step sits exactly
    // where the frame shown for that value points.
    auto angleOf = [] (int step, int steps)
    {
        // Example with 50 minor steps and 180 frames: step 1 gives 179 / 50 = 3 and step 25 gives
        // 4475 / 50 = 89. Major 5 of 10 gives 895 / 10 = 89 too, so a major tick and its number
        // resolve to the same frame.
        constexpr int frames = PanelLayout::knobFrames;
        return KnobArt::pointerAngle (step * (frames - 1) / steps, frames);
    };

    juce::Path arc;
    arc.addCentredArc (c.x, c.y, PanelArt::scaleInner, PanelArt::scaleInner, 0.0f, start, start + span, true);
    g.setColour (scaleColour.withAlpha (0.75f));
    g.strokePath (arc, juce::PathStrokeType (0.9f));

    // There are 51 ticks, steps 0 to 50, and every fifth is a major tick. Majors are longer, wider
    // and fully opaque.
    for (int i = 0; i <= majors * minorsPerMajor; ++i)
    {
        const float a = angleOf (i, majors * minorsPerMajor);
        const bool major = i % minorsPerMajor == 0;
        const float outer = major ? PanelArt::scaleMajorOuter : PanelArt::scaleMinorOuter;
        g.setColour (scaleColour.withAlpha (major ? 1.0f : 0.7f));
        g.drawLine (juce::Line<float> (polar (c, PanelArt::scaleInner, a), polar (c, outer, a)),
                    major ? 1.5f : 0.8f);
    }

    const auto numberFont = fonts.font (FontSet::Face::brand, 10.0f);
    const auto wordFont = fonts.font (FontSet::Face::brandBold, 8.0f).withExtraKerningFactor (0.08f);

    for (int i = 0; i <= majors; ++i)
    {
        const float a = angleOf (i, majors);
        // Only ends with a word set are replaced. A knob whose lowEnd or highEnd is nullptr prints
        // 0 or 10 there like any other step. The word is turned 0.16 rad back from step 0 or
        // forward from step 10, 3 units beyond the number radius.
        const bool isLow = i == 0 && knob.lowEnd != nullptr;
        const bool isHigh = i == majors && knob.highEnd != nullptr;

        if (isLow || isHigh)
        {
            // End words sit just outside the scale ends.
            const auto p = polar (c, PanelArt::numberRadius + 3.0f, a + (isLow ? -0.16f : 0.16f));
            drawLegend (g, isLow ? knob.lowEnd : knob.highEnd, wordFont,
                        juce::Rectangle<float> (36.0f, 10.0f).withCentre (p), legendColour);
            continue;
        }

        const auto p = polar (c, PanelArt::numberRadius, a);
        drawLegend (g, juce::String (i), numberFont, juce::Rectangle<float> (24.0f, 12.0f).withCentre (p),
                    scaleColour);
    }

    // The knob's name is centred legendOffset units above the knob centre.
    drawLegend (g, knob.legend, fonts.font (FontSet::Face::brandBold, 13.0f).withExtraKerningFactor (0.14f),
                juce::Rectangle<float> (140.0f, 16.0f).withCentre (c.translated (0.0f, -PanelArt::legendOffset)),
                legendColour);
}

void paintMeterWindow (juce::Graphics& g, const FontSet& fonts)
{
    const auto face = PanelLayout::meterOnPanel();
    const auto bezel = face.expanded (13.0f);

    // Six translucent rounded rectangles, from 6 down to 1 unit beyond the bezel and 2 units
    // lower, overlap most next to the bezel. That band reads darkest and fades outward as a soft
    // drop shadow.
    for (int i = 6; i > 0; --i)
    {
        g.setColour (juce::Colours::black.withAlpha (0.09f));
        g.fillRoundedRectangle (bezel.expanded ((float) i).translated (0.0f, 2.0f), 14.0f + (float) i);
    }

    juce::ColourGradient frame (juce::Colour (0xff5b5d62), bezel.getCentreX(), bezel.getY(),
                                juce::Colour (0xff111214), bezel.getCentreX(), bezel.getBottom(), false);
    frame.addColour (0.08, juce::Colour (0xff35373b));
    frame.addColour (0.92, juce::Colour (0xff1c1d20));
    g.setGradientFill (frame);
    g.fillRoundedRectangle (bezel, 12.0f);

    // The window is sunk into the frame: dark upper lip, light lower lip.
    const auto lip = face.expanded (4.0f);
    // The lip extends 4 units around the face. Its gradient runs from near black at the top to
    // grey at the bottom, and the face area is then filled solid black inside it.
    juce::ColourGradient lipFill (juce::Colour (0xff050506), lip.getCentreX(), lip.getY(),
                                  juce::Colour (0xff6a6c71), lip.getCentreX(), lip.getBottom(), false);
    g.setGradientFill (lipFill);
    g.fillRoundedRectangle (lip, 5.0f);
    g.setColour (juce::Colours::black);
    g.fillRect (face);

    // One small screw head sits 7 units in from each bezel corner. Each is lit from its upper
    // left.
    for (const auto& corner : { bezel.getTopLeft().translated (7.0f, 7.0f), bezel.getTopRight().translated (-7.0f, 7.0f),
                                bezel.getBottomLeft().translated (7.0f, -7.0f), bezel.getBottomRight().translated (-7.0f, -7.0f) })
    {
        juce::ColourGradient head (juce::Colour (0xffb4b7bc), corner.x - 1.5f, corner.y - 1.5f,
                                   juce::Colour (0xff222326), corner.x + 2.0f, corner.y + 2.0f, false);
        g.setGradientFill (head);
        g.fillEllipse (juce::Rectangle<float> (5.0f, 5.0f).withCentre (corner));
    }

    // The window's legend is centred 10 units below the bezel and spans the face width.
    drawLegend (g, "GAIN REDUCTION", fonts.font (FontSet::Face::brandBold, 9.5f).withExtraKerningFactor (0.3f),
                juce::Rectangle<float> (face.getWidth(), 12.0f).withCentre ({ face.getCentreX(), bezel.getBottom() + 10.0f }),
                legendColour.withAlpha (0.8f));
}

void paintBrandBlock (juce::Graphics& g, const FontSet& fonts)
{
    // The block is a fixed rectangle in panel units. The name fills its top 36 units and a
    // 150-unit orange rule sits at 43. Two smaller lines follow, starting 50 and 68 units down.
    const juce::Rectangle<float> area (742.0f, 318.0f, 214.0f, 86.0f);
    drawLegend (g, "DROVAMAT", fonts.font (FontSet::Face::brandBold, 30.0f).withExtraKerningFactor (0.1f),
                area.withHeight (36.0f), juce::Colour (0xffe2e3e5));
    g.setColour (juce::Colour (0xffd8893a));
    g.fillRect (juce::Rectangle<float> (150.0f, 1.4f).withCentre ({ area.getCentreX(), area.getY() + 43.0f }));
    drawLegend (g, "KESTROW  AUDIO  WORKS", fonts.font (FontSet::Face::brand, 10.0f).withExtraKerningFactor (0.22f),
                area.withTrimmedTop (50.0f).withHeight (14.0f), legendColour);
    drawLegend (g, "DIGITALLY CONTROLLED ANALOGUE COMPRESSOR",
                fonts.font (FontSet::Face::brand, 6.5f).withExtraKerningFactor (0.12f),
                area.withTrimmedTop (68.0f).withHeight (10.0f), legendColour.withAlpha (0.7f));
}
} // namespace

juce::Point<float> PanelArt::knobCentre (int knobIndex)
{
    // knobIndex must be a valid index into PanelLayout::knobs (0 to 7), since there is no range
    // check. onPanel moves the control up by panelTop into panel units.
    return PanelLayout::onPanel (PanelLayout::knobs[knobIndex]).getCentre();
}

juce::Image PanelArt::brushedMetal (int width, int height, juce::int64 seed)
{
    // The image is not cleared on creation because the loop below writes every pixel, including
    // alpha.
    auto image = juce::Image (juce::Image::ARGB, width, height, false, juce::SoftwareImageType());
    juce::Random random (seed);
    constexpr int streak = 40;  // length of the brushing marks, in pixels
    // The noise row is padded by streak samples on each side, so the averaging window around every
    // x stays inside the vector. prefix holds running sums of that noise.
    std::vector<float> noise ((size_t) (width + 2 * streak));
    std::vector<float> prefix (noise.size() + 1);

    juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);

    for (int y = 0; y < height; ++y)
    {
        // Three uniform values minus 1.5 give a bell-shaped offset in -1.5..1.5. Scaled by 0.016
        // it brightens or darkens each whole row by up to 0.024, which makes the horizontal
        // brushing lines.
        const float row = (random.nextFloat() + random.nextFloat() + random.nextFloat() - 1.5f) * 0.016f;

        for (auto& n : noise)
            n = random.nextFloat() * 2.0f - 1.0f;

        prefix[0] = 0.0f;
        for (size_t i = 0; i < noise.size(); ++i)
            prefix[i + 1] = prefix[i] + noise[i];

        const float fy = (float) y / (float) height;

        for (int x = 0; x < width; ++x)
        {
            const size_t i = (size_t) (x + streak);
            // The prefix difference is the mean of the 40 noise samples from i - 20 to i + 19,
            // found in constant time. For x = 0, i = 40, so the window reads noise 20..59, well
            // inside the padding.
            const float smooth = (prefix[i + streak / 2] - prefix[i - streak / 2]) / (float) streak;
            const float fx = (float) x / (float) width;
            // The sheen is two horizontal Gaussian highlights: a broad one peaking at 32 percent
            // of the width and a narrow, weaker one at 80 percent.
            const float sheen = 0.045f * std::exp (-std::pow ((fx - 0.32f) / 0.3f, 2.0f))
                              + 0.02f * std::exp (-std::pow ((fx - 0.8f) / 0.15f, 2.0f));
            // Example at the top row where the broad sheen peaks: 0.155 + 0.02 + 0.045 = 0.22
            // before the row, streak and per-pixel noise terms. The result is clamped to 0..1.
            float b = 0.155f + 0.02f * (1.0f - fy) + sheen + row + smooth * 0.11f
                    + noise[i] * 0.008f;
            b = juce::jlimit (0.0f, 1.0f, b);

            auto* p = data.getPixelPointer (x, y);
            // The three colour bytes get slightly different gains to tint the grey. Alpha is 255,
            // so the premultiplied colour bytes equal the plain ones.
            p[0] = (juce::uint8) juce::roundToInt (255.0f * juce::jmin (1.0f, b * 1.06f));
            p[1] = (juce::uint8) juce::roundToInt (255.0f * b * 1.01f);
            p[2] = (juce::uint8) juce::roundToInt (255.0f * b * 0.97f);
            p[3] = 255;
        }
    }

    return image;
}

juce::Image PanelArt::render (const FontSet& fonts, Channel channel)
{
    using namespace PanelLayout;
    // Everything is drawn supersample times larger. The scale transform lets the painters keep
    // using panel units.
    constexpr int s = Raster::supersample;
    auto big = brushedMetal (panelWidth * s, panelHeight * s, metalSeed);
    {
        // This scope destroys the Graphics before the downscale, so all drawing has landed in big
        // before it is averaged.
        juce::Graphics g (big);
        g.addTransform (juce::AffineTransform::scale ((float) s));

        paintEdges (g);

        for (const float x : { 125.0f, 371.0f, 1229.0f, 1475.0f })
            paintGroove (g, x);

        // A fixed seed gives each of the four screws the same slot angle on every render, drawn in
        // 0..pi.
        juce::Random screwAngles (77);
        for (const auto& p : { juce::Point<float> (24.0f, 100.0f), juce::Point<float> (24.0f, 337.0f),
                               juce::Point<float> (1576.0f, 100.0f), juce::Point<float> (1576.0f, 337.0f) })
            paintScrew (g, p, screwAngles.nextFloat() * juce::MathConstants<float>::pi);

        const bool first = channel == Channel::first;

        // The address recess, the switch mounts and the Mode scale are painted only for the first
        // channel. The meter window and the brand block appear on both.
        if (first)
            paintRecess (g, addressOnPanel(), 6.0f, 1.5f);

        paintMeterWindow (g, fonts);

        for (int i = 0; i < (int) std::size (knobs); ++i)
            if (first || juce::String (knobs[i].legend) != "MODE")
                paintKnobScale (g, fonts, knobs[i], knobCentre (i));

        if (first)
            paintFirstChannelSwitches (g, fonts);

        paintBrandBlock (g, fonts);
    }
    return Raster::boxDownscale (big, s);
}

void PanelArt::paintFirstChannelSwitches (juce::Graphics& g, const FontSet& fonts)
{
    using namespace PanelLayout;
    // Bypass gets a 33-unit ring and the other two switches 42-unit rings. Only bypass gets a
    // legend, because the other two controls have a nullptr legend.
    paintMountRing (g, onPanel (bypassSwitch).getCentre(), 33.0f);
    paintMountRing (g, onPanel (autogainSwitch).getCentre(), 42.0f);
    paintMountRing (g, onPanel (dualMonoSwitch).getCentre(), 42.0f);

    const auto bypass = onPanel (bypassSwitch);
    drawLegend (g, bypassSwitch.legend,
                fonts.font (FontSet::Face::brandBold, 11.5f).withExtraKerningFactor (0.14f),
                juce::Rectangle<float> (100.0f, 14.0f).withCentre ({ bypass.getCentreX(), bypass.getBottom() + 14.0f }),
                legendColour);
}
