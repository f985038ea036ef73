/*
 * Renders knob frames at supersampled size, then scales them down to frame size. Geometry maps the
 * screen units in which the knob is laid out onto supersampled pixels. makeLayers draws the parts
 * that do not depend on angle once: the shadow with the skirt, and the cap, shaded pixel by pixel.
 * frame copies those layers, adds ridges and a pointer turned to the angle, and scales the result
 * down. filmstrip stacks one frame per pointerAngle step, while plainFace gives the body alone and
 * pointerOverlay the pointer alone, both at angle 0.
 */
#include "KnobArt.h"

#include "Raster.h"

#include <cmath>

namespace
{
constexpr int ridgeCount = 48;
constexpr float capFraction = 0.80f;    // cap radius relative to the body

// Shapes are laid out in screen units, the size the editor shows a frame at, and scaleX and scaleY
// turn units into supersampled pixels. For example, a 250-pixel frame shown 125 units wide gives
// scaleX = 2 * Raster::supersample. The radius follows the smaller screen side, so the knob stays
// round in units even when the view is not square.
struct Geometry
{
    float scaleX, scaleY;  // supersampled frame pixels per screen unit
    float cx, cy, radius, capRadius;

    explicit Geometry (const KnobArt::View& v)
        : scaleX ((float) (v.frameWidth * Raster::supersample) / v.screenWidth),
          scaleY ((float) (v.frameHeight * Raster::supersample) / v.screenHeight),
          cx (v.screenWidth * 0.5f),
          cy (v.screenHeight * 0.5f),
          radius (KnobArt::radiusFactor * juce::jmin (v.screenWidth, v.screenHeight)),
          capRadius (radius * capFraction)
    {
    }

    juce::AffineTransform toPixels() const { return juce::AffineTransform::scale (scaleX, scaleY); }
};

// Angle 0 points up and positive angles turn clockwise, because y grows downwards; angle pi/2
// gives (cx + r, cy).
juce::Point<float> polar (float cx, float cy, float r, float angle)
{
    return { cx + r * std::sin (angle), cy - r * std::cos (angle) };
}

// Spun aluminium: the two-lobed reflection of a lathe finish, computed per pixel because it
// has no vector equivalent.
juce::Image renderCap (const KnobArt::View& view, const Geometry& geo)
{
    const int w = view.frameWidth * Raster::supersample;
    const int h = view.frameHeight * Raster::supersample;
    auto image = Raster::blank (w, h);

    const float lightAngle = juce::degreesToRadians (-50.0f);
    const float edgeWidth = 1.0f / juce::jmin (geo.scaleX, geo.scaleY);
    const float bevel = geo.capRadius * 0.09f;

    juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);

    for (int py = 0; py < h; ++py)
    {
        for (int px = 0; px < w; ++px)
        {
            // Each pixel centre is mapped back to screen units and shaded there.
            const float u = ((float) px + 0.5f) / geo.scaleX - geo.cx;
            const float v = ((float) py + 0.5f) / geo.scaleY - geo.cy;
            const float r = std::sqrt (u * u + v * v);
            // Coverage smooths the edge over one pixel, since edgeWidth is one pixel measured in
            // units. A pixel centred exactly on the cap's rim gets coverage 0.5.
            const float coverage = juce::jlimit (0.0f, 1.0f, (geo.capRadius - r) / edgeWidth + 0.5f);

            if (coverage <= 0.0f)
                continue;

            const float phi = std::atan2 (v, u);
            // The cos(2(phi - lightAngle)) term makes two bright lobes, one at lightAngle and one
            // opposite it. The last term darkens the lower half slightly.
            float b = 0.66f + 0.17f * std::cos (2.0f * (phi - lightAngle)) - 0.06f * v / geo.capRadius;

            // A narrow chamfer: lit on the upper left, dark on the lower right.
            if (r > geo.capRadius - bevel)
            {
                // t rises from 0 at the inner edge of the chamfer to 1 at the rim. facing is
                // positive where the pixel lies up and to the left of centre, and negative down
                // and to the right.
                const float t = (r - (geo.capRadius - bevel)) / bevel;
                const float facing = -(u * 0.6f + v * 0.8f) / juce::jmax (r, 0.001f);
                b = b * (1.0f - 0.45f * t) + 0.35f * t * facing + 0.1f * t;
            }

            b = juce::jlimit (0.0f, 1.0f, b);
            const float alpha = coverage;
            auto* p = data.getPixelPointer (px, py);
            // The colour bytes are multiplied by coverage as well as the alpha byte, so the pixels
            // are premultiplied. The three colour bytes differ slightly to tint the metal.
            p[0] = (juce::uint8) juce::roundToInt (255.0f * alpha * juce::jmin (1.0f, b * 1.03f));
            p[1] = (juce::uint8) juce::roundToInt (255.0f * alpha * b);
            p[2] = (juce::uint8) juce::roundToInt (255.0f * alpha * b * 0.98f);
            p[3] = (juce::uint8) juce::roundToInt (255.0f * alpha);
        }
    }

