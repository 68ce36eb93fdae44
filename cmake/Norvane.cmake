# norvane_library(<name> [DEPS <targets>...] [TEST_DEPS <targets>...])
#
# One static library per source folder: every *.cpp of the folder except
# tests (*Test.cpp), fuzz targets (*Fuzz.cpp) and program mains (*Main.cpp).
# The folder's tests (*Test.cpp) become one test program, <name>_tests,
# registered with CTest test by test. Each test process runs with a private
# HOME, XDG folders and temporary folder (see Platform/testing).
function(norvane_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;TEST_DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "(Test|Fuzz|Main)\\.cpp$")
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
  norvane_tests(${name} DEPS ${name} ${ARG_TEST_DEPS})
endfunction()

# norvane_tests(<name> DEPS <targets>...): the folder's *Test.cpp files as
# the test program <name>_tests. Called by norvane_library; call it directly
# in folders that hold only programs.
function(norvane_tests name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*Test.cpp)
  if(NOT tests)
    return()
  endif()
  add_executable(${name}_tests ${tests})
  # Client test programs link the client's page cache (see
  # Engine/storage/shared/CMakeLists.txt).
  string(FIND "${CMAKE_CURRENT_SOURCE_DIR}/" "${PROJECT_SOURCE_DIR}/Client/" client_at)
  if(client_at EQUAL 0)
    set_target_properties(${name}_tests PROPERTIES NORVANE_CLIENT_PROGRAM ON)
  endif()
  target_link_libraries(${name}_tests PRIVATE ${ARG_DEPS} norvane_testmain
                        GTest::gtest GTest::gmock)
  gtest_discover_tests(${name}_tests
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 120
               ENVIRONMENT "NORVANE_BUILD_DIR=${PROJECT_BINARY_DIR}")
endfunction()
