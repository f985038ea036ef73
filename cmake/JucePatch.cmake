# Helpers for the few JUCE files compiled from patched copies (see Vst2.cmake and
# JuceIdleRepaint.cmake): each patch fails the configure step when JUCE's text is not the one it was
# written for.

# Sets `out` to the one INTERFACE_SOURCES entry of the JUCE module target that matches `regex`.
function(drovamat_juce_module_source target regex out)
    get_target_property(sources ${target} INTERFACE_SOURCES)
    list(FILTER sources INCLUDE REGEX "${regex}")
    list(LENGTH sources count)
    if(NOT count EQUAL 1)
        message(FATAL_ERROR "JUCE's source ${regex} not found in ${target} (${sources})")
    endif()
    set(${out} ${sources} PARENT_SCOPE)
endfunction()

# Writes `destination`: `source` with each named snippet replaced by the variable `<name>_patched`
# of the caller; each snippet must occur exactly once.
function(drovamat_patch_juce_file source destination)
    file(READ ${source} text)

    foreach(name IN LISTS ARGN)
        string(FIND "${text}" "${${name}}" first)
        string(FIND "${text}" "${${name}}" last REVERSE)
        if(first EQUAL -1 OR NOT first EQUAL last)
            message(FATAL_ERROR "JUCE's code changed: ${name} not found once in ${source}")
        endif()
        string(REPLACE "${${name}}" "${${name}_patched}" text "${text}")
    endforeach()

    file(WRITE ${destination}.new "${text}")
    file(COPY_FILE ${destination}.new ${destination} ONLY_IF_DIFFERENT)
    file(REMOVE ${destination}.new)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
endfunction()
