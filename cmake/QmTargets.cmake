# Tests run by binary, each binary as QM_TEST_SHARDS ctest tests
# (<binary>/<index>) that split its GoogleTest cases with GTEST_TOTAL_SHARDS
# and GTEST_SHARD_INDEX. One process per shard instead of one per test: the
# sanitizer start-up and exit work is paid a few times per binary, not once
# per test. A failing shard's output names the failing tests; `ctest -R
# <binary>` selects a binary, `--gtest_filter` one test of it. Each shard
# writes its results as XML to test-results/, which scripts/test-tally checks
# against the binary's own list.
# Twice the CPUs (at least 4) keeps every core busy to the end: a shard holding
# one of the few long tests runs while the others drain (measured on two CPUs:
# 2 shards 11.2 s, 8 shards 9.7 s, one process per test 26.2 s).
set(QM_TEST_SHARDS "" CACHE STRING "ctest shards per GoogleTest binary (empty: twice the CPUs, at least 4)")
if(NOT QM_TEST_SHARDS)
    execute_process(COMMAND nproc OUTPUT_VARIABLE qm_cpus OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT qm_cpus MATCHES "^[0-9]+$")
        set(qm_cpus 2)
    endif()
    math(EXPR QM_TEST_SHARDS "${qm_cpus} * 2")
    if(QM_TEST_SHARDS LESS 4)
        set(QM_TEST_SHARDS 4)
    endif()
endif()

# Measured costs (seconds under the asan preset) of the tests that take long,
# "<binary> <Suite.Test> <seconds>" a line, written by scripts/test-costs.
# The shards of a binary the list names share its cases by cost
# (testsupport/shard_run.py): GoogleTest's own sharding deals the cases out
# in their order, so heavy neighbours could meet in one shard and hold the
# run up. Each shard's COST (its binary's listed seconds over its shards)
# lets ctest start the heavy binaries first.
set(QM_TEST_COSTS ${PROJECT_SOURCE_DIR}/testsupport/test_costs.txt)
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${QM_TEST_COSTS})
file(STRINGS ${QM_TEST_COSTS} qm_test_cost_lines REGEX "^[^#]")
find_package(Python3 COMPONENTS Interpreter REQUIRED)

# Linked into every test binary: see testsupport/shard_environment.cpp,
# testsupport/leftover_guard.h (after each test, nothing the test started
# still runs) and testsupport/test_scratch.h (each test's scratch folder,
# removed when it passed).
add_library(qm_test_support OBJECT ${PROJECT_SOURCE_DIR}/testsupport/shard_environment.cpp
    ${PROJECT_SOURCE_DIR}/testsupport/leftover_guard.cpp ${PROJECT_SOURCE_DIR}/testsupport/leftover_guard.h
    ${PROJECT_SOURCE_DIR}/testsupport/test_scratch.cpp ${PROJECT_SOURCE_DIR}/testsupport/test_scratch.h)
