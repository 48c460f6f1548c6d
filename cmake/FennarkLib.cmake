# fennark_library(NAME DIR [ONLY files...] [EXCEPT files...] [PUBLIC deps...] [PRIVATE deps...]):
# a static library from every .cpp in DIR (not recursive). Each subsystem adds its sources just by
# placing them in its folder. ONLY takes just the files named, EXCEPT leaves those out (names
# within DIR). PUBLIC: what its headers include; PRIVATE: what only its sources use.
function(fennark_library name dir)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "ONLY;EXCEPT;PUBLIC;PRIVATE")
  if(arg_ONLY)
    list(TRANSFORM arg_ONLY PREPEND ${dir}/ OUTPUT_VARIABLE srcs)
  else()
    file(GLOB srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  endif()
  foreach(except IN LISTS arg_EXCEPT)
    list(REMOVE_ITEM srcs ${dir}/${except})
  endforeach()
  if(NOT srcs)
    # An empty library keeps the dependency graph valid until the subsystem has code.
    set(srcs ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/empty.cpp)
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src ${CMAKE_BINARY_DIR}/generated)
  foreach(scope PUBLIC PRIVATE)
    if(arg_${scope})
      target_link_libraries(${name} ${scope} ${arg_${scope}})
    endif()
  endforeach()
endfunction()

# fennark_ui_library(NAME DIR [PUBLIC deps...] [PRIVATE deps...]): the same for a ui/ folder,
# with Qt's meta-object compiler and the folder's resource files.
function(fennark_ui_library name dir)
  file(GLOB srcs CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.qrc)
  list(FILTER srcs EXCLUDE REGEX "/main\\.cpp$")
  if(NOT srcs)
    set(srcs ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/empty.cpp)
  endif()
  add_library(${name} STATIC ${srcs})
  set_target_properties(${name} PROPERTIES AUTOMOC ON AUTORCC ON)
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src ${CMAKE_BINARY_DIR}/generated)
  target_link_libraries(${name} ${ARGN})
endfunction()

# fennark_test(NAME DIR TIMEOUT SECONDS LIBS...): one GoogleTest binary from every .cpp in DIR.
# Each of its tests fails when it runs longer than SECONDS times FENNARK_TEST_TIME_SCALE.
# Parameterised tests are named by their suite's name generator alone, so that a name stays
# the same from build to build and selects its test.
function(fennark_test name dir)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "TIMEOUT" "")
  if(NOT arg_TIMEOUT)
    message(FATAL_ERROR "fennark_test(${name}): give the tests a TIMEOUT")
  endif()
  file(GLOB srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${arg_UNPARSED_ARGUMENTS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    FENNARK_SOURCE_DIR="${CMAKE_SOURCE_DIR}" FENNARK_BIN_DIR="${FENNARK_BIN_DIR}")
  math(EXPR timeout "${arg_TIMEOUT} * ${FENNARK_TEST_TIME_SCALE}")
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST NO_PRETTY_VALUES DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT ${timeout})
endfunction()
