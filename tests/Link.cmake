drovamat_add_test(link_tests
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/PlatformTests.cpp
        ${CMAKE_CURRENT_LIST_DIR}/BrowserLauncherTests.cpp
        ${CMAKE_CURRENT_LIST_DIR}/FileLoggerTests.cpp
        ${CMAKE_CURRENT_LIST_DIR}/TcpIpTests.cpp
        ${CMAKE_CURRENT_LIST_DIR}/support/ScriptedTcpPeer.cpp
    LABELS link)

drovamat_add_test(knob_sender_tests
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/KnobSenderTests.cpp
        ${CMAKE_CURRENT_LIST_DIR}/support/ScriptedTcpPeer.cpp
        ${CMAKE_CURRENT_LIST_DIR}/support/AllocationCounter.cpp
    LIBS drovamat_unitsim
    LABELS link)
