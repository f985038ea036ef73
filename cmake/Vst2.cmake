# The VST2 plug-in: JUCE's own VST2 wrapper, compiled against our declarations of the plug-in ABI
# (Source/platform/vst2/pluginterfaces/vst2.x). Included from Plugin.cmake before juce_add_plugin.
include(${CMAKE_CURRENT_LIST_DIR}/JucePatch.cmake)

juce_set_vst2_sdk_path(${CMAKE_SOURCE_DIR}/Source/platform/vst2)
list(APPEND DROVAMAT_FORMATS VST)

# Called after juce_add_plugin. The plug-in carries its own JUCE; hidden visibility alone still
# exports the standard library's template instantiations, which could bind to a host's (or another
# plug-in's) copies. Only the two entry points leave the shared object.
function(drovamat_finish_vst2_target)
    drovamat_use_blocking_vst2_message_thread()
    set(exports ${CMAKE_SOURCE_DIR}/cmake/Vst2Exports.map)
    target_link_options(Drovamatv2_VST PRIVATE "LINKER:--version-script=${exports}")
    set_property(TARGET Drovamatv2_VST APPEND PROPERTY LINK_DEPENDS ${exports})
endfunction()

# JUCE's Linux plug-in message thread (juce_audio_plugin_client/utility/juce_LinuxMessageThread.h),
# which runs JUCE's messages while the host shows no editor, polls its queue every millisecond:
# about 900 wake-ups and 2 to 3 % of a core with nothing to do. The VST2 wrapper is compiled from
# a copy of JUCE's in which that thread sleeps until a message arrives, and stopping it posts one
# to wake it. Fails the configure step when JUCE's code is not the one this was written for.
function(drovamat_use_blocking_vst2_message_thread)
    drovamat_juce_module_source(juce_audio_plugin_client_VST "juce_audio_plugin_client_VST2\\.cpp$" client_source)
    get_filename_component(client_dir ${client_source} DIRECTORY)
    set(copy_dir ${CMAKE_BINARY_DIR}/juce_vst2_client/juce_audio_plugin_client)
    set(thread utility/juce_LinuxMessageThread.h)
    file(COPY ${client_dir}/juce_audio_plugin_client_VST2.cpp ${client_dir}/VST ${client_dir}/utility
         DESTINATION ${copy_dir}
         PATTERN juce_LinuxMessageThread.h EXCLUDE)

    set(polling_loop "            if (! dispatchNextMessageOnSystemQueue (true))\n                Thread::sleep (1);")
    set(polling_loop_patched "            dispatchNextMessageOnSystemQueue (false); // patched: waits for a message")
    set(plain_stop "        signalThreadShouldExit();\n        stopThread (-1);")
    set(plain_stop_patched "        signalThreadShouldExit();\n        MessageManager::callAsync ([] {}); // patched: wakes the waiting loop\n        stopThread (-1);")
    # The quit message that the destructor posts must find the exit flag raised: a loop woken
    # before it is raised goes back to sleep, and the wake-up that stop() posts is dropped once a
    # quit message was posted, so a host closing the plug-in would wait forever.
    set(quit_first "        MessageManager::getInstance()->stopDispatchLoop();")
    set(quit_first_patched "        signalThreadShouldExit(); // patched: before the quit message can wake the loop\n        MessageManager::getInstance()->stopDispatchLoop();")
    drovamat_patch_juce_file(${client_dir}/${thread} ${copy_dir}/${thread} polling_loop plain_stop quit_first)

    set_property(TARGET juce_audio_plugin_client_VST PROPERTY INTERFACE_SOURCES
        ${copy_dir}/juce_audio_plugin_client_VST2.cpp)
endfunction()
