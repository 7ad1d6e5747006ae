# Run by ctest as cmake -P with CTEST (the ctest program), BUILD (the build folder) and TESTS (this
# folder): every folder under tests/ is a label that `ctest --print-labels` lists and `ctest -L`
# selects tests by, and no test is left without its folder's label.
execute_process(COMMAND ${CTEST} --print-labels WORKING_DIRECTORY ${BUILD}
                OUTPUT_VARIABLE printed RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "ctest --print-labels failed:\n${printed}")
endif()

# How many tests `ctest -N` lists with these arguments.
function(count_tests out)
  execute_process(COMMAND ${CTEST} -N ${ARGN} WORKING_DIRECTORY ${BUILD} OUTPUT_VARIABLE listed)
  if(NOT listed MATCHES "Total Tests: ([0-9]+)")
    message(FATAL_ERROR "ctest -N ${ARGN} printed no total:\n${listed}")
  endif()
  set(${out} ${CMAKE_MATCH_1} PARENT_SCOPE)
  set(${out}_listed "${listed}" PARENT_SCOPE)
endfunction()

file(GLOB entries LIST_DIRECTORIES true ${TESTS}/*)
set(folders "")
foreach(entry ${entries})
  if(IS_DIRECTORY ${entry})
    get_filename_component(folder ${entry} NAME)
    list(APPEND folders ${folder})
    if(NOT printed MATCHES "\n  ${folder}\n")
      message(SEND_ERROR "ctest --print-labels lacks the label ${folder}:\n${printed}")
    endif()
    count_tests(selected -L "^${folder}$")
    if(selected EQUAL 0)
      message(SEND_ERROR "ctest -L ${folder} selects no test")
    endif()
    message(STATUS "ctest -L ${folder}: ${selected} tests")
  endif()
endforeach()
if(NOT folders)
  message(FATAL_ERROR "no test folder under ${TESTS}")
endif()

list(JOIN folders "|" any_folder)
count_tests(unlabelled -LE "^(${any_folder})$" -E "^TestLabels\\.")
if(NOT unlabelled EQUAL 0)
  message(SEND_ERROR "tests without a folder label:\n${unlabelled_listed}")
endif()
