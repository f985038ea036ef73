// Editor logic that needs no window: filmstrip frames, needle curve and ballistics, lamps, the
// status table and the window-size arithmetic.
#include "editor/ConnectionStatus.h"
#include "editor/EditorScale.h"
#include "editor/WrappedDVKEditor.h"
#include "editor/widgets/BackgroundImage.h"
#include "editor/widgets/DVKMeterMenuItem.h"
#include "editor/widgets/DVKMeterNeedle.h"
#include "editor/widgets/LookAndFeelSlider.h"
#include "editor/widgets/SliderWithOverrideLED.h"
#include "editor/widgets/StatusStrip.h"
#include "editor/widgets/SwitchLampImages.h"
#include "link/StateIdentifiers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace StateIdentifiers;

namespace
{
// Builds an uninitialised one-channel image of the given size; only its width and height matter to
// the frame arithmetic, never its pixels.
juce::Image stripOf (int width, int height)
{
    return juce::Image (juce::Image::SingleChannel, width, height, false);
}
} // namespace

//==============================================================================
TEST (Filmstrip, GeometryFromImageSize)
{
    // Frames are stacked vertically; the count is height divided by width, truncated, and each
    // frame's height is the height split evenly over that count: 450 / 200 gives 2 frames of 450 /
    // 2 = 225, and 8184 / 124 gives 66 square frames.
    struct Case { int w, h, frames, frameW, frameH; };
    const Case cases[] = {
        { 250, 45000, 180, 250, 250 },
        { 200, 450, 2, 200, 225 },
        { 124, 8184, 66, 124, 124 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.w) + "x" + juce::String (c.h));
        LookAndFeelSlider lookAndFeel;
        lookAndFeel.setFilmstripImage (stripOf (c.w, c.h));
        EXPECT_EQ (lookAndFeel.getFrameCount(), c.frames);
        EXPECT_EQ (lookAndFeel.getFrameWidth(), c.frameW);
        EXPECT_EQ (lookAndFeel.getFrameHeight(), c.frameH);
    }
}

// With no strip, or one shorter than it is wide (200 / 300 truncates to 0 frames), frameIndexFor
// answers -1, meaning draw nothing; an empty image resets a previously loaded 180-frame strip the
// same way.
TEST (Filmstrip, NoFramesDrawNothing)
{
    LookAndFeelSlider lookAndFeel;
    EXPECT_EQ (lookAndFeel.frameIndexFor (10.0, 0.0, 255.0), -1);

    lookAndFeel.setFilmstripImage (stripOf (300, 200));
    EXPECT_EQ (lookAndFeel.getFrameCount(), 0);
    EXPECT_EQ (lookAndFeel.frameIndexFor (10.0, 0.0, 255.0), -1);

    lookAndFeel.setFilmstripImage (stripOf (250, 45000));
    lookAndFeel.setFilmstripImage (juce::Image());
    EXPECT_EQ (lookAndFeel.getFrameCount(), 0);
    EXPECT_EQ (lookAndFeel.frameIndexFor (10.0, 0.0, 255.0), -1);
}

TEST (Filmstrip, FrameFollowsValueLinearlyAndTruncates)
{
    LookAndFeelSlider lookAndFeel;
    lookAndFeel.setFilmstripImage (stripOf (250, 45000));

    struct Case { double value, maximum; int frame; };
    const Case cases[] = {
        { 0.0, 255.0, 0 },    { 255.0, 255.0, 179 }, { 127.5, 255.0, 89 }, { 1.42, 255.0, 0 },
        { 1.43, 255.0, 1 },   { 254.99, 255.0, 178 },
        { 1.0, 10.0, 17 },    { 5.0, 10.0, 89 },     { 10.0, 10.0, 179 },  { 0.0, 10.0, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.value) + " of " + juce::String (c.maximum));
        EXPECT_EQ (lookAndFeel.frameIndexFor (c.value, 0.0, c.maximum), c.frame);
    }
}

