# One static library (the plug-in's shared code, made by juce_add_plugin) holds JUCE and all of
# our own code; every deliverable, test and benchmark links that one library.

juce_add_module(${CMAKE_SOURCE_DIR}/modules/kaw_tcp_ip)
juce_add_module(${CMAKE_SOURCE_DIR}/modules/kaw_broadcast)
juce_add_module(${CMAKE_SOURCE_DIR}/modules/kaw_device_finder)

set(DROVAMAT_FORMATS Standalone)
include(${CMAKE_SOURCE_DIR}/cmake/Vst2.cmake)
include(${CMAKE_SOURCE_DIR}/cmake/JucePatches.cmake)
drovamat_use_patched_juce(TARGETS juce_events juce_gui_basics juce_audio_plugin_client_VST)

juce_add_plugin(Drovamatv2
    COMPANY_NAME "Kestrow Audio Works"
    COMPANY_WEBSITE "https://www.kestrow.example"
    PLUGIN_MANUFACTURER_CODE Kstr
    PLUGIN_CODE Drv2
    FORMATS ${DROVAMAT_FORMATS}
    PRODUCT_NAME "Drovamatv2"
    DESCRIPTION "Remote control for the Drovamat compressor"
    IS_SYNTH FALSE
    NEEDS_MIDI_INPUT FALSE
    NEEDS_MIDI_OUTPUT FALSE
    IS_MIDI_EFFECT FALSE
    EDITOR_WANTS_KEYBOARD_FOCUS FALSE
    NEEDS_CURL FALSE
    NEEDS_WEB_BROWSER FALSE
    COPY_PLUGIN_AFTER_BUILD FALSE)

drovamat_finish_vst2_target()

# The standalone program brings its own application and window (formats/standalone).
target_compile_definitions(Drovamatv2_Standalone PRIVATE JUCE_USE_CUSTOM_PLUGIN_STANDALONE_APP=1)
target_sources(Drovamatv2_Standalone PRIVATE
    ${CMAKE_SOURCE_DIR}/formats/standalone/StandaloneApp.cpp
    ${CMAKE_SOURCE_DIR}/formats/standalone/StandaloneWindow.cpp)
target_compile_options(Drovamatv2_Standalone PRIVATE -Wall -Wextra)

file(GLOB_RECURSE DROVAMAT_SOURCES CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/Source/*.cpp)
file(GLOB_RECURSE DROVAMAT_MODULE_SOURCES CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/modules/*.cpp)

target_sources(Drovamatv2 PRIVATE ${DROVAMAT_SOURCES})

# Our own code builds with warnings on; JUCE's sources keep JUCE's settings.
set_source_files_properties(${DROVAMAT_SOURCES} ${DROVAMAT_MODULE_SOURCES}
    PROPERTIES COMPILE_OPTIONS "-Wall;-Wextra")

target_include_directories(Drovamatv2 PUBLIC ${CMAKE_SOURCE_DIR}/Source)

target_compile_definitions(Drovamatv2 PUBLIC
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_STRICT_REFCOUNTEDPOINTER=1
    DROVAMAT_VERSION_STRING="${PROJECT_VERSION}")

include(${CMAKE_SOURCE_DIR}/cmake/Resources.cmake OPTIONAL)

target_link_libraries(Drovamatv2
    PRIVATE
        kaw_tcp_ip
        kaw_broadcast
        kaw_device_finder
        juce::juce_audio_utils
        juce::juce_gui_extra
        nlohmann_json::nlohmann_json
    PUBLIC
        PkgConfig::JUCE_SYSLIBS
        Threads::Threads
        juce::juce_recommended_config_flags)

# What a test or benchmark executable needs to compile against the shared code exactly as the
# deliverables do: the same include paths and the same JUCE configuration macros.
add_library(drovamat_test_interface INTERFACE)
target_include_directories(drovamat_test_interface INTERFACE
    $<TARGET_PROPERTY:Drovamatv2,INCLUDE_DIRECTORIES>)
target_compile_definitions(drovamat_test_interface INTERFACE
    $<TARGET_PROPERTY:Drovamatv2,COMPILE_DEFINITIONS>)
target_link_libraries(drovamat_test_interface INTERFACE Drovamatv2)

include(${CMAKE_SOURCE_DIR}/cmake/Clap.cmake)
