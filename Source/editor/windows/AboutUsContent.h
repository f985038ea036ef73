#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// The inside of the about box: logo, version, a link to the maker's site and the bound unit's
// serial, drawn in 300 x 300 design units. Message thread only.
class AboutUsContent : public juce::Component,
                       public juce::Button::Listener
{
public:
    AboutUsContent (juce::String serial, juce::String version, juce::String serialLabel);
    ~AboutUsContent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void buttonClicked (juce::Button* button) override;

    const juce::String& getVersionLine() const noexcept { return versionLine; }
    const juce::String& getSerialLine() const noexcept { return serialLine; }
    juce::TextButton* getCloseButton() const noexcept { return closeButton.get(); }
    juce::HyperlinkButton* getWebLink() const noexcept { return webLink.get(); }
    const juce::Image& getLogo() const noexcept { return logo; }

    // The maker's site, which the menu's web items open too.
    static juce::URL makerSite();

    static constexpr int contentSize = 300;
    static constexpr juce::uint32 backgroundColour = 0xff30514c;

private:
    std::unique_ptr<juce::TextButton> closeButton;
    std::unique_ptr<juce::HyperlinkButton> webLink;
    juce::String versionLine;
    juce::String serialLine;
    juce::Image logo;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AboutUsContent)
};
