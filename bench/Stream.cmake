drovamat_add_bench(stream_bench
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/StreamBench.cpp
        ${CMAKE_SOURCE_DIR}/tests/support/NetworkGuard.cpp
    LIBS drovamat_unitsim)
target_include_directories(stream_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests)