TEST (Filmstrip, DrawsTheChosenFrameStretchedOverTheKnob)
{
    // Each frame is filled with a grey level equal to its index, so the drawn pixel names the frame.
    constexpr int frames = 4;
    // A 10 × 40 strip of four 10-pixel frames, cleared so that nothing outside the filled
    // rectangles carries colour.
    juce::Image strip (juce::Image::ARGB, 10, 10 * frames, true);
    {
        juce::Graphics g (strip);
        for (int i = 0; i < frames; ++i)
        {
            g.setColour (juce::Colour::greyLevel ((float) i / 10.0f));
            g.fillRect (0, i * 10, 10, 10);
        }
    }

    LookAndFeelSlider lookAndFeel;
    lookAndFeel.setFilmstripImage (strip);

    juce::Slider slider (juce::Slider::RotaryVerticalDrag, juce::Slider::NoTextBox);
    slider.setRange (0.0, 255.0);
    slider.setLookAndFeel (&lookAndFeel);
    slider.setBounds (0, 0, 128, 113);

    for (int frame = 0; frame < frames; ++frame)
    {
        // Steps the value through the range so that each pass should select the next frame.
        slider.setValue (255.0 * frame / (frames - 1), juce::dontSendNotification);
        // Renders the slider at 1:1 so that pixel coordinates match the slider's own bounds.
        const auto snapshot = slider.createComponentSnapshot (slider.getLocalBounds(), true, 1.0f);
        const auto expected = juce::Colour::greyLevel ((float) frame / 10.0f);
        // The centre pixel of the 128 × 113 knob shows the chosen frame's grey level, read back
        // through the red channel.
        EXPECT_EQ (snapshot.getPixelAt (64, 56).getRed(), expected.getRed()) << "frame " << frame;
        // A pixel near the far corner carries the same grey, so the 10 × 10 frame has been scaled
        // over the whole knob rather than drawn at its own size.
        EXPECT_EQ (snapshot.getPixelAt (122, 106).getRed(), expected.getRed()) << "frame stretched to the corner";
    }

    // Detaches the look-and-feel so that no slider still points at it when the locals go out of
    // scope.
    slider.setLookAndFeel (nullptr);
}

// The menu item reports the thumbnail's pixel size as its ideal size, and a null thumbnail gives 0
// × 0; both outputs are preset to -1 so that a call that leaves them untouched fails.
TEST (FaceChooser, ItemTakesItsThumbnailsSize)
{
    const juce::Image thumbnail (juce::Image::RGB, 200, 120, true);
    int w = -1, h = -1;

    DVKMeterMenuItem item (&thumbnail);
    item.getIdealSize (w, h);
    EXPECT_EQ (w, 200);
    EXPECT_EQ (h, 120);

    DVKMeterMenuItem empty (nullptr);
    empty.getIdealSize (w, h);
    EXPECT_EQ (w, 0);
    EXPECT_EQ (h, 0);
}

//==============================================================================
TEST (MeterNeedleCurve, SamplePointsAndEnds)
{
    // Each row gives a meter value, its expected position on a 0..1 scale and the needle angle in
    // radians; the angle is linear in position, running from -0.616 at 0 to 0.40277 at 1.
    struct Case { float value, position, angle; };
    const Case cases[] = {
        { -16000.0f, 0.0f, -0.61600f },    { -8000.0f, 0.13636f, -0.47708f }, { -7200.0f, 0.15f, -0.46318f },
        { -4000.0f, 0.31f, -0.30018f },    { -3200.0f, 0.35f, -0.25943f },    { -1600.0f, 0.57981f, -0.02531f },
        { -800.0f, 0.77219f, 0.17068f },   { 0.0f, 1.0f, 0.40277f },
        { -20000.0f, 0.0f, -0.61600f },    { -1.0e9f, 0.0f, -0.61600f },      { 500.0f, 1.0f, 0.40277f },
        { std::numeric_limits<float>::quiet_NaN(), 0.0f, -0.61600f },
    };

    KAW::DVKMeterNeedle needle;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.value);
        EXPECT_NEAR (KAW::DVKMeterNeedle::scalePosition (c.value), c.position, 1.0e-4f);
        EXPECT_NEAR (needle.valueToAngle (c.value), c.angle, 1.0e-4f);
    }
}

// Around each joint between segments the curve must not step back and must not jump by more than
// 1e-3 over one unit; the sweep in steps of 50 then checks that it never falls anywhere across the
// range, including past both ends.
TEST (MeterNeedleCurve, ContinuousAndRisingAcrossTheJoints)
{
    for (const auto joint : { -7200.0f, -3200.0f })
    {
        SCOPED_TRACE (joint);
        const auto below = KAW::DVKMeterNeedle::scalePosition (joint - 0.5f);
        const auto at = KAW::DVKMeterNeedle::scalePosition (joint);
        const auto above = KAW::DVKMeterNeedle::scalePosition (joint + 0.5f);
        EXPECT_LE (below, at);
        EXPECT_LE (at, above);
        EXPECT_NEAR (below, above, 1.0e-3f);
    }

    // Starts below any legal position so that the first comparison always passes.
    auto previous = -1.0f;
    for (int v = -17000; v <= 1000; v += 50)
    {
        const auto p = KAW::DVKMeterNeedle::scalePosition ((float) v);
        EXPECT_GE (p, previous) << v;
        previous = p;
    }
}

