include(${CMAKE_CURRENT_LIST_DIR}/JucePatch.cmake)

# JUCE's Linux window (juce_gui_basics/native/juce_linux_Windowing.cpp) runs a timer at the display's
# refresh rate for as long as the window exists, painting or not: about 100 wake-ups a second and
# most of the standalone's CPU at rest. juce_gui_basics is compiled from a copy in which that timer
# stops once a frame finds nothing to paint and no vblank listener, and starts again (at the same
# rate) when the window is repainted (expose events included), its bounds or display change, or a
# VBlankAttachment joins it; while stopped it still lets go of the back buffer 3 s after its last
# use, as JUCE does. Calls to ComponentPeer::addVBlankListener that bypass VBlankAttachment do not
# wake a stopped window (nothing here makes them). Fails the configure step when JUCE's code is
# not the one this was written for.
function(drovamat_use_idle_juce_window_timer)
    drovamat_juce_module_source(juce_gui_basics "juce_gui_basics\\.cpp$" module_source)
    get_filename_component(module_dir ${module_source} DIRECTORY)
    set(copy_parent ${CMAKE_BINARY_DIR}/juce_idle_gui)
    set(copy_dir ${copy_parent}/juce_gui_basics)
    set(windowing native/juce_linux_Windowing.cpp)
    set(attachment windows/juce_VBlankAttachement.cpp)

    # The two patched files are written only when their text changes, so that a new configure
    # step does not recompile the module.
    file(COPY ${module_dir} DESTINATION ${copy_parent}
         PATTERN juce_linux_Windowing.cpp EXCLUDE
         PATTERN juce_VBlankAttachement.cpp EXCLUDE)

    # --- the window: the manager of deferred repaints says whether it waits for anything.
    set(manager_repaint [=[
        void repaint (Rectangle<int> area)
        {
            regionsNeedingRepaint.add (area * peer.currentScaleFactor);
        }
]=])
    set(manager_repaint_patched [=[
        void repaint (Rectangle<int> area)
        {
            regionsNeedingRepaint.add (area * peer.currentScaleFactor);
        }

        // patched: whether the next frame has anything to do
        bool hasWorkPending()
        {
            return ! regionsNeedingRepaint.isEmpty()
                || XWindowSystem::getInstance()->getNumPaintsPendingForWindow (peer.windowH) > 0;
        }

        // patched: 0 when the back buffer is already released
        int getMillisecondsUntilImageRelease() const
        {
            if (image.isNull())
                return 0;

            const auto now = Time::getApproximateMillisecondCounter();
            const auto releaseTime = lastTimeImageUsed + imageKeepMs;
            return releaseTime >= now ? (int) jmin<uint32> (releaseTime - now, imageKeepMs) + 1 : 1;
        }

        static constexpr uint32 imageKeepMs = 3000;
]=])

    # --- the window: repaints wake the timer.
    set(peer_repaint [=[
    void repaint (const Rectangle<int>& area) override
    {
        if (repainter != nullptr)
            repainter->repaint (area.getIntersection (bounds.withZeroOrigin()));
    }
]=])
    set(peer_repaint_patched [=[
    void repaint (const Rectangle<int>& area) override
    {
        if (repainter != nullptr)
        {
            repainter->repaint (area.getIntersection (bounds.withZeroOrigin()));
            resumeVBlankTimer(); // patched
        }
    }

    // patched: the next frame has work; starts a stopped (or slowed) timer at the frame rate
    void resumeVBlankTimer()
    {
        if (vBlankManager.getTimerInterval() != jmax (1, 1000 / vBlankFrequencyHz))
            vBlankManager.startTimerHz (vBlankFrequencyHz);
    }
]=])

    # --- the window: a frame with nothing to do stops the timer.
    set(on_vblank [=[
    void onVBlank()
    {
        vBlankListeners.call ([] (auto& l) { l.onVBlank(); });

        if (repainter != nullptr)
            repainter->dispatchDeferredRepaints();
    }
]=])
    set(on_vblank_patched [=[
    void onVBlank()
    {
        vBlankListeners.call ([] (auto& l) { l.onVBlank(); });

        if (repainter != nullptr)
            repainter->dispatchDeferredRepaints();

        pauseVBlankTimerWhenIdle(); // patched
    }

    // patched: with no listener and nothing to paint the timer stops, after one slow tick that
    // releases the back buffer when that falls due
    void pauseVBlankTimerWhenIdle()
    {
        if (! vBlankListeners.isEmpty() || (repainter != nullptr && repainter->hasWorkPending()))
        {
            resumeVBlankTimer(); // back to the frame rate after a slow tick
            return;
        }

        const auto msUntilImageRelease = repainter != nullptr ? repainter->getMillisecondsUntilImageRelease() : 0;

        if (msUntilImageRelease > 0)
            vBlankManager.startTimer (msUntilImageRelease);
        else
            vBlankManager.stopTimer();
    }

    int vBlankFrequencyHz = 100; // patched: the rate a resumed timer runs at
]=])

    set(frequency [=[
            if (vBlankManager.getTimerInterval() != frequencyToUse)
]=])
    set(frequency_patched [=[
            vBlankFrequencyHz = frequencyToUse; // patched

            if (vBlankManager.getTimerInterval() != frequencyToUse)
]=])

    # --- the window: the hook a new vblank listener calls.
    set(peer_end [=[
bool LinuxComponentPeer::isActiveApplication = false;
]=])
    set(peer_end_patched [=[
bool LinuxComponentPeer::isActiveApplication = false;

// patched: called by VBlankAttachment when it joins a window
void juce_resumeVBlankTimer (ComponentPeer& peer)
{
    if (auto* linuxPeer = dynamic_cast<LinuxComponentPeer*> (&peer))
        linuxPeer->resumeVBlankTimer();
}
]=])

    # --- VBlankAttachment: joining a window wakes its timer.
    set(attachment_update [=[
void VBlankAttachment::updatePeer()
{
    if (owner != nullptr)
    {
        if (auto* peer = owner->getPeer())
        {
            peer->addVBlankListener (this);
]=])
    set(attachment_update_patched [=[
void juce_resumeVBlankTimer (ComponentPeer&); // patched: in juce_linux_Windowing.cpp

void VBlankAttachment::updatePeer()
{
    if (owner != nullptr)
    {
        if (auto* peer = owner->getPeer())
        {
            peer->addVBlankListener (this);
            juce_resumeVBlankTimer (*peer); // patched
]=])

    drovamat_patch_juce_file(${module_dir}/${windowing} ${copy_dir}/${windowing}
        manager_repaint peer_repaint on_vblank frequency peer_end)
    drovamat_patch_juce_file(${module_dir}/${attachment} ${copy_dir}/${attachment}
        attachment_update)

    set_property(TARGET juce_gui_basics PROPERTY INTERFACE_SOURCES ${copy_dir}/juce_gui_basics.cpp)
endfunction()
