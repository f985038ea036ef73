/*
 * Builds the front-panel editor. Knobs and lamp switches are made from the processor's
 * descriptors, each bound to its parameter by an attachment. VU meters, needles and status strips
 * are added, along with a settings window that holds the meter-face chooser and the balance
 * slider. The editor listens to the state tree and keeps two-way Values for the device address and
 * a mouse-drag flag. A second meter, needle and status strip always exist but show only in dual
 * mono, where the background also doubles in height. The destructor removes the listener and
 * clears the look-and-feel links and attachments before the widgets go.
 */
#include "editor/DVKEditor.h"

#include "BinaryData.h"
#include "core/PluginProcessor.h"
#include "editor/ConnectionStatus.h"
#include "editor/images/ImageStore.h"
#include "editor/widgets/DVKMeterMenuItem.h"
#include "editor/widgets/LabeledComboBox.h"
#include "editor/widgets/LabeledSlider.h"
#include "editor/widgets/SwitchLampImages.h"
#include "link/StateIdentifiers.h"

#include <cmath>

using namespace StateIdentifiers;

namespace
{
// Created in the tree when missing, so later reads always find a value.
const juce::Identifier meterImageNumber ("meterImageNumber");

// Parameter IDs are knob numbers written as text, and knobNumberOf reads them back.
constexpr const char* meterImageParameterId = "6";
constexpr const char* modeParameterId = "10";
// Knob numbers of the two switches that get captions placed beneath them.
constexpr int autogainKnob = 5;
constexpr int dualMonoKnob = 22;

// The balance slider is set to this value each time the editor opens.
constexpr double balanceOnOpen = 5.0;
// The meter-face chooser starts a new column after every seventh face.
constexpr int facesPerChooserColumn = 7;
constexpr juce::uint32 deviceSettingsTabColour = 0xff555555;

constexpr float captionFontHeight = 12.0f;
constexpr float addressFontHeight = 20.0f;
constexpr juce::uint32 captionColour = 0xffc0c0c0;
constexpr juce::uint8 addressAlpha = 217; // white at 0.85 opacity
constexpr float disabledOpacity = 0.5f;

constexpr int captionWidth = 90;
constexpr int captionHeight = 18;

// Design coordinates. The dual-mono background is twice as tall, and the second meter and status
// strip sit 437 lower than the first, inside the added half.
const juce::Rectangle<int> backgroundArea { 0, 50, 1600, 437 };
const juce::Rectangle<int> backgroundAreaDualMono { 0, 50, 1600, 874 };
const juce::Rectangle<int> presetPanelArea { 80, 0, 1510, 50 };
const juce::Rectangle<int> menuButtonArea { 15, 8, 52, 37 };
const juce::Rectangle<int> ipLabelArea { 1240, 55, 350, 40 };
const juce::Rectangle<int> meterArea { 645, 103, 310, 183 };
const juce::Rectangle<int> meterArea2 { 645, 540, 310, 183 };
const juce::Rectangle<int> statusArea { 645, 256, 310, 30 };
const juce::Rectangle<int> statusArea2 { 645, 693, 310, 30 };

int knobNumberOf (const juce::ParameterID& id)
{
    // An ID that is not a number reads as 0.
    return id.getParamID().getIntValue();
}

int faceIndexFor (float parameterValue)
{
    // Rounds the parameter value to a face index: 2.6 gives face 3.
    return (int) std::round (parameterValue);
}
} // namespace

juce::Typeface::Ptr DVKEditor::embeddedTypeface()
{
    // A function-local static, so the typeface is created once, on first use, and shared by every
    // editor.
    static juce::Typeface::Ptr typeface = juce::Typeface::createSystemTypefaceFor (
        BinaryData::VelloriaRegular_ttf, (size_t) BinaryData::VelloriaRegular_ttfSize);
    return typeface;
}

