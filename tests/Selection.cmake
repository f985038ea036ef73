drovamat_add_test(selection_tests
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/SelectionTests.cpp
        ${CMAKE_CURRENT_LIST_DIR}/discovery/DiscoveryTestHosts.cpp
        ${CMAKE_CURRENT_LIST_DIR}/support/SharedDisplay.cpp
    LIBS drovamat_unitsim
    LABELS selection)