target_include_directories(qm_test_support PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(qm_test_support PRIVATE GTest::gtest)

# qm_add_test_shards(<target> [NAME <name>] [SHARDS <n>] [LABELS <label>...]
#                    [FILTER <gtest filter>] [ENVIRONMENT <var=value>...]
#                    [RESOURCE_LOCK <lock>...] [COST <seconds>]):
# registers the binary as <name>/<index> ctest tests (<name> defaults to the
# target, the shard count to QM_TEST_SHARDS, the labels to the target). A
# FILTER picks the binary's cases these shards share; a binary registered
# twice with complementary filters (as gui_test is, for its Xvfb suites) still
# writes all its results as <target>.*.xml for the tally. ctest runs no two
# tests of one RESOURCE_LOCK at a time (and another test meanwhile), where a
# lock the tests take themselves would hold a ctest job waiting. COST gives
# a group of one shard its measured seconds, so ctest starts it among the
# first (the cost list leaves such groups out).
function(qm_add_test_shards target)
    cmake_parse_arguments(ARG "" "NAME;SHARDS;FILTER;COST" "LABELS;ENVIRONMENT;RESOURCE_LOCK" ${ARGN})
    if(NOT ARG_NAME)
        set(ARG_NAME ${target})
    endif()
    if(NOT ARG_SHARDS)
        set(ARG_SHARDS ${QM_TEST_SHARDS})
    endif()
    if(NOT ARG_LABELS)
        set(ARG_LABELS ${target})
    endif()
    string(REPLACE "/" "." qm_result_tag "${ARG_NAME}")
    string(REPLACE "${target}" "" qm_result_tag "${qm_result_tag}")
    # Scratch files of the tests go to a folder of this build, so two
    # builds testing at the same time do not share names in /tmp.
    set(qm_test_tmp ${CMAKE_BINARY_DIR}/test-tmp/${target}/)
    set(qm_results ${CMAKE_BINARY_DIR}/test-results)
    file(MAKE_DIRECTORY ${qm_test_tmp} ${qm_results})
    set(qm_extra_env ${ARG_ENVIRONMENT})
    if(ARG_FILTER)
        list(APPEND qm_extra_env "GTEST_FILTER=${ARG_FILTER}")
    endif()
    # The binary's listed cost in tenths of a second; a binary registered as
    # one shard (a small group of its cases) keeps GoogleTest's order.
    set(qm_cost 0)
    if(ARG_SHARDS GREATER 1)
        foreach(line ${qm_test_cost_lines})
            if(line MATCHES "^${target}[ \t]+[^ \t]+[ \t]+([0-9]+)(\\.([0-9]))?")
                math(EXPR qm_cost "${qm_cost} + ${CMAKE_MATCH_1} * 10")
                if(CMAKE_MATCH_3)
                    math(EXPR qm_cost "${qm_cost} + ${CMAKE_MATCH_3}")
                endif()
            endif()
        endforeach()
    endif()
    set(qm_command ${target})
    if(qm_cost GREATER 0)
        set(qm_command ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/testsupport/shard_run.py $<TARGET_FILE:${target}>
            ${QM_TEST_COSTS})
    endif()
    math(EXPR qm_shard_cost "${qm_cost} / ${ARG_SHARDS} / 10")
    if(ARG_COST)
        set(qm_shard_cost ${ARG_COST})
    endif()
    math(EXPR qm_last "${ARG_SHARDS} - 1")
    foreach(shard RANGE 0 ${qm_last})
        add_test(NAME ${ARG_NAME}/${shard} COMMAND ${qm_command})
        set(qm_env "TEST_TMPDIR=${qm_test_tmp}" "GTEST_TOTAL_SHARDS=${ARG_SHARDS}" "GTEST_SHARD_INDEX=${shard}"
            "GTEST_OUTPUT=xml:${qm_results}/${target}${qm_result_tag}.${shard}.xml" ${qm_extra_env})
        set_tests_properties(${ARG_NAME}/${shard} PROPERTIES LABELS "${ARG_LABELS}" ENVIRONMENT "${qm_env}"
            COST ${qm_shard_cost})
        if(ARG_RESOURCE_LOCK)
            set_tests_properties(${ARG_NAME}/${shard} PROPERTIES RESOURCE_LOCK "${ARG_RESOURCE_LOCK}")
        endif()
    endforeach()
endfunction()

# Headers that most sources include (the standard ones of every library,
# GoogleTest's of every test binary, Qt Widgets' of the user-interface
# targets), parsed once per target into a precompiled header instead of once
# per source: in the asan build, parsing them was two fifths of an engine
# source's compile time and half to three quarters of a test or window
# source's.
# With clang only: GCC 12 takes the libstdc++ code a precompiled header
# brings as code of the source itself, and its -O2 string warnings, which it
# keeps quiet inside system headers, then fail the build.
set(qm_pch_default OFF)
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    set(qm_pch_default ON)
endif()
option(QM_PRECOMPILED_HEADERS "Precompile the headers most sources of a target include" ${qm_pch_default})
# clang writes the header files' times into a precompiled header, and ccache
# does not cache what uses one with times in it.
set(qm_pch_options "")
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    set(qm_pch_options "SHELL:-Xclang -fno-pch-timestamp")
endif()
set(qm_pch_common <algorithm> <atomic> <cstdint> <cstring> <map> <memory> <mutex> <string> <vector>)
set(qm_pch_widgets <QAbstractItemModel> <QApplication> <QCheckBox> <QComboBox> <QCoreApplication> <QDialog>
    <QHBoxLayout> <QHeaderView> <QLabel> <QLineEdit> <QMenu> <QMessageBox> <QPainter> <QPushButton> <QString>
    <QVBoxLayout> <QWidget>)

# qm_precompile_common(<target>): a library's sources share the standard
# headers of the common list (in an engine source of the asan build their
# parsing was two fifths of its compile time).
function(qm_precompile_common target)
    if(QM_PRECOMPILED_HEADERS)
        target_precompile_headers(${target} PRIVATE ${qm_pch_common})
        target_compile_options(${target} PRIVATE ${qm_pch_options})
    endif()
endfunction()

# Unity builds of the test binaries: the test sources of a folder are
# compiled a few at a time as one translation unit. In the asan build most of
# a test source's compile is the sanitizer code of the library templates it
# instantiates (GoogleTest's, the standard library's), the same in every
# source; one unit makes it once for its group: a third less compile time
# for the engine's tests. A source's group is a hash of its name, so a new
# test file joins one group and leaves the others as they are. A source
# whose anonymous-namespace helpers, macros or using-declarations clash with
# another's of its hash's group is placed in another group of its folder
# (QM_TEST_UNITY_GROUPS, written by scripts/test-unity-clashes); one named in
# QM_TEST_UNITY_SKIP compiles on its own. A new clash shows as a
# redefinition error naming both files. Of the libraries only gui is built
# this way (gui/CMakeLists.txt), the programs never. With clang only (the
# asan build); the GCC release build compiles each source on its own.
set(qm_unity_default 0)
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    set(qm_unity_default 8)
endif()
set(QM_TEST_UNITY_SIZE ${qm_unity_default} CACHE STRING
    "Test sources of a folder per unity translation unit (0 or 1: each on its own)")
include(${CMAKE_CURRENT_LIST_DIR}/TestUnitySkip.cmake)
while(QM_TEST_UNITY_GROUPS)
    list(POP_FRONT QM_TEST_UNITY_GROUPS qm_rel qm_group)
    string(MAKE_C_IDENTIFIER "${qm_rel}" qm_key)
    set(qm_unity_group_of_${qm_key} ${qm_group})
endwhile()

# qm_test_unity(<target>): groups the target's test sources of each folder
# (those it has now) into unity units of about QM_TEST_UNITY_SIZE sources.
function(qm_test_unity target)
    if(QM_TEST_UNITY_SIZE LESS 2)
        return()
    endif()
    get_target_property(qm_sources ${target} SOURCES)
    set(qm_folders "")
    foreach(src ${qm_sources})
        if(NOT src MATCHES "\\.cpp$" OR NOT IS_ABSOLUTE "${src}")
            continue()
        endif()
        file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${src})
        get_filename_component(dir ${rel} DIRECTORY)
        string(MAKE_C_IDENTIFIER "${dir}" key)
        list(APPEND qm_folders ${key})
        list(APPEND qm_unity_${key} ${rel})
    endforeach()
    list(REMOVE_DUPLICATES qm_folders)
    foreach(key ${qm_folders})
        # The number of groups counts the skipped sources too, so skipping
        # one moves no other.
        list(LENGTH qm_unity_${key} count)
        math(EXPR groups "(${count} + ${QM_TEST_UNITY_SIZE} - 1) / ${QM_TEST_UNITY_SIZE}")
        foreach(rel ${qm_unity_${key}})
            if(rel IN_LIST QM_TEST_UNITY_SKIP)
                continue()
            endif()
            set(src ${PROJECT_SOURCE_DIR}/${rel})
            string(MAKE_C_IDENTIFIER "${rel}" placed)
            if(DEFINED qm_unity_group_of_${placed})
                set(group ${qm_unity_group_of_${placed}})
            else()
                get_filename_component(name ${rel} NAME)
                string(MD5 hash "${name}")
                string(SUBSTRING "${hash}" 0 6 hash)
                math(EXPR group "0x${hash} % ${groups}")
            endif()
            set_source_files_properties(${src} PROPERTIES UNITY_GROUP ${key}_${group})
        endforeach()
    endforeach()
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
endfunction()

