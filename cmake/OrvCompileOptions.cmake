# Options every target of the tree shares.
add_library(orv_compile_options INTERFACE)
target_compile_options(orv_compile_options INTERFACE -Wall -Wextra -Wpedantic)
target_compile_definitions(orv_compile_options INTERFACE
    QT_NO_CAST_FROM_ASCII
    QT_NO_CAST_TO_ASCII
    QT_NO_URL_CAST_FROM_STRING
    QT_NO_CAST_FROM_BYTEARRAY
    QT_NO_FOREACH
    QT_NO_KEYWORDS
    QT_NO_NARROWING_CONVERSIONS_IN_CONNECT)
if(ORV_SANITIZE)
    target_compile_options(orv_compile_options INTERFACE
        -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    target_link_options(orv_compile_options INTERFACE -fsanitize=address,undefined)
endif()

# Collects the sources of a folder; new files are picked up at the next build.
function(orv_glob_sources out_var)
    file(GLOB_RECURSE _files CONFIGURE_DEPENDS ${ARGN})
    set(${out_var} ${_files} PARENT_SCOPE)
endfunction()