DVKEditor::DVKEditor (KAW::PluginProcessor& processorToUse, juce::AudioProcessorValueTreeState& state)
    : valueTreeState (state),
      processor (processorToUse)
{
    settingsWindow = std::make_unique<SettingsWindow>();

    menuImage = ImageStore::picture (BinaryData::Menu_png, BinaryData::Menu_pngSize);
    menuDownImage = ImageStore::picture (BinaryData::Menu_Down_png, BinaryData::Menu_Down_pngSize);

    imageManager = std::make_shared<DVKImageManager>();
    background = std::make_unique<KAW::BackgroundImage> (*imageManager->getBackgroundImage());
    backgroundImage = imageManager->getBackgroundImage();
    // Raw pointers into imageManager; the editor keeps the manager alive through its shared_ptr.
    lampOnImage = imageManager->lampOnImage.get();
    lampOffImage = imageManager->lampOffImage.get();

    ensureMeterImageNumber();

    presetPanel = std::make_unique<Gui::PresetPanel> (processor.getPresetManager());
    menuButton = std::make_unique<juce::ImageButton> ("MenuButton");

    // presetPanel and menuButton must already exist, since createControls adds them and sets the
    // button's images.
    createControls();

    deviceSettings = std::make_unique<DeviceSettingsComponent> (valueTreeState);
    deviceIpValue.referTo (valueTreeState.state.getPropertyAsValue (DEVICE_IP, nullptr));

    needle = std::make_unique<KAW::DVKMeterNeedle>();
    needle2 = std::make_unique<KAW::DVKMeterNeedle>();
    vuMeter = std::make_unique<VUMeterComponent>();
    vuMeter2 = std::make_unique<VUMeterComponent>();

    auto* meterImageParameter = valueTreeState.getParameter (meterImageParameterId);
    // The first face comes from the parameter's unnormalised value; with no parameter, face 0 is
    // used.
    const auto initialFace = meterImageParameter != nullptr
                                 ? faceIndexFor (meterImageParameter->convertFrom0to1 (meterImageParameter->getValue()))
                                 : 0;

    if (auto* face = imageManager->getMeterImage (initialFace))
    {
        vuMeter->setImage (*face);
        vuMeter2->setImage (*face);
    }

    addAndMakeVisible (*vuMeter);
    addAndMakeVisible (*vuMeter2);

    dualMono = (bool) valueTreeState.state.getProperty (DUAL_MONO, false);
    vuMeter2->setVisible (dualMono);

    if (meterImageParameter != nullptr)
    {
        buildVuImageChooser (*meterImageParameter);
        // The callback switches the face on every change of the parameter, and sendInitialUpdate
        // applies the current value at once.
        vuImageAttachment = std::make_unique<juce::ParameterAttachment> (
            *meterImageParameter, [this] (float value) { showMeterImage (value); }, nullptr);
        vuImageAttachment->sendInitialUpdate();
    }

    buildBalanceSlider();

    addAndMakeVisible (*needle);
    // The second needle is added hidden and shows only in dual mono.
    addChildComponent (*needle2);
    needle2->setVisible (dualMono);

    showDualMonoBackground();
    settingsWindow->getTabs().addTab ("Device Settings", juce::Colour (deviceSettingsTabColour),
                                      deviceSettings.get(), false);

    valueTreeState.state.addListener (this);
    mouseDragValue.referTo (valueTreeState.state.getPropertyAsValue (MOUSE_DRAG, nullptr));

    setUpLabels();

    addAndMakeVisible (*background);
    addAndMakeVisible (*menuButton);
    menuButton->onClick = [this] { showMainMenu(); };

    // The controls start enabled only when the tree already shows a complete connection.
    setControlsEnabled (ConnectionStatus::isComplete (valueTreeState.state));

    statusStrip = std::make_unique<StatusStrip>();
    statusStrip2 = std::make_unique<StatusStrip>();
    addAndMakeVisible (*statusStrip);
    addChildComponent (*statusStrip2);
    statusStrip2->setVisible (dualMono);
    // The strips are created before updateStatus is called.
    updateStatus();

    ipLabel.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (ipLabel);
    updateIpLabel();

    if (auto* mode = valueTreeState.getParameter (modeParameterId))
    {
        // Any change of mode runs updateStatus again, since the status line shows the mode name.
        modeAttachment = std::make_unique<juce::ParameterAttachment> (*mode, [this] (float) { updateStatus(); }, nullptr);
        modeAttachment->sendInitialUpdate();
    }

    // Keeps the menu button above the children added after it.
    menuButton->toFront (false);
}

DVKEditor::~DVKEditor()
{
    // Removed first, so that no tree callback reaches a half-torn-down editor.
    valueTreeState.state.removeListener (this);

    mainMenu.reset();
    menuButton.reset();

    // Each slider's link to the editor's look-and-feel is cleared before the knobs are destroyed.
    for (auto* knob : knobWidgets)
        knob->slider.setLookAndFeel (nullptr);

    // Attachments are cleared before the widgets they are bound to.
    knobAttachments.clear();
    switchAttachments.clear();
    knobWidgets.clear();
    switchButtons.clear();
}

