# The editor's pictures are drawn at build time by tools/artgen (drovamat_artgen) and, with the
# editor's typeface, compiled into the plug-in as JUCE binary data (namespace BinaryData).

set(DROVAMAT_ART_DIR ${CMAKE_BINARY_DIR}/generated/resources)

set(DROVAMAT_ART_FILES
    pground.png pground2.png Potiv2.zip Knopf_Poti.png KnobOn.png KnobOff.png OnKnob.png OffKnob.png
    Menu.png Menu_Down.png logo.png Knopf.png DVK_MASK.png Zahnrad.png zahnraddown2.png
    LoadScreen.png)
foreach(index RANGE 1 21)
    list(APPEND DROVAMAT_ART_FILES Meter${index}.png)
endforeach()
foreach(index RANGE 1 21)
    list(APPEND DROVAMAT_ART_FILES sMeter${index}.png)
endforeach()
list(TRANSFORM DROVAMAT_ART_FILES PREPEND ${DROVAMAT_ART_DIR}/ OUTPUT_VARIABLE DROVAMAT_ART_PATHS)

add_custom_command(
    OUTPUT ${DROVAMAT_ART_PATHS}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${DROVAMAT_ART_DIR}
    COMMAND $<TARGET_FILE:drovamat_artgen> ${DROVAMAT_ART_DIR}
    DEPENDS drovamat_artgen
    COMMENT "Drawing the editor's pictures"
    VERBATIM)

# The editor's typeface: Comfortaa from Debian's fonts-comfortaa (SIL Open Font License 1.1, see
# resources/fonts/), embedded under the file name the editor's resource table expects.
find_file(DROVAMAT_BRAND_FONT Comfortaa-Regular.ttf
    PATHS /usr/share/fonts/truetype/comfortaa
    NO_DEFAULT_PATH)
if(NOT DROVAMAT_BRAND_FONT)
    message(FATAL_ERROR "Comfortaa-Regular.ttf not found: install the Debian package fonts-comfortaa "
                        "(scripts/packages.txt lists every package the build needs)")
endif()

set(DROVAMAT_FONT_PATH ${DROVAMAT_ART_DIR}/Velloria-Regular.ttf)
add_custom_command(
    OUTPUT ${DROVAMAT_FONT_PATH}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${DROVAMAT_ART_DIR}
    COMMAND ${CMAKE_COMMAND} -E copy ${DROVAMAT_BRAND_FONT} ${DROVAMAT_FONT_PATH}
    DEPENDS ${DROVAMAT_BRAND_FONT}
    COMMENT "Copying the editor's typeface"
    VERBATIM)

# JUCE's juce_add_binary_data wants its files to exist at configure time and does not rebuild
# when they change; these files are made during the build, so the same juceaide step is set up
# here with the pictures and the typeface as real dependencies.
function(drovamat_add_generated_binary_data target)
    cmake_parse_arguments(ARG "" "NAMESPACE;HEADER_NAME" "SOURCES" ${ARGN})
    set(folder ${CMAKE_CURRENT_BINARY_DIR}/juce_binarydata_${target}/JuceLibraryCode)
    file(MAKE_DIRECTORY ${folder})

    list(LENGTH ARG_SOURCES count)
    set(outputs)
    foreach(index RANGE 1 ${count})
        list(APPEND outputs ${folder}/BinaryData${index}.cpp)
    endforeach()
    list(APPEND outputs ${folder}/${ARG_HEADER_NAME})

    list(JOIN ARG_SOURCES "\n" input_list)
    file(WRITE ${folder}/input_file_list "${input_list}\n")

    add_custom_command(OUTPUT ${outputs}
        COMMAND juce::juceaide binarydata ${ARG_NAMESPACE} ${ARG_HEADER_NAME} ${folder}
                ${folder}/input_file_list
        DEPENDS ${folder}/input_file_list ${ARG_SOURCES}
        COMMENT "Embedding the editor's pictures and typeface"
        VERBATIM)

    add_library(${target} STATIC ${outputs})
    target_include_directories(${target} INTERFACE ${folder})
    target_compile_features(${target} PRIVATE cxx_std_17)
    target_compile_definitions(${target} INTERFACE JUCE_TARGET_HAS_BINARY_DATA=1)
    # Plain data: sanitizer instrumentation and debug info only slow down its compilation.
    target_compile_options(${target} PRIVATE -fno-sanitize=all -g0)
    # Linked into the plug-ins, which are shared objects.
    set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
endfunction()

drovamat_add_generated_binary_data(DrovamatResources
    NAMESPACE BinaryData
    HEADER_NAME BinaryData.h
    SOURCES ${DROVAMAT_ART_PATHS} ${DROVAMAT_FONT_PATH})

target_link_libraries(Drovamatv2 PRIVATE DrovamatResources)

# The embedded pictures keep their sizes, the thumbnails stay the downscaled faces and the
# typeface stays readable.
if(DROVAMAT_BUILD_TESTS)
    add_test(NAME ArtworkCheck COMMAND drovamat_artgen --check ${DROVAMAT_ART_DIR})
endif()
