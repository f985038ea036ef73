/*
 * Checks a folder of generated pictures against ArtList and NeedleCurve, and composes two images
 * to inspect by eye. check loads each listed PNG, the knob frame archive through FrameArchive,
 * each face and thumbnail pair, and the typeface file if it exists. It prints every mismatch to
 * standard error and returns how many it found. preview builds one canvas from the panel
 * background, knob frames chosen by value, the lamps and one meter face, then draws magenta guide
 * lines from KnobArt and NeedleCurve on top. knobSheet lays out five evenly spread knob frames,
 * once at full size and once stretched, and none of the functions keeps state between calls.
 */
#include "ArtChecker.h"

#include "ArtList.h"
#include "FrameArchive.h"
#include "KnobArt.h"
#include "MeterFaceArt.h"
#include "NeedleCurve.h"
#include "PanelLayout.h"
#include "Raster.h"

#include <iostream>

namespace
{
// Gives a null image when the file cannot be opened or does not decode as PNG, so callers test
// isValid instead of handling errors.
juce::Image load (const juce::File& file)
{
    juce::FileInputStream in (file);
    return in.openedOk() ? juce::PNGImageFormat().decodeImage (in) : juce::Image();
}

// Tests for exact equality. Different bounds fail at once; otherwise every pixel colour is
// compared and the first difference ends the scan. Both images should share one pixel format,
// which is why check converts both to ARGB first.
bool samePixels (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return false;

    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;

    return true;
}

// NeedleCurve works in its own faceWidth x faceHeight coordinates, and each point is scaled into
// the given rectangle on x and y separately. For example, a rectangle twice the curve's face width
// gives sx = 2, so a pivot at curve x 100 lands 200 pixels right of face.getX().
void drawNeedle (juce::Graphics& g, juce::Rectangle<float> face, float level)
{
    const float sx = face.getWidth() / NeedleCurve::faceWidth;
    const float sy = face.getHeight() / NeedleCurve::faceHeight;
    const auto pivot = NeedleCurve::pivot();
    const auto tip = NeedleCurve::pointAt (level, NeedleCurve::needleLength());
    g.setColour (juce::Colours::magenta);
    g.drawLine (face.getX() + pivot.x * sx, face.getY() + pivot.y * sy, face.getX() + tip.x * sx,
                face.getY() + tip.y * sy, 1.0f);
}
} // namespace

// A missing image is reported once, by the size loop; the thumbnail loop below skips any pair with
// an invalid member, so the same file is not reported again.
int ArtChecker::check (const juce::File& folder)
{
    int faults = 0;
    auto fault = [&faults] (const juce::String& text)
    {
        std::cerr << "artgen check: " << text << std::endl;
        ++faults;
    };

    for (const auto& entry : ArtList::all())
    {
        const auto image = load (folder.getChildFile (entry.fileName));

        if (! image.isValid())
            fault (entry.fileName + " missing or unreadable");
        else if (image.getWidth() != entry.width || image.getHeight() != entry.height)
            fault (entry.fileName + " is " + juce::String (image.getWidth()) + "x"
                   + juce::String (image.getHeight()));
    }

    // readStrip returns a null image for an unreadable archive, and its zero size fails this test.
    // For example, 180 frames of 250 pixels must stack to 250 x 45000.
    const auto knobStrip = FrameArchive::readStrip (folder.getChildFile (ArtList::knobFramesName));
    if (knobStrip.getWidth() != ArtList::knobFrameSize
        || knobStrip.getHeight() != ArtList::knobFrameSize * ArtList::knobFrameCount)
        fault (juce::String (ArtList::knobFramesName) + " does not hold " + juce::String (ArtList::knobFrameCount)
               + " frames of " + juce::String (ArtList::knobFrameSize) + " pixels");

    for (int i = 0; i < ArtList::meterCount; ++i)
    {
        const auto face = load (folder.getChildFile (ArtList::faceName (i)));
        const auto thumb = load (folder.getChildFile (ArtList::thumbnailName (i)));

        if (face.isValid() && thumb.isValid()
            && ! samePixels (MeterFaceArt::thumbnail (face.convertedToFormat (juce::Image::ARGB)),
                             thumb.convertedToFormat (juce::Image::ARGB)))
            fault (ArtList::thumbnailName (i) + " is not the downscaled face");
    }

    // The faces are printed from the needle curve: it must still give the needle's angles.
    const std::pair<float, float> needleAngles[] = { { -20.0f, -0.61600f }, { -10.0f, -0.47708f },
                                                     { -5.0f, -0.30018f }, { -2.0f, -0.02531f },
                                                     { -1.0f, 0.17068f }, { 0.0f, 0.40277f } };
    // Each table level must give its angle to within 1e-4 radians; the message prints the angle
    // actually computed, to five decimals.
    for (const auto& [level, angle] : needleAngles)
        if (std::abs (NeedleCurve::angleForLevel (level) - angle) > 1.0e-4f)
            fault ("needle angle for " + juce::String (level) + " dB is "
                   + juce::String (NeedleCurve::angleForLevel (level), 5));

    // A missing typeface file is not counted as a fault; only a file that exists but cannot become
    // a typeface is.
    const auto font = folder.getChildFile ("Velloria-Regular.ttf");
    if (font.existsAsFile())
    {
        juce::MemoryBlock data;
        font.loadFileAsData (data);
        if (juce::Typeface::createSystemTypefaceFor (data.getData(), data.getSize()) == nullptr)
            fault ("Velloria-Regular.ttf is not a readable typeface");
    }

    return faults;
}

