# DROVAMAT_SANITIZE=address  -> ASan + UBSan
# DROVAMAT_SANITIZE=thread   -> TSan
set(DROVAMAT_SANITIZE "" CACHE STRING "Sanitizer build: '', 'address' or 'thread'")

if(DROVAMAT_SANITIZE STREQUAL "address")
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
elseif(DROVAMAT_SANITIZE STREQUAL "thread")
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
elseif(NOT DROVAMAT_SANITIZE STREQUAL "")
    message(FATAL_ERROR "Unknown DROVAMAT_SANITIZE value '${DROVAMAT_SANITIZE}'")
endif()
