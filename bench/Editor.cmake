drovamat_add_bench(editor_bench
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/EditorBench.cpp)
target_include_directories(editor_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests)
