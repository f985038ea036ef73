# The CLAP plug-in as hosts see it: the built .clap loaded through its C ABI by a minimal host of
# our own, and scanned by a real host (qtractor). Plain C++ + GoogleTest + Xlib: the module
# carries its own JUCE, so this executable links neither JUCE nor tests/support's library.
add_executable(clap_host_tests
    ${CMAKE_CURRENT_LIST_DIR}/clap/ClapModule.cpp
    ${CMAKE_CURRENT_LIST_DIR}/clap/ClapTestHost.cpp
    ${CMAKE_CURRENT_LIST_DIR}/clap/ClapPluginTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/clap/QtractorScanTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/clap/X11ParentWindow.cpp
    ${CMAKE_CURRENT_LIST_DIR}/support/AllocationCounter.cpp)
target_include_directories(clap_host_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR} ${CMAKE_SOURCE_DIR}/Source)
target_compile_definitions(clap_host_tests PRIVATE DROVAMAT_CLAP_PATH="$<TARGET_FILE:Drovamatv2_CLAP>")
target_compile_options(clap_host_tests PRIVATE -Wall -Wextra)
target_link_libraries(clap_host_tests PRIVATE drovamat_plain_test_main ${X11_LIBRARIES} ${CMAKE_DL_LIBS} Threads::Threads)
add_dependencies(clap_host_tests Drovamatv2_CLAP)

# The real host is not instrumented: it loads a sanitizer build only with the runtime preloaded.
set(sanitizer_runtimes)
if(DROVAMAT_SANITIZE STREQUAL "address")
    set(sanitizer_runtimes libasan.so libubsan.so)
elseif(DROVAMAT_SANITIZE STREQUAL "thread")
    set(sanitizer_runtimes libtsan.so)
endif()
set(host_preload)
foreach(runtime IN LISTS sanitizer_runtimes)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${runtime}
        OUTPUT_VARIABLE runtime_path OUTPUT_STRIP_TRAILING_WHITESPACE)
    list(APPEND host_preload ${runtime_path})
endforeach()
list(JOIN host_preload ":" host_preload)
target_compile_definitions(clap_host_tests PRIVATE DROVAMAT_HOST_PRELOAD="${host_preload}")

gtest_discover_tests(clap_host_tests
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS clap TIMEOUT 300 FAIL_REGULAR_EXPRESSION "${forced_kill_pattern}" ENVIRONMENT KAW_DEVICE_FALLBACK_IP=127.0.0.9)
