/*
 * Draws the small interface pictures with vector paths through Raster::render: menu and gear icons
 * in normal and pressed states, the logo with its mark and lettering, and a filmstrip of loading
 * frames. The logo and each loading frame both call paintMark. Their lettering comes from a
 * FontSet that must already be loaded. The icons give every size as a fraction of the icon size,
 * so one function serves any pixel size.
 */
#include "IconArt.h"

#include "FontSet.h"
#include "Raster.h"

#include <cmath>

namespace
{
const juce::Colour brandOrange (0xffe8893a);
}

juce::Image IconArt::menuIcon (int size, bool pressed)
{
    return Raster::render (size, size, [size, pressed] (juce::Graphics& g)
    {
        const float s = (float) size;

        // The pressed state adds a dark rounded backdrop, inset by 6% of the size.
        if (pressed)
        {
            g.setColour (juce::Colours::black.withAlpha (0.35f));
            g.fillRoundedRectangle (juce::Rectangle<float> (s, s).reduced (s * 0.06f), s * 0.14f);
        }

        const auto bar = pressed ? juce::Colour (0xff8d9096) : juce::Colour (0xffe4e6e9);

        for (int i = 0; i < 3; ++i)
        {
            // Draws three bars, each 62% by 10% of the size, centred at 29%, 50% and 71% of the
            // height; at size 52 they are about 32 x 5 pixels, centred at y 15, 26 and 37. A dark
            // copy shifted down by 2.5% of the size goes under each bar as a shadow.
            const auto r = juce::Rectangle<float> (s * 0.62f, s * 0.1f)
                               .withCentre ({ s * 0.5f, s * (0.29f + 0.21f * (float) i) });
            g.setColour (juce::Colours::black.withAlpha (0.5f));
            g.fillRoundedRectangle (r.translated (0.0f, s * 0.025f), s * 0.05f);
            g.setColour (bar);
            g.fillRoundedRectangle (r, s * 0.05f);
        }
    });
}

juce::Image IconArt::gearIcon (int size, bool pressed)
{
    return Raster::render (size, size, [size, pressed] (juce::Graphics& g)
    {
        const float s = (float) size;
        const juce::Point<float> c (s * 0.5f, s * 0.5f);
        constexpr int teeth = 10;
        const float outer = s * 0.42f;
        const float root = s * 0.33f;

        juce::Path gear;
        // Forty points make ten teeth. i % 4 gives root, tip, tip, root, so each tooth has a flat
        // top between its two tip points. The half-step angle offset keeps the first point off the
        // vertical axis.
        for (int i = 0; i < teeth * 4; ++i)
        {
            // Each tooth: two points on the root circle, two on the tip circle.
            const float a = juce::MathConstants<float>::twoPi * ((float) i + 0.5f) / (float) (teeth * 4);
            const float r = (i % 4 == 1 || i % 4 == 2) ? outer : root;
            const juce::Point<float> p (c.x + r * std::sin (a), c.y - r * std::cos (a));
            if (i == 0)
                gear.startNewSubPath (p);
            else
                gear.lineTo (p);
        }
        gear.closeSubPath();
        gear = gear.createPathWithRoundedCorners (s * 0.015f);
        gear.addEllipse (juce::Rectangle<float> (s * 0.26f, s * 0.26f).withCentre (c));
        // With even-odd winding, the centre circle, 26% of the size across, is cut out of the gear
        // instead of filled.
        gear.setUsingNonZeroWinding (false);

        g.setColour (juce::Colours::black.withAlpha (0.5f));
        // The shadow is the same path shifted down by 1.5% of the size and drawn before the body,
        // so the body covers all but its lower edge.
        g.fillPath (gear, juce::AffineTransform::translation (0.0f, s * 0.015f));

        const auto top = pressed ? juce::Colour (0xff7d8086) : juce::Colour (0xffeef0f3);
        const auto bottom = pressed ? juce::Colour (0xff45474c) : juce::Colour (0xff9fa3aa);
        // The gradient runs vertically across the tip circle, so the top tooth takes the top
        // colour and the bottom tooth the bottom colour.
        g.setGradientFill (juce::ColourGradient (top, c.x, c.y - outer, bottom, c.x, c.y + outer, false));
        g.fillPath (gear);
        g.setColour (juce::Colours::black.withAlpha (0.35f));
        g.strokePath (gear, juce::PathStrokeType (s * 0.006f));
    });
}

void IconArt::paintMark (juce::Graphics& g, juce::Rectangle<float> box, juce::Colour colour)
{
    // A kestrel hovering: swept wings over a ring.
    const auto c = box.getCentre();
    const float r = box.getWidth() * 0.5f;

    g.setColour (colour);
    // The ring's stroke is 0.09 r wide and inset by 0.06 r, which keeps the stroke inside the box.
    g.drawEllipse (box.reduced (r * 0.06f), r * 0.09f);

    juce::Path wings;
    // Four quadratic curves run from the left wing tip down through the centre to the right tip,
    // then back along a lower curve through c.y + 0.5 r. Together they form one closed swept
    // outline.
    wings.startNewSubPath (c.x - r * 0.78f, c.y - r * 0.22f);
    wings.quadraticTo (c.x - r * 0.35f, c.y - r * 0.12f, c.x, c.y + r * 0.18f);
    wings.quadraticTo (c.x + r * 0.35f, c.y - r * 0.12f, c.x + r * 0.78f, c.y - r * 0.22f);
    wings.quadraticTo (c.x + r * 0.35f, c.y + r * 0.12f, c.x, c.y + r * 0.5f);
    wings.quadraticTo (c.x - r * 0.35f, c.y + r * 0.12f, c.x - r * 0.78f, c.y - r * 0.22f);
    wings.closeSubPath();
    g.fillPath (wings);

    // Pointed head and fanned tail, seen from below.
    juce::Path head;
    head.startNewSubPath (c.x, c.y - r * 0.3f);
    head.lineTo (c.x + r * 0.09f, c.y - r * 0.1f);
    head.lineTo (c.x, c.y + r * 0.05f);
    head.lineTo (c.x - r * 0.09f, c.y - r * 0.1f);
    head.closeSubPath();
    g.fillPath (head);

    juce::Path tail;
    tail.startNewSubPath (c.x - r * 0.08f, c.y + r * 0.36f);
    tail.lineTo (c.x + r * 0.08f, c.y + r * 0.36f);
    tail.lineTo (c.x + r * 0.17f, c.y + r * 0.68f);
    tail.lineTo (c.x - r * 0.17f, c.y + r * 0.68f);
    tail.closeSubPath();
    g.fillPath (tail);
}

