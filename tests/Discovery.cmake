drovamat_add_test(discovery_tests
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/BroadcastTests.cpp
        ${CMAKE_CURRENT_LIST_DIR}/DeviceFinderTests.cpp
        ${CMAKE_CURRENT_LIST_DIR}/ConnectionControlTests.cpp
        ${CMAKE_CURRENT_LIST_DIR}/discovery/DiscoveryTestHosts.cpp
        ${CMAKE_CURRENT_LIST_DIR}/discovery/FakeDiscoveryUnit.cpp
    LIBS drovamat_unitsim
    LABELS discovery)
