# fennark_library(NAME DIR DEPS...): a static library from every .cpp in DIR (not recursive).
# Each subsystem adds its sources just by placing them in its folder.
function(fennark_library name dir)
  file(GLOB srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(NOT srcs)
    # An empty library keeps the dependency graph valid until the subsystem has code.
    set(srcs ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/empty.cpp)
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src ${CMAKE_BINARY_DIR}/generated)
  target_link_libraries(${name} PUBLIC ${ARGN})
endfunction()

# fennark_test(NAME DIR LIBS...): one GoogleTest binary from every .cpp in DIR.
function(fennark_test name dir)
  file(GLOB srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARGN} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    FENNARK_SOURCE_DIR="${CMAKE_SOURCE_DIR}" FENNARK_BIN_DIR="${FENNARK_BIN_DIR}")
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()
