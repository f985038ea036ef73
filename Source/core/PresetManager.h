#pragma once

#include "core/NestingFlag.h"
#include "core/PresetNameCheck.h"
#include "core/PresetStatus.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>

namespace Service
{
// Saves the sound settings of the state tree as preset files, lists them and loads them back,
// leaving out (and keeping as they are) everything that describes the connection to a unit.
// The current preset name goes with the unit it was chosen with: it is forgotten when the state
// takes the address of another unit, and kept while the address is empty (a search, a failed
// attempt) and when the same unit comes back.
// Every preset file lies inside `presetsFolder`: names that would lead elsewhere are refused.
// Threads: everything runs on the message thread (the preset panel calls it, DEVICE_IP is only
// written there). The state copy and the state replacement take the parameter tree's own lock.
class PresetManager : private juce::ValueTree::Listener
{
public:
    // Presets live in Documents/<companyName>/<productName>/Presets.
    PresetManager (juce::AudioProcessorValueTreeState&, const juce::String& companyName, const juce::String& productName);
    // Presets live in the given folder (tests use a temporary one).
    PresetManager (juce::AudioProcessorValueTreeState&, const juce::File& folder);
    ~PresetManager() override;

    // Raised while a load replaces the state, so that the knob road takes every parameter value
    // from the file (no Dual Mono copy of channel 1 over channel 2). Owned by the processor.
    void setRestoringStateFlag (KAW::NestingFlag* flag) noexcept { restoringState = flag; }

    PresetStatus savePreset (const juce::String& name);
    PresetStatus loadPreset (const juce::String& name);
    PresetStatus deletePreset (const juce::String& name);
    juce::StringArray getAllPresets() const;

    // The file of a preset name ("/" descends into sub-folders), or juce::File() for a name that
    // would leave the presets folder or that the file system cannot hold.
    juce::File getPresetFile (const juce::String& name) const;

    // Whether a name can be a preset file, and why not (Result::reason).
    PresetNameCheck::Result checkName (const juce::String& name) const;

    // A unit as far as the current preset name is concerned: the same unit keeps the name.
    struct UnitIdentity
    {
        juce::String address;
        juce::String serial; // empty when not known

        // The same serial when both are known, else the same address.
        bool isSameUnitAs (const UnitIdentity& other) const;
    };

    // The unit whose address the state takes next, with its serial: a unit found again at
    // another address keeps the name. An address that comes unannounced has no known serial.
    void announceUnit (const UnitIdentity& unit);

    // The name a saved host state carried, held for the unit that state was bound to; a name
    // that is not a valid preset name leaves no name.
    void restoreName (const juce::String& name, const UnitIdentity& unit);

    // Called with (title, message) when a preset cannot be loaded, saved or deleted.
    std::function<void (const juce::String&, const juce::String&)> onError;
    // Asked to convert a file that is not a state of this plug-in; an invalid tree declines.
    std::function<juce::ValueTree (const juce::File&, const juce::ValueTree&)> onMigrate;

    const juce::File presetsFolder;
    const juce::String fileExtension { "fxb" };
    juce::Value presetNameValue; // the state root's "presetName"

    static const juce::Identifier presetNameProperty;

private:
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeRedirected (juce::ValueTree& tree) override;

    juce::ValueTree copyState() const;
    void sanitiseState (juce::ValueTree& tree) const;
    PresetStatus writeState (juce::ValueTree tree, const juce::File& file) const;
    PresetStatus readState (const juce::String& name, const juce::File& file, juce::ValueTree& tree);
    PresetStatus checkParameterValues (const juce::ValueTree& tree) const;
    void replaceStateWith (const juce::ValueTree& loaded);
    void keepLiveParameters (const juce::ValueTree& current, juce::ValueTree& newState) const;
    void moveUnitListInto (juce::ValueTree& newState);
    juce::File fileForCheckedName (const juce::String& name) const;
    bool isInsidePresetsFolder (const juce::File& file) const;
    void reportError (const juce::String& title, const juce::String& message) const;

    void followUnitAddress (const juce::String& address);

    juce::AudioProcessorValueTreeState& parameters;
    juce::ValueTree deviceIpList;
    // The unit the current name goes with; the next unit announced by the processor.
    UnitIdentity nameUnit;
    UnitIdentity announcedUnit;
    KAW::NestingFlag* restoringState = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetManager)
};
} // namespace Service