// faceIndex is zero-based, as in ArtList::faceName. The canvas is panelTop rows taller than the
// panel, so the panel sits below a black band of that height.
juce::Image ArtChecker::preview (const juce::File& folder, int faceIndex)
{
    using namespace PanelLayout;
    const auto panel = load (folder.getChildFile ("pground.png"));
    const auto strip = FrameArchive::readStrip (folder.getChildFile (ArtList::knobFramesName));
    const auto lampOn = load (folder.getChildFile ("KnobOn.png"));
    const auto lampOff = load (folder.getChildFile ("KnobOff.png"));
    const auto face = load (folder.getChildFile (ArtList::faceName (faceIndex)));

    auto canvas = Raster::blank (panelWidth, panelTop + panelHeight);
    juce::Graphics g (canvas);
    g.setImageResamplingQuality (juce::Graphics::mediumResamplingQuality);
    g.fillAll (juce::Colours::black);
    g.drawImageAt (panel, 0, panelTop);

    // Knobs at a spread of values; magenta lines mark where the pointer should point.
    const int frameCount = strip.getHeight() / frameSize;
    int n = 0;
    for (const auto& knob : knobs)
    {
        // n runs through 0..10 again and again across the knobs, so knob n shows the value (n mod
        // 11)/10. With 180 frames, n = 5 gives 179 * 5 / 10 = 89 after integer division, and n =
        // 10 gives the last frame, 179.
        const int frame = (frameCount - 1) * (n++ % 11) / 10;  // the frame of value n/10
        const juce::Rectangle<int> dest (knob.x, knob.y, knob.w, knob.h);
        g.drawImage (strip, dest.getX(), dest.getY(), dest.getWidth(), dest.getHeight(), 0,
                     frame * frameSize, frameSize, frameSize);
        const float a = KnobArt::pointerAngle (frame, frameCount);
        const auto c = dest.toFloat().getCentre();
        g.setColour (juce::Colours::magenta.withAlpha (0.8f));
        // The guide runs from 58 to 70 pixels out from the knob centre, along the pointer angle.
        // Using sin for x and minus cos for y makes angle 0 point straight up, with positive
        // angles turning clockwise.
        g.drawLine (c.x + 58.0f * std::sin (a), c.y - 58.0f * std::cos (a), c.x + 70.0f * std::sin (a),
                    c.y - 70.0f * std::cos (a), 1.0f);
    }

    // Only the autogain switch shows the off lamp. Each lamp is centred in its switch rectangle
    // without being stretched.
    for (const auto* sw : { &bypassSwitch, &autogainSwitch, &dualMonoSwitch })
        g.drawImage (sw == &autogainSwitch ? lampOff : lampOn, juce::Rectangle<int> (sw->x, sw->y, sw->w, sw->h).toFloat(),
                     juce::RectanglePlacement::centred);

    const juce::Rectangle<float> vu ((float) meterX, (float) meterY, (float) meterW, (float) meterH);
    g.drawImage (face, vu, juce::RectanglePlacement::stretchToFit);

    {
        // The clip is reduced to the meter rectangle, so needle lines past the face edge are not
        // drawn onto the panel; the saved state returns when the block ends.
        juce::Graphics::ScopedSaveState clip (g);
        g.reduceClipRegion (vu.toNearestInt());
        for (const auto& mark : MeterFaceArt::marks)
            drawNeedle (g, vu, mark.level);
    }

    g.setColour (juce::Colours::black.withAlpha (0.7f));
    // Darkens a strip NeedleCurve::coveredBottom tall along the bottom of the meter, over the
    // needles as well as the face.
    g.fillRect (vu.withTrimmedTop (vu.getHeight() - NeedleCurve::coveredBottom));
    return canvas;
}

juce::Image ArtChecker::knobSheet (const juce::File& folder)
{
    using PanelLayout::frameSize;
    const auto strip = FrameArchive::readStrip (folder.getChildFile (ArtList::knobFramesName));
    const int frameCount = strip.getHeight() / frameSize;
    constexpr int shown = 5;
    auto sheet = Raster::blank (shown * (frameSize + 8), frameSize + 130);
    juce::Graphics g (sheet);
    g.fillAll (juce::Colour (0xff2a2c2f));

    for (int i = 0; i < shown; ++i)
    {
        // Spreads five frames evenly from first to last: with 180 frames, 179 * i / 4 picks 0, 44,
        // 89, 134 and 179.
        const int frame = (frameCount - 1) * i / (shown - 1);
        // Each column is frameSize + 8 wide. The top row shows the frame at full size; the row
        // below shows the same frame stretched to 128 x 113.
        const int x = i * (frameSize + 8) + 4;
        g.drawImage (strip, x, 4, frameSize, frameSize, 0, frame * frameSize, frameSize, frameSize);
        g.drawImage (strip, x + 60, frameSize + 10, 128, 113, 0, frame * frameSize, frameSize, frameSize);
    }

    return sheet;
}
