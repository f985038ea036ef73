drovamat_add_test(stream_hub_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/StreamHubTests.cpp
    LABELS stream)

drovamat_add_test(stream_receiver_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/StreamReceiverTests.cpp
    LABELS stream)

drovamat_add_test(unit_report_tests
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/UnitReportTests.cpp
        ${CMAKE_CURRENT_LIST_DIR}/UnitReportParserTests.cpp
    LIBS drovamat_unitsim
    LABELS stream)