# The test sources' own line tables: with clang only the libraries have
# them (the asan preset's reports name each frame of the code under test by
# file and line, a test's own frames by function, TEST name included, and a
# failed expectation its line as always). The debug line tables were a fifth
# of a test source's compile time in the asan build, where the instrumented
# code makes most of the line table; ON gives the test sources them too.
set(qm_test_lines_default ON)
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    set(qm_test_lines_default OFF)
endif()
option(QM_TEST_LINE_TABLES "Debug line tables for the test sources too" ${qm_test_lines_default})

# qm_test_target(<target>): settings every GoogleTest binary shares. The
# test sources themselves are not fuzzed, so they go without the libFuzzer
# coverage the asan preset gives the libraries (a quarter of a test
# source's compile time).
function(qm_test_target target)
    if(QM_FUZZ)
        target_compile_options(${target} PRIVATE -fno-sanitize=fuzzer-no-link)
    endif()
    if(NOT QM_TEST_LINE_TABLES)
        target_compile_options(${target} PRIVATE -g0)
    endif()
    if(QM_PRECOMPILED_HEADERS)
        target_precompile_headers(${target} PRIVATE <gtest/gtest.h> ${qm_pch_common})
        target_compile_options(${target} PRIVATE ${qm_pch_options})
    endif()
    qm_test_unity(${target})
