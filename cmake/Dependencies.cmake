# JUCE comes from Debian's juce-modules-source.
find_package(JUCE 7.0.5 CONFIG REQUIRED)
find_package(PkgConfig REQUIRED)

# Debian builds JUCE against the system codecs; non-LTO links need them spelled out.
pkg_check_modules(JUCE_SYSLIBS REQUIRED IMPORTED_TARGET flac vorbis vorbisenc vorbisfile ogg zlib)

find_package(Threads REQUIRED)

# Reads the unit's stream reports (Debian's nlohmann-json3-dev, header only).
find_package(nlohmann_json 3.11 REQUIRED)

if(DROVAMAT_BUILD_TESTS)
    find_package(GTest REQUIRED)
endif()

if(DROVAMAT_BUILD_BENCH)
    find_package(benchmark REQUIRED)
endif()

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
    set(CMAKE_C_COMPILER_LAUNCHER "${CCACHE_PROGRAM}")
    set(CMAKE_CXX_COMPILER_LAUNCHER "${CCACHE_PROGRAM}")
endif()
