drovamat_add_test(processor_tests
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/StateIdentifierTests.cpp
        ${CMAKE_CURRENT_LIST_DIR}/ParameterLayoutTests.cpp
        ${CMAKE_CURRENT_LIST_DIR}/ProcessorLifecycleTests.cpp
        ${CMAKE_CURRENT_LIST_DIR}/support/AllocationCounter.cpp
    LABELS core)