endfunction()

# qm_widgets_target(<target>...): a library of qm_library or its test binary
# whose sources are mostly Qt Widgets code precompiles the Qt headers they
# share as well (a test binary Qt Test's too).
function(qm_widgets_target)
    if(QM_PRECOMPILED_HEADERS)
        foreach(target ${ARGN})
            set(qm_headers ${qm_pch_widgets})
            if(target MATCHES "_test$")
                list(APPEND qm_headers <QSignalSpy> <QTest>)
            endif()
            target_precompile_headers(${target} PRIVATE ${qm_headers})
        endforeach()
    endif()
endfunction()

# qm_optimize_inner_loops(<target>): in a build without optimization (the
# Debug presets, asan and tsan), the target's sources of the inner loops
# compile with -O1: those that use the x86 vector intrinsics (they include
# <emmintrin.h> or <immintrin.h>) and those that say so in a line starting
# "// Inner loops:" (a cipher, a hash, a record reader every scanned sector
# passes through). Unoptimized, every intrinsic is a call whose vector
# arguments and result go through the stack, each copy checked by the
# sanitizers: the FAT table pretest's sector count alone was half of
# quillrecover's CPU time in the asan tests of a 64 MiB disk, the GOST
# cipher a third of the image tests'. -O1 keeps every sanitizer check. These
# sources skip the target's precompiled header (made without optimization)
# and its unity units.
function(qm_optimize_inner_loops target)
    if(NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
        return()
    endif()
    get_target_property(qm_sources ${target} SOURCES)
    foreach(src ${qm_sources})
        if(NOT src MATCHES "\\.cpp$")
            continue()
        endif()
        file(STRINGS ${src} qm_inner_loops REGEX "^(#include <(emm|imm)intrin\\.h>|// Inner loops:)")
        if(qm_inner_loops)
            set_source_files_properties(${src} TARGET_DIRECTORY ${target} PROPERTIES COMPILE_OPTIONS -O1
                SKIP_PRECOMPILE_HEADERS ON SKIP_UNITY_BUILD_INCLUSION ON)
        endif()
    endforeach()
endfunction()

# qm_library(<name> [DEPS <lib>...] [TEST_DEPS <lib>...] [SUBDIRS <dir>...]
#            [TEST_MAIN <lib>] [NO_TEST_SHARDS]): one static library from the
# folder's sources (or from those of the SUBDIRS, for a library made of
# several folders), its tests from tests/*_test.cpp (of each SUBDIR) as one
# GoogleTest binary. TEST_MAIN replaces GoogleTest's own main; with
# NO_TEST_SHARDS the caller registers the binary's shards itself.
function(qm_library name)
    cmake_parse_arguments(ARG "NO_TEST_SHARDS" "TEST_MAIN" "DEPS;TEST_DEPS;SUBDIRS" ${ARGN})
    set(qm_dirs ${CMAKE_CURRENT_SOURCE_DIR})
    if(ARG_SUBDIRS)
        set(qm_dirs "")
        foreach(dir ${ARG_SUBDIRS})
            list(APPEND qm_dirs ${CMAKE_CURRENT_SOURCE_DIR}/${dir})
        endforeach()
    endif()
    set(qm_sources "")
    set(qm_tests "")
    foreach(dir ${qm_dirs})
        file(GLOB dir_sources CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h ${dir}/*.qrc)
        file(GLOB dir_tests CONFIGURE_DEPENDS ${dir}/tests/*.cpp)
        list(APPEND qm_sources ${dir_sources})
        list(APPEND qm_tests ${dir_tests})
    endforeach()
    if(NOT qm_sources)
        # A folder whose first sources are still being written.
        return()
    endif()
    add_library(${name} STATIC ${qm_sources})
    qm_precompile_common(${name})
    qm_optimize_inner_loops(${name})
    set_property(GLOBAL APPEND PROPERTY QM_LIBRARIES ${name})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS} Threads::Threads)

    if(qm_tests)
        set(qm_main GTest::gtest_main)
        if(ARG_TEST_MAIN)
            set(qm_main ${ARG_TEST_MAIN})
        endif()
        add_executable(${name}_test ${qm_tests})
        target_link_libraries(${name}_test PRIVATE ${name} ${ARG_TEST_DEPS} qm_test_support GTest::gmock ${qm_main})
        qm_test_target(${name}_test)
        if(NOT ARG_NO_TEST_SHARDS)
            qm_add_test_shards(${name}_test)
        endif()
    endif()
endfunction()
