# Run after a split test is built: asks it for its test functions (-functions) and writes one
# CTest entry per function, "tst_Name:function", into OUTPUT, which CTest reads when it starts.
execute_process(COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen ${EXECUTABLE} -functions
                OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "${EXECUTABLE} -functions failed: ${status}")
endif()
string(REGEX MATCHALL "[A-Za-z0-9_]+\\(\\)" functions "${listing}")
set(script "")
foreach(function ${functions})
    string(REPLACE "()" "" function "${function}")
    set(test "${NAME}:${function}")
    string(APPEND script "add_test([==[${test}]==] [==[${EXECUTABLE}]==] [==[${function}]==])\n"
           "set_tests_properties([==[${test}]==] PROPERTIES TIMEOUT 300 LABELS [==[${LABELS}]==] "
           "ENVIRONMENT [==[${ENVIRONMENT}]==] FIXTURES_REQUIRED [==[${FIXTURES}]==] COST ${COST})\n")
endforeach()
file(WRITE ${OUTPUT} "${script}")
