# A timed tool with its own main: each situation lasts seconds and is measured once.
add_executable(message_stall_bench
    ${CMAKE_CURRENT_LIST_DIR}/MessageStallBench.cpp
    ${CMAKE_SOURCE_DIR}/tests/discovery/DiscoveryTestHosts.cpp
    ${CMAKE_SOURCE_DIR}/tests/discovery/FakeDiscoveryUnit.cpp
    ${CMAKE_SOURCE_DIR}/tests/support/MessageLoop.cpp
    ${CMAKE_SOURCE_DIR}/tests/support/NetworkGuard.cpp)
target_include_directories(message_stall_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(message_stall_bench PRIVATE drovamat_test_interface drovamat_unitsim)
target_compile_options(message_stall_bench PRIVATE -Wall -Wextra)
