#pragma once

#include "core/KnobDescriptor.h"
#include "core/SwitchDescriptor.h"
#include "editor/PresetPanel.h"
#include "editor/images/DVKImageManager.h"
#include "editor/widgets/BackgroundImage.h"
#include "editor/widgets/DVKMeterNeedle.h"
#include "editor/widgets/LookAndFeelSlider.h"
#include "editor/widgets/SliderWithOverrideLED.h"
#include "editor/widgets/StatusStrip.h"
#include "editor/widgets/VUMeterComponent.h"
#include "editor/windows/AboutUs.h"
#include "editor/windows/DeviceSettingsComponent.h"
#include "editor/windows/InfoWindow.h"
#include "editor/windows/InfoWindowSlot.h"
#include "editor/windows/SettingsWindow.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

namespace KAW
{
class PluginProcessor;
}

// The editor content: every control of the front panel at fixed rectangles in design coordinates
// (1600 x 487, 1600 x 924 in Dual Mono); the editor window scales it. It follows the state tree:
// meter needles, Dual Mono layout, status strips, address label, enabled controls and the
// "Connection lost" window (closed again when the data returns).
// Threads: everything on the message thread. State-tree notifications that arrive on another
// thread (a host restoring state on its own thread) are posted to the message thread.
class DVKEditor : public juce::Component,
                  public juce::ValueTree::Listener
{
public:
    DVKEditor (KAW::PluginProcessor& processor, juce::AudioProcessorValueTreeState& valueTreeState);
    ~DVKEditor() override;

    void mouseDrag (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    void setControlsEnabled (bool enabled);
    void updateStatus();
    void updateIpLabel();
    void showConnectionLost (const juce::String& reason);
    void showInfoWindow (const juce::String& title, const juce::String& message);
    void showMainMenu();
    void applyManualIp (const juce::String& text);
    void tryConnectTo (const juce::String& ip, std::function<void (bool answered)> onDone);
    bool isConnecting() const noexcept { return connecting; }

    // Opens a web address; tests replace it so that no browser is ever started.
    std::function<void (const juce::URL&)> openInBrowser = [this] (const juce::URL& url) { openWebPage (url); };

    bool isDualMono() const noexcept { return dualMono; }

    // The typeface of the labels, made once per process from the embedded font.
    static juce::Typeface::Ptr embeddedTypeface();

    // Ids of the main menu's items. Known units take the ids from firstUnitItem up, so at most
    // maxListedUnits of them fit below the fixed items.
    enum MenuItemId
    {
        showIpItem = 1,
        websiteItem = 2,
        updatesItem = 3,
        settingsItem = 4,
        aboutItem = 5,
        manualIpItem = 6,
        firstUnitItem = 7,
        rescanItem = 100,
        identifyItem = 102
    };
    static constexpr int maxListedUnits = rescanItem - firstUnitItem;

    static constexpr int designWidth = 1600;
    static constexpr int designHeight = 487;
    static constexpr int designHeightDualMono = 924;

private:
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeRedirected (juce::ValueTree& tree) override;

    void handlePropertyChange (const juce::Identifier& property);
    void updateConnectionUi (const juce::Identifier& property);
    void applyDualMono (bool shouldShowSecondChannel);
    void showDualMonoBackground();
    void rebindToState();
    void replacePresetPanel();

    void handleMenuResult (int itemId);
    void handleFixedItem (int itemId);
    void chooseListedUnit (int itemId);
    void showSettings();
    void showAboutBox();
    void confirmIdentify();
    void showManualIpDialog();
    void openWebPage (const juce::URL& url);
    void reportNoDevice (const juce::String& ip);
    void selectForAttempt (const juce::String& ip, int attempt, int tryNumber, std::function<void (bool)> onDone);
    void endConnectionAttempt();

    void createControls();
    void createKnob (const KnobDescriptor& descriptor);
    void createSwitch (const SwitchDescriptor& descriptor);
    void buildVuImageChooser (juce::RangedAudioParameter& meterImageParameter);
    void buildBalanceSlider();
    void setUpLabels();
    void showMeterImage (float parameterValue);
    void placeCaption (juce::Label& label, int knobNumber);
    void ensureMeterImageNumber();

    juce::AudioProcessorValueTreeState& valueTreeState;
    KAW::PluginProcessor& processor;
    juce::Image* backgroundImage = nullptr;
    juce::Image* lampOnImage = nullptr;
    juce::Image* lampOffImage = nullptr;
    juce::Image menuImage;
    juce::Image menuDownImage;
    std::shared_ptr<DVKImageManager> imageManager;
    bool dualMono = false;
    juce::Value deviceIpValue;
    juce::Value mouseDragValue;
    LookAndFeelSlider knobLookAndFeel;
    std::unique_ptr<KAW::BackgroundImage> background;
    std::unique_ptr<Gui::PresetPanel> presetPanel;
    std::unique_ptr<juce::ImageButton> menuButton;
    std::unique_ptr<SettingsWindow> settingsWindow;
    juce::Component::SafePointer<InfoWindow> infoWindow;
    // Windows that close once their cause is gone: the stream came back, the unit changed.
    InfoWindowSlot connectionLostWindow;
    InfoWindowSlot identifyQuestion;
    // Counts changes of the unit address, so that a late answer about a unit can tell that it
    // is no longer the one asked about.
    int unitChanges = 0;
    juce::Component::SafePointer<AboutUs> aboutWindow;
    std::unique_ptr<DeviceSettingsComponent> deviceSettings;
    juce::OwnedArray<KAW::SliderWithOverrideLED> knobWidgets;
    juce::OwnedArray<juce::AudioProcessorValueTreeState::SliderAttachment> knobAttachments;
    juce::OwnedArray<juce::ImageButton> switchButtons;
    juce::OwnedArray<juce::AudioProcessorValueTreeState::ButtonAttachment> switchAttachments;
    juce::Label dualMonoLabel;
    juce::Label autoGainLabel;
    juce::Label ipLabel;
    std::unique_ptr<VUMeterComponent> vuMeter;
    std::unique_ptr<VUMeterComponent> vuMeter2;
    std::unique_ptr<KAW::DVKMeterNeedle> needle;
    std::unique_ptr<KAW::DVKMeterNeedle> needle2;
    std::unique_ptr<juce::ParameterAttachment> vuImageAttachment;
    std::unique_ptr<StatusStrip> statusStrip;
    std::unique_ptr<StatusStrip> statusStrip2;
    std::unique_ptr<juce::ParameterAttachment> modeAttachment;
    std::unique_ptr<juce::PopupMenu> mainMenu;
    std::unique_ptr<juce::PopupMenu::Options> menuOptions;
    juce::Component::SafePointer<DVKEditor> self { this };
    // The editor's own connection attempt ("Change Device", "Set IP Manually"): its number, so
    // that a newer one or a rescan ends it, and whether one runs.
    int connectionAttempt = 0;
    bool connecting = false;

    friend struct DVKEditorTestAccess;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DVKEditor)
};
