/*
 * Opens the link's address through WebLink, and only when the address is well formed.
 */
#include "editor/widgets/WebLinkButton.h"

#include "editor/WebLink.h"

WebLinkButton::WebLinkButton (const juce::String& text, const juce::URL& url)
    : juce::HyperlinkButton (text, url)
{
}

WebLinkButton::~WebLinkButton() = default;

void WebLinkButton::clicked()
{
    if (getURL().isWellFormed())
        WebLink::open (getURL());
}
