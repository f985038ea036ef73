# A timed tool with its own main (no Google Benchmark loop: one connection is seconds long).
add_executable(discovery_bench
    ${CMAKE_CURRENT_LIST_DIR}/DiscoveryBench.cpp
    ${CMAKE_SOURCE_DIR}/tests/discovery/DiscoveryTestHosts.cpp
    ${CMAKE_SOURCE_DIR}/tests/support/MessageLoop.cpp
    ${CMAKE_SOURCE_DIR}/tests/support/NetworkGuard.cpp)
target_include_directories(discovery_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(discovery_bench PRIVATE drovamat_test_interface drovamat_unitsim)
target_compile_options(discovery_bench PRIVATE -Wall -Wextra)
