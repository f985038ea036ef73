# Timed tool (own main): N plug-in instances in one process on one simulated unit: connection
# time, reports lost by bound instances, CPU, wake-ups and threads at rest. Run inside
# scripts/netns.sh.
add_executable(instances_bench
    ${CMAKE_CURRENT_LIST_DIR}/InstancesBench.cpp
    ${CMAKE_CURRENT_LIST_DIR}/support/ProcessLoad.cpp
    ${CMAKE_SOURCE_DIR}/tests/discovery/DiscoveryTestHosts.cpp
    ${CMAKE_SOURCE_DIR}/tests/support/MessageLoop.cpp
    ${CMAKE_SOURCE_DIR}/tests/support/NetworkGuard.cpp)
target_include_directories(instances_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(instances_bench PRIVATE drovamat_test_interface drovamat_unitsim)
target_compile_options(instances_bench PRIVATE -Wall -Wextra)
