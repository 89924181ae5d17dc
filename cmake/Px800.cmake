# Compiler settings shared by every target of ours (not by third-party code).
function(px800_target_options target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
                                           -Wno-sign-conversion
                                           -Wno-missing-field-initializers)
  # GCC 12 reports out-of-bounds and overlapping copies inside libstdc++'s copy algorithms at
  # -O1 and above where there are none; real overflows are the sanitizer builds' and the fuzzers' to find.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE -Wno-array-bounds -Wno-stringop-overflow
                                               -Wno-stringop-overread -Wno-restrict)
  endif()
  if(PX800_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# Where a piece has one implementation per system, the files are named FooPosix.cpp and
# FooWindows.cpp; a build takes those of its own system.
function(px800_platform_sources list)
  if(WIN32)
    list(FILTER ${list} EXCLUDE REGEX "Posix\\.cpp$")
  else()
    list(FILTER ${list} EXCLUDE REGEX "Windows\\.cpp$")
  endif()
  set(${list} ${${list}} PARENT_SCOPE)
endfunction()

# A core library of one folder of src/: every .cpp beside its CMakeLists.txt but those EXCLUDEd.
function(px800_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;EXCLUDE" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  px800_platform_sources(sources)
  foreach(file IN LISTS ARG_EXCLUDE)
    list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${file})
  endforeach()
  add_library(px800_${name} STATIC ${sources})
  add_library(px800::${name} ALIAS px800_${name})
  target_include_directories(px800_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(px800_${name} PUBLIC ${ARG_DEPS})
  px800_target_options(px800_${name})
endfunction()

# One test executable per folder of src/, discovered test by test by CTest.
function(px800_test name)
  cmake_parse_arguments(ARG "" "" "DEPS;LABELS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  px800_platform_sources(sources)
  add_executable(${name}_tests ${sources})
  target_include_directories(${name}_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name}_tests PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main)
  px800_target_options(${name}_tests)
  # A test that hangs (a dialog nobody closes, a unit that never answers) fails in minutes.
  gtest_discover_tests(${name}_tests TEST_PREFIX "${name}." PROPERTIES LABELS "${ARG_LABELS}"
                       TIMEOUT 300 DISCOVERY_TIMEOUT 60)
endfunction()
