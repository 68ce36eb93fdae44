# norvane_library(<name> [DEPS <targets>...] [TEST_DEPS <targets>...]
#                  [TESTING <sources>...])
#
# One static library per source folder: every *.cpp of the folder except
# tests (*Test.cpp), fuzz targets (*Fuzz.cpp) and program mains (*Main.cpp).
# The folder's tests (*Test.cpp) become one test program, <name>_tests,
# registered with CTest test by test. Each test process runs with a private
# HOME, XDG folders and temporary folder (see Platform/testing). The
# TESTING sources (stand-ins that tests use) go into <name>_testing instead,
# which only test programs link: the folder's own, and others that name it
# in their TEST_DEPS.
function(norvane_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;TEST_DEPS;TESTING" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "(Test|Fuzz|Main)\\.cpp$")
  set(testing)
  if(ARG_TESTING)
    list(TRANSFORM ARG_TESTING PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
    list(REMOVE_ITEM sources ${ARG_TESTING})
    set(testing ${name}_testing)
  endif()
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
    norvane_unity_build(${name})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
  if(testing)
    add_library(${testing} STATIC ${ARG_TESTING})
    target_link_libraries(${testing} PUBLIC ${name})
  endif()
  norvane_tests(${name} DEPS ${name} ${testing} ${ARG_TEST_DEPS})
endfunction()

# The test programs that the fuzz build (clang, with AddressSanitizer, its
# leak checker and UndefinedBehaviorSanitizer, scripts/run-fuzzers.sh)
# builds and runs too; the target sanitized_tests builds them. They share
# their libraries with the fuzzers, so they cost their own sources and the
# libraries no fuzzer links. The platform core's, the wire library's and
# the engine service's wait until CI has the time.
#
# NORVANE_SANITIZED_TESTS run test by test, as in the other builds: their
# tests are labelled "sanitized". The storage core's and the engine
# storage's.
set(NORVANE_SANITIZED_TESTS storage_shared_tests storage_cache_tests engine_storage_tests)
# NORVANE_SANITIZED_PROGRAMS run as one process each, the test
# <program>.sanitized labelled "sanitized": a sanitized process that starts
# Qt takes a second or more before its first test, which test by test would
# cost about 40 minutes of a two-core machine. The user-interface layer's,
# the script engines' and the client's, whose lifetime faults (a window, a
# conversation, a run-time or a generator freed under its user) show in a
# sanitized run only.
set(NORVANE_SANITIZED_PROGRAMS
    platform_ui_tests platform_script_tests
    client_services_text_tests client_services_files_tests client_services_settings_tests
    client_services_diagnostics_tests client_services_secrets_tests client_services_options_tests
    client_services_localfiles_tests client_services_commands_tests client_services_drawing_tests
    client_services_dates_tests client_services_windows_tests
    client_formats_tests client_ui_tests client_serverlink_tests
    client_contexts_tests client_seams_tests client_pictures_tests client_passwords_tests
    client_serverdialogs_tests client_frame_toolbar_tests client_frame_tests client_search_tests
    client_windows_tests client_search_dialogs_tests client_designer_tests
    client_search_find_tests client_frame_workspace_tests client_frame_requests_tests
    client_scripting_tests)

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
  set_target_properties(${name}_tests PROPERTIES NORVANE_TEST_PROGRAM ON)
  # Qt's test library defines its test's source and build folders for every
  # source of a program that links it (for QFINDTESTDATA, which no test
  # uses); such folders in the flags keep a fresh clone from compiling from
  # the cache. The programs get its headers and library without them.
  if("Qt6::Test" IN_LIST ARG_DEPS)
    if(NOT TARGET norvane_qt_test)
      add_library(norvane_qt_test INTERFACE)
      target_link_libraries(norvane_qt_test INTERFACE Qt6::Widgets "$<LINK_ONLY:Qt6::Test>")
      target_include_directories(norvane_qt_test SYSTEM INTERFACE
                                 $<TARGET_PROPERTY:Qt6::Test,INTERFACE_INCLUDE_DIRECTORIES>)
      target_compile_definitions(norvane_qt_test INTERFACE QT_TESTLIB_LIB)
    endif()
    list(TRANSFORM ARG_DEPS REPLACE "^Qt6::Test$" norvane_qt_test)
  endif()
  # Client test programs link the client's page cache (see
  # Engine/storage/shared/CMakeLists.txt).
  string(FIND "${CMAKE_CURRENT_SOURCE_DIR}/" "${PROJECT_SOURCE_DIR}/Client/" client_at)
  if(client_at EQUAL 0)
    set_target_properties(${name}_tests PROPERTIES NORVANE_CLIENT_PROGRAM ON)
  endif()
  target_link_libraries(${name}_tests PRIVATE ${ARG_DEPS} norvane_testmain
                        GTest::gtest GTest::gmock)
  norvane_shared_headers(${name}_tests test)
  norvane_unity_build(${name}_tests)
  # The timeout only stops a test that hangs. Sanitized programs run and
  # fork several times slower (the crash tests fork a child per cut), so
  # they are given longer before they count as hanging.
  set(timeout 120)
  if(NORVANE_SANITIZE OR NORVANE_FUZZ)
    set(timeout 360)
  endif()
  set(properties TIMEOUT ${timeout} ENVIRONMENT "NORVANE_BUILD_DIR=${PROJECT_BINARY_DIR}")
  if(${name}_tests IN_LIST NORVANE_SANITIZED_TESTS)
    list(APPEND properties LABELS sanitized)
  endif()
  gtest_discover_tests(${name}_tests
    DISCOVERY_TIMEOUT 60
    PROPERTIES ${properties})
  if(NORVANE_FUZZ AND ${name}_tests IN_LIST NORVANE_SANITIZED_PROGRAMS)
    add_test(NAME ${name}_tests.sanitized COMMAND ${name}_tests)
    set_tests_properties(${name}_tests.sanitized PROPERTIES
      TIMEOUT 900 LABELS sanitized COST 1000 ENVIRONMENT "NORVANE_BUILD_DIR=${PROJECT_BINARY_DIR}")
  endif()
endfunction()

# norvane_without_vptr_check(): in a sanitized build, leaves the dynamic-type
# check (vptr) of UndefinedBehaviorSanitizer out of the folder's targets.
# The object model's interfaces are binary ones: a dual interface may be
# served by a proxy whose table of functions is made at run time
# (Platform/com/DualProxy.h), and objects cross modules that carry their own
# copies of the classes (libQorv32.so). Neither has the C++ type information
# the check compares, so it would refuse every call through such an object.
function(norvane_without_vptr_check)
  if(NORVANE_SANITIZE OR NORVANE_FUZZ)
    add_compile_options(-fno-sanitize=vptr)
  endif()
endfunction()

# Precompiled headers: headers that most sources of a target include and
# that cost more to parse than the source itself are parsed once per target.
# Every test program precompiles GoogleTest and GoogleMock; the targets whose
# sources mostly include Qt add Qt's (norvane_qt_headers). Only C++ sources
# get them (the embedded resources are C). -DNORVANE_PCH=OFF builds without.
#
# With ccache, a source compiled with a precompiled header is cached like
# any other (the sloppiness set in the top CMakeLists.txt lets it). GCC's
# precompiled header differs from run to run, so a source that uses one hits
# the cache only when its header was itself taken from the cache, as in a
# fresh clone of a tree already built: the header and its users are cached
# together. The fuzz build (clang) precompiles GoogleTest and GoogleMock
# only (norvane_clang_test_header).
option(NORVANE_PCH "Precompile the heavy headers (GoogleTest, Qt)" ON)
set(NORVANE_TEST_HEADERS <gtest/gtest.h> <gmock/gmock.h>)
set(NORVANE_QT_HEADERS <QApplication> <QWidget> <QImage> <QPainter> <QFont> <QString> <QTimer>)

# norvane_precompiled_headers(<target> <header>...): the headers (<...> form)
# precompiled for the C++ sources of target.
function(norvane_precompiled_headers target)
  if(NOT NORVANE_PCH OR NORVANE_FUZZ)
    return()
  endif()
  set(headers)
  foreach(header IN LISTS ARGN)
    # The header's closing '>' would end the generator expression.
    string(REPLACE ">" "$<ANGLE-R>" header "${header}")
    list(APPEND headers "$<$<COMPILE_LANGUAGE:CXX>:${header}>")
  endforeach()
  target_precompile_headers(${target} PRIVATE ${headers})
endfunction()

# norvane_qt_headers(<library>): Qt's headers precompiled for the library
# and its test program. For folders whose sources mostly include Qt: a
# source that does not pays for loading the header, and gets Qt's keyword
# macros (slots, signals, emit), so a folder whose code uses those names
# (Client/Program/Source/ui) goes without.
function(norvane_qt_headers library)
  norvane_shared_headers(${library} qt)
  if(TARGET ${library}_tests)
    norvane_shared_headers(${library}_tests test_qt)
  endif()
endfunction()

# norvane_shared_headers(<target> test|test_qt|qt): the target uses a
# precompiled header built once for every target of its kind (GoogleTest
# and GoogleMock; the same and Qt's; Qt's alone), instead of building its
# own copy: building one costs about as much as compiling a batch of tests.
# GCC takes a precompiled header only from a compilation with the same
# position-independence setting (and refuses it with a warning, through
# -Winvalid-pch, where another setting differs), so test programs compile
# position-independent (-fPIC) whether or not they link Qt, which asks for
# it; macros the header does not use (Qt's QT_*_LIB, our paths) may differ.
# A folder that adds compile options of its own (a sanitized build without
# the vptr check) builds its own copy.
function(norvane_shared_headers target kind)
  if(NOT NORVANE_PCH)
    return()
  endif()
  if(NORVANE_FUZZ)
    if(kind MATCHES "^test" AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
      norvane_clang_test_header(${target})
    endif()
    return()
  endif()
  if(kind STREQUAL "test")
    set(headers ${NORVANE_TEST_HEADERS})
    set(deps GTest::gtest GTest::gmock)
  elseif(kind STREQUAL "test_qt")
    set(headers ${NORVANE_TEST_HEADERS} ${NORVANE_QT_HEADERS})
    set(deps GTest::gtest GTest::gmock Qt6::Widgets)
  else()
    set(headers ${NORVANE_QT_HEADERS})
    set(deps Qt6::Widgets)
  endif()
  if(kind MATCHES "^test")
    target_compile_options(${target} PRIVATE -fPIC)
  endif()
  get_directory_property(folder_options COMPILE_OPTIONS)
  get_directory_property(top_options DIRECTORY ${PROJECT_SOURCE_DIR} COMPILE_OPTIONS)
  if(NOT folder_options STREQUAL top_options)
    norvane_precompiled_headers(${target} ${headers})
    return()
  endif()
  set(donor norvane_pch_${kind})
  if(NOT TARGET ${donor})
    # A C source and a C header too: CMake asks the donor for a header for
    # each language its users compile (the embedded resources are C).
    set(sources ${PROJECT_BINARY_DIR}/${donor}.cpp ${PROJECT_BINARY_DIR}/${donor}.c)
    foreach(source IN LISTS sources)
      # (A translation unit may not be empty.)
      file(CONFIGURE OUTPUT ${source}
           CONTENT "/* The precompiled header of ${donor}. */\ntypedef int ${donor}_unit;\n")
    endforeach()
    add_library(${donor} OBJECT ${sources})
    target_link_libraries(${donor} PRIVATE ${deps})
    # Position-independent, as its users compile.
    target_compile_options(${donor} PRIVATE -fPIC)
    norvane_precompiled_headers(${donor} ${headers})
    target_precompile_headers(${donor} PRIVATE "$<$<COMPILE_LANGUAGE:C>:<stddef.h$<ANGLE-R>>")
  endif()
  set_target_properties(${target} PROPERTIES PRECOMPILE_HEADERS_REUSE_FROM ${donor})
endfunction()

# norvane_clang_test_header(<test program>): in the fuzz build (clang), the
# test program's C++ sources start from one precompiled GoogleMock (and with
# it GoogleTest), built once for every test program. Clang's precompiled
# header names the header it was made from and reads it again wherever it is
# used, so this one is made from the installed header itself, whose path is
# the same in every clone, and named by a path relative to the build folder:
# a fresh clone compiles it and its users from the cache another clone
# filled, as the GCC builds do. It is made with the test programs' own flags
# (no coverage, position-independent), which clang holds a user to; a folder
# that adds compile options of its own goes without.
function(norvane_clang_test_header target)
  get_directory_property(folder_options COMPILE_OPTIONS)
  get_directory_property(top_options DIRECTORY ${PROJECT_SOURCE_DIR} COMPILE_OPTIONS)
  if(NOT folder_options STREQUAL top_options)
    return()
  endif()
  target_compile_options(${target} PRIVATE -fPIC)
  set(donor norvane_clang_pch_test)
  if(NOT TARGET ${donor})
    get_target_property(gmock_dirs GTest::gmock INTERFACE_INCLUDE_DIRECTORIES)
    find_file(NORVANE_GMOCK_HEADER gmock/gmock.h PATHS ${gmock_dirs} NO_DEFAULT_PATH)
    if(NOT NORVANE_GMOCK_HEADER)
      return()
    endif()
    add_library(${donor} OBJECT ${NORVANE_GMOCK_HEADER})
    set_source_files_properties(${NORVANE_GMOCK_HEADER} TARGET_DIRECTORY ${donor} PROPERTIES
      LANGUAGE CXX COMPILE_OPTIONS "-xc++-header;-Xclang;-fno-pch-timestamp")
    target_link_libraries(${donor} PRIVATE GTest::gtest GTest::gmock)
    target_compile_options(${donor} PRIVATE -fPIC)
    set_target_properties(${donor} PROPERTIES NORVANE_TEST_PROGRAM ON)
    set(built ${CMAKE_CURRENT_BINARY_DIR}/CMakeFiles/${donor}.dir${NORVANE_GMOCK_HEADER}.o)
    file(RELATIVE_PATH object ${PROJECT_BINARY_DIR} ${built})
    set_property(GLOBAL PROPERTY NORVANE_CLANG_TEST_PCH ${object})
    # A target's compilations wait only for the generated sources of the
    # object libraries it depends on, not for their objects; a utility
    # target that needs the header's file makes them wait for it.
    add_custom_target(${donor}_ready DEPENDS ${built})
    add_dependencies(${donor}_ready ${donor})
  endif()
  get_property(object GLOBAL PROPERTY NORVANE_CLANG_TEST_PCH)
  add_dependencies(${target} ${donor}_ready)
  target_compile_options(${target} PRIVATE
    "$<$<COMPILE_LANGUAGE:CXX>:SHELL:-Xclang -include-pch -Xclang ${object}>")
endfunction()

# Unity builds: the sources of a library and of a test program are compiled
# NORVANE_UNITY_BATCH at a time, each batch as one translation unit that
# includes them, in every build (the Debug, Release and fuzz builds
# alike) unless NORVANE_UNITY is OFF. Most of a
# source's compile time goes on the headers it parses (the standard
# library's, Qt's) and, in a test, on the GoogleTest and GoogleMock
# templates and inline functions it instantiates and emits, which a batch
# does once. The sources are written so that they can be combined: names in
# anonymous namespaces (helpers, constants, file-wide variables) are the
# folder's own, a helper that two sources need alike is defined once in a
# header, a using-directive does not make a name of the folder ambiguous,
# and a source or target that cannot be combined says why beside its
# SKIP_UNITY_BUILD_INCLUSION or UNITY_BUILD OFF. -DNORVANE_UNITY=OFF
# compiles each source on its own (a changed source then recompiles only
# itself).
option(NORVANE_UNITY "Compile the libraries' and test programs' sources in batches" ON)
set(NORVANE_UNITY_BATCH 8 CACHE STRING "Sources per unity batch")

# norvane_unity_build(<target>): the target's sources compiled in batches.
function(norvane_unity_build target)
  if(NOT NORVANE_UNITY)
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON
                        UNITY_BUILD_BATCH_SIZE ${NORVANE_UNITY_BATCH})
endfunction()

# norvane_folder_targets(<out> <folder>): the targets a folder and, after
# them, its subfolders define, each list entry "<folder offset>|<target>|<folder>"
# (offset 0 for the folder itself, counting up through the subfolders).
function(norvane_folder_targets out dir)
  set(result "")
  set(offset 0)
  set(pending ${dir})
  while(pending)
    list(POP_FRONT pending current)
    get_property(targets DIRECTORY ${current} PROPERTY BUILDSYSTEM_TARGETS)
    file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${current})
    foreach(target IN LISTS targets)
      list(APPEND result "${offset}|${target}|${relative}")
    endforeach()
    get_property(subfolders DIRECTORY ${current} PROPERTY SUBDIRECTORIES)
    list(APPEND pending ${subfolders})
    math(EXPR offset "${offset} + 1")
  endwhile()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# norvane_write_layers(<folder>...): <build>/layers/layers.txt, one line
# "<rank> <target> <folder> <type>" per target of the folders given lowest
# first. scripts/check-layers.sh fails on a library's dependency whose
# target ranks higher than the library.
function(norvane_write_layers)
  set(text "")
  set(rank 0)
  foreach(folder IN LISTS ARGN)
    if(NOT EXISTS ${PROJECT_SOURCE_DIR}/${folder}/CMakeLists.txt)
      continue()
    endif()
    norvane_folder_targets(entries ${PROJECT_SOURCE_DIR}/${folder})
    set(deepest 0)
    foreach(entry IN LISTS entries)
      string(REPLACE "|" ";" fields "${entry}")
      list(GET fields 0 offset)
      list(GET fields 1 target)
      list(GET fields 2 where)
      math(EXPR at "${rank} + ${offset}")
      get_target_property(type ${target} TYPE)
      string(APPEND text "${at} ${target} ${where} ${type}\n")
      if(offset GREATER deepest)
        set(deepest ${offset})
      endif()
    endforeach()
    math(EXPR rank "${rank} + ${deepest} + 1")
  endforeach()
  file(WRITE ${PROJECT_BINARY_DIR}/layers/layers.txt "${text}")
endfunction()

# norvane_link_closure(<out> <target>): the target and every target it
# links, directly or through the libraries it links.
function(norvane_link_closure out target)
  set(seen "")
  set(pending ${target})
  while(pending)
    list(POP_FRONT pending current)
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" current "${current}")
    if(current IN_LIST seen OR NOT TARGET "${current}")
      continue()
    endif()
    list(APPEND seen ${current})
    get_target_property(type ${current} TYPE)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(links ${current} LINK_LIBRARIES)
      if(links)
        list(APPEND pending ${links})
      endif()
    endif()
    get_target_property(links ${current} INTERFACE_LINK_LIBRARIES)
    if(links)
      list(APPEND pending ${links})
    endif()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

# norvane_link_page_caches(<folder>...): the page cache of each program and
# shared library of the folders that links the storage core. The storage
# core declares the cache (Engine/storage/shared/PageCache.h) and both
# implementations build on the storage core, so the choice is the
# program's, not the storage core's: a target whose NORVANE_CLIENT_PROGRAM
# property is true gets the client's (client_services_localfiles), every
# other the engine's (storage_cache). The linker (lld) resolves the storage
# core's calls into the cache whatever the order of the two on the line.
function(norvane_link_page_caches)
  foreach(folder IN LISTS ARGN)
    if(NOT EXISTS ${PROJECT_SOURCE_DIR}/${folder}/CMakeLists.txt)
      continue()
    endif()
    norvane_folder_targets(entries ${PROJECT_SOURCE_DIR}/${folder})
    foreach(entry IN LISTS entries)
      string(REPLACE "|" ";" fields "${entry}")
      list(GET fields 1 target)
      get_target_property(type ${target} TYPE)
      if(NOT type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY)$")
        continue()
      endif()
      norvane_link_closure(closure ${target})
      if(storage_shared IN_LIST closure)
        target_link_libraries(${target} PRIVATE
          "$<IF:$<BOOL:$<TARGET_PROPERTY:NORVANE_CLIENT_PROGRAM>>,client_services_localfiles,storage_cache>")
      endif()
    endforeach()
  endforeach()
endfunction()
