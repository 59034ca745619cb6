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

# Linked into every test binary: see testsupport/shard_environment.cpp.
add_library(qm_test_support OBJECT ${PROJECT_SOURCE_DIR}/testsupport/shard_environment.cpp)
target_link_libraries(qm_test_support PRIVATE GTest::gtest)

function(qm_add_test_shards target)
    # Scratch files of the tests go to a folder of this build, so two
    # builds testing at the same time do not share names in /tmp.
    set(qm_test_tmp ${CMAKE_BINARY_DIR}/test-tmp/${target}/)
    set(qm_results ${CMAKE_BINARY_DIR}/test-results)
    file(MAKE_DIRECTORY ${qm_test_tmp} ${qm_results})
    math(EXPR qm_last "${QM_TEST_SHARDS} - 1")
    foreach(shard RANGE 0 ${qm_last})
        add_test(NAME ${target}/${shard} COMMAND ${target})
        set_tests_properties(${target}/${shard} PROPERTIES
            LABELS ${target}
            ENVIRONMENT "TEST_TMPDIR=${qm_test_tmp};GTEST_TOTAL_SHARDS=${QM_TEST_SHARDS};GTEST_SHARD_INDEX=${shard};GTEST_OUTPUT=xml:${qm_results}/${target}.${shard}.xml")
    endforeach()
endfunction()

# qm_library(<name> [DEPS <lib>...]): one static library from the folder's
# sources, its tests from tests/*_test.cpp as one GoogleTest binary.
function(qm_library name)
    cmake_parse_arguments(ARG "" "" "DEPS;TEST_DEPS" ${ARGN})
    file(GLOB qm_sources CONFIGURE_DEPENDS
         ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    if(NOT qm_sources)
        # A folder whose first sources are still being written.
        return()
    endif()
    add_library(${name} STATIC ${qm_sources})
    set_property(GLOBAL APPEND PROPERTY QM_LIBRARIES ${name})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS} Threads::Threads)

    file(GLOB qm_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
    if(qm_tests)
        add_executable(${name}_test ${qm_tests})
        target_link_libraries(${name}_test PRIVATE ${name} ${ARG_TEST_DEPS} qm_test_support GTest::gmock GTest::gtest_main)
        qm_add_test_shards(${name}_test)
    endif()
endfunction()
