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
  # The timeout only stops a test that hangs. Sanitized programs run and
  # fork several times slower (the crash tests fork a child per cut), so
  # they are given longer before they count as hanging.
  set(timeout 120)
  if(NORVANE_SANITIZE)
    set(timeout 360)
  endif()
  gtest_discover_tests(${name}_tests
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${timeout}
               ENVIRONMENT "NORVANE_BUILD_DIR=${PROJECT_BINARY_DIR}")
endfunction()

# norvane_without_vptr_check(): in a sanitized build, leaves the dynamic-type
# check (vptr) of UndefinedBehaviorSanitizer out of the folder's targets.
# The object model's interfaces are binary ones: a dual interface may be
# served by a proxy whose table of functions is made at run time
# (Platform/com/DualProxy.h), and objects cross modules that carry their own
# copies of the classes (libQorv32.so). Neither has the C++ type information
# the check compares, so it would refuse every call through such an object.
function(norvane_without_vptr_check)
  if(NORVANE_SANITIZE AND NOT NORVANE_FUZZ)
    add_compile_options(-fno-sanitize=vptr)
  endif()
endfunction()
