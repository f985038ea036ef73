/*
 * Keeps a knob's lamp and enabled state in step with the MANUAL_OVERRIDE flag under its
 * parameter's tree. The knob listens to that tree. A change to the flag's property, or the flag
 * child being added or removed, goes through MessageThreadCall to refreshFromTree, which reads the
 * flag and shows or hides the lamp. setParamTree moves the listener to a replacement tree and
 * refreshes at once.
 */
#include "editor/widgets/SliderWithOverrideLED.h"

#include "editor/MessageThreadCall.h"
#include "link/StateIdentifiers.h"

using namespace StateIdentifiers;

namespace KAW
{
namespace
{
constexpr int ledInset = 2;
} // namespace

SliderWithOverrideLED::SliderWithOverrideLED (juce::ValueTree tree)
    : paramTree (std::move (tree))
{
    addAndMakeVisible (slider);
    addAndMakeVisible (led);
    // The lamp starts hidden, so resized does not place it until a flag turns it on.
    led.setVisible (false);
    paramTree.addListener (this);

    // A flag already set (or set by the unit's very first report, which creates the child) must
    // show as well; otherwise the lamp stays dark while the unit is being turned by hand.
    refreshFromTree();
}

SliderWithOverrideLED::~SliderWithOverrideLED()
{
    paramTree.removeListener (this);
}

bool SliderWithOverrideLED::readOverrideFlag (const juce::ValueTree& tree)
{
    // With no such child, getChildWithName gives an invalid tree whose getProperty returns the
    // default false, so a missing flag reads as no override.
    return (bool) tree.getChildWithName (MANUAL_OVERRIDE).getProperty (MANUAL_OVERRIDE, false);
}

void SliderWithOverrideLED::setParamTree (juce::ValueTree newParamTree)
{
    // The listener leaves the old tree first; otherwise that tree's notifications would keep
    // refreshing this knob from a tree it no longer shows.
    paramTree.removeListener (this);
    paramTree = std::move (newParamTree);
    paramTree.addListener (this);
    refreshFromTree();
}

void SliderWithOverrideLED::resized()
{
    slider.setBounds (getLocalBounds());

    // A hidden lamp keeps its old bounds. showOverride calls resized after every change, so the
    // lamp is placed as soon as it shows.
    if (led.isVisible())
        led.setBounds (getWidth() - OverrideLED::size - ledInset, getHeight() - OverrideLED::size - ledInset,
                       OverrideLED::size, OverrideLED::size);
}

void SliderWithOverrideLED::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& property)
{
    if (property == MANUAL_OVERRIDE)
        MessageThreadCall::run (*this, [] (SliderWithOverrideLED& knob) { knob.refreshFromTree(); });
}

void SliderWithOverrideLED::valueTreeChildAdded (juce::ValueTree&, juce::ValueTree& child)
{
    if (child.hasType (MANUAL_OVERRIDE))
        MessageThreadCall::run (*this, [] (SliderWithOverrideLED& knob) { knob.refreshFromTree(); });
}

void SliderWithOverrideLED::valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree& child, int)
{
    if (child.hasType (MANUAL_OVERRIDE))
        MessageThreadCall::run (*this, [] (SliderWithOverrideLED& knob) { knob.refreshFromTree(); });
}

void SliderWithOverrideLED::refreshFromTree()
{
    showOverride (readOverrideFlag (paramTree));
}

void SliderWithOverrideLED::showOverride (bool flag)
{
    led.setVisible (flag);
    led.repaint();
    // The slider is greyed out and takes no input while the unit's own knob is being turned.
    slider.setEnabled (! flag);
    // Places the lamp now that its visibility may have changed, because resized sets bounds only
    // for a visible lamp.
    resized();
}
} // namespace KAW
