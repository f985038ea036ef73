# The CLAP plug-in: our own CLAP layer (formats/clap, ABI declarations in Source/platform/clap)
# around the shared code library, as one module that exports nothing but clap_entry.
# Lands in build/<variant>/Drovamatv2_artefacts/<Config>/CLAP/Drovamatv2.clap.

# The module links the static shared code library, so that must be position independent (the
# resource library is made so where it is defined).
set_target_properties(Drovamatv2 PROPERTIES POSITION_INDEPENDENT_CODE ON)

set(DROVAMAT_CLAP_DIR ${CMAKE_SOURCE_DIR}/formats/clap)

add_library(Drovamatv2_CLAP MODULE
    ${DROVAMAT_CLAP_DIR}/ClapEntry.cpp
    ${DROVAMAT_CLAP_DIR}/ClapJuceWrapper.cpp
    ${DROVAMAT_CLAP_DIR}/ClapEventLoop.cpp
    ${DROVAMAT_CLAP_DIR}/ClapMessageThread.cpp
    ${DROVAMAT_CLAP_DIR}/ClapParameters.cpp)

# JUCE's headers and configuration exactly as the shared code sees them (JUCE itself is compiled
# once, into the shared code library).
target_include_directories(Drovamatv2_CLAP PRIVATE $<TARGET_PROPERTY:Drovamatv2,INCLUDE_DIRECTORIES>)
target_compile_definitions(Drovamatv2_CLAP PRIVATE $<TARGET_PROPERTY:Drovamatv2,COMPILE_DEFINITIONS>)
target_compile_options(Drovamatv2_CLAP PRIVATE -Wall -Wextra)
target_link_libraries(Drovamatv2_CLAP PRIVATE Drovamatv2)

set_target_properties(Drovamatv2_CLAP PROPERTIES
    OUTPUT_NAME Drovamatv2
    PREFIX ""
    SUFFIX ".clap"
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/Drovamatv2_artefacts/$<CONFIG>/CLAP
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    LINK_DEPENDS ${DROVAMAT_CLAP_DIR}/exports.map)

target_link_options(Drovamatv2_CLAP PRIVATE "LINKER:--version-script=${DROVAMAT_CLAP_DIR}/exports.map")

# Sanitizer runtimes come from the host executable, so only plain builds can insist that every
# symbol is resolved at link time.
if(DROVAMAT_SANITIZE STREQUAL "")
    target_link_options(Drovamatv2_CLAP PRIVATE "LINKER:--no-undefined")
endif()
