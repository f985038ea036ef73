# The inputs kept for the fuzz targets (tests/fuzz), replayed by every build of the suite.
drovamat_add_test(fuzz_regression_tests
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/FuzzRegressionTests.cpp
        ${CMAKE_CURRENT_LIST_DIR}/fuzz/PresetFileFuzz.cpp
        ${CMAKE_CURRENT_LIST_DIR}/fuzz/StreamReportFuzz.cpp
    LABELS fuzz)
target_compile_definitions(fuzz_regression_tests PRIVATE DROVAMAT_FUZZ_INPUTS="${CMAKE_CURRENT_LIST_DIR}/fuzz")
