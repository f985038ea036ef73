# DROVAMAT_SANITIZE=address  -> ASan + UBSan
# DROVAMAT_SANITIZE=thread   -> TSan
# DROVAMAT_SANITIZE=fuzzer   -> libFuzzer coverage with ASan + UBSan (clang; tests/fuzz)
set(DROVAMAT_SANITIZE "" CACHE STRING "Sanitizer build: '', 'address', 'thread' or 'fuzzer'")

if(DROVAMAT_SANITIZE STREQUAL "address")
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
elseif(DROVAMAT_SANITIZE STREQUAL "thread")
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
elseif(DROVAMAT_SANITIZE STREQUAL "fuzzer")
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "DROVAMAT_SANITIZE=fuzzer needs clang (scripts/build.sh fuzz)")
    endif()
    # Every object gets the fuzzer's coverage hooks; only the fuzz executables link its main.
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
elseif(NOT DROVAMAT_SANITIZE STREQUAL "")
    message(FATAL_ERROR "Unknown DROVAMAT_SANITIZE value '${DROVAMAT_SANITIZE}'")
endif()
