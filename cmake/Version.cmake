# The shell's version, for the version resource, the manifest, the first log
# line and the packages: major.minor.patch from the file VERSION (the project
# version), and a build number that only the commit decides, never the depth
# of the clone: LOOMSTEAD_BUILD_NUMBER when the build gives one, else the
# commit's day (days from 2000-01-01 UTC to the commit time). A full clone, a
# shallow clone (`git clone --depth 1`) and a source archive (`git archive`,
# which writes the commit time into cmake/commit-time.txt) of one commit give
# the same version. Taken at configure time; reconfigure to pick up a commit.

set(LOOMSTEAD_BUILD_NUMBER "" CACHE STRING
    "The version's fourth field, 0 to 65535 (empty: the commit's day, counted from 2000-01-01)")

# Windows Installer's limits for a product version: 255.255.65535.
if(PROJECT_VERSION_MAJOR GREATER 255 OR PROJECT_VERSION_MINOR GREATER 255 OR PROJECT_VERSION_PATCH GREATER 65535)
    message(FATAL_ERROR "VERSION ${PROJECT_VERSION} is beyond 255.255.65535, which Windows Installer cannot order")
endif()

# The moment the build stands for (the build number's day, and the package's
# summary and file times): SOURCE_DATE_EPOCH when set, else the commit time
# a source archive carries, else the commit's time from git (which a shallow
# clone has too), else 0. Never the time of the build.
set(LOOMSTEAD_SOURCE_DATE_EPOCH 0)
file(STRINGS ${PROJECT_SOURCE_DIR}/cmake/commit-time.txt loomstead_archive_time LIMIT_COUNT 1)
find_package(Git QUIET)
if(DEFINED ENV{SOURCE_DATE_EPOCH} AND "$ENV{SOURCE_DATE_EPOCH}" MATCHES "^[0-9]+$")
    set(LOOMSTEAD_SOURCE_DATE_EPOCH $ENV{SOURCE_DATE_EPOCH})
elseif(loomstead_archive_time MATCHES "^[0-9]+$")
    set(LOOMSTEAD_SOURCE_DATE_EPOCH ${loomstead_archive_time})
elseif(GIT_FOUND)
    execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%ct
        WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
        OUTPUT_VARIABLE loomstead_commit_time OUTPUT_STRIP_TRAILING_WHITESPACE
        RESULT_VARIABLE loomstead_git_result ERROR_QUIET)
    if(loomstead_git_result EQUAL 0 AND loomstead_commit_time MATCHES "^[0-9]+$")
        set(LOOMSTEAD_SOURCE_DATE_EPOCH ${loomstead_commit_time})
    endif()
endif()
if(LOOMSTEAD_SOURCE_DATE_EPOCH EQUAL 0 AND LOOMSTEAD_BUILD_NUMBER STREQUAL "")
    message(WARNING "No commit time (no git history, no archive's commit-time.txt, no SOURCE_DATE_EPOCH): "
                    "the build number is 0 and the package's times are 1970's. Set LOOMSTEAD_BUILD_NUMBER "
                    "and SOURCE_DATE_EPOCH for a release built from such a tree.")
endif()

if(NOT LOOMSTEAD_BUILD_NUMBER STREQUAL "")
    # A version field is 16 bits wide.
    if(NOT LOOMSTEAD_BUILD_NUMBER MATCHES "^[0-9]+$" OR LOOMSTEAD_BUILD_NUMBER GREATER 65535)
        message(FATAL_ERROR "LOOMSTEAD_BUILD_NUMBER is '${LOOMSTEAD_BUILD_NUMBER}', not a number from 0 to 65535")
    endif()
    set(LOOMSTEAD_VERSION_BUILD ${LOOMSTEAD_BUILD_NUMBER})
else()
    # 946684800: 2000-01-01 00:00 UTC. Commits before it count as day 0.
    math(EXPR LOOMSTEAD_VERSION_BUILD "(${LOOMSTEAD_SOURCE_DATE_EPOCH} - 946684800) / 86400")
    if(LOOMSTEAD_VERSION_BUILD LESS 0)
        set(LOOMSTEAD_VERSION_BUILD 0)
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
# What a release is, for the build's other outputs and for comparing two
# copies of one commit (scripts/reproducible.sh); written only when it changes.
file(CONFIGURE OUTPUT ${LOOMSTEAD_GENERATED_DIR}/loomstead-release.txt
     CONTENT "version ${LOOMSTEAD_FILE_VERSION}\nsource-date-epoch ${LOOMSTEAD_SOURCE_DATE_EPOCH}\n")

add_library(loomstead_version INTERFACE)
target_include_directories(loomstead_version INTERFACE ${LOOMSTEAD_GENERATED_DIR})
