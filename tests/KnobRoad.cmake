drovamat_add_test(knob_road_tests
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/KnobRoadTests.cpp
        ${CMAKE_CURRENT_LIST_DIR}/SentValueHoldsTests.cpp
        ${CMAKE_CURRENT_LIST_DIR}/support/AllocationCounter.cpp
        ${CMAKE_CURRENT_LIST_DIR}/support/SystemCallTrap.cpp
    LIBS drovamat_unitsim
    LABELS core)

drovamat_add_test(last_value_tests
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/LastValueTests.cpp
    LIBS drovamat_unitsim
    LABELS core)