juce::Image IconArt::logo (const FontSet& fonts, int width, int height)
{
    return Raster::render (width, height, [&fonts, width, height] (juce::Graphics& g)
    {
        // Work in the 200 x 36 units the about box shows the logo at.
        constexpr float unitsW = 200.0f, unitsH = 36.0f;
        // The scale is set on each axis separately, so a target not in 200:36 proportion stretches
        // the drawing; for 1200 x 300 the scale is 6 across and about 8.33 down.
        g.addTransform (juce::AffineTransform::scale ((float) width / unitsW, (float) height / unitsH));

        paintMark (g, { 3.0f, 2.0f, 32.0f, 32.0f }, brandOrange);

        g.setColour (juce::Colour (0xfff4f4f2));
        g.setFont (fonts.font (FontSet::Face::brandBold, 23.0f).withExtraKerningFactor (0.06f));
        g.drawText ("KESTROW", juce::Rectangle<float> (41.0f, 0.0f, 158.0f, 25.0f),
                    juce::Justification::centredLeft, false);

        g.setColour (juce::Colour (0xffd9dcdc));
        g.setFont (fonts.font (FontSet::Face::brand, 9.0f).withExtraKerningFactor (0.42f));
        g.drawText ("Audio Works", juce::Rectangle<float> (42.0f, 24.0f, 156.0f, 11.0f),
                    juce::Justification::centredLeft, false);
    });
}

juce::Image IconArt::loadingStrip (const FontSet& fonts, int width, int frameHeight, int frameCount,
                                   int totalHeight)
{
    // Rows past frameCount * frameHeight are left as Raster::blank made them.
    auto strip = Raster::blank (width, totalHeight);
    constexpr int dots = 12;

    for (int f = 0; f < frameCount; ++f)
    {
        const auto frame = Raster::render (width, frameHeight, [&] (juce::Graphics& g)
        {
            const float w = (float) width, h = (float) frameHeight;
            g.setGradientFill (juce::ColourGradient (juce::Colour (0xff202226), w * 0.5f, h * 0.4f,
                                                     juce::Colour (0xff0c0d0f), w, h, true));
            g.fillAll();

            const juce::Point<float> c (w * 0.5f, h * 0.42f);
            // lead goes once around the 12 dots over the whole strip: with 24 frames, frame 6
            // gives lead 3.
            const float lead = (float) f / (float) frameCount * (float) dots;

            for (int i = 0; i < dots; ++i)
            {
                // behind is how many steps a dot trails the lead, wrapped into 0..12, and glow
                // falls from 1 at the lead to 0 six steps back. In frame 6 of 24, dot 3 glows
                // fully, dot 0 (three behind) gets 0.5^1.6, about 0.33, and dot 4 (eleven behind)
                // stays unlit.
                float behind = lead - (float) i;
                while (behind < 0.0f)
                    behind += (float) dots;
                const float glow = std::pow (juce::jmax (0.0f, 1.0f - behind / 6.0f), 1.6f);
                const float a = juce::MathConstants<float>::twoPi * (float) i / (float) dots;
                // Dot centres sit on a fixed 70-pixel radius and each dot is 18 pixels across,
                // whatever the width.
                const juce::Point<float> p (c.x + 70.0f * std::sin (a), c.y - 70.0f * std::cos (a));
                g.setColour (juce::Colour (0xff3a3c40).interpolatedWith (brandOrange, glow));
                g.fillEllipse (juce::Rectangle<float> (18.0f, 18.0f).withCentre (p));
            }

            paintMark (g, juce::Rectangle<float> (64.0f, 64.0f).withCentre (c), juce::Colour (0xffd9dcdc));
            g.setColour (juce::Colour (0xffe6e7e9));
            g.setFont (fonts.font (FontSet::Face::brandBold, 30.0f).withExtraKerningFactor (0.12f));
            g.drawText ("DROVAMAT", juce::Rectangle<float> (0.0f, h * 0.68f, w, 40.0f),
                        juce::Justification::centred, false);
            g.setColour (juce::Colour (0xff8d9096));
            g.setFont (fonts.font (FontSet::Face::brand, 15.0f).withExtraKerningFactor (0.3f));
            g.drawText ("connecting", juce::Rectangle<float> (0.0f, h * 0.68f + 42.0f, w, 24.0f),
                        juce::Justification::centred, false);
        });
        Raster::blit (frame, strip, 0, f * frameHeight);
    }

    return strip;
}
