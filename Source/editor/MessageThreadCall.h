#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <utility>

// Runs a component's reaction on the message thread: at once when called there, otherwise posted
// and dropped if the component is gone by the time it runs. State-tree listeners use it because a
// host may restore state (and so write the tree) on a thread of its own.
// The component must have handed out a SafePointer on the message thread before other threads can
// reach it (its constructor does), so that the weak-reference master already exists.
struct MessageThreadCall
{
    template <typename ComponentType, typename Function>
    static void run (ComponentType& component, Function&& function)
    {
        if (juce::MessageManager::existsAndIsCurrentThread())
        {
            function (component);
            return;
        }

        juce::MessageManager::callAsync (
            [safe = juce::Component::SafePointer<ComponentType> (&component),
             function = std::forward<Function> (function)]() mutable
            {
                if (auto* target = safe.getComponent())
                    function (*target);
            });
    }
};
