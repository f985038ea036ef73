drovamat_add_test(preset_tests
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/PresetServiceTests.cpp
        ${CMAKE_CURRENT_LIST_DIR}/PresetFileTests.cpp
        ${CMAKE_CURRENT_LIST_DIR}/PresetPanelTests.cpp
        ${CMAKE_CURRENT_LIST_DIR}/PresetProcessorTests.cpp
    LIBS drovamat_unitsim
    LABELS presets)

drovamat_add_test(preset_editor_tests
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/PresetEditorTests.cpp
    LABELS presets)
