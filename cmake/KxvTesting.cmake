# kxv_add_test(NAME SOURCES ... LIBS ...): one GoogleTest program run by CTest.
# Every test runs with a scratch HOME and XDG folders, so nothing touches the user's files,
# without the caller's KXV_* settings, and with Qt's offscreen platform, so no display is
# needed.
find_package(GTest REQUIRED)

function(kxv_add_test name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES}
                           ${PROJECT_SOURCE_DIR}/tests/support/HermeticEnvironment.cpp)
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
    set(scratch ${PROJECT_BINARY_DIR}/test-home/${name})
    file(MAKE_DIRECTORY ${scratch}/runtime)
    # Qt insists on a private runtime folder.
    file(CHMOD ${scratch}/runtime DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES
        ENVIRONMENT "HOME=${scratch};XDG_CONFIG_HOME=${scratch}/config;XDG_DATA_HOME=${scratch}/data;XDG_RUNTIME_DIR=${scratch}/runtime;QT_QPA_PLATFORM=offscreen;KXV_SOURCE_DIR=${PROJECT_SOURCE_DIR};KXV_BIN_DIR=${PROJECT_BINARY_DIR}/bin"
        TIMEOUT 600)
endfunction()
