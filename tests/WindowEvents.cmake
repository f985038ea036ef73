drovamat_add_test(window_event_tests
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/WindowEventTests.cpp
        ${CMAKE_CURRENT_LIST_DIR}/support/WindowEventProbe.cpp
    LABELS editor)
