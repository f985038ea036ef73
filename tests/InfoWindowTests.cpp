// The message window: its buttons, its single report and its self-deletion.
#include "core/PluginProcessor.h"
#include "editor/windows/InfoWindow.h"
#include "editor/windows/InfoWindowContent.h"
#include "support/MessageLoop.h"
#include "support/ProcessorTestAccess.h"
#include "support/Snapshots.h"

#include <gtest/gtest.h>

#include <optional>

namespace
{
// Counts how many times a window's callback ran and keeps the last result, so a test can check
// that a window reported exactly once and with which answer.
struct Reported
{
    int count = 0;
    std::optional<bool> result;
};

// The window is created with new and never deleted here; the tests watch it through a SafePointer,
// which becomes null once the window has gone. The lambda holds reported by reference, so reported
// must outlive the window. An empty abortText gives a window with only the OK button.
InfoWindow* openWindow (const juce::String& abortText, Reported& reported)
{
    return new InfoWindow ("Title", "Message", "OK", abortText, [&reported] (bool result)
    {
        ++reported.count;
        reported.result = result;
    });
}

// Assumes the window's content component is an InfoWindowContent.
InfoWindowContent& contentOf (InfoWindow& window)
{
    return *dynamic_cast<InfoWindowContent*> (window.getContentComponent());
}

// The rows of a button's picture that hold its text, found by colour against the button's fill.
struct TextInk
{
    int lines = 0;                 // separate bands of inked rows
    juce::Rectangle<int> bounds;   // in the picture's pixels
};

TextInk textInkOf (juce::TextButton& button, float scale)
{
    const auto image = button.createComponentSnapshot (button.getLocalBounds(), true, scale);
    const auto fill = image.getPixelAt (image.getWidth() / 2, image.getHeight() - (int) (3 * scale));
    const auto edge = (int) std::ceil (2 * scale); // the outline

    TextInk ink;
    bool inBand = false;

    for (int y = edge; y < image.getHeight() - edge; ++y)
    {
        bool rowInked = false;

        for (int x = edge; x < image.getWidth() - edge; ++x)
        {
            if (std::abs (image.getPixelAt (x, y).getBrightness() - fill.getBrightness()) < 0.25f)
                continue;

            rowInked = true;
            ink.bounds = ink.bounds.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1)
                                              : ink.bounds.getUnion ({ x, y, 1, 1 });
        }

        // A band is counted only on an inked row that follows an uninked one, so text wrapped onto
        // two lines with a blank row between them gives lines = 2.
        ink.lines += rowInked && ! inBand ? 1 : 0;
        inBand = rowInked;
    }

    return ink;
}

// A button's text is drawn whole on one line at the button's own font, at any scale.
void expectTextFits (juce::TextButton& button)
{
    // The font is asked for at the button's height in component units, and the text width is
    // measured at scale 1. The checks below multiply both by the snapshot scale to compare them
    // with pixels.
    const auto font = button.getLookAndFeel().getTextButtonFont (button, button.getHeight());
    const auto textWidth = font.getStringWidthFloat (button.getButtonText());

    for (const auto scale : { 1.0f, 1.5f, 2.0f })
    {
        SCOPED_TRACE (button.getButtonText() + " at " + juce::String (scale));
        const auto ink = textInkOf (button, scale);
        EXPECT_EQ (ink.lines, 1);
        // This fails if the text was shrunk vertically to fit.
        EXPECT_GE (ink.bounds.getHeight(), 0.5f * font.getHeight() * scale) << "letters at full height";
        EXPECT_GE (ink.bounds.getWidth(), 0.85f * textWidth * scale) << "not squeezed sideways";
        // The button font must be at least 12 high.
        EXPECT_GE (font.getHeight(), 12.0f);
    }
}
} // namespace

TEST (InfoWindow, OneOrTwoButtonsAtTheirPlaces)
{
    Reported reported;
    juce::Component::SafePointer<InfoWindow> single (openWindow ({}, reported));
    juce::Component::SafePointer<InfoWindow> pair (openWindow ("Abort", reported));

    EXPECT_TRUE (single->isOnDesktop());
    EXPECT_TRUE (single->isVisible());
    EXPECT_TRUE (single->isAlwaysOnTop());
    EXPECT_EQ (single->getName(), "Title");
    EXPECT_EQ (single->getWidth(), 340);
    EXPECT_EQ (single->getHeight(), 200);

    auto& one = contentOf (*single);
    EXPECT_EQ (one.getAbortButton(), nullptr);
    EXPECT_EQ (one.getOkButton()->getName(), "ok");
    // A lone OK button is centred: (340 - 78) / 2 = 131.
    EXPECT_EQ (one.getOkButton()->getBounds(), juce::Rectangle<int> (131, 156, 78, 24));

    auto& two = contentOf (*pair);
    ASSERT_NE (two.getAbortButton(), nullptr);
    EXPECT_EQ (two.getAbortButton()->getName(), "abort");
    EXPECT_EQ (two.getAbortButton()->getButtonText(), "Abort");
    // The pair spans 78 + 8 + 78 = 164 pixels, so it starts at (340 - 164) / 2 = 88, and OK starts
    // at 88 + 78 + 8 = 174.
    EXPECT_EQ (two.getAbortButton()->getBounds(), juce::Rectangle<int> (88, 156, 78, 24));
    EXPECT_EQ (two.getOkButton()->getBounds(), juce::Rectangle<int> (174, 156, 78, 24));

    // Two windows live side by side and each closes on its own.
    single->closeButtonPressed();
    // The close button removes this window at once, while the other window stays.
    EXPECT_EQ (single.getComponent(), nullptr);
    EXPECT_NE (pair.getComponent(), nullptr);
    pair->closeButtonPressed();
    EXPECT_EQ (pair.getComponent(), nullptr);
}