namespace
{
// A needle whose angle equals its value, so the test can read the base-class smoothing straight
// off currentValue.
struct LinearNeedle : KAW::MeterNeedle
{
    LinearNeedle() : KAW::MeterNeedle (juce::Colours::red) {}
    float valueToAngle (float value) const override { return value; }
};
} // namespace

// The base needle closes 15 % of the remaining gap on each tick, starting at 0 with a target of 1:
// 0.15, then 0.15 + 0.85 × 0.15 = 0.2775, then 0.2775 + 0.7225 × 0.15 = 0.385875.
TEST (MeterNeedleBallistics, BaseNeedleCoversFifteenPercentPerTick)
{
    LinearNeedle needle;
    // Stops the real timer so that only the manual timerCallback calls below move the needle.
    needle.stopTimer();
    EXPECT_FLOAT_EQ (needle.currentValue, 0.0f);
    EXPECT_FLOAT_EQ (needle.getTargetValue(), 1.0f);

    const float expected[] = { 0.15f, 0.2775f, 0.385875f };
    for (const auto value : expected)
    {
        needle.timerCallback();
        EXPECT_NEAR (needle.currentValue, value, 1.0e-6f);
    }
}

// The meter's own needle starts white at 0 with a target of 0, leaves currentValue alone until a
// tick, then lands exactly on the target in that one tick and stays there.
TEST (MeterNeedleBallistics, DrovamatNeedleJumpsInOneTickAndHoldsItsValue)
{
    KAW::DVKMeterNeedle needle;
    needle.stopTimer();
    EXPECT_EQ (needle.currentValue, 0.0f);
    EXPECT_EQ (needle.getTargetValue(), 0.0f);
    EXPECT_EQ (needle.colour, juce::Colours::white);

    needle.setTargetValue (-3200.0f);
    EXPECT_EQ (needle.currentValue, 0.0f) << "setting the target moves nothing before the tick";
    needle.timerCallback();
    EXPECT_EQ (needle.currentValue, -3200.0f);
    needle.timerCallback();
    EXPECT_EQ (needle.currentValue, -3200.0f);
}

// The timer runs only while currentValue and the target differ: a new target starts it, arrival
// stops it, and setting the same target again does not restart it.
TEST (MeterNeedleBallistics, TicksOnlyWhileMoving)
{
    KAW::DVKMeterNeedle jumping;
    jumping.timerCallback();
    EXPECT_FALSE (jumping.isTimerRunning()) << "at rest from the start";

    jumping.setTargetValue (-3200.0f);
    EXPECT_TRUE (jumping.isTimerRunning());
    jumping.timerCallback();
    EXPECT_FALSE (jumping.isTimerRunning()) << "arrived in one tick";

    jumping.setTargetValue (-3200.0f);
    EXPECT_FALSE (jumping.isTimerRunning()) << "the same target again moves nothing";

    // The smoothed needle keeps ticking until its steps no longer change the value.
    LinearNeedle smooth;
    // Construction already starts the timer, because the base needle begins at 0 with a target of
    // 1.
    EXPECT_TRUE (smooth.isTimerRunning());
    int ticks = 0;
    // The 1000-tick cap keeps a needle that never settles from hanging the test.
    while (smooth.isTimerRunning() && ticks < 1000)
    {
        smooth.timerCallback();
        ++ticks;
    }

    EXPECT_GT (ticks, 20);
    EXPECT_LT (ticks, 1000);
    EXPECT_NEAR (smooth.currentValue, 1.0f, 1.0e-5f);
}

