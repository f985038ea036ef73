drovamat_add_test(timing_tests
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/ProtocolTimingTests.cpp
        ${CMAKE_CURRENT_LIST_DIR}/support/ScriptedTcpPeer.cpp
    LIBS drovamat_unitsim
    LABELS timing)
