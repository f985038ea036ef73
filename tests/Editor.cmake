drovamat_add_test(editor_logic_tests
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/EditorLogicTests.cpp
    LABELS editor)

drovamat_add_test(editor_tests
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/EditorWindowTests.cpp
        ${CMAKE_CURRENT_LIST_DIR}/EditorContentTests.cpp
        ${CMAKE_CURRENT_LIST_DIR}/InfoWindowTests.cpp
    LABELS editor)