// For a 310 × 183 needle the pivot sits centred horizontally and 1.3 heights down, below the
// component's bottom edge; the tip lies 1.13 heights from it at (sin a, -cos a), so a positive
// angle leans right.
TEST (MeterNeedleBallistics, TipGeometry)
{
    KAW::DVKMeterNeedle needle;
    needle.stopTimer();
    needle.setBounds (0, 0, 310, 183);

    const auto pivot = needle.getPivot();
    EXPECT_FLOAT_EQ (pivot.x, 155.0f);
    EXPECT_FLOAT_EQ (pivot.y, 183.0f * 1.3f);

    needle.currentValue = 0.0f;
    const auto tip = needle.getTip();
    const auto length = 183.0f * 1.13f;
    EXPECT_NEAR (tip.x, 155.0f + length * std::sin (0.40277f), 0.05f);
    EXPECT_NEAR (tip.y, pivot.y - length * std::cos (0.40277f), 0.05f);
    EXPECT_GT (tip.x, pivot.x) << "level 0 leans right";

    needle.currentValue = -16000.0f;
    EXPECT_LT (needle.getTip().x, pivot.x) << "the scale's left end leans left";
}

// Every pixel that the paint routine touches, meaning any non-zero alpha, must fall inside
// getNeedleArea rounded out to whole pixels; more than 100 drawn pixels rules out passing because
// nothing was drawn.
TEST (MeterNeedleBallistics, NeedleAreaHoldsEveryPixelTheNeedleDraws)
{
    KAW::DVKMeterNeedle needle;
    needle.stopTimer();
    needle.setBounds (0, 0, 310, 183);

    for (const auto value : { 0.0f, -800.0f, -3200.0f, -7200.0f, -16000.0f })
    {
        SCOPED_TRACE (value);
        needle.currentValue = value;
        const auto area = needle.getNeedleArea().getSmallestIntegerContainer();
        const auto image = needle.createComponentSnapshot (needle.getLocalBounds(), true, 1.0f);

        int drawn = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt (x, y).getAlpha() != 0)
                {
                    ++drawn;
                    EXPECT_TRUE (area.contains (x, y)) << x << ", " << y;
                }

        EXPECT_GT (drawn, 100);
    }
}

//==============================================================================
TEST (Lamps, SwitchImagesByKnob)
{
    // Both images are blank and the same size, so the checks below can only pass by telling the
    // two image objects apart, not by their pixels.
    const juce::Image lit (juce::Image::ARGB, 4, 4, true);
    const juce::Image dark (juce::Image::ARGB, 4, 4, true);

    struct Case { int knob; bool litWhenOn; };
    // Knobs 5 and 22 light their lamp when switched on, and knob 14 does the reverse.
    const Case cases[] = { { 14, false }, { 5, true }, { 22, true } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.knob);
        const auto images = SwitchLampImages::forKnob (c.knob, lit, dark);
        EXPECT_EQ (SwitchLampImages::litWhenOn (c.knob), c.litWhenOn);
        // Off shows the normal image, on (and pressed) the down image.
        EXPECT_EQ (images.normal, c.litWhenOn ? dark : lit);
        EXPECT_EQ (images.over, images.normal);
        EXPECT_EQ (images.down, c.litWhenOn ? lit : dark);
    }
}

namespace
{
// Builds a root tree holding a single PARAM child with the given id and a value of 0, the shape
// that the override knob listens to.
juce::ValueTree makeParamTree (const juce::String& id)
{
    juce::ValueTree state ("DROVAN");
    juce::ValueTree param ("PARAM");
    param.setProperty ("id", id, nullptr);
    param.setProperty ("value", 0.0f, nullptr);
    state.appendChild (param, nullptr);
    return state;
}

// Updates the flag in place when the MANUAL_OVERRIDE child exists; otherwise it sets the flag on a
// new child before appending it, so that listeners see a child arrive with the flag already set.
void setOverride (juce::ValueTree param, bool flag)
{
    auto child = param.getChildWithName (MANUAL_OVERRIDE);
    if (child.isValid())
    {
        child.setProperty (MANUAL_OVERRIDE, flag, nullptr);
        return;
    }

    juce::ValueTree created (MANUAL_OVERRIDE);
    created.setProperty (MANUAL_OVERRIDE, flag, nullptr);
    param.appendChild (created, nullptr);
}
} // namespace

