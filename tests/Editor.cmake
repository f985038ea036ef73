drovamat_add_test(editor_logic_tests
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/EditorLogicTests.cpp
    LABELS editor)

drovamat_add_test(editor_tests
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/EditorWindowTests.cpp
        ${CMAKE_CURRENT_LIST_DIR}/EditorContentTests.cpp
        ${CMAKE_CURRENT_LIST_DIR}/InfoWindowTests.cpp
        ${CMAKE_CURRENT_LIST_DIR}/WindowFrameTests.cpp
    LABELS editor)

drovamat_add_test(main_menu_tests
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/MainMenuTests.cpp
        ${CMAKE_CURRENT_LIST_DIR}/discovery/DiscoveryTestHosts.cpp
        ${CMAKE_CURRENT_LIST_DIR}/support/SharedDisplay.cpp
    LIBS drovamat_unitsim
    LABELS editor)

drovamat_add_test(desktop_window_tests WINDOW_MANAGER
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/DesktopWindowTests.cpp
        ${CMAKE_SOURCE_DIR}/formats/standalone/StandaloneWindow.cpp
    LIBS drovamat_unitsim
    LABELS editor)
target_include_directories(desktop_window_tests PRIVATE ${CMAKE_SOURCE_DIR}/formats/standalone)
