#include "PresetPanelTestAccess.h"
#include "support/EditorFixture.h"

using namespace StateIdentifiers;

namespace
{
struct PresetsInTheEditor : testsupport::EditorFixture
{
    Service::PresetManager& presets() { return processor->getPresetManager(); }
};
} // namespace

// The panel inside the real editor: a load through its list replaces the state tree, and the
// editor follows the new tree (window size, knobs' trees, address binding).
TEST_F (PresetsInTheEditor, EditorFollowsAPresetLoadedThroughThePanel)
{
    ASSERT_TRUE (presets().presetsFolder.getFullPathName().startsWith ("/tmp/drovamat-test-home-"));

    setParameter ("22", 1.0f);
    setParameter ("0", 100.0f);
    setParameter ("15", 40.0f);
    ASSERT_EQ (presets().savePreset ("Live/Dual"), Service::PresetStatus::ok);
    setParameter ("22", 0.0f);
    setParameter ("0", 5.0f);
    presets().presetNameValue = "";

    auto& wrapped = openEditor();
    setConnected (true);
    testsupport::pumpPending();
    ASSERT_FALSE (access().windowDualMono());
    const auto singleHeight = wrapped.getHeight();

    auto& panel = access().presetPanel();
    EXPECT_EQ (panel.getBounds(), juce::Rectangle<int> (80, 0, 1510, 50));
    Gui::PresetPanelTestAccess controls (panel);
    ASSERT_EQ (controls.list(), juce::StringArray ({ "Live/Dual" }));

    const auto oldTree = state();
    controls.box().setSelectedId (1, juce::sendNotificationSync);
    ASSERT_TRUE (testsupport::pumpUntil ([this] { return access().windowDualMono(); }, 5000));
    testsupport::pumpPending();

    EXPECT_NE (state(), oldTree);
    EXPECT_EQ (presets().presetNameValue.toString(), "Live/Dual");
    EXPECT_EQ (controls.box().getText(), "Dual");
    EXPECT_GT (wrapped.getHeight(), singleHeight);
    EXPECT_EQ (processor->getValueTreeState().getRawParameterValue ("15")->load(), 40.0f);

    // Every knob now listens to the new tree: a lamp lit there shows.
    for (auto* knob : access().knobs())
        EXPECT_TRUE (knob->getParamTree().isAChildOf (state()));
    setOverride ("0", true);
    testsupport::pumpPending();
    EXPECT_TRUE (access().knobs()[0]->isOverrideShown());

    // The address binding follows too, and a unit change forgets the preset name.
    state().setProperty (DEVICE_IP, "10.77.0.3", nullptr);
    testsupport::pumpPending();
    EXPECT_EQ (access().deviceIpValue().toString(), "10.77.0.3");
    EXPECT_EQ (presets().presetNameValue.toString(), "");
}