    return image;
}

void paintShadowAndSkirt (juce::Graphics& g, const Geometry& geo)
{
    const float r = geo.radius;

    // Soft contact shadow, offset downwards.
    juce::ColourGradient shadow (juce::Colours::black.withAlpha (0.65f), geo.cx, geo.cy + r * 0.08f,
                                 juce::Colours::transparentBlack, geo.cx + r * 1.16f,
                                 geo.cy + r * 0.08f, true);
    shadow.addColour (0.80, juce::Colours::black.withAlpha (0.55f));
    g.setGradientFill (shadow);
    // The radial shadow is centred 0.08 r below the knob and reaches out to 1.16 r. It stays dark
    // to the stop at 0.8, then fades to transparent.
    g.fillEllipse (geo.cx - r * 1.16f, geo.cy + r * 0.08f - r * 1.16f, r * 2.32f, r * 2.32f);

    // Black anodised skirt, lit from above.
    juce::ColourGradient body (juce::Colour (0xff47484c), geo.cx, geo.cy - r,
                               juce::Colour (0xff0b0b0c), geo.cx, geo.cy + r, false);
    body.addColour (0.45, juce::Colour (0xff1e1f21));
    g.setGradientFill (body);
    g.fillEllipse (geo.cx - r, geo.cy - r, r * 2.0f, r * 2.0f);

    juce::ColourGradient rim (juce::Colours::white.withAlpha (0.35f), geo.cx, geo.cy - r,
                              juce::Colours::white.withAlpha (0.0f), geo.cx, geo.cy + r * 0.3f, false);
    g.setGradientFill (rim);
    // A thin highlight ring on the upper edge, inset 0.4 units so the 0.7-wide stroke stays within
    // the skirt; the gradient is fully transparent from 0.3 r below the centre.
    g.drawEllipse (geo.cx - r + 0.4f, geo.cy - r + 0.4f, r * 2.0f - 0.8f, r * 2.0f - 0.8f, 0.7f);
}

void paintRidges (juce::Graphics& g, const Geometry& geo, float rotation)
{
    // Ridges run from just outside the cap to just inside the skirt's edge.
    const float inner = geo.capRadius + 1.2f;
    const float outer = geo.radius - 0.7f;
    const float light = juce::degreesToRadians (-30.0f);

    for (int i = 0; i < ridgeCount; ++i)
    {
        // The ridge pattern turns with the pointer angle, so the ridges move as the knob does.
        const float a = rotation + juce::MathConstants<float>::twoPi * (float) i / ridgeCount;
        const float lit = 0.5f + 0.5f * std::cos (a - light);
        // Each ridge gets a dark line plus a highlight 35% of a spacing ahead: with 48 ridges the
        // spacing is 7.5 degrees and the offset 2.625 degrees. The highlight grows brighter the
        // closer the ridge is to -30 degrees.
        const float step = juce::MathConstants<float>::twoPi / ridgeCount * 0.35f;

        g.setColour (juce::Colours::black.withAlpha (0.55f));
        g.drawLine (juce::Line<float> (polar (geo.cx, geo.cy, inner, a), polar (geo.cx, geo.cy, outer, a)),
                    0.55f);
        g.setColour (juce::Colours::white.withAlpha (0.05f + 0.22f * lit));
        g.drawLine (juce::Line<float> (polar (geo.cx, geo.cy, inner, a + step),
                                       polar (geo.cx, geo.cy, outer, a + step)),
                    0.45f);
    }

    // The step down from the cap to the skirt.
    g.setColour (juce::Colours::black.withAlpha (0.7f));
    g.drawEllipse (geo.cx - geo.capRadius - 0.6f, geo.cy - geo.capRadius - 0.6f,
                   geo.capRadius * 2.0f + 1.2f, geo.capRadius * 2.0f + 1.2f, 0.9f);
}

