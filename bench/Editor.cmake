drovamat_add_bench(editor_bench
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/EditorBench.cpp)
