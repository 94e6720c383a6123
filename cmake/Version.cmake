# The shell's version, for the version resource, the manifest and the first
# log line: the project version plus a build number, the count of commits
# behind HEAD (0 where git or the history is missing). Taken at configure
# time; reconfigure to pick up new commits.

find_package(Git QUIET)
set(LOOMSTEAD_VERSION_BUILD 0)
if(GIT_FOUND)
    execute_process(COMMAND ${GIT_EXECUTABLE} rev-list --count HEAD
        WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
        OUTPUT_VARIABLE loomstead_commits OUTPUT_STRIP_TRAILING_WHITESPACE
        RESULT_VARIABLE loomstead_git_result ERROR_QUIET)
    # A version field is 16 bits wide.
    if(loomstead_git_result EQUAL 0 AND loomstead_commits MATCHES "^[0-9]+$" AND loomstead_commits LESS 65536)
        set(LOOMSTEAD_VERSION_BUILD ${loomstead_commits})
    endif()
endif()
# The moment a reproducible build stamps where a format wants a time (the
# package's summary and file times): SOURCE_DATE_EPOCH when set, else the
# commit's time, else 0. Never the time of the build.
set(LOOMSTEAD_SOURCE_DATE_EPOCH 0)
if(DEFINED ENV{SOURCE_DATE_EPOCH} AND "$ENV{SOURCE_DATE_EPOCH}" MATCHES "^[0-9]+$")
    set(LOOMSTEAD_SOURCE_DATE_EPOCH $ENV{SOURCE_DATE_EPOCH})
elseif(GIT_FOUND)
    execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%ct
        WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
        OUTPUT_VARIABLE loomstead_commit_time OUTPUT_STRIP_TRAILING_WHITESPACE
        RESULT_VARIABLE loomstead_git_result ERROR_QUIET)
    if(loomstead_git_result EQUAL 0 AND loomstead_commit_time MATCHES "^[0-9]+$")
        set(LOOMSTEAD_SOURCE_DATE_EPOCH ${loomstead_commit_time})
    endif()
endif()
set(LOOMSTEAD_FILE_VERSION
    "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.${LOOMSTEAD_VERSION_BUILD}")

# The texts of the version resource.
set(LOOMSTEAD_COMPANY "Tamberlyn")
set(LOOMSTEAD_PRODUCT "Loomstead")
set(LOOMSTEAD_DESCRIPTION "Loomstead")
set(LOOMSTEAD_ORIGINAL_FILENAME "loomstead.exe")
set(LOOMSTEAD_COPYRIGHT "Copyright (c) 2026 Tamberlyn")

set(LOOMSTEAD_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
configure_file(${PROJECT_SOURCE_DIR}/main/version.h.in ${LOOMSTEAD_GENERATED_DIR}/loomstead-version.h @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/main/loomstead.manifest.in ${LOOMSTEAD_GENERATED_DIR}/loomstead.manifest @ONLY)

add_library(loomstead_version INTERFACE)
target_include_directories(loomstead_version INTERFACE ${LOOMSTEAD_GENERATED_DIR})
