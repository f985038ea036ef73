# Timed tool (own main): parameter change to the simulated unit's "/knob?" request, and how a
# burst of changes is batched. Run inside scripts/netns.sh.
drovamat_add_bench(knob_road_bench
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/KnobRoadBench.cpp
        ${CMAKE_SOURCE_DIR}/tests/support/NetworkGuard.cpp
    LIBS drovamat_unitsim)
target_include_directories(knob_road_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests)
