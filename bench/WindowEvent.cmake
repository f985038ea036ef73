# A timed tool with its own main: 10,000 X events to the editor's window at rest.
find_package(X11 REQUIRED)
add_executable(window_event_bench
    ${CMAKE_CURRENT_LIST_DIR}/WindowEventBench.cpp
    ${CMAKE_SOURCE_DIR}/tests/support/MessageLoop.cpp
    ${CMAKE_SOURCE_DIR}/tests/support/NetworkGuard.cpp
    ${CMAKE_SOURCE_DIR}/tests/support/WindowEventProbe.cpp)
target_include_directories(window_event_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(window_event_bench PRIVATE drovamat_test_interface drovamat_unitsim ${X11_LIBRARIES})
target_compile_options(window_event_bench PRIVATE -Wall -Wextra)
