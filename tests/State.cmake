drovamat_add_test(state_tests
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/HostStateBlobTests.cpp
        ${CMAKE_CURRENT_LIST_DIR}/HostStateTests.cpp
    LIBS drovamat_unitsim
    LABELS state)
