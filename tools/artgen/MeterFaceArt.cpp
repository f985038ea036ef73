/*
 * Paints one meter face from a MeterStyle in NeedleCurve's face coordinates, and componentToImage
 * scales them to image pixels in a single transform. render calls the painters in layer order:
 * paper, arc, major then minor ticks, numbers, legends, cover, glass. Later layers cover earlier
 * ones. Every scale position comes from NeedleCurve, keyed by a level value. Only the paper's
 * foxing uses the seeded Random, so a given style and seed always give the same image. thumbnail
 * box-downscales a finished face.
 */
#include "MeterFaceArt.h"

#include "NeedleCurve.h"
#include "Raster.h"

#include <cmath>

namespace
{
constexpr float w = NeedleCurve::faceWidth;
constexpr float h = NeedleCurve::faceHeight;

juce::Point<float> at (float level, float radius) { return NeedleCurve::pointAt (level, radius); }

// heavy covers -10 to -5 inclusive and light -1 to 0, matching the zone band paintArc draws. For
// example, -5 is in the heavy zone while -4.5 is not; with Zone::none nothing is in a zone.
bool inZone (const MeterStyle& style, float level)
{
    switch (style.zone)
    {
        case MeterStyle::Zone::heavy: return level <= -5.0f;
        case MeterStyle::Zone::light: return level >= -1.0f;
        case MeterStyle::Zone::none: break;
    }
    return false;
}

// Angles come from the level at each end, so the arc follows the scale. The last argument starts
// it as a new subpath, and a stroke never joins it to other geometry.
juce::Path arcBetween (float fromLevel, float toLevel, float radius)
{
    const auto p = NeedleCurve::pivot();
    juce::Path path;
    path.addCentredArc (p.x, p.y, radius, radius, 0.0f, NeedleCurve::angleForLevel (fromLevel),
                        NeedleCurve::angleForLevel (toLevel), true);
    return path;
}

void paintPaper (juce::Graphics& g, const MeterStyle& style, juce::Random& random)
{
    g.setGradientFill (juce::ColourGradient (style.paperTop, 0.0f, 0.0f, style.paperBottom, 0.0f, h, false));
    g.fillRect (0.0f, 0.0f, w, h);

    // Backlight: a lamp behind the lower middle of the face.
    juce::ColourGradient lamp (style.lamp, w * 0.5f, h * 0.95f, style.lamp.withAlpha (0.0f),
                               w * 0.5f + w * 0.75f, h * 0.95f, true);
    g.setGradientFill (lamp);
    g.fillRect (0.0f, 0.0f, w, h);

    // Foxing on old paper.
    const int spots = juce::roundToInt (style.age * 16.0f);
    // An age of 0.5 gives 8 spots. Each spot takes four random values in a fixed order: radius, x,
    // y, then alpha. Adding or reordering a draw shifts every later spot for the same seed. Radii
    // run from 1.5 to 8.5, and the centres stay out of the bottom 30 units.
    for (int i = 0; i < spots; ++i)
    {
        const float r = 1.5f + random.nextFloat() * 7.0f;
        const juce::Point<float> c (random.nextFloat() * w, random.nextFloat() * (h - 30.0f));
        juce::ColourGradient spot (juce::Colour (0xff6b4a22).withAlpha (0.05f + 0.1f * random.nextFloat()),
                                   c.x, c.y, juce::Colour (0x006b4a22), c.x + r, c.y, true);
        g.setGradientFill (spot);
        g.fillEllipse (juce::Rectangle<float> (r * 2.0f, r * 2.0f).withCentre (c));
    }

    // The edge alpha is 0.12 at age 0 and 0.5 at age 1. The gradient radius is 0.55 w and stays
    // clear out to 55% of it, so only the outer rim darkens.
    const float edge = 0.12f + 0.38f * style.age;
    juce::ColourGradient vignette (juce::Colours::transparentBlack, w * 0.5f, h * 0.55f,
                                   juce::Colour (0xff1a1008).withAlpha (edge), w * 1.05f, h * 0.55f, true);
    vignette.addColour (0.55, juce::Colours::transparentBlack);
    g.setGradientFill (vignette);
    g.fillRect (0.0f, 0.0f, w, h);
}

void paintArc (juce::Graphics& g, const MeterStyle& style)
{
    const float r = MeterFaceArt::arcRadius;
    // For heavy the band spans -10 to -5; any other zone gets -1 to 0. It is drawn only when the
    // zone is not none.
    const auto zoneFrom = style.zone == MeterStyle::Zone::heavy ? -10.0f : -1.0f;
    const auto zoneTo = style.zone == MeterStyle::Zone::heavy ? -5.0f : 0.0f;

    switch (style.arc)
    {
        case MeterStyle::Arc::line:
            g.setColour (style.ink);
            g.strokePath (arcBetween (-10.0f, 0.0f, r), juce::PathStrokeType (1.1f));
            break;
        case MeterStyle::Arc::doubleLine:
            g.setColour (style.ink);
            g.strokePath (arcBetween (-10.0f, 0.0f, r - 2.2f), juce::PathStrokeType (0.7f));
            g.strokePath (arcBetween (-10.0f, 0.0f, r + 2.2f), juce::PathStrokeType (1.3f));
            break;
        case MeterStyle::Arc::band:
            g.setColour (style.ink.withAlpha (0.85f));
            g.strokePath (arcBetween (-10.0f, 0.0f, r), juce::PathStrokeType (3.0f));
            break;
        case MeterStyle::Arc::dotted:
            // 0.25 steps from -10 to 0 give 41 dots. The 0.001 margin keeps the final dot at 0
            // even if accumulated steps land slightly above it.
            for (float level = -10.0f; level <= 0.001f; level += 0.25f)
            {
                g.setColour (style.ink.withAlpha (0.8f));
                g.fillEllipse (juce::Rectangle<float> (1.3f, 1.3f).withCentre (at (level, r)));
            }
            break;
        case MeterStyle::Arc::none:
            break;
    }

    if (style.extendedScale)
    {
        g.setColour (style.ink.withAlpha (0.45f));
        g.strokePath (arcBetween (-20.0f, -10.0f, r), juce::PathStrokeType (0.7f));

        // The stop below -10.5 gives ticks at -20, -18, -16, -14 and -12, five in all. It leaves
        // -10 to the main scale's own major tick.
        for (float level = -20.0f; level < -10.5f; level += 2.0f)
            g.drawLine (juce::Line<float> (at (level, r - 3.0f), at (level, r + 3.0f)), 0.7f);
    }

    if (style.zone != MeterStyle::Zone::none)
    {
        g.setColour (style.accent);
        g.strokePath (arcBetween (zoneFrom, zoneTo, r + 4.5f), juce::PathStrokeType (4.0f));
    }
}

void paintTick (juce::Graphics& g, const MeterStyle& style, float level, bool major)
{
    // Only major ticks take the accent colour inside a zone. Minor ticks are inset 4 units at each
    // end, so they are 8 units shorter.
    const auto colour = inZone (style, level) && major ? style.accent : style.ink;
    g.setColour (colour);
    const float inner = major ? MeterFaceArt::tickInner : MeterFaceArt::tickInner + 4.0f;
    const float outer = major ? MeterFaceArt::tickOuter : MeterFaceArt::tickOuter - 4.0f;

    switch (style.ticks)
    {
        case MeterStyle::Ticks::lines:
            g.drawLine (juce::Line<float> (at (level, inner), at (level, outer)), major ? 1.6f : 0.9f);
            break;
        case MeterStyle::Ticks::longLines:
            // In this style, major ticks start 10 units further towards the pivot than minor ones.
            g.drawLine (juce::Line<float> (at (level, major ? inner - 10.0f : inner), at (level, outer)),
                        major ? 1.3f : 0.8f);
            break;
        case MeterStyle::Ticks::wedges:
        {
            const float angle = NeedleCurve::angleForLevel (level);
            const float half = major ? 2.2f : 1.1f;
            const auto tip = at (level, inner);
            const auto base = at (level, outer);
            // The two base corners lie half a width either side of the base point along (cos, sin)
            // of the level's angle, which is across the radius in the clockwise-from-up convention
            // addCentredArc uses.
            const juce::Point<float> side (std::cos (angle) * half, std::sin (angle) * half);
            juce::Path wedge;
            wedge.addTriangle (tip, base + side, base - side);
            g.fillPath (wedge);
            break;
        }
        case MeterStyle::Ticks::dots:
        {
            const float d = major ? 4.6f : 2.2f;
            // The dot sits 4 units outside the arc. Major dots also get a line from tickInner in
            // to the arc radius.
            g.fillEllipse (juce::Rectangle<float> (d, d).withCentre (at (level, MeterFaceArt::arcRadius + 4.0f)));
            if (major)
                g.drawLine (juce::Line<float> (at (level, inner), at (level, MeterFaceArt::arcRadius)), 1.0f);
            break;
        }
    }
}

void paintNumbers (juce::Graphics& g, const MeterStyle& style, const FontSet& fonts)
{
    g.setFont (fonts.font (style.numberFace, style.numberSize));

    for (const auto& mark : MeterFaceArt::marks)
    {
        const auto p = at (mark.level, MeterFaceArt::numberRadius);
        // The box is 30 units wide and 1.2 × numberSize high, centred on the mark, so longer
        // labels depend on the centred, non-ellipsised drawText.
        const auto box = juce::Rectangle<float> (30.0f, style.numberSize * 1.2f).withCentre (p);
        g.setColour (inZone (style, mark.level) ? style.accent : style.ink);

        if (style.tangentNumbers)
        {
            // The saved state restores the transform when this block ends, so each label is
            // rotated only about its own point and never about the one before.
            juce::Graphics::ScopedSaveState save (g);
            g.addTransform (juce::AffineTransform::rotation (NeedleCurve::angleForLevel (mark.level), p.x, p.y));
            g.drawText (mark.text, box, juce::Justification::centred, false);
        }
        else
        {
            g.drawText (mark.text, box, juce::Justification::centred, false);
        }
    }
}

void paintLegends (juce::Graphics& g, const MeterStyle& style, const FontSet& fonts)
{
    g.setColour (style.ink);
    g.setFont (fonts.font (style.legendFace, 15.0f).withExtraKerningFactor (0.08f));
    g.drawText (style.legend, juce::Rectangle<float> (220.0f, 20.0f).withCentre ({ w * 0.5f, 97.0f }),
                juce::Justification::centred, false);

    g.setColour (style.ink.withAlpha (0.7f));
    g.setFont (fonts.font (style.legendFace, 8.0f).withExtraKerningFactor (0.25f));
    g.drawText (style.maker, juce::Rectangle<float> (220.0f, 11.0f).withCentre ({ w * 0.5f, 124.0f }),
                juce::Justification::centred, false);
}

void paintCover (juce::Graphics& g, const MeterStyle& style)
{
    const auto pivot = NeedleCurve::pivot();

    switch (style.cover)
    {
        case MeterStyle::Cover::plate:
        {
            juce::Path plate;
            // The arc runs from -1.2 to 1.2 radians at radius 84. closeSubPath joins its ends with
            // a straight chord, making a filled segment over the pivot.
            plate.addCentredArc (pivot.x, pivot.y, 84.0f, 84.0f, 0.0f, -1.2f, 1.2f, true);
            plate.closeSubPath();
            g.setColour (juce::Colour (0xff141414).withAlpha (0.92f));
            g.fillPath (plate);
            g.setColour (style.ink.withAlpha (0.4f));
            g.strokePath (plate, juce::PathStrokeType (0.8f));
            break;
        }
        case MeterStyle::Cover::dome:
        {
            juce::ColourGradient dome (juce::Colour (0xff3a3b3e), pivot.x, pivot.y - 80.0f,
                                       juce::Colour (0xff0a0a0b), pivot.x, pivot.y, false);
            g.setGradientFill (dome);
            // A disc of radius 75 centred on the pivot, shaded from 80 units above it down to the
            // pivot.
            g.fillEllipse (juce::Rectangle<float> (150.0f, 150.0f).withCentre (pivot));
            break;
        }
        case MeterStyle::Cover::none:
            break;
    }
}

void paintGlass (juce::Graphics& g, const MeterStyle& style)
{
    if (style.border)
    {
        g.setColour (style.ink.withAlpha (0.45f));
        g.drawRoundedRectangle (juce::Rectangle<float> (0.0f, 0.0f, w, h).reduced (5.0f), 6.0f, 0.9f);
    }

    if (style.glass)
    {
        juce::Path sheen;
        sheen.startNewSubPath (0.0f, 0.0f);
        sheen.lineTo (w * 0.62f, 0.0f);
        sheen.lineTo (w * 0.28f, h);
        sheen.lineTo (0.0f, h);
        sheen.closeSubPath();
        g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.16f), 0.0f, 0.0f,
                                                 juce::Colours::white.withAlpha (0.0f), w * 0.45f, h * 0.6f, false));
        g.fillPath (sheen);
    }

    // Shadow of the meter window's rim on the face.
    g.setGradientFill (juce::ColourGradient (juce::Colours::black.withAlpha (0.35f), 0.0f, 0.0f,
                                             juce::Colours::transparentBlack, 0.0f, 9.0f, false));
    // A 9-unit ramp along the top edge, drawn last so it lies over everything, including the glass
    // sheen.
    g.fillRect (0.0f, 0.0f, w, 9.0f);
}
} // namespace

juce::AffineTransform MeterFaceArt::componentToImage()
{
    // Maps face units to pixels separately on each axis; an image twice the face width in x gives
    // an x scale of 2.
    return juce::AffineTransform::scale ((float) imageWidth / w, (float) imageHeight / h);
}

juce::Image MeterFaceArt::render (const MeterStyle& style, const FontSet& fonts, juce::int64 seed)
{
    return Raster::render (imageWidth, imageHeight, [&] (juce::Graphics& g)
    {
        // The generator is created inside the drawing function, so each render starts the sequence
        // again from its seed.
        juce::Random random (seed);
        g.addTransform (componentToImage());
        paintPaper (g, style, random);
        paintArc (g, style);

        for (const auto& mark : marks)
            paintTick (g, style, mark.level, true);
        for (const auto level : minorLevels)
            paintTick (g, style, level, false);

        paintNumbers (g, style, fonts);
        paintLegends (g, style, fonts);
        paintCover (g, style);
        paintGlass (g, style);
    });
}

juce::Image MeterFaceArt::thumbnail (const juce::Image& face)
{
    return Raster::boxDownscale (face, thumbnailFactor);
}
