drovamat_add_test(responsiveness_tests
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/ResponsivenessTests.cpp
        ${CMAKE_CURRENT_LIST_DIR}/support/ScriptedTcpPeer.cpp
    LIBS drovamat_unitsim
    LABELS responsiveness)
