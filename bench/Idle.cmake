# Timed tool (own main, no JUCE): the standalone's start to its first "/info", and the CPU,
# wake-ups and threads of the standalone and the VST2 plug-in at rest. Run inside
# scripts/netns.sh under a display.
if(TARGET Drovamatv2_VST AND TARGET Drovamatv2_Standalone)
    find_package(X11 REQUIRED)

    add_executable(idle_bench
        ${CMAKE_CURRENT_LIST_DIR}/IdleBench.cpp
        ${CMAKE_CURRENT_LIST_DIR}/support/ProcessLoad.cpp
        ${CMAKE_CURRENT_LIST_DIR}/support/UnitProcess.cpp
        ${CMAKE_SOURCE_DIR}/tests/support/NetworkGuard.cpp
        ${CMAKE_SOURCE_DIR}/tests/support/PrivateHome.cpp
        ${CMAKE_SOURCE_DIR}/tests/vst2/HostWindow.cpp
        ${CMAKE_SOURCE_DIR}/tests/vst2/PluginHost.cpp)
    target_include_directories(idle_bench PRIVATE
        ${CMAKE_CURRENT_LIST_DIR}
        ${CMAKE_SOURCE_DIR}/tests
        ${CMAKE_SOURCE_DIR}/Source/platform/vst2)
    target_compile_definitions(idle_bench PRIVATE
        DROVAMAT_VST2_PATH="$<TARGET_FILE:Drovamatv2_VST>"
        DROVAMAT_STANDALONE_PATH="$<TARGET_FILE:Drovamatv2_Standalone>"
        DROVAMAT_UNITSIM_PATH="$<TARGET_FILE:drovamat-unitsim>")
    target_link_libraries(idle_bench PRIVATE ${X11_LIBRARIES} ${CMAKE_DL_LIBS} Threads::Threads)
    target_compile_options(idle_bench PRIVATE -Wall -Wextra)
    add_dependencies(idle_bench Drovamatv2_VST Drovamatv2_Standalone drovamat-unitsim)
endif()