void DVKEditor::ensureMeterImageNumber()
{
    // Only when missing, so a saved number survives reopening the editor.
    if (! valueTreeState.state.hasProperty (meterImageNumber))
        valueTreeState.state.setProperty (meterImageNumber, 0, nullptr);
}

//==============================================================================
void DVKEditor::createControls()
{
    addAndMakeVisible (*presetPanel);
    addAndMakeVisible (*background);
    addAndMakeVisible (*menuButton);

    // The normal and hover states share one image, and the pressed state uses the down image.
    menuButton->setImages (true, true, false,
                           menuImage, 1.0f, juce::Colours::transparentBlack,
                           menuImage, 1.0f, juce::Colours::transparentBlack,
                           menuDownImage, 1.0f, juce::Colours::transparentBlack, 0.0f);

    for (auto* descriptor : processor.getKnobDescriptors())
        createKnob (*descriptor);

    for (auto* descriptor : processor.getSwitchDescriptors())
        createSwitch (*descriptor);
}

void DVKEditor::createKnob (const KnobDescriptor& descriptor)
{
    const auto id = descriptor.paramId.getParamID();
    // Each knob widget gets the tree child whose id property equals the parameter ID.
    auto* knob = new KAW::SliderWithOverrideLED (valueTreeState.state.getChildWithProperty ("id", id));

    // A null entry is added when no parameter exists, keeping knobAttachments index-aligned with
    // knobWidgets.
    knobAttachments.add (valueTreeState.getParameter (id) != nullptr
                             ? new juce::AudioProcessorValueTreeState::SliderAttachment (valueTreeState, id, knob->slider)
                             : nullptr);

    knob->slider.setLookAndFeel (&knobLookAndFeel);
    knobLookAndFeel.setFilmstrip (imageManager->knobFrames);
    knob->slider.setSliderStyle (juce::Slider::RotaryVerticalDrag);
    knob->slider.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);

    addAndMakeVisible (knob);
    knobWidgets.add (knob);
}

void DVKEditor::createSwitch (const SwitchDescriptor& descriptor)
{
    const auto id = descriptor.paramId.getParamID();
    auto* button = new juce::ImageButton (juce::String());

    // A null entry here keeps switchAttachments index-aligned with switchButtons in the same way.
    switchAttachments.add (valueTreeState.getParameter (id) != nullptr
                               ? new juce::AudioProcessorValueTreeState::ButtonAttachment (valueTreeState, id, *button)
                               : nullptr);

    // A missing lamp image falls back to an empty image.
    const auto lit = lampOnImage != nullptr ? *lampOnImage : juce::Image();
    const auto dark = lampOffImage != nullptr ? *lampOffImage : juce::Image();
    const auto images = SwitchLampImages::forKnob (knobNumberOf (descriptor.paramId), lit, dark);

    button->setImages (true, true, true,
                       images.normal, 1.0f, juce::Colours::transparentBlack,
                       images.over, 1.0f, juce::Colours::transparentBlack,
                       images.down, 1.0f, juce::Colours::transparentBlack, 0.0f);
    // A click flips the toggle state, which the attachment passes on to the parameter.
    button->setClickingTogglesState (true);

    addAndMakeVisible (button);
    switchButtons.add (button);
}

void DVKEditor::buildVuImageChooser (juce::RangedAudioParameter& meterImageParameter)
{
    auto chooser = std::make_unique<LabeledComboBox> ("Change VU Meter Image", meterImageParameter);
    auto* menu = chooser->comboBox.getRootMenu();

    for (int i = 0; i < imageManager->getNumMeterImages(); ++i)
    {
        // The lambda captures the shared_ptr by value, so a menu item can still fetch its
        // thumbnail on its own. Item IDs start at 1 because JUCE combo boxes reserve 0.
        auto thumbnail = [images = imageManager, i]() -> const juce::Image* { return images->getMeterThumbnail (i); };
        menu->addCustomItem (i + 1, std::make_unique<DVKMeterMenuItem> (std::move (thumbnail)), nullptr, " ");

        // Breaks after faces 6, 13 and so on, but never after the last face.
        if (i % facesPerChooserColumn == facesPerChooserColumn - 1 && i + 1 < imageManager->getNumMeterImages())
            menu->addColumnBreak();
    }

    deviceSettings->addControl (std::move (chooser));
}

void DVKEditor::buildBalanceSlider()
{
    auto balance = std::make_unique<LabeledSlider> (BALANCE, valueTreeState);
    // The change is announced asynchronously, so listeners see the value after the constructor
    // returns.
    balance->slider.setValue (balanceOnOpen, juce::sendNotificationAsync);
    deviceSettings->addControl (std::move (balance));
}

