/*
 * Paints the lamp-button and toggle-switch bitmaps with JUCE vector calls into square images from
 * Raster::render, scaling every coordinate from the image side s so any size gives the same
 * picture. A lamp is built back to front: an optional halo, then paintBezel for the shadow, chrome
 * ring and lip, then paintLens for the glass on top. The toggle is drawn in one pass: nut shadow,
 * nut, bushing, lever shadow, lever, ball. Later fills cover earlier ones, so reordering the calls
 * changes what shows.
 */
#include "LampArt.h"

#include "Raster.h"

namespace
{
// Radii are in pixels around centre c, and inner must stay below outer for the lip to sit inside
// the ring. For a 236 px lamp, outer is 99.12, inner 77.88 and the lip radius 85.31, so a lip band
// about 7.4 px wide shows around a lens of radius 77.88.
void paintBezel (juce::Graphics& g, juce::Point<float> c, float outer, float inner)
{
    // Cast shadow on the panel.
    juce::ColourGradient shadow (juce::Colours::black.withAlpha (0.6f), c.x, c.y + outer * 0.05f,
                                 juce::Colours::transparentBlack, c.x + outer * 1.12f,
                                 c.y + outer * 0.05f, true);
    shadow.addColour (0.86, juce::Colours::black.withAlpha (0.5f));
    g.setGradientFill (shadow);
    // The ellipse radius of 1.12 outer equals the gradient radius, so the shadow reaches
    // transparent exactly at its edge; it is shifted down by the same 0.05 outer as the gradient
    // centre.
    g.fillEllipse (juce::Rectangle<float> (outer * 2.24f, outer * 2.24f)
                       .withCentre (c.translated (0.0f, outer * 0.05f)));

    // Polished ring: bright top, dark bottom, with a reflected band.
    juce::ColourGradient ring (juce::Colour (0xffe8e9ec), c.x, c.y - outer, juce::Colour (0xff2a2b2e),
                               c.x, c.y + outer, false);
    ring.addColour (0.35, juce::Colour (0xff8d9096));
    ring.addColour (0.55, juce::Colour (0xffc9ccd2));
    ring.addColour (0.75, juce::Colour (0xff55585e));
    g.setGradientFill (ring);
    g.fillEllipse (juce::Rectangle<float> (outer * 2.0f, outer * 2.0f).withCentre (c));

    juce::ColourGradient lip (juce::Colour (0xff1a1b1d), c.x, c.y - inner * 1.1f,
                              juce::Colour (0xffb0b3b8), c.x, c.y + inner * 1.1f, false);
    g.setGradientFill (lip);
    const float lipRadius = inner + (outer - inner) * 0.35f;
    g.fillEllipse (juce::Rectangle<float> (lipRadius * 2.0f, lipRadius * 2.0f).withCentre (c));
}

// Fills the whole disc first, then lays rings, a rim shadow and a highlight over the same disc;
// lit only picks colours and alphas, and the geometry is the same in both states.
void paintLens (juce::Graphics& g, juce::Point<float> c, float r, bool lit)
{
    const auto lens = juce::Rectangle<float> (r * 2.0f, r * 2.0f).withCentre (c);

    if (lit)
    {
        juce::ColourGradient glow (juce::Colour (0xfffff6d8), c.x, c.y - r * 0.1f,
                                   juce::Colour (0xffd2620c), c.x + r, c.y, true);
        glow.addColour (0.35, juce::Colour (0xffffd27a));
        glow.addColour (0.75, juce::Colour (0xfff09a26));
        g.setGradientFill (glow);
    }
    else
    {
        juce::ColourGradient dark (juce::Colour (0xff4a2a14), c.x, c.y - r * 0.2f,
                                   juce::Colour (0xff120a06), c.x + r, c.y, true);
        dark.addColour (0.6, juce::Colour (0xff2c190c));
        g.setGradientFill (dark);
    }
    g.fillEllipse (lens);

    // Fresnel rings moulded into the lens.
    for (int i = 1; i <= 5; ++i)
    {
        // The five rings sit at 1/6 to 5/6 of r, so the outermost stays inside the lens edge; for
        // r = 77.88 they are about 13 px apart with a 0.93 px stroke.
        const float rr = r * (float) i / 6.0f;
        g.setColour ((lit ? juce::Colours::white : juce::Colours::black).withAlpha (lit ? 0.10f : 0.22f));
        g.drawEllipse (juce::Rectangle<float> (rr * 2.0f, rr * 2.0f).withCentre (c), r * 0.012f);
    }

    // Inner shadow at the rim.
    juce::ColourGradient rim (juce::Colours::transparentBlack, c.x, c.y,
                              juce::Colours::black.withAlpha (lit ? 0.35f : 0.6f), c.x + r, c.y, true);
    // Transparent out to 78% of the radius, then darkening to the given alpha at the edge, so only
    // the outer band of the lens is shaded.
    rim.addColour (0.78, juce::Colours::transparentBlack);
    g.setGradientFill (rim);
    g.fillEllipse (lens);

    // Specular highlight of the domed glass.
    const auto spot = juce::Rectangle<float> (r * 1.1f, r * 0.6f).withCentre (c.translated (-r * 0.18f, -r * 0.5f));
    juce::ColourGradient highlight (juce::Colours::white.withAlpha (lit ? 0.65f : 0.35f), spot.getCentreX(),
                               spot.getY(), juce::Colours::white.withAlpha (0.0f), spot.getCentreX(),
                               spot.getBottom(), false);
    g.setGradientFill (highlight);
    g.fillEllipse (spot);
}
} // namespace

