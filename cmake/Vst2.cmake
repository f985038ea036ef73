# The VST2 plug-in: JUCE's own VST2 wrapper, compiled against our declarations of the plug-in ABI
# (Source/platform/vst2/pluginterfaces/vst2.x). Included from Plugin.cmake before juce_add_plugin.
juce_set_vst2_sdk_path(${CMAKE_SOURCE_DIR}/Source/platform/vst2)
list(APPEND DROVAMAT_FORMATS VST)

# Called after juce_add_plugin. The plug-in carries its own JUCE; hidden visibility alone still
# exports the standard library's template instantiations, which could bind to a host's (or another
# plug-in's) copies. Only the two entry points leave the shared object.
function(drovamat_finish_vst2_target)
    set(exports ${CMAKE_SOURCE_DIR}/cmake/Vst2Exports.map)
    target_link_options(Drovamatv2_VST PRIVATE "LINKER:--version-script=${exports}")
    set_property(TARGET Drovamatv2_VST APPEND PROPERTY LINK_DEPENDS ${exports})
endfunction()
