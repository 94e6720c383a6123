# Builds one of the two Windows Installer packages from packaging/loomstead.wxs
# with wixl; run by the build (cmake/Package.cmake), by the package tests for
# their newer version, and by scripts/check-release.sh to rebuild a release's
# package from its executable.
#
#   cmake -DWIXL= -DMSIBUILD= -DPYTHON= -DSOURCE=<loomstead.wxs> -DSUMMARY_TIME=<msi-summary-time.py>
#         -DEXE=<loomstead.exe> [-DLICENSE=<LICENSE.txt>] -DVERSION=<a.b.c.d> -DEPOCH=<seconds>
#         -DAPP_HOST=<host> -DUPGRADE_CODE=<guid> -DSTAGING=<folder> -DOUTPUT=<file.msi>
#         [-DSCOPE=user|machine] [-DHELP_LINK=<address>] [-DICON_DIR=<main/icon>] -P BuildPackage.cmake
#
# SCOPE defaults to user; HELP_LINK to https://<host>/ls/help/; ICON_DIR to
# main/icon beside the packaging folder. VERSION is the executable's version:
# the package's is its first three fields.
#
# The package is reproducible: the same inputs give the same bytes, in any
# folder. wixl reads its files relative to the folder it runs in (so no path
# of this machine goes in), takes each file's time for the cabinet (set to
# EPOCH here), and writes the time it ran into the summary information,
# replaced afterwards (msi-summary-time.py). The package code is derived from
# the bytes of the whole package made with a placeholder code, so two
# packages that differ in anything (a property, a file, a table) have two
# codes, and one package built twice has one.

foreach(required WIXL MSIBUILD PYTHON SOURCE SUMMARY_TIME EXE VERSION EPOCH APP_HOST UPGRADE_CODE STAGING OUTPUT)
    if(NOT DEFINED ${required} OR "${${required}}" STREQUAL "")
        message(FATAL_ERROR "BuildPackage.cmake: ${required} is not set")
    endif()
endforeach()

set(upgrade_code ${UPGRADE_CODE})
if(NOT DEFINED SCOPE OR SCOPE STREQUAL "")
    set(SCOPE user)
endif()
if(NOT SCOPE MATCHES "^(user|machine)$")
    message(FATAL_ERROR "BuildPackage.cmake: SCOPE is '${SCOPE}', not user or machine")
endif()
if(NOT DEFINED HELP_LINK OR HELP_LINK STREQUAL "")
    set(HELP_LINK "https://${APP_HOST}/ls/help/")
endif()
get_filename_component(packaging_dir "${SOURCE}" DIRECTORY)
if(NOT DEFINED ICON_DIR OR ICON_DIR STREQUAL "")
    set(ICON_DIR "${packaging_dir}/../main/icon")
endif()

# Windows Installer compares the first three fields of a product version
# only: the release's major.minor.patch. The build number stays in the
# executable's version resource.
if(NOT VERSION MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)\\.([0-9]+)$")
    message(FATAL_ERROR "BuildPackage.cmake: VERSION ${VERSION} is not a.b.c.d")
endif()
set(package_version "${CMAKE_MATCH_1}.${CMAKE_MATCH_2}.${CMAKE_MATCH_3}")

file(REMOVE_RECURSE "${STAGING}")
file(MAKE_DIRECTORY "${STAGING}")
file(COPY_FILE "${SOURCE}" "${STAGING}/loomstead.wxs")
file(COPY_FILE "${EXE}" "${STAGING}/loomstead.exe")
set(files loomstead.exe)
set(defines)
if(LICENSE)
    file(COPY_FILE "${LICENSE}" "${STAGING}/LICENSE.txt")
    list(APPEND files LICENSE.txt)
    list(APPEND defines -D License=LICENSE.txt)
else()
    list(APPEND defines -D License=)
endif()

# The entry's and the shortcuts' icon: the executable's own images as an
# icon file (a few KB), not the whole executable, which Windows Installer
# would copy into the user's profile for the icon alone.
set(icon_images)
foreach(size 16 24 32 48 64 128 256)
    list(APPEND icon_images "${ICON_DIR}/loomstead-${size}.png")
endforeach()
execute_process(COMMAND "${PYTHON}" "${packaging_dir}/make-ico.py" "${STAGING}/loomstead.ico" ${icon_images}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "making the package's icon failed (${result}):\n${output}")
endif()

# The installed size for the installed-programs list, in KiB.
set(bytes 0)
foreach(f IN LISTS files)
    file(SIZE "${STAGING}/${f}" size)
    math(EXPR bytes "${bytes} + ${size}")
endforeach()
math(EXPR kib "(${bytes} + 1023) / 1024")

# The product code is name-based: one per version of the scope's upgrade
# code (a major upgrade each). The package code comes at the end.
string(UUID product_code NAMESPACE ${upgrade_code} NAME "product ${package_version}" TYPE SHA1 UPPER)
set(placeholder_code 00000000-0000-0000-0000-000000000000)

execute_process(COMMAND touch -d "@${EPOCH}" ${files} WORKING_DIRECTORY "${STAGING}" RESULT_VARIABLE touched)
if(NOT touched EQUAL 0)
    message(FATAL_ERROR "BuildPackage.cmake: cannot set the files' time")
endif()

get_filename_component(name "${OUTPUT}" NAME)
execute_process(
    COMMAND "${WIXL}" --arch x64 -o "${name}"
            -D Scope=${SCOPE} -D Version=${package_version} -D ProductCode=${product_code}
            -D PackageCode=${placeholder_code} -D UpgradeCode=${upgrade_code} -D Exe=loomstead.exe
            ${defines} -D Icon=loomstead.ico -D Size=${kib} -D AppHost=${APP_HOST} -D HelpLink=${HELP_LINK}
            loomstead.wxs
    WORKING_DIRECTORY "${STAGING}"
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
# wixl reports unknown attributes as GLib warnings and carries on: any
# warning is a package that is not what loomstead.wxs says.
if(NOT result EQUAL 0 OR output MATCHES "WARNING|CRITICAL")
    message(FATAL_ERROR "wixl failed (${result}):\n${output}")
endif()
# summary(<code>): the summary information's package code and times.
function(summary code)
    execute_process(COMMAND "${MSIBUILD}" "${name}" -s Loomstead Tamberlyn "x64;1033" "{${code}}"
        WORKING_DIRECTORY "${STAGING}" RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "msibuild failed (${result}):\n${output}")
    endif()
    execute_process(COMMAND "${PYTHON}" "${SUMMARY_TIME}" "${name}" ${EPOCH}
        WORKING_DIRECTORY "${STAGING}" RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "setting the package's times failed (${result}):\n${output}")
    endif()
endfunction()
# The package with the placeholder code is the package's content; its code
# is named after those bytes.
summary(${placeholder_code})
file(SHA256 "${STAGING}/${name}" content)
string(UUID package_code NAMESPACE ${upgrade_code} NAME "package ${content}" TYPE SHA1 UPPER)
summary(${package_code})
file(RENAME "${STAGING}/${name}" "${OUTPUT}")
