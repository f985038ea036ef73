drovamat_add_test(knob_road_tests
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/KnobRoadTests.cpp
        ${CMAKE_CURRENT_LIST_DIR}/support/AllocationCounter.cpp
    LIBS drovamat_unitsim
    LABELS core)
