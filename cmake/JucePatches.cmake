# The JUCE modules that patches/juce/*.patch change are compiled from patched copies of Debian's
# JUCE (see patches/juce/README). At configure time the modules are copied to a staging folder and
# every patch is applied there, in name order, without fuzz; the result then replaces the copies
# the build compiles, file by file and only where a file differs, so that an unchanged configure
# step recompiles nothing. Any file of those modules, and any patch, reruns the configure step.

set(DROVAMAT_JUCE_PATCH_VERSION 7.0.5)
set(DROVAMAT_JUCE_PATCH_DIR ${CMAKE_SOURCE_DIR}/patches/juce)

# Sets `out` to the sorted patch files.
function(drovamat_juce_patch_files out)
    file(GLOB patches CONFIGURE_DEPENDS ${DROVAMAT_JUCE_PATCH_DIR}/*.patch)
    list(SORT patches)
    set(${out} ${patches} PARENT_SCOPE)
endfunction()

# Sets `out_files` to the files the patches change (paths below the modules folder) and
# `out_modules` to their modules (the first folder of each).
function(drovamat_juce_patched_files patches out_files out_modules)
    set(files)
    set(modules)
    foreach(patch IN LISTS patches)
        file(STRINGS ${patch} targets REGEX "^\\+\\+\\+ b/")
        foreach(target IN LISTS targets)
            string(REGEX MATCH "^\\+\\+\\+ b/(([^/\t]+)/[^\t\r]+)" unused "${target}")
            list(APPEND files ${CMAKE_MATCH_1})
            list(APPEND modules ${CMAKE_MATCH_2})
        endforeach()
    endforeach()
    list(REMOVE_DUPLICATES files)
    list(REMOVE_DUPLICATES modules)
    set(${out_files} ${files} PARENT_SCOPE)
    set(${out_modules} ${modules} PARENT_SCOPE)
endfunction()

# Fails the configure step unless the module declares the JUCE version the patches were made for.
function(drovamat_check_juce_module_version module_dir)
    get_filename_component(module ${module_dir} NAME)
    file(STRINGS ${module_dir}/${module}.h declared REGEX "^[ \t]*version:")
    string(REGEX REPLACE "^[ \t]*version:[ \t]*" "" declared "${declared}")
    if(NOT declared STREQUAL DROVAMAT_JUCE_PATCH_VERSION)
        message(FATAL_ERROR "patches/juce are made for JUCE ${DROVAMAT_JUCE_PATCH_VERSION}, but "
            "${module_dir} is JUCE '${declared}': port the patches to this JUCE first")
    endif()
endfunction()

# Makes every file and folder of the module a dependency of the configure step, so that a new
# JUCE (a changed, added or removed file) refreshes the patched copy.
function(drovamat_watch_juce_module module_dir)
    file(GLOB_RECURSE entries LIST_DIRECTORIES true ${module_dir}/*)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${module_dir} ${entries})
endfunction()

# Applies one patch inside `folder`, checking first that all of it applies exactly.
function(drovamat_apply_juce_patch patch_program folder patch)
    get_filename_component(name ${patch} NAME)
    set(options -p1 --fuzz=0 --forward --batch --no-backup-if-mismatch -d ${folder} -i ${patch})
    execute_process(COMMAND ${patch_program} --dry-run ${options}
        RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "patches/juce/${name} does not apply to JUCE at ${JUCE_MODULES_DIR}:\n"
            "${output}")
    endif()
    execute_process(COMMAND ${patch_program} --silent ${options}
        RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "patches/juce/${name} failed:\n${output}")
    endif()
endfunction()

# Makes `destination` hold exactly the files of `source`. Files that no patch touches keep
# Debian's timestamps: GCC takes a `#pragma once` header reached by two paths (JUCE's own sources
# include some through <module/...> and some relatively) for one file only when size, contents
# and time agree. Patched files are written only when their text changes, so that their new time
# alone triggers a rebuild.
function(drovamat_sync_folder source destination patched_files)
    file(GLOB_RECURSE wanted RELATIVE ${source} ${source}/*)
    file(GLOB_RECURSE present RELATIVE ${destination} ${destination}/*)
    foreach(file IN LISTS wanted)
        get_filename_component(folder ${destination}/${file} DIRECTORY)
        if(file IN_LIST patched_files)
            file(MAKE_DIRECTORY ${folder})
            file(COPY_FILE ${source}/${file} ${destination}/${file} ONLY_IF_DIFFERENT)
        else()
            file(COPY ${source}/${file} DESTINATION ${folder})
        endif()
    endforeach()
    list(REMOVE_ITEM present ${wanted})
    foreach(file IN LISTS present)
        file(REMOVE ${destination}/${file})
    endforeach()
endfunction()

# Sets `out` to a digest of every file under `folder`, names and contents.
function(drovamat_folder_digest folder out)
    file(GLOB_RECURSE files RELATIVE ${folder} ${folder}/*)
    list(SORT files)
    set(digests)
    foreach(file IN LISTS files)
        file(SHA1 ${folder}/${file} digest)
        string(APPEND digests "${file} ${digest}\n")
    endforeach()
    string(SHA1 digest "${digests}")
    set(${out} ${digest} PARENT_SCOPE)
endfunction()

# Points the JUCE target at the patched copy of the module its sources come from. Only the targets
# named are redirected: a JUCE source that reaches one header by two paths (the copy's and
# Debian's) defines its inline functions twice, so a target compiles from the copy only when it
# needs a patched file.
# The copy's digest goes on the redirected sources' command lines: a file that changed in the copy
# but kept Debian's older timestamp still recompiles them.
function(drovamat_redirect_juce_target target modules copy out_module digest)
    get_target_property(sources ${target} INTERFACE_SOURCES)
    foreach(module IN LISTS modules)
        set(original ${JUCE_MODULES_DIR}/${module})
        set(from_module ${sources})
        list(FILTER from_module INCLUDE REGEX "^${original}/")
        if(from_module)
            list(TRANSFORM sources REPLACE "^${original}/" "${copy}/${module}/")
            set_property(TARGET ${target} PROPERTY INTERFACE_SOURCES ${sources})
            set(redirected ${sources})
            list(FILTER redirected INCLUDE REGEX "^${copy}/")
            set_property(SOURCE ${redirected} PROPERTY COMPILE_DEFINITIONS DROVAMAT_JUCE_COPY=${digest})
            set(${out_module} ${module} PARENT_SCOPE)
            return()
        endif()
    endforeach()
    message(FATAL_ERROR "${target} compiles no JUCE module that patches/juce change (${modules})")
endfunction()

# drovamat_use_patched_juce(TARGETS <JUCE target>...): the JUCE targets that compile patched files.
function(drovamat_use_patched_juce)
    cmake_parse_arguments(ARG "" "" "TARGETS" ${ARGN})
    if(NOT JUCE_VERSION VERSION_EQUAL DROVAMAT_JUCE_PATCH_VERSION)
        message(FATAL_ERROR "patches/juce are made for JUCE ${DROVAMAT_JUCE_PATCH_VERSION}, "
            "found JUCE ${JUCE_VERSION}: port the patches to this JUCE first")
    endif()
    find_program(DROVAMAT_PATCH_PROGRAM patch REQUIRED)

    drovamat_juce_patch_files(patches)
    drovamat_juce_patched_files("${patches}" patched_files modules)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${patches})

    set(stage ${CMAKE_BINARY_DIR}/juce_patched/stage)
    set(copy ${CMAKE_BINARY_DIR}/juce_patched/modules)
    file(REMOVE_RECURSE ${stage})
    file(MAKE_DIRECTORY ${stage})
    foreach(module IN LISTS modules)
        set(module_dir ${JUCE_MODULES_DIR}/${module})
        drovamat_check_juce_module_version(${module_dir})
        drovamat_watch_juce_module(${module_dir})
        file(COPY ${module_dir} DESTINATION ${stage})
    endforeach()

    foreach(patch IN LISTS patches)
        drovamat_apply_juce_patch(${DROVAMAT_PATCH_PROGRAM} ${stage} ${patch})
    endforeach()

    drovamat_sync_folder(${stage} ${copy} "${patched_files}")
    drovamat_folder_digest(${stage} copy_digest)
    file(REMOVE_RECURSE ${stage})

    set(used_modules)
    foreach(target IN LISTS ARG_TARGETS)
        drovamat_redirect_juce_target(${target} "${modules}" ${copy} module ${copy_digest})
        list(APPEND used_modules ${module})
    endforeach()
    list(REMOVE_ITEM modules ${used_modules})
    if(modules)
        message(FATAL_ERROR "patches/juce change ${modules}, which no target given compiles")
    endif()
endfunction()
