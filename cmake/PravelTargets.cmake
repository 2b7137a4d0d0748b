# Each library takes every source file of its folder, so a new unit needs no edit here.
function(pravel_library name)
    cmake_parse_arguments(ARG "" "" "LINK" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_LINK})
endfunction()

# One executable per tests/<folder>/tst_<Unit>.cpp, linked to the given libraries.
function(pravel_tests folder)
    cmake_parse_arguments(ARG "" "" "LINK" ${ARGN})
    file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/tst_*.cpp)
    foreach(test_source ${tests})
        get_filename_component(test_name ${test_source} NAME_WE)
        add_executable(${test_name} ${test_source})
        target_link_libraries(${test_name} PRIVATE ${ARG_LINK} pravel_test_support Qt6::Test)
        add_test(NAME ${test_name} COMMAND ${test_name})
        set_tests_properties(${test_name} PROPERTIES
            TIMEOUT 300
            LABELS ${folder}
            ENVIRONMENT "QT_QPA_PLATFORM=offscreen;PRAVEL_BUILD_DIR=${CMAKE_BINARY_DIR}")
    endforeach()
endfunction()
