# Test helpers shared by both build trees. The native tree (Linux) runs the
# portable logic under AddressSanitizer and UndefinedBehaviorSanitizer; the
# cross tree runs Windows test programs through Wine, as CMake's emulator.

include(CTest)

# A build without tests (the run build, -DBUILD_TESTING=OFF) needs no
# GoogleTest: the helpers below do nothing and the tests folder is left out.
if(NOT BUILD_TESTING)
    function(loomstead_native_test)
    endfunction()
    function(loomstead_windows_test)
    endfunction()
    function(loomstead_fuzzer)
    endfunction()
    return()
endif()

set(LOOMSTEAD_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources (Debian's googletest package)")
if(NOT EXISTS ${LOOMSTEAD_GTEST_SOURCE}/CMakeLists.txt)
    message(FATAL_ERROR "GoogleTest sources not found at ${LOOMSTEAD_GTEST_SOURCE}: install Debian's googletest package")
endif()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
add_subdirectory(${LOOMSTEAD_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)

if(NOT WIN32)
    include(GoogleTest)
endif()

# loomstead_native_test(<name> SOURCES ... [LIBS ...] [ARGS ...])
function(loomstead_native_test name)
    if(WIN32)
        return()
    endif()
    cmake_parse_arguments(T "" "" "SOURCES;LIBS;ARGS" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
    gtest_discover_tests(${name} EXTRA_ARGS ${T_ARGS} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES)
endfunction()

# loomstead_windows_test(<name> SOURCES ... [LIBS ...] [ARGS ...] [TIMEOUT s])
# One CTest test per program: every run costs a fresh Wine prefix.
function(loomstead_windows_test name)
    if(NOT WIN32)
        return()
    endif()
    cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;ARGS" ${ARGN})
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 300)
    endif()
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
    add_test(NAME ${name} COMMAND ${name} ${T_ARGS})
    set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT})
endfunction()

# loomstead_fuzzer(<name> SOURCES ... [LIBS ...] [CORPUS dir] [SEED_WRITER target])
# libFuzzer targets need clang; each also gets a short, bounded CTest run.
# SEED_WRITER names a program that writes more seeds into the folder it is
# given (made by the caller, after this). Each target's manifest in
# <build>/fuzz-targets/ tells scripts/fuzz-bench.sh how to run it.
set(LOOMSTEAD_FUZZ_SECONDS 30 CACHE STRING "Seconds each fuzz target runs under CTest")
# Every fuzzing run's scheduling: inputs that take longer to run are picked
# less often (up to 30 times), so that the few deep or large ones in a corpus
# are still mutated but no longer set the pace of the whole run.
set(LOOMSTEAD_FUZZ_FLAGS -entropic_scale_per_exec_time=1 CACHE STRING "libFuzzer flags of every fuzzing run")
function(loomstead_fuzzer name)
    if(WIN32 OR NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        return()
    endif()
    cmake_parse_arguments(T "" "CORPUS;SEED_WRITER" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE ${T_LIBS})
    # Optimised as libFuzzer advises (the tree's Debug build is -O0): the
    # sanitizers stay on, and the target makes several times more runs.
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer -O1)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    set(corpus ${CMAKE_CURRENT_BINARY_DIR}/${name}-corpus)
    set(seeds)
    if(T_CORPUS)
        set(seeds ${T_CORPUS})
    endif()
    add_test(NAME ${name}
             COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=1
                     $<TARGET_FILE:${name}> -max_total_time=${LOOMSTEAD_FUZZ_SECONDS} -timeout=10
                     -rss_limit_mb=2048 ${LOOMSTEAD_FUZZ_FLAGS} ${corpus} ${seeds})
    set_tests_properties(${name} PROPERTIES TIMEOUT 600)
    file(MAKE_DIRECTORY ${corpus})
    list(JOIN LOOMSTEAD_FUZZ_FLAGS " " flags)
    set(manifest "exe $<TARGET_FILE:${name}>\ncorpus ${corpus}\nbuild ${name}\nflags ${flags}\n")
    if(seeds)
        string(APPEND manifest "seeds ${seeds}\n")
    endif()
    if(T_SEED_WRITER)
        string(APPEND manifest "seed-writer $<TARGET_FILE:${T_SEED_WRITER}>\nbuild ${T_SEED_WRITER}\n")
    endif()
    file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/fuzz-targets/${name} CONTENT "${manifest}")
endfunction()