// A set flag lights the lamp and disables the slider; clearing the flag, or removing the child
// entirely, undoes both.
TEST (Lamps, OverrideLampFollowsTheUnitsFlag)
{
    auto state = makeParamTree ("0");
    auto param = state.getChild (0);
    KAW::SliderWithOverrideLED knob (param);
    knob.setBounds (0, 0, 128, 113);

    EXPECT_FALSE (knob.isOverrideShown());
    EXPECT_TRUE (knob.slider.isEnabled());

    // The unit's first report creates the child with the flag already set.
    setOverride (param, true);
    EXPECT_TRUE (knob.isOverrideShown());
    EXPECT_FALSE (knob.slider.isEnabled());
    // In a 128 × 113 knob the 10-pixel lamp sits 2 pixels in from the right and bottom edges: 116
    // + 10 = 126 and 101 + 10 = 111.
    EXPECT_EQ (knob.getLed().getBounds(), juce::Rectangle<int> (116, 101, 10, 10));

    setOverride (param, false);
    EXPECT_FALSE (knob.isOverrideShown());
    EXPECT_TRUE (knob.slider.isEnabled());

    setOverride (param, true);
    EXPECT_TRUE (knob.isOverrideShown());
    param.removeChild (param.getChildWithName (MANUAL_OVERRIDE), nullptr);
    EXPECT_FALSE (knob.isOverrideShown());
}

// A flag on a sibling PARAM, or set as a property on the root itself, must not light the lamp of
// the knob bound to the first child.
TEST (Lamps, OtherTreesDoNotLightTheLamp)
{
    auto state = makeParamTree ("0");
    juce::ValueTree other ("PARAM");
    other.setProperty ("id", "1", nullptr);
    state.appendChild (other, nullptr);

    KAW::SliderWithOverrideLED knob (state.getChild (0));
    setOverride (other, true);
    state.setProperty (MANUAL_OVERRIDE, true, nullptr);
    EXPECT_FALSE (knob.isOverrideShown());
}

// The knob reads a flag that already exists when it is built, and setParamTree moves both the
// reading and the listening to the new tree, so later flips on the old tree are ignored.
TEST (Lamps, KnobShowsAFlagThatWasSetBeforeItWasBuiltAndFollowsARebind)
{
    auto first = makeParamTree ("0");
    setOverride (first.getChild (0), true);

    KAW::SliderWithOverrideLED knob (first.getChild (0));
    EXPECT_TRUE (knob.isOverrideShown());

    auto second = makeParamTree ("0");
    knob.setParamTree (second.getChild (0));
    EXPECT_FALSE (knob.isOverrideShown());

    setOverride (first.getChild (0), false);
    setOverride (first.getChild (0), true);
    EXPECT_FALSE (knob.isOverrideShown()) << "the old tree is no longer heard";

    setOverride (second.getChild (0), true);
    EXPECT_TRUE (knob.isOverrideShown());
}

//==============================================================================
namespace
{
// One row of the status table: the five state properties, where a void var means the property is
// absent, then the mode value, and then the expected kind, line text, completeness and address
// text.
struct StatusRow
{
    const char* name;
    juce::var searching, ip, connection, udp, reason;
    float mode;
    int kind;
    juce::String text;
    bool complete;
    juce::String address;
};

// Writes only the non-void properties, so that a missing property stays distinct from false or an
// empty string.
juce::ValueTree stateFor (const StatusRow& row)
{
    juce::ValueTree state ("DROVAN");
    const std::pair<const juce::Identifier*, const juce::var*> properties[] = {
        { &DEVICE_FINDER_SEARCHING, &row.searching }, { &DEVICE_IP, &row.ip }, { &CONNECTION, &row.connection },
        { &UDP_CONNECTED, &row.udp },                 { &UDP_CONNECTION_REASON, &row.reason },
    };

    for (const auto& [id, value] : properties)
        if (! value->isVoid())
            state.setProperty (*id, *value, nullptr);

    return state;
}

// Both strings are built from UTF-8 bytes so that they compare equal to the text the status code
// produces.
const juce::String ellipsis = juce::String (juce::CharPointer_UTF8 ("Searching\xe2\x80\xa6"));
const juce::String emDash = juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x94"));
} // namespace

