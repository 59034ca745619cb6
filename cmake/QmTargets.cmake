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
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS} Threads::Threads)

    file(GLOB qm_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
    if(qm_tests)
        add_executable(${name}_test ${qm_tests})
        target_link_libraries(${name}_test PRIVATE ${name} ${ARG_TEST_DEPS} GTest::gmock GTest::gtest_main)
        # Scratch files of the tests go to a folder of this build, so two
        # builds testing at the same time do not share names in /tmp.
        # LC_ALL and TZ come from the test presets and scripts/test: the
        # discovery script splits a list given here into separate properties.
        set(qm_test_tmp ${CMAKE_BINARY_DIR}/test-tmp/${name}/)
        file(MAKE_DIRECTORY ${qm_test_tmp})
        gtest_discover_tests(${name}_test
            DISCOVERY_TIMEOUT 120
            PROPERTIES ENVIRONMENT "TEST_TMPDIR=${qm_test_tmp}")
    endif()
endfunction()