TEST (InfoWindow, EachWayOfClosingReportsOnce)
{
    enum class Way { ok, abort, close };
    struct Case { const char* name; Way way; bool result; };
    const Case cases[] = {
        { "OK", Way::ok, true }, { "abort", Way::abort, false }, { "close button", Way::close, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Reported reported;
        juce::Component::SafePointer<InfoWindow> window (openWindow ("Abort", reported));
        auto& content = contentOf (*window);

        if (c.way == Way::close)
            window->closeButtonPressed();
        else
            (c.way == Way::ok ? content.getOkButton() : content.getAbortButton())->triggerClick();

        // The loop is pumped for up to 5000 ms until the window is gone, so a report made during
        // its teardown is counted before the count is checked.
        ASSERT_TRUE (testsupport::pumpUntil ([&window] { return window == nullptr; }, 5000));
        EXPECT_EQ (reported.count, 1);
        EXPECT_EQ (reported.result, c.result);
    }
}

TEST (InfoWindow, WorksWithoutACallback)
{
    // A null callback must not stop the window from closing itself.
    juce::Component::SafePointer<InfoWindow> window (new InfoWindow ("T", "M", "OK", {}, nullptr));
    contentOf (*window).getOkButton()->triggerClick();
    EXPECT_TRUE (testsupport::pumpUntil ([&window] { return window == nullptr; }, 5000));
}

TEST (InfoWindow, LongMessageIsCutToSixLines)
{
    const auto longText = juce::String::repeatedString ("word ", 400);
    juce::Component::SafePointer<InfoWindow> window (new InfoWindow ("T", longText, "OK", {}, nullptr));
    auto& content = contentOf (*window);

    // The message area is (24, 28, 292, 104); nothing is drawn below it except the button.
    const auto image = content.createComponentSnapshot (content.getLocalBounds(), true, 1.0f);
    const auto background = juce::Colour (InfoWindowContent::backgroundColour);
    for (int x = 0; x < image.getWidth(); x += 3)
        EXPECT_EQ (image.getPixelAt (x, 140), background) << x;

    int textPixels = 0;
    // Row 40 falls inside the message area's first lines, across its full width, x 24 to 315.
    for (int x = 24; x < 316; ++x)
        textPixels += image.getPixelAt (x, 40) != background ? 1 : 0;
    EXPECT_GT (textPixels, 0);

    window->closeButtonPressed();
}

TEST (InfoWindow, ButtonTextsFitOnOneLineAtEveryScale)
{
    struct Case { const char* ok; const char* abort; };
    const Case cases[] = { { "OK", "" }, { "OK", "Abort" }, { "Connect anyway", "Cancel" }, { "Connect anyway", "" } };

    for (const auto& c : cases)
    {
        juce::Component::SafePointer<InfoWindow> window (new InfoWindow ("T", "M", c.ok, c.abort, nullptr));
        auto& content = contentOf (*window);
        expectTextFits (*content.getOkButton());

        if (auto* abort = content.getAbortButton())
        {
            expectTextFits (*abort);
            // The two buttons share one width and must not overlap.
            EXPECT_EQ (abort->getWidth(), content.getOkButton()->getWidth());
            EXPECT_FALSE (abort->getBounds().intersects (content.getOkButton()->getBounds()));
        }

        // OK must lie wholly inside the content for both short and long labels.
        EXPECT_TRUE (content.getLocalBounds().contains (content.getOkButton()->getBounds()));
        window->closeButtonPressed();
    }
}

// The processor's own question, as a user sees it when a reconnection finds another unit than the
// one whose settings are held.
TEST (DiscardQuestion, ShowsItsWholeTextAndLegibleButtons)
{
    // The test must run on the plugin's own processor type, or the access helper cannot be built.
    std::unique_ptr<KAW::PluginProcessor> processor (dynamic_cast<KAW::PluginProcessor*> (createPluginFilter()));
    ASSERT_NE (processor, nullptr);
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditorIfNeeded());

    KAW::ProcessorTestAccess access (*processor);
    // The settings held belong to DV00000001 and the reconnection finds DV00000002. That mismatch
    // is what makes the processor ask.
    access.restoredSerial() = "DV00000001";
    access.carryOutReconnectChoice ("10.77.0.3", "DV00000002", 50010, "DV00000001");

    InfoWindow* question = nullptr;
    auto& desktop = juce::Desktop::getInstance();
    // The question is found among the desktop's windows by its title, because the processor does
    // not hand it back.
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* window = dynamic_cast<InfoWindow*> (desktop.getComponent (i)); window != nullptr && window->getName() == "Discard current settings?")
            question = window;
    ASSERT_NE (question, nullptr);

    auto& content = contentOf (*question);
    EXPECT_EQ (content.getOkButton()->getButtonText(), "Connect anyway");
    expectTextFits (*content.getOkButton());
    expectTextFits (*content.getAbortButton());
    testsupport::writeSnapshot (content, "question-discard-settings");

    question->closeButtonPressed();
    // The processor is told before the editor is destroyed, so it does not keep a pointer to a
    // deleted editor.
    processor->editorBeingDeleted (editor.get());
    editor.reset();
}