TEST (StatusTable, RowByRow)
{
    const juce::var none;
    // Precedence, from the first row down: searching wins over everything; a missing or
    // whitespace-only address gives "No device found" with the emDash as address; then an
    // unreachable connection; then missing UDP data, shown by its reason or by a default when the
    // reason is absent or empty; and only then the complete line naming the mode.
    const StatusRow rows[] = {
        { "searching wins", true, "10.77.0.2", true, true, none, 3.0f, 1, ellipsis, false, "" },
        { "searching without address", true, none, none, none, none, 3.0f, 1, ellipsis, false, "" },
        { "no address", false, "", true, true, none, 3.0f, 2, "No device found", false, emDash },
        { "blank address", false, "   ", true, true, none, 3.0f, 2, "No device found", false, emDash },
        { "missing everything", none, none, none, none, none, 3.0f, 2, "No device found", false, emDash },
        { "unreachable", false, "10.77.0.2", false, true, none, 3.0f, 2, "Device unreachable", false, "10.77.0.2" },
        { "no data, reason", false, "10.77.0.2", true, false, "Heartbeat timeout", 3.0f, 2, "Heartbeat timeout", false, "10.77.0.2" },
        { "no data, no reason", false, "10.77.0.2", true, false, none, 3.0f, 2, "No data from device", false, "10.77.0.2" },
        { "no data, empty reason", false, "10.77.0.2", true, false, "", 3.0f, 2, "No data from device", false, "10.77.0.2" },
        { "complete, mode 4.4", false, "10.77.0.2", true, true, none, 4.4f, 0, ConnectionStatus::modeName (4), true, "10.77.0.2" },
        { "complete, mode 4.5", false, "10.77.0.2", true, true, none, 4.5f, 0, ConnectionStatus::modeName (5), true, "10.77.0.2" },
        { "complete, mode 0", false, "10.77.0.2", true, true, none, 0.0f, 0, ConnectionStatus::modeName (0), true, "10.77.0.2" },
        { "complete, mode 10", false, "10.77.0.2", true, true, none, 10.0f, 0, ConnectionStatus::modeName (10), true, "10.77.0.2" },
    };

    // Range 0..10 in steps of 0.01; each row assigns its mode value so that decide reads it
    // through the pointer.
    juce::AudioParameterFloat mode (juce::ParameterID ("10", 1), "Mode",
                                    juce::NormalisableRange<float> (0.0f, 10.0f, 0.01f), 0.0f);

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        // Mode 4.4 names mode 4 and 4.5 names mode 5, so the mode value is rounded to the nearest
        // index rather than truncated.
        mode = row.mode;
        const auto state = stateFor (row);
        const auto line = ConnectionStatus::decide (state, &mode);
        EXPECT_EQ (line.kind, row.kind);
        EXPECT_EQ (line.text, row.text);
        EXPECT_EQ (ConnectionStatus::isComplete (state), row.complete);
        EXPECT_EQ (ConnectionStatus::addressText (state), row.address);
    }
}

TEST (StatusTable, WithoutModeParameterTheCompleteLineIsEmpty)
{
    juce::ValueTree state ("DROVAN");
    state.setProperty (DEVICE_IP, "10.77.0.2", nullptr);
    state.setProperty (CONNECTION, true, nullptr);
    state.setProperty (UDP_CONNECTED, true, nullptr);

    // Without a mode parameter a complete connection still yields the normal kind, but with empty
    // text.
    EXPECT_EQ (ConnectionStatus::decide (state, nullptr), (ConnectionStatus::Line { StatusStrip::normal, {} }));
}

TEST (StatusTable, ModeNamesAndClamping)
{
    juce::StringArray names;
    for (int i = 0; i < ConnectionStatus::numModes; ++i)
        names.addIfNotAlreadyThere (ConnectionStatus::modeName (i));
    // Collecting through addIfNotAlreadyThere means that duplicate names would shrink the count,
    // so 11 proves that the names are distinct, and none may be empty.
    EXPECT_EQ (names.size(), 11) << "eleven distinct names";
    EXPECT_FALSE (names.contains ({}));

    // Indices clamp to 0..10 and round half upward: 0.49 gives 0 and 0.5 gives 1.
    EXPECT_EQ (ConnectionStatus::modeIndexFor (-3.0f), 0);
    EXPECT_EQ (ConnectionStatus::modeIndexFor (12.0f), 10);
    EXPECT_EQ (ConnectionStatus::modeIndexFor (0.49f), 0);
    EXPECT_EQ (ConnectionStatus::modeIndexFor (0.5f), 1);
}

TEST (StatusTable, HeartbeatLoss)
{
    struct Case { juce::var udp; juce::var reason; bool loss; };
    // A loss needs a reason containing "heartbeat" in any letter case, and a UDP flag that is
    // false or absent; a true flag, any other reason, or no reason at all is not a loss.
    const Case cases[] = {
        { false, "Heartbeat timeout", true }, { false, "HEARTBEAT lost", true }, { juce::var(), "heartbeat", true },
        { true, "Heartbeat timeout", false }, { false, "Socket closed", false },  { false, juce::var(), false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.reason.toString());
        juce::ValueTree state ("DROVAN");
        if (! c.udp.isVoid())
            state.setProperty (UDP_CONNECTED, c.udp, nullptr);
        if (! c.reason.isVoid())
            state.setProperty (UDP_CONNECTION_REASON, c.reason, nullptr);
        EXPECT_EQ (ConnectionStatus::isHeartbeatLoss (state), c.loss);
    }
}

