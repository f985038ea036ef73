// The message window: its buttons, its single report and its self-deletion.
#include "editor/windows/InfoWindow.h"
#include "editor/windows/InfoWindowContent.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <optional>

namespace
{
struct Reported
{
    int count = 0;
    std::optional<bool> result;
};

InfoWindow* openWindow (const juce::String& abortText, Reported& reported)
{
    return new InfoWindow ("Title", "Message", "OK", abortText, [&reported] (bool result)
    {
        ++reported.count;
        reported.result = result;
    });
}

InfoWindowContent& contentOf (InfoWindow& window)
{
    return *dynamic_cast<InfoWindowContent*> (window.getContentComponent());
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
    EXPECT_EQ (one.getOkButton()->getBounds(), juce::Rectangle<int> (131, 156, 78, 24));

    auto& two = contentOf (*pair);
    ASSERT_NE (two.getAbortButton(), nullptr);
    EXPECT_EQ (two.getAbortButton()->getName(), "abort");
    EXPECT_EQ (two.getAbortButton()->getButtonText(), "Abort");
    EXPECT_EQ (two.getAbortButton()->getBounds(), juce::Rectangle<int> (88, 156, 78, 24));
    EXPECT_EQ (two.getOkButton()->getBounds(), juce::Rectangle<int> (174, 156, 78, 24));

    // Two windows live side by side and each closes on its own.
    single->closeButtonPressed();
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

        ASSERT_TRUE (testsupport::pumpUntil ([&window] { return window == nullptr; }, 5000));
        EXPECT_EQ (reported.count, 1);
        EXPECT_EQ (reported.result, c.result);
    }
}

TEST (InfoWindow, WorksWithoutACallback)
{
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
    for (int x = 24; x < 316; ++x)
        textPixels += image.getPixelAt (x, 40) != background ? 1 : 0;
    EXPECT_GT (textPixels, 0);

    window->closeButtonPressed();
}