void paintPointer (juce::Graphics& g, const Geometry& geo, float angle)
{
    // The pointer runs from 30% to 97% of the radius. A wider shadow, offset by (0.25, 0.45)
    // units, is drawn under it first.
    const auto from = polar (geo.cx, geo.cy, geo.radius * 0.30f, angle);
    const auto to = polar (geo.cx, geo.cy, geo.radius * 0.97f, angle);
    const float width = geo.radius * 0.075f;

    g.setColour (juce::Colours::black.withAlpha (0.55f));
    g.drawLine (juce::Line<float> (from.translated (0.25f, 0.45f), to.translated (0.25f, 0.45f)),
                width * 1.35f);
    g.setColour (juce::Colour (0xfff4f1e8));
    juce::Path line;
    line.startNewSubPath (from);
    line.lineTo (to);
    g.strokePath (line, juce::PathStrokeType (width, juce::PathStrokeType::curved,
                                              juce::PathStrokeType::rounded));
}
} // namespace

// The parts that do not depend on the angle, drawn once and shared by every frame.
struct KnobArt::Layers
{
    juce::Image under;  // shadow and skirt, supersampled
    juce::Image cap;    // spun cap, supersampled
};

float KnobArt::pointerAngle (int frame, int frameCount)
{
    // Frame 0 gives startDegrees and frame frameCount - 1 gives endDegrees, with the frames
    // between spaced evenly. A single-frame strip stays at startDegrees.
    const float t = frameCount > 1 ? (float) frame / (float) (frameCount - 1) : 0.0f;
    return juce::degreesToRadians (startDegrees + (endDegrees - startDegrees) * t);
}

juce::Image KnobArt::frame (const View& view, const Layers& layers, float angle, bool body,
                            bool pointer)
{
    const Geometry geo (view);
    // The under layer is copied so the shared layer is never drawn into. Without the body, a blank
    // image of the same size takes its place.
    auto big = body ? layers.under.createCopy()
                    : Raster::blank (layers.under.getWidth(), layers.under.getHeight());

    if (body)
    {
        {
            // This context ends with its block, so the next one starts with no unit-to-pixel
            // transform. The cap drawn next also covers the ridges' inner ends.
            juce::Graphics g (big);
            g.addTransform (geo.toPixels());
            paintRidges (g, geo, angle);
        }
        juce::Graphics g (big);  // the cap is already in pixels
        g.drawImageAt (layers.cap, 0, 0);
    }

    if (pointer)
    {
        juce::Graphics g (big);
        g.addTransform (geo.toPixels());
        paintPointer (g, geo, angle);
    }

    return Raster::boxDownscale (big, Raster::supersample);
}

KnobArt::Layers KnobArt::makeLayers (const View& view)
{
    const Geometry geo (view);
    Layers layers;
    layers.under = Raster::blank (view.frameWidth * Raster::supersample,
                                  view.frameHeight * Raster::supersample);
    {
        juce::Graphics g (layers.under);
        g.addTransform (geo.toPixels());
        paintShadowAndSkirt (g, geo);
    }
    layers.cap = renderCap (view, geo);
    return layers;
}

juce::Image KnobArt::filmstrip (const View& view, int frameCount)
{
    // The layers are built once and reused for every frame; only the ridges and the pointer are
    // drawn again for each angle.
    const auto layers = makeLayers (view);
    auto strip = Raster::blank (view.frameWidth, view.frameHeight * frameCount);

    for (int i = 0; i < frameCount; ++i)
        Raster::blit (frame (view, layers, pointerAngle (i, frameCount), true, true), strip, 0,
                      i * view.frameHeight);

    return strip;
}

// Body and ridges at rotation 0, with no pointer.
juce::Image KnobArt::plainFace (const View& view)
{
    return frame (view, makeLayers (view), 0.0f, true, false);
}

// The pointer alone, pointing straight up, on a blank image of frame size.
juce::Image KnobArt::pointerOverlay (const View& view)
{
    return frame (view, makeLayers (view), 0.0f, false, true);
}
