#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A hyperlink that opens its address the way the editor's other web links do (WebLink): no
// zombie process behind, and a message with the address when no browser starts. Message thread.
class WebLinkButton : public juce::HyperlinkButton
{
public:
    WebLinkButton (const juce::String& text, const juce::URL& url);
    ~WebLinkButton() override;

protected:
    void clicked() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WebLinkButton)
};
