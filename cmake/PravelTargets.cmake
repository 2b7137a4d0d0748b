# The project's compile options; every target of ours links this, so that a new target cannot
# miss them.
add_library(pravel_compile_options INTERFACE)
target_compile_options(pravel_compile_options INTERFACE
    -Wall -Wextra -Wpedantic -Wnon-virtual-dtor -Woverloaded-virtual
    $<$<BOOL:${PRAVEL_WERROR}>:-Werror>)
# Every connect names the object whose lifetime ends the connection.
target_compile_definitions(pravel_compile_options INTERFACE QT_NO_CONTEXTLESS_CONNECT)

# For the core libraries: every conversion between bytes and QString says which encoding it
# means. (The widget code is not held to it.)
add_library(pravel_explicit_strings INTERFACE)
target_compile_definitions(pravel_explicit_strings INTERFACE QT_NO_CAST_FROM_ASCII)

# Each library takes every source file of its folder and its sub-folders, so a new unit needs no
# edit here.
function(pravel_library name)
    cmake_parse_arguments(ARG "" "" "LINK;PRIVATE_LINK" ${ARGN})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    add_library(${name} STATIC ${sources})
    # One include root for every layer, so that an include names its layer: "shared/transport/P64.h".
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${ARG_LINK} PRIVATE pravel_compile_options ${ARG_PRIVATE_LINK})
endfunction()

# One executable per tests/<folder>/tst_<Unit>.cpp, linked to the given libraries. Each is
# labelled with its folder, and with "unit" unless named under DAEMONS (tests that start a
# server, proxy, database, sound server, bus, display or LibreOffice), so `ctest -L unit` runs in seconds.
# A test named under SPLIT becomes one CTest entry per test function ("tst_Unit:function"), found
# when it is built: its functions mostly wait on daemons, so side by side they end sooner.
# A test named under POSTGRES uses the suite's PostgreSQL cluster. A test named under LONG spends
# many seconds waiting (on chimes, proxies, window managers): its entries start before the
# others, so that the suite does not end waiting on one of them started last.
function(pravel_tests folder)
    cmake_parse_arguments(ARG "" "" "LINK;DAEMONS;SPLIT;POSTGRES;LONG" ${ARGN})
    file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/tst_*.cpp)
    foreach(test_source ${tests})
        get_filename_component(test_name ${test_source} NAME_WE)
        add_executable(${test_name} ${test_source})
        target_link_libraries(${test_name} PRIVATE ${ARG_LINK} pravel_test_support Qt6::Test
                                                   pravel_compile_options)
        set(labels ${folder})
        if(NOT test_name IN_LIST ARG_DAEMONS)
            list(APPEND labels unit)
        endif()
        set(environment "QT_QPA_PLATFORM=offscreen;PRAVEL_BUILD_DIR=${CMAKE_BINARY_DIR};XDG_DATA_HOME=${CMAKE_BINARY_DIR}/test-data")
        # The suite's PostgreSQL cluster (tests/CMakeLists.txt) instead of one of each test's own.
        set(fixtures "")
        if(test_name IN_LIST ARG_POSTGRES)
            list(APPEND environment "PRAVEL_TEST_POSTGRES=${PRAVEL_TEST_POSTGRES_STATE}")
            set(fixtures postgres)
        endif()
        set(cost 0)
        if(test_name IN_LIST ARG_LONG)
            set(cost 100)
        endif()
        if(test_name IN_LIST ARG_SPLIT)
            set(functions_file ${CMAKE_CURRENT_BINARY_DIR}/${test_name}_functions.cmake)
            add_custom_command(TARGET ${test_name} POST_BUILD
                COMMAND ${CMAKE_COMMAND} -D EXECUTABLE=$<TARGET_FILE:${test_name}>
                        -D NAME=${test_name} -D OUTPUT=${functions_file} "-D LABELS=${labels}"
                        "-D ENVIRONMENT=${environment}" "-D FIXTURES=${fixtures}" -D COST=${cost}
                        -P ${PROJECT_SOURCE_DIR}/cmake/QtTestFunctions.cmake
                BYPRODUCTS ${functions_file} VERBATIM)
            set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${functions_file})
            continue()
        endif()
        add_test(NAME ${test_name} COMMAND ${test_name})
        set_tests_properties(${test_name} PROPERTIES
            TIMEOUT 300
            LABELS "${labels}"
            ENVIRONMENT "${environment}"
            FIXTURES_REQUIRED "${fixtures}"
            COST ${cost})
    endforeach()
endfunction()
