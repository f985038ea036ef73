#pragma once

#include "core/PluginProcessor.h"

namespace KAW
{
// The tests' view of the processor's private state (declared a friend by the processor).
struct ProcessorTestAccess
{
    explicit ProcessorTestAccess (PluginProcessor& p) : processor (p) {}

    juce::ValueTree state() const { return processor.apvts.state; }
    bool hostBypassed() const { return processor.hostBypassed.load(); }
    bool editorOpened() const { return processor.editorOpened.load(); }
    bool stateSettled() const { return processor.stateSettled; }
    juce::String& restoredSerial() { return processor.restoredSerial; }
    bool isUpdatePending() const { return processor.isUpdatePending(); }
    void applyBypassChange (bool bypassed) { processor.applyBypassChange (bypassed); }
    void timerTick() { processor.timerCallback(); }
    bool restoringState() const { return processor.restoringState.load(); }

    PluginProcessor& processor;
};
} // namespace KAW
