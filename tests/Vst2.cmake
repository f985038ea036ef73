# The VST2 plug-in, loaded the way hosts load it. The test executable links no JUCE (the plug-in
# brings its own, and two copies in one process would clash): plain C++, GoogleTest, dlopen, Xlib.
if(TARGET Drovamatv2_VST)
    find_package(X11 REQUIRED)

    add_executable(vst2_plugin_tests
        ${CMAKE_CURRENT_LIST_DIR}/Vst2PluginTests.cpp
        ${CMAKE_CURRENT_LIST_DIR}/Vst2HostScanTests.cpp
        ${CMAKE_CURRENT_LIST_DIR}/Vst2ArdourSessionTests.cpp
        ${CMAKE_CURRENT_LIST_DIR}/vst2/HostWindow.cpp
        ${CMAKE_CURRENT_LIST_DIR}/vst2/PluginHost.cpp)
    target_include_directories(vst2_plugin_tests PRIVATE
        ${CMAKE_CURRENT_LIST_DIR}
        ${CMAKE_SOURCE_DIR}/Source/platform/vst2)
    target_compile_definitions(vst2_plugin_tests PRIVATE
        DROVAMAT_VST2_PATH="$<TARGET_FILE:Drovamatv2_VST>"
        DROVAMAT_VST2_TEST_DATA="${CMAKE_CURRENT_LIST_DIR}/vst2"
        DROVAMAT_SANITIZED=$<BOOL:${DROVAMAT_SANITIZE}>)
    target_link_libraries(vst2_plugin_tests PRIVATE drovamat_plain_test_main ${X11_LIBRARIES} ${CMAKE_DL_LIBS})
    target_compile_options(vst2_plugin_tests PRIVATE -Wall -Wextra)
    add_dependencies(vst2_plugin_tests Drovamatv2_VST)

    gtest_discover_tests(vst2_plugin_tests
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 60
        PROPERTIES LABELS vst2 TIMEOUT 300 FAIL_REGULAR_EXPRESSION "${forced_kill_pattern}")
endif()
