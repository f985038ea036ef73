drovamat_add_test(state_tests
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/HostStateBlobTests.cpp
    LABELS state)