TEST (StatusStripWidget, ColoursAndChangeDetection)
{
    struct Case { int kind; juce::uint32 fill, text; };
    // Each kind maps to fill and text colours as ARGB words; an unknown kind such as 7 gives zero,
    // fully transparent, for both.
    const Case cases[] = {
        { 0, 0xffffffff, 0xff000000 }, { 1, 0xffffd54f, 0xff000000 },
        { 2, 0xffd32f2f, 0xffffffff }, { 7, 0x00000000, 0x00000000 },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (StatusStrip::fillColourFor (c.kind).getARGB(), c.fill) << c.kind;
        EXPECT_EQ (StatusStrip::textColourFor (c.kind).getARGB(), c.text) << c.kind;
    }

    // A new strip starts in the searching kind with no text, and it passes every mouse click
    // through, both for itself and for its children.
    StatusStrip strip;
    EXPECT_EQ (strip.getKind(), StatusStrip::searching);
    EXPECT_TRUE (strip.getText().isEmpty());
    bool clicksOnStrip = true, clicksOnChildren = true;
    strip.getInterceptsMouseClicks (clicksOnStrip, clicksOnChildren);
    EXPECT_FALSE (clicksOnStrip);
    EXPECT_FALSE (clicksOnChildren);

    strip.setStatus (StatusStrip::fault, "Device unreachable");
    EXPECT_EQ (strip.getKind(), StatusStrip::fault);
    EXPECT_EQ (strip.getText(), "Device unreachable");
}

//==============================================================================
TEST (WindowSize, SizesForScaleAndLayout)
{
    struct Case { double scale; bool dualMono; int width, height; };
    // Width is 1600 × scale. Height is width × 487 / 1600 for a single panel and width × 924 /
    // 1600 in Dual Mono, truncated: 1120 gives 340.9, so 340, and 2400 gives 730.5, so 730.
    const Case cases[] = {
        { 1.0, false, 1600, 487 }, { 1.0, true, 1600, 924 }, { 0.5, true, 800, 462 },
        { 0.7, false, 1120, 340 }, { 0.75, false, 1200, 365 }, { 1.5, false, 2400, 730 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.scale) + (c.dualMono ? " dual" : " single"));
        const auto width = EditorScale::widthForScale (c.scale);
        EXPECT_EQ (width, c.width);
        EXPECT_EQ (EditorScale::heightForWidth (width, c.dualMono), c.height);
    }
}

TEST (WindowSize, DualMonoKeepsTheWidth)
{
    EXPECT_EQ (EditorScale::heightForWidth (1120, true), 646);
    EXPECT_EQ (EditorScale::heightForWidth (1120, false), 340);
}

// Converting a width to a scale, sanitising it and converting back must return the same width,
// even for odd widths such as 1117 and 433, and five repeats must not drift.
TEST (WindowSize, StoredScaleReopensAtTheSameWidth)
{
    for (const auto width : { 1600, 1200, 1120, 1119, 1117, 1000, 800, 433, 2401, 6400 })
    {
        SCOPED_TRACE (width);
        auto reopened = width;
        for (int opening = 0; opening < 5; ++opening)
            reopened = EditorScale::widthForScale (EditorScale::sanitise (EditorScale::scaleForWidth (reopened)));
        EXPECT_EQ (reopened, width) << "no drift over five openings";
    }
}

TEST (WindowSize, StoredScaleIsReadBackSane)
{
    struct Case { double stored, used; };
    // Zero, negative and non-finite scales fall back to 1.0; finite values outside the limits
    // clamp to maximumScale or minimumScale.
    const Case cases[] = {
        { 1.0, 1.0 },
        { 0.7, 0.7 },
        { 0.0, 1.0 },
        { -0.5, 1.0 },
        { std::numeric_limits<double>::quiet_NaN(), 1.0 },
        { std::numeric_limits<double>::infinity(), 1.0 },
        { -std::numeric_limits<double>::infinity(), 1.0 },
        { 1.0e300, EditorScale::maximumScale },
        { 9.0, EditorScale::maximumScale },
        { 0.01, EditorScale::minimumScale },
        { 1.0e-300, EditorScale::minimumScale },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.stored);
        EXPECT_EQ (EditorScale::sanitise (c.stored), c.used);
    }
}

