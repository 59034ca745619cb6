# Compiler settings shared by every target: warnings, sanitizers and ccache.

add_compile_options(-Wall -Wextra)
# The test build turns warnings into errors, so none slips in unnoticed.
option(QM_WERROR "Treat compiler warnings as errors" OFF)
if(QM_WERROR)
    add_compile_options(-Werror)
endif()
# GCC 12 reports -Wrestrict inside libstdc++'s own string copies when they are
# inlined at -O2 (GCC bug 105329, fixed in GCC 13): not a fault of ours.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    add_compile_options(-Wno-restrict)
endif()

set(QM_SANITIZE "" CACHE STRING "Sanitizers to build with (address;undefined or thread)")
if(QM_SANITIZE)
    list(JOIN QM_SANITIZE "," qm_sanitizers)
    add_compile_options(-fsanitize=${qm_sanitizers} -fno-omit-frame-pointer)
    if("undefined" IN_LIST QM_SANITIZE)
        add_compile_options(-fno-sanitize-recover=undefined)
    endif()
    add_link_options(-fsanitize=${qm_sanitizers})
endif()

# qm_link_sanitizer_defaults(): with AddressSanitizer, every executable the
# build defines (test binaries, programs, fuzz targets, benchmarks) carries
# the runtime's default options of cmake/sanitizer_defaults.cpp, so a process
# started by hand, by ctest or by a test gets them whatever ASAN_OPTIONS it
# has. Called once all targets exist.
function(qm_link_sanitizer_defaults)
    if(NOT "address" IN_LIST QM_SANITIZE)
        return()
    endif()
    add_library(qm_sanitizer_defaults OBJECT ${PROJECT_SOURCE_DIR}/cmake/sanitizer_defaults.cpp)
    set(qm_dirs ${PROJECT_SOURCE_DIR})
    while(qm_dirs)
        list(POP_FRONT qm_dirs qm_dir)
        get_property(qm_subdirs DIRECTORY ${qm_dir} PROPERTY SUBDIRECTORIES)
        list(APPEND qm_dirs ${qm_subdirs})
        get_property(qm_targets DIRECTORY ${qm_dir} PROPERTY BUILDSYSTEM_TARGETS)
        foreach(qm_target ${qm_targets})
            get_target_property(qm_type ${qm_target} TYPE)
            if(qm_type STREQUAL "EXECUTABLE")
                target_sources(${qm_target} PRIVATE $<TARGET_OBJECTS:qm_sanitizer_defaults>)
            endif()
        endforeach()
    endwhile()
endfunction()

# With QM_FUZZ (the asan preset) every library is instrumented for libFuzzer's
# coverage, so one build serves the GoogleTest binaries and the fuzz targets;
# the fuzzer's main is linked into the fuzz targets only. The test binaries
# pay for the instrumentation at run time (about twice the CPU time of an
# uninstrumented sanitizer build), far less than a second compilation costs.
option(QM_FUZZ "Instrument for libFuzzer and build the fuzz targets (clang only)" OFF)
if(QM_FUZZ AND NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "QM_FUZZ needs clang (the asan preset sets it)")
endif()
if(QM_FUZZ)
    add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# lld links the large test binaries about five times faster than the GNU
# linker (engine_images_test with the asan preset: 5.2 s against 1.0 s).
find_program(QM_LLD ld.lld)
if(QM_LLD)
    add_link_options(-fuse-ld=lld)
endif()

# ccache with the source root as base directory, so a fresh clone in another
# folder still hits the cache.
find_program(QM_CCACHE ccache)
if(QM_CCACHE)
    # The sloppiness lets ccache cache the compilations that use a
    # precompiled header (cmake/QmTargets.cmake) instead of passing them on.
    set(qm_launcher ${CMAKE_COMMAND} -E env CCACHE_BASEDIR=${CMAKE_SOURCE_DIR} CCACHE_NOHASHDIR=1
        CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime ${QM_CCACHE})
    set(CMAKE_C_COMPILER_LAUNCHER ${qm_launcher})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${qm_launcher})
endif()