// The halo, drawn only when lit, has radius s/2 and so fills the whole square. The bezel shadow
// reaches 0.42 × 1.12 + 0.42 × 0.05 ≈ 0.49 s from the centre, which keeps it inside the image. The
// lens radius equals the bezel's inner radius.
juce::Image LampArt::lampButton (int size, bool lit)
{
    return Raster::render (size, size, [size, lit] (juce::Graphics& g)
    {
        const float s = (float) size;
        const juce::Point<float> c (s * 0.5f, s * 0.5f);

        if (lit)
        {
            juce::ColourGradient halo (juce::Colour (0x90ffa43a), c.x, c.y, juce::Colour (0x00ff9020),
                                       c.x + s * 0.5f, c.y, true);
            g.setGradientFill (halo);
            g.fillEllipse (0.0f, 0.0f, s, s);
        }

        paintBezel (g, c, s * 0.42f, s * 0.33f);
        paintLens (g, c, s * 0.33f, lit);
    });
}

juce::Image LampArt::toggleSwitch (int size, bool leverUp)
{
    return Raster::render (size, size, [size, leverUp] (juce::Graphics& g)
    {
        const float s = (float) size;
        const juce::Point<float> c (s * 0.5f, s * 0.5f);

        // Hex nut holding the switch.
        juce::Path nut;
        // Six corners at radius 0.26 s, turned by pi/6 so that the nut has flat edges at top and
        // bottom.
        nut.addPolygon (c, 6, s * 0.26f, juce::MathConstants<float>::pi / 6.0f);
        g.setColour (juce::Colours::black.withAlpha (0.5f));
        g.fillPath (nut, juce::AffineTransform::translation (0.0f, s * 0.02f));
        juce::ColourGradient steel (juce::Colour (0xffd9dbdf), c.x - s * 0.2f, c.y - s * 0.25f,
                                    juce::Colour (0xff3c3e42), c.x + s * 0.2f, c.y + s * 0.25f, false);
        steel.addColour (0.5, juce::Colour (0xff8a8d93));
        g.setGradientFill (steel);
        g.fillPath (nut);
        g.setColour (juce::Colours::black.withAlpha (0.5f));
        g.strokePath (nut, juce::PathStrokeType (s * 0.008f));

        juce::ColourGradient bushing (juce::Colour (0xff2a2b2e), c.x, c.y - s * 0.14f,
                                      juce::Colour (0xffc6c8cc), c.x, c.y + s * 0.14f, false);
        g.setGradientFill (bushing);
        g.fillEllipse (juce::Rectangle<float> (s * 0.28f, s * 0.28f).withCentre (c));

        // The bat lever, foreshortened towards the viewer.
        const float dir = leverUp ? -1.0f : 1.0f;
        // dir is -1 for up because y grows downward. For 150 px the tip lies at y 21 or 129, and
        // the ball of radius 15 then spans 6 to 36 or 114 to 144, inside the image either way.
        const juce::Point<float> tip (c.x, c.y + dir * s * 0.36f);
        juce::Path lever;
        // A trapezoid 0.11 s wide at the pivot and 0.17 s wide at the tip, so the lever widens
        // towards the ball.
        lever.startNewSubPath (c.x - s * 0.055f, c.y);
        lever.lineTo (tip.x - s * 0.085f, tip.y);
        lever.lineTo (tip.x + s * 0.085f, tip.y);
        lever.lineTo (c.x + s * 0.055f, c.y);
        lever.closeSubPath();
        g.setColour (juce::Colours::black.withAlpha (0.45f));
        g.fillPath (lever, juce::AffineTransform::translation (s * 0.02f, s * 0.03f));
        juce::ColourGradient chrome (juce::Colour (0xff505358), c.x - s * 0.085f, c.y,
                                     juce::Colour (0xff303236), c.x + s * 0.085f, c.y, false);
        chrome.addColour (0.35, juce::Colour (0xfff2f3f5));
        chrome.addColour (0.6, juce::Colour (0xff9da0a6));
        g.setGradientFill (chrome);
        g.fillPath (lever);

        const auto ball = juce::Rectangle<float> (s * 0.2f, s * 0.2f).withCentre (tip);
        juce::ColourGradient ballFill (juce::Colour (0xffffffff), ball.getX() + s * 0.06f,
                                       ball.getY() + s * 0.05f, juce::Colour (0xff3a3c40),
                                       ball.getRight(), ball.getBottom(), true);
        ballFill.addColour (0.5, juce::Colour (0xffa4a7ad));
        g.setGradientFill (ballFill);
        g.fillEllipse (ball);
        g.setColour (juce::Colours::black.withAlpha (0.4f));
        g.drawEllipse (ball, s * 0.006f);
    });
}