TEST (WindowSize, StoredScaleRoundTripThroughThePropertiesFile)
{
    // A fresh folder named with a Uuid keeps runs from reading each other's settings; it is
    // deleted at the end.
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("drovamat-scale-" + juce::Uuid().toString());
    ASSERT_TRUE (folder.createDirectory().wasOk());
    const auto options = WrappedDVKEditor::storageOptions (folder);
    EXPECT_EQ (options.getDefaultFile(), folder.getChildFile ("Drovamat.settings"));

    struct Case { juce::var written; int width; };
    const Case cases[] = {
        { EditorScale::scaleForWidth (1120), 1120 }, { EditorScale::scaleForWidth (1117), 1117 },
        { EditorScale::scaleForWidth (2400), 2400 }, { 0.0, 1600 },  { -1.0, 1600 },
        { "nan", 1600 }, { "inf", 1600 }, { "not a number", 1600 }, { 1.0e300, 6400 }, { 1.0e-6, 400 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.written.toString());
        {
            juce::PropertiesFile file (options);
            file.setValue (WrappedDVKEditor::scaleFactorKey, c.written);
        }

        juce::PropertiesFile reread (options);
        // Text that does not parse as a number, or parses to nan or inf, comes back as a value
        // that sanitise turns into 1.0; 1e300 clamps to the 6400-pixel maximum and 1e-6 to the
        // 400-pixel minimum.
        const auto scale = EditorScale::sanitise (reread.getDoubleValue (WrappedDVKEditor::scaleFactorKey, 1.0));
        EXPECT_EQ (EditorScale::widthForScale (scale), c.width);
    }

    folder.deleteRecursively();
}

// In Dual Mono a 4 × 4 background shows the 4 × 2 upper panel in the top rows and the lower panel
// in the bottom rows; with no lower panel, the upper picture is drawn in both places.
TEST (BackgroundImage, DualMonoStacksTheSecondChannelPanelBelowTheFirst)
{
    juce::Image upper (juce::Image::ARGB, 4, 2, true);
    upper.clear (upper.getBounds(), juce::Colours::red);
    juce::Image lower (juce::Image::ARGB, 4, 2, true);
    lower.clear (lower.getBounds(), juce::Colours::blue);

    struct Case
    {
        const char* name;
        juce::Image lowerPicture;
        juce::Colour expectedBelow;
    };

    for (const auto& c : { Case { "own lower panel", lower, juce::Colours::blue },
                           Case { "no lower panel: the same picture twice", juce::Image(), juce::Colours::red } })
    {
        KAW::BackgroundImage background (upper, c.lowerPicture);
        background.setDualMono (true);
        background.setSize (4, 4);
        const auto snapshot = background.createComponentSnapshot (background.getLocalBounds());
        EXPECT_EQ (snapshot.getPixelAt (1, 0), juce::Colours::red) << c.name;
        EXPECT_EQ (snapshot.getPixelAt (1, 3), c.expectedBelow) << c.name;
    }
}

TEST (WindowSize, OpeningScaleFitsTheScreen)
{
    struct Case { double scale; juce::Rectangle<int> area; bool dualMono; double fitted; };
    // The scale only ever shrinks to fit: width limits 1.848125 to 1920 / 1600 = 1.2, height
    // limits Dual Mono to 700 / 924, 4.0 in a 3840-wide screen becomes 2.4, a tiny screen clamps
    // to minimumScale, and an empty area leaves the scale unchanged.
    const Case cases[] = {
        { 1.0, { 0, 0, 1920, 1200 }, false, 1.0 },
        { 1.848125, { 0, 0, 1920, 1200 }, false, 1.2 },       // width decides
        { 1.0, { 0, 0, 1920, 700 }, true, 700.0 / 924.0 },     // height decides in Dual Mono
        { 4.0, { 0, 0, 3840, 2160 }, false, 2.4 },
        { 1.0, { 0, 0, 200, 100 }, false, EditorScale::minimumScale },
        { 1.7, {}, false, 1.7 },                                // no screen known
    };

    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ (EditorScale::fitToArea (c.scale, c.area, c.dualMono), c.fitted)
            << c.scale << " in " << c.area.toString() << (c.dualMono ? " dual" : "");
}
