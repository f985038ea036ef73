/*
 * Checks that StateIdentifiers::all lists 64 identifiers with distinct texts, starting with PORT
 * and ending with HTTP_PORT. It also checks that the sampled identifiers carry their own names as
 * text while KNOB_22 carries "22", and that an Identifier built from the same text finds the same
 * ValueTree property.
 */
#include "link/StateIdentifiers.h"

#include <juce_data_structures/juce_data_structures.h>

#include <gtest/gtest.h>

#include <set>

TEST (StateIdentifiers, TextsEqualNamesAndOneIsTwentyTwo)
{
    const auto count = sizeof (StateIdentifiers::all) / sizeof (StateIdentifiers::all[0]);
    ASSERT_EQ (count, 64u);

    std::set<juce::String> texts;
    for (auto* id : StateIdentifiers::all)
        texts.insert (id->toString());

    // A duplicate text would merge two entries in the set and bring the count below 64.
    EXPECT_EQ (texts.size(), 64u);
    EXPECT_EQ (StateIdentifiers::KNOB_22.toString(), "22");
    EXPECT_EQ (StateIdentifiers::DEVICE_IP.toString(), "DEVICE_IP");
    EXPECT_EQ (StateIdentifiers::UDP_JSON_DATA_KNOBS.toString(), "UDP_JSON_DATA_KNOBS");
    EXPECT_EQ (StateIdentifiers::all[0]->toString(), "PORT");
    EXPECT_EQ (StateIdentifiers::all[63]->toString(), "HTTP_PORT");
}

TEST (StateIdentifiers, IdentifierMadeElsewhereFindsTheSameProperty)
{
    juce::ValueTree tree ("DROVAN");
    tree.setProperty (StateIdentifiers::DEVICE_IP, "10.0.0.2", nullptr);
    EXPECT_EQ (tree.getProperty (juce::Identifier ("DEVICE_IP")).toString(), "10.0.0.2");
    EXPECT_EQ (juce::Identifier ("22"), StateIdentifiers::KNOB_22);
}