void DVKEditor::setUpLabels()
{
    const juce::Font captionFont = juce::Font (embeddedTypeface()).withHeight (captionFontHeight);

    for (auto* label : { &dualMonoLabel, &autoGainLabel })
    {
        label->setFont (captionFont);
        label->setColour (juce::Label::textColourId, juce::Colour (captionColour));
        label->setJustificationType (juce::Justification::centred);
        addAndMakeVisible (*label);
    }

    dualMonoLabel.setText ("Dual Mono", juce::dontSendNotification);
    autoGainLabel.setText ("Auto-Gain", juce::dontSendNotification);

    ipLabel.setFont (juce::Font (embeddedTypeface()).withHeight (addressFontHeight));
    ipLabel.setColour (juce::Label::textColourId, juce::Colours::white.withAlpha (addressAlpha));
    ipLabel.setJustificationType (juce::Justification::centredRight);
}

void DVKEditor::showMeterImage (float parameterValue)
{
    auto* face = imageManager->getMeterImage (faceIndexFor (parameterValue));

    // An unknown face index leaves the current images as they are.
    if (face == nullptr)
        return;

    vuMeter->setImage (*face);

    if (vuMeter2 != nullptr)
        vuMeter2->setImage (*face);
}

//==============================================================================
void DVKEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff000000));
}

void DVKEditor::placeCaption (juce::Label& label, int knobNumber)
{
    // Centres the caption under the switch whose knob number matches, just below it: a switch at x
    // 100 with width 40 gives a caption at x 75.
    for (auto* descriptor : processor.getSwitchDescriptors())
        if (knobNumberOf (descriptor->paramId) == knobNumber)
            label.setBounds (descriptor->x + descriptor->width / 2 - captionWidth / 2,
                             descriptor->y + descriptor->height, captionWidth, captionHeight);
}

void DVKEditor::resized()
{
    background->setBounds (dualMono ? backgroundAreaDualMono : backgroundArea);
    presetPanel->setBounds (presetPanelArea);
    menuButton->setBounds (menuButtonArea);

    const auto& knobs = processor.getKnobDescriptors();
    // Widgets and descriptors pair up by index, and the loop stops at the shorter list.
    for (int i = 0; i < knobWidgets.size() && i < knobs.size(); ++i)
        knobWidgets[i]->setBounds (knobs[i]->x, knobs[i]->y, knobs[i]->width, knobs[i]->height);

    const auto& switches = processor.getSwitchDescriptors();
    for (int i = 0; i < switchButtons.size() && i < switches.size(); ++i)
        switchButtons[i]->setBounds (switches[i]->x, switches[i]->y, switches[i]->width, switches[i]->height);

    placeCaption (autoGainLabel, autogainKnob);
    placeCaption (dualMonoLabel, dualMonoKnob);

    ipLabel.setBounds (ipLabelArea);

    vuMeter->setBounds (meterArea);
    needle->setBounds (meterArea);
    vuMeter2->setBounds (meterArea2);
    needle2->setBounds (meterArea2);

    statusStrip->setBounds (statusArea);
    // Brought to the front so the strip stays above the meter and needle that share its area.
    statusStrip->toFront (false);
    statusStrip2->setBounds (statusArea2);
    statusStrip2->toFront (false);
}

//==============================================================================
void DVKEditor::setControlsEnabled (bool enabled)
{
    // Disabled knobs, meters and needles drop to half opacity, while switches are only disabled.
    const auto alpha = enabled ? 1.0f : disabledOpacity;

    for (auto* knob : knobWidgets)
    {
        knob->setAlpha (alpha);
        knob->setEnabled (enabled);
    }

    for (auto* button : switchButtons)
        button->setEnabled (enabled);

    for (auto* meter : { vuMeter.get(), vuMeter2.get() })
        if (meter != nullptr)
        {
            meter->setEnabled (enabled);
            meter->setAlpha (alpha);
        }

    for (auto* meterNeedle : { needle.get(), needle2.get() })
        if (meterNeedle != nullptr)
        {
            meterNeedle->setEnabled (enabled);
            meterNeedle->setAlpha (alpha);
        }

    background->setEnabled (enabled);
}

//==============================================================================
void DVKEditor::mouseDrag (const juce::MouseEvent&)
{
    // Writing the Value sets the tree property it refers to.
    mouseDragValue = true;
}

void DVKEditor::mouseUp (const juce::MouseEvent&)
{
    mouseDragValue = false;
}
